// Measuring rendered sound: levels per channel, pitch, silence. Frames are interleaved stereo floats.
#pragma once

#include <cstddef>
#include <vector>

namespace testsupport {

struct ChannelLevels {
    double leftRms = 0, rightRms = 0, leftPeak = 0, rightPeak = 0;
};

// Levels over frames [first, first + count) (count 0: to the end).
ChannelLevels levels(const std::vector<float>& stereo, size_t first = 0, size_t count = 0);
// Pitch of one channel (0 left, 1 right) from rising zero crossings over the given span, in Hz.
double pitchHz(const std::vector<float>& stereo, int rateHz, int channel = 0, size_t first = 0,
               size_t count = 0);
inline size_t frameCount(const std::vector<float>& stereo) { return stereo.size() / 2; }

}  // namespace testsupport
