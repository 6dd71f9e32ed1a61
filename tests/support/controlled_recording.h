// A recording of the private sound server's sink made beside a control: while the test plays on the
// left, paplay plays a 100 Hz sine at 0.8 of full scale on the right the whole time. A busy machine
// can make the sound server lose a whole cycle of its graph (PipeWire), which steps both sides at
// once: a recording whose control stepped says nothing of what the test played, and is made again.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"

namespace testsupport {

// Runs scenario while recording, up to attempts times until the control shows no step larger than
// clickStep. Returns the left side (on both sides, for the stereo helpers) of the first clean
// recording; empty, with why set, when none was.
std::vector<float> recordBesideControl(const TempDir& dir, const std::function<void()>& scenario, double clickStep,
                                       std::string& why, int attempts = 3);

}  // namespace testsupport
