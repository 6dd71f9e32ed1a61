/*
 * Tabulates the fade curve once, so that asking for a gain costs only a look-up.
 */
#include "fade.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace audio {

namespace {

std::array<float, kFadeFrames + 1> makeCurve() {
    std::array<float, kFadeFrames + 1> curve{};
    for (int i = 0; i <= kFadeFrames; ++i)
        curve[static_cast<size_t>(i)] = static_cast<float>(
            0.5 - 0.5 * std::cos(std::numbers::pi * i / static_cast<double>(kFadeFrames)));
    curve.front() = 0.0f;
    curve.back() = 1.0f;
    return curve;
}

const std::array<float, kFadeFrames + 1> kCurve = makeCurve();

}  // namespace

// Steps outside the fade hold its end values: -5 gives 0, 400 gives 1; halfway, 176 gives 0.5.
float fadeGain(int step) { return kCurve[static_cast<size_t>(std::clamp(step, 0, kFadeFrames))]; }

}  // namespace audio
