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
// A crossing counts only once the channel has been below -quiet since the last one, so that a moment of
// near-silence (a sound server's resampler rings around it) adds no crossings of its own.
double pitchHz(const std::vector<float>& stereo, int rateHz, int channel = 0, size_t first = 0, size_t count = 0,
               float quiet = 0.0f);
// Pitch of a steady tone on one channel from its typical cycle (the median time between rising zero
// crossings, counted as by pitchHz): what rate it plays at, whatever a moment of silence or a click
// (a sound server that drops a cycle of its graph under load) does to one or two of its cycles.
double steadyPitchHz(const std::vector<float>& stereo, int rateHz, int channel = 0, size_t first = 0, size_t count = 0,
                     float quiet = 0.0f);
inline size_t frameCount(const std::vector<float>& stereo) { return stereo.size() / 2; }
// One channel of a stereo recording, on both sides (so the stereo helpers judge that channel alone).
std::vector<float> channelOnBothSides(const std::vector<float>& stereo, int channel);
// Longest run of frames in [from, to) quiet on both sides (at or below threshold), in frames: a gap in a
// tone that should play on.
size_t longestQuietRun(const std::vector<float>& stereo, size_t from, size_t to, float threshold = 0.01f);

}  // namespace testsupport

namespace testsupport {
// The largest change between two neighbouring frames of either channel over [from, to), and where.
struct Step {
    double size = 0;
    size_t frame = 0;  // the later frame of the two
};
Step largestStep(const std::vector<float>& stereo, size_t from = 0, size_t to = 0);
}  // namespace testsupport
