/*
 * Records what a test plays on the left channel and uses a steady sine on the right to tell
 * whether the sound server dropped samples. A take starts the recorder, then paplay, then the
 * scenario; afterwards the recording is split into its two sides and only the sine is searched for
 * a jump. A jump discards the take and starts another, while a sine that was not heard ends the
 * attempts at once.
 */
#include "controlled_recording.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "sink_recorder.h"

namespace testsupport {

namespace {
// Must match the rate SinkRecorder asks parec for, since seconds are turned into frame numbers and
// back with it.
constexpr int kRate = 44100;
constexpr float kQuiet = 0.01f;
size_t frames(double seconds) { return static_cast<size_t>(seconds * kRate); }
}  // namespace

// remix 0 1 leaves the left side silent and puts the sine on the right. The sine itself moves by
// up to 0.8 * 2 * pi * 100 / 44100, about 0.0114 a frame, so clickStep has to lie above that.
std::string controlFile(const TempDir& dir) {
    const std::string control = dir.file("control.wav");
    if (!std::filesystem::exists(control))
        run("sox -n -r 44100 -c 2 -b 16 '" + control + "' synth 60 sine 100 vol 0.8 remix 0 1");
    return control;
}

Control checkControl(const std::vector<float>& heard, size_t from, size_t to, double clickStep, std::string& why) {
    const std::vector<float> beside = channelOnBothSides(heard, 1);
    const size_t began = firstSoundFrame(beside, kQuiet);
    if (began >= std::min(to, frameCount(beside))) {
        why = "paplay's control was not heard: nothing tells whether the server lost samples";
        return Control::NotHeard;
    }
    const Step step = largestStep(beside, std::max(from, began + frames(0.1)), to);
    if (step.size <= clickStep) return Control::Steady;
    char said[120];
    std::snprintf(said, sizeof said, "the control stepped by %.0f at %.3f s: the server lost samples",
                  step.size * 32768, static_cast<double>(step.frame) / kRate);
    why = said;
    return Control::Stepped;
}

bool recordTakeBesideControl(const TempDir& dir, const std::function<void()>& scenario, double clickStep,
                             ControlledTake& take, std::string& why, int attempts, int controlLatencyMs) {
    const std::string control = controlFile(dir);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        SinkRecorder recorder(dir.file("beside-control.raw"));
        if (!recorder.start()) {
            why = "parec does not start";
            return false;
        }
        {
            // The block ends paplay before the recorder is stopped, also when scenario throws.
            BackgroundPlay paplay(control, controlLatencyMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            scenario();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        const std::vector<float> heard = recorder.stop();
        std::vector<float> played = channelOnBothSides(heard, 0);
        const std::vector<float> beside = channelOnBothSides(heard, 1);
        const size_t controlStart = firstSoundFrame(beside, kQuiet);
        if (controlStart == frameCount(beside)) {
            why = "paplay's control was not heard: nothing tells whether the server lost samples";
            return false;
        }
        // The control from a moment after it starts to the last sound played beside it.
        const size_t from = controlStart + frames(0.1);
        // With sound from 1 to 2 s and from 2.5 to 3 s, to moves from 44100 to 88200 and then to
        // 132300, after which no sound is found. Gaps under 882 frames do not end a stretch. If
        // nothing sounded, to is the frame count and the control is judged to the end of the
        // recording.
        size_t to = firstSoundFrame(played, kQuiet);
        // From one stretch of sound to the next (not frame by frame: that is quadratic in a stretch).
        for (size_t at = to; at < frameCount(played); at = firstSoundFrame(played, kQuiet, to))
            to = firstSilentFrame(played, frames(0.02), kQuiet, at);
        const Step step = largestStep(beside, from, to + frames(0.05));
        if (step.size <= clickStep) {
            take.played = std::move(played);
            take.controlStep = step;
            take.take = attempt;
            return true;
        }
        std::printf("attempt %d: the control stepped by %.0f at %.3f s: the server lost samples\n", attempt,
                    step.size * 32768, static_cast<double>(step.frame) / kRate);
    }
    why = "paplay's control stepped in each of " + std::to_string(attempts) +
          " recordings: this machine or its sound server loses samples, so what played beside it cannot be "
          "judged here";
    return false;
}

std::vector<float> recordBesideControl(const TempDir& dir, const std::function<void()>& scenario, double clickStep,
                                       std::string& why, int attempts, int controlLatencyMs) {
    ControlledTake take;
    if (!recordTakeBesideControl(dir, scenario, clickStep, take, why, attempts, controlLatencyMs)) return {};
    // played is a member, which a plain return would copy.
    return std::move(take.played);
}

}  // namespace testsupport
