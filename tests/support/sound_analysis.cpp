/*
 * Measures level, pitch, silence and jumps in interleaved stereo samples, where frame i is samples
 * 2i and 2i + 1. Both pitch functions start from the same list of rising zero crossings: one
 * averages over the whole span, the other takes a median so that a short disturbance hardly shifts
 * the result. Nothing is kept between calls.
 */
#include "sound_analysis.h"

#include <algorithm>
#include <cmath>

namespace testsupport {

namespace {
// A count of 0 means up to the end. When first lies past the end, the result is below first and
// the callers' loops do not run.
size_t spanEnd(const std::vector<float>& stereo, size_t first, size_t count) {
    const size_t frames = stereo.size() / 2;
    return count == 0 ? frames : std::min(frames, first + count);
}

// Frames of the rising zero crossings of one channel over the span. A crossing counts only once the
// channel has been below -quiet since the last one.
std::vector<size_t> risingCrossings(const std::vector<float>& stereo, int channel, size_t first, size_t count,
                                    float quiet) {
    const size_t end = spanEnd(stereo, first, count);
    std::vector<size_t> crossings;
    bool armed = false;  // below -quiet since the last crossing
    for (size_t i = first + 1; i < end; ++i) {
        const float before = stereo[2 * (i - 1) + static_cast<size_t>(channel)];
        const float now = stereo[2 * i + static_cast<size_t>(channel)];
        if (before < -quiet) armed = true;
        // With quiet at 0.1, the values -0.2, -0.05, 0.03 give one crossing, at 0.03; small noise
        // around zero after it does not arm the next.
        if (armed && before < 0 && now >= 0) {
            armed = false;
            crossings.push_back(i);
        }
    }
    return crossings;
}
}  // namespace

ChannelLevels levels(const std::vector<float>& stereo, size_t first, size_t count) {
    ChannelLevels result;
    const size_t end = spanEnd(stereo, first, count);
    double sumLeft = 0, sumRight = 0;
    for (size_t i = first; i < end; ++i) {
        const double l = stereo[2 * i], r = stereo[2 * i + 1];
        sumLeft += l * l;
        sumRight += r * r;
        result.leftPeak = std::max(result.leftPeak, std::abs(l));
        result.rightPeak = std::max(result.rightPeak, std::abs(r));
    }
    // An empty span would divide by zero.
    if (end > first) {
        result.leftRms = std::sqrt(sumLeft / static_cast<double>(end - first));
        result.rightRms = std::sqrt(sumRight / static_cast<double>(end - first));
    }
    return result;
}

double pitchHz(const std::vector<float>& stereo, int rateHz, int channel, size_t first, size_t count, float quiet) {
    const std::vector<size_t> crossings = risingCrossings(stereo, channel, first, count, quiet);
    if (crossings.size() < 2) return 0;
    // The crossings enclose one cycle fewer than their number: 11 of them over 4410 frames at
    // 44100 Hz give 10 * 44100 / 4410 = 100 Hz.
    return static_cast<double>(crossings.size() - 1) * rateHz /
           static_cast<double>(crossings.back() - crossings.front());
}

double steadyPitchHz(const std::vector<float>& stereo, int rateHz, int channel, size_t first, size_t count,
                     float quiet) {
    const std::vector<size_t> crossings = risingCrossings(stereo, channel, first, count, quiet);
    if (crossings.size() < 2) return 0;
    // Stretches of a few cycles, for a reading finer than one frame; the median one is typical.
    const size_t cycles = std::min<size_t>(10, crossings.size() - 1);
    // At 440 Hz a single cycle may read as 100 frames, or 441 Hz, while ten read as 1002, or 440.1
    // Hz. The stretches overlap, so one broken cycle touches at most ten of them. There is at
    // least one, as cycles is below the number of crossings.
    std::vector<size_t> stretches;
    for (size_t k = 0; k + cycles < crossings.size(); ++k) stretches.push_back(crossings[k + cycles] - crossings[k]);
    auto middle = stretches.begin() + static_cast<std::ptrdiff_t>(stretches.size() / 2);
    std::nth_element(stretches.begin(), middle, stretches.end());
    return static_cast<double>(cycles) * rateHz / static_cast<double>(*middle);
}

// Lets helpers that look at both sides judge one channel without hearing the other.
std::vector<float> channelOnBothSides(const std::vector<float>& stereo, int channel) {
    std::vector<float> out(stereo.size());
    for (size_t i = 0; i + 1 < stereo.size(); i += 2) out[i] = out[i + 1] = stereo[i + static_cast<size_t>(channel)];
    return out;
}

// Here to is taken literally: 0 gives an empty span, unlike in largestStep().
size_t longestQuietRun(const std::vector<float>& stereo, size_t from, size_t to, float threshold) {
    size_t run = 0, longest = 0;
    for (size_t i = from; i < to && 2 * i + 1 < stereo.size(); ++i) {
        const bool quiet = std::fabs(stereo[2 * i]) <= threshold && std::fabs(stereo[2 * i + 1]) <= threshold;
        run = quiet ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace testsupport

namespace testsupport {
Step largestStep(const std::vector<float>& stereo, size_t from, size_t to) {
    const size_t end = to == 0 ? stereo.size() / 2 : std::min(to, stereo.size() / 2);
    Step largest;
    // Frame from is compared with the one before it, and frame 0 has none, so the loop starts at 1
    // or later.
    for (size_t i = std::max<size_t>(from, 1); i < end; ++i)
        for (size_t c = 0; c < 2; ++c) {
            const double step = std::abs(static_cast<double>(stereo[2 * i + c]) - stereo[2 * (i - 1) + c]);
            // Strictly greater, so the earliest of several equal steps is the one reported.
            if (step > largest.size) largest = {step, i};
        }
    return largest;
}
}  // namespace testsupport
