// A recording of the private sound server's sink made beside a control: while the test plays on the
// left, paplay plays a 100 Hz sine at 0.8 of full scale on the right the whole time. A busy machine
// can make the sound server lose a whole cycle of its graph (PipeWire), which steps both sides at
// once: a recording whose control stepped says nothing of what the test played, and is made again.
//
// The control starts 200 ms before the scenario and plays on 200 ms after it: times in what is
// returned are best taken from the first sound the scenario played, not from the recording's start.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "sound_analysis.h"

namespace testsupport {

// What the server holds for the control: as much as the player's output asks it to hold, so that a
// server stalled long enough to run the player's stream dry runs the control dry too, and the take is
// told to be the machine's fault. (paplay's own default of 2 s outlasts such a stall unheard.)
constexpr int kControlLatencyMs = 400;

// One clean take: what the scenario played, and how still the control was meanwhile.
struct ControlledTake {
    std::vector<float> played;  // the left side, on both sides (for the stereo helpers)
    Step controlStep;           // the control's largest step over the span judged (frame in played)
    int take = 0;               // which take it was, from 1
};

// Runs scenario while recording, up to attempts times until the control shows no step larger than
// clickStep over the span the scenario sounded in. False, with why set, when no take was clean (or
// the control was not heard at all).
bool recordTakeBesideControl(const TempDir& dir, const std::function<void()>& scenario, double clickStep,
                             ControlledTake& take, std::string& why, int attempts = 3,
                             int controlLatencyMs = kControlLatencyMs);

// The same, for the left side alone: empty, with why set, when no take was clean.
std::vector<float> recordBesideControl(const TempDir& dir, const std::function<void()>& scenario, double clickStep,
                                       std::string& why, int attempts = 3, int controlLatencyMs = kControlLatencyMs);

// For a take that cannot be made again (the server comes back once a test), recorded by the caller
// with paplay playing controlFile beside it: the control's file (made in dir at the first call), and
// what the control, the right side of the stereo recording heard, shows over frames [from, to) (from a
// moment after it began at the earliest): Steady, or Stepped by more than clickStep (the server lost
// samples), or NotHeard; why says which step, or that it was not heard.
std::string controlFile(const TempDir& dir);
enum class Control { Steady, Stepped, NotHeard };
Control checkControl(const std::vector<float>& heard, size_t from, size_t to, double clickStep, std::string& why);

}  // namespace testsupport
