/*
 * Turns a file's channels into left and right gains, then applies them to interleaved samples. A
 * layout comes from a WAVE mask or, when no channel has a known speaker, from the channel count
 * alone. stereoMix looks up each channel's speaker once and stores the gains, so mixToStereo only
 * multiplies and adds for each frame. Nothing is kept between calls: the StereoMix carries
 * everything from one step to the next.
 */
#include "downmix.h"

#include <algorithm>

namespace audio {
namespace {

// About 1/√2: a channel sent to both sides at this gain keeps its total power, 0.5 + 0.5 = 1.
constexpr float kMinus3Db = 0.70710678f;
constexpr float kMinus6Db = 0.5f;

// Speakers of the WAVE channel mask, bit 0 first.
constexpr Speaker kWaveMaskSpeakers[] = {
    Speaker::FrontLeft,     Speaker::FrontRight,     Speaker::FrontCentre,       Speaker::Lfe,
    Speaker::BackLeft,      Speaker::BackRight,      Speaker::FrontLeftOfCentre, Speaker::FrontRightOfCentre,
    Speaker::BackCentre,    Speaker::SideLeft,       Speaker::SideRight,         Speaker::TopCentre,
    Speaker::TopFrontLeft,  Speaker::TopFrontCentre, Speaker::TopFrontRight,     Speaker::TopBackLeft,
    Speaker::TopBackCentre, Speaker::TopBackRight,
};

struct Gains {
    float left;
    float right;
};

Gains gainsOf(Speaker speaker) {
    switch (speaker) {
        case Speaker::FrontLeft:
        case Speaker::FrontLeftOfCentre: return {1.0f, 0.0f};
        case Speaker::FrontRight:
        case Speaker::FrontRightOfCentre: return {0.0f, 1.0f};
        case Speaker::FrontCentre:
        case Speaker::TopCentre:
        case Speaker::TopFrontCentre: return {kMinus3Db, kMinus3Db};
        case Speaker::BackLeft:
        case Speaker::SideLeft:
        case Speaker::TopFrontLeft:
        case Speaker::TopBackLeft: return {kMinus3Db, 0.0f};
        case Speaker::BackRight:
        case Speaker::SideRight:
        case Speaker::TopFrontRight:
        case Speaker::TopBackRight: return {0.0f, kMinus3Db};
        case Speaker::BackCentre:
        case Speaker::TopBackCentre: return {kMinus6Db, kMinus6Db};
        case Speaker::Lfe: return {0.0f, 0.0f};
        case Speaker::Unknown: break;
    }
    // Reached by Unknown. The switch has no default, so a compiler can warn when a new Speaker is
    // left out.
    return {kMinus6Db, kMinus6Db};
}

}  // namespace

ChannelLayout usualLayout(int channels) {
    using S = Speaker;
    switch (channels) {
        case 1: return {S::FrontCentre};
        case 2: return {S::FrontLeft, S::FrontRight};
        case 3: return {S::FrontLeft, S::FrontRight, S::FrontCentre};
        case 4: return {S::FrontLeft, S::FrontRight, S::BackLeft, S::BackRight};
        case 5: return {S::FrontLeft, S::FrontRight, S::FrontCentre, S::BackLeft, S::BackRight};
        case 6: return {S::FrontLeft, S::FrontRight, S::FrontCentre, S::Lfe, S::BackLeft, S::BackRight};
        case 7: return {S::FrontLeft, S::FrontRight, S::FrontCentre, S::Lfe, S::BackCentre, S::SideLeft, S::SideRight};
        case 8:
            return {S::FrontLeft, S::FrontRight, S::FrontCentre, S::Lfe,
                    S::BackLeft,  S::BackRight,  S::SideLeft,    S::SideRight};
        default: return {};
    }
}

ChannelLayout layoutFromWaveMask(uint32_t mask, int channels) {
    ChannelLayout layout{};
    int channel = 0;
    for (int bit = 0;
         bit < static_cast<int>(std::size(kWaveMaskSpeakers)) && channel < channels && channel < kLayoutChannels;
         ++bit) {
        // A channel is used up only by a set bit: mask 0x33 with 4 channels gives FL, FR, BL, BR.
        // With mask 0x3 and 3 channels, the third stays Unknown.
        if (mask & (uint32_t{1} << bit)) layout[static_cast<size_t>(channel++)] = kWaveMaskSpeakers[bit];
    }
    return layout;
}

StereoMix stereoMix(int channels, const ChannelLayout& layout) {
    StereoMix mix;
    mix.channels = std::clamp(channels, 0, kLayoutChannels);
    // Mono skips the speaker table, where a front centre would come out at 0.707 instead of full
    // level.
    if (mix.channels == 1) {
        mix.left[0] = mix.right[0] = 1.0f;
        return mix;
    }
    // Only the channels in use count; one known speaker among them is enough to keep the file's
    // layout.
    const bool said = std::any_of(layout.begin(), layout.begin() + mix.channels,
                                  [](Speaker s) { return s != Speaker::Unknown; });
    // Both arms yield a temporary array, which this reference keeps alive until the function
    // returns.
    const ChannelLayout& used = said ? layout : usualLayout(mix.channels);
    for (int c = 0; c < mix.channels; ++c) {
        const Gains gains = gainsOf(used[static_cast<size_t>(c)]);
        mix.left[static_cast<size_t>(c)] = gains.left;
        mix.right[static_cast<size_t>(c)] = gains.right;
    }
    return mix;
}

void mixToStereo(const StereoMix& mix, const float* in, int64_t frames, float* out) {
    const int channels = mix.channels;
    // Tests the gains, not just the count: two channels laid out as right, left still need the
    // loop to swap them.
    if (channels == 2 && mix.left[0] == 1.0f && mix.right[1] == 1.0f && mix.left[1] == 0.0f && mix.right[0] == 0.0f) {
        std::copy(in, in + frames * 2, out);
        return;
    }
    for (int64_t i = 0; i < frames; ++i, in += channels, out += 2) {
        float left = 0.0f;
        float right = 0.0f;
        for (int c = 0; c < channels; ++c) {
            left += in[c] * mix.left[static_cast<size_t>(c)];
            right += in[c] * mix.right[static_cast<size_t>(c)];
        }
        // Gains are not scaled down for the channel count: full-scale 5.1 sums to 1 + 0.707 +
        // 0.707 = 2.414 on a side, cut here to 1.
        out[0] = std::clamp(left, -1.0f, 1.0f);
        out[1] = std::clamp(right, -1.0f, 1.0f);
    }
}

}  // namespace audio
