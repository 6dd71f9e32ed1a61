// Downmix: a file's channels mixed to the stereo pair the engine plays. Pure functions, no state.
// Mono plays on both sides at full level, stereo as it is; from three channels on, the centre and
// the surrounds come in at -3 dB on their side(s), back centre at -6 dB on both, and the LFE channel
// is left out (what it holds is also in the main channels of a proper mix).
#pragma once

#include <array>
#include <cstdint>

namespace audio {

// Where a channel is meant to be heard.
enum class Speaker : uint8_t {
    Unknown,
    FrontLeft,
    FrontRight,
    FrontCentre,
    Lfe,
    BackLeft,
    BackRight,
    FrontLeftOfCentre,
    FrontRightOfCentre,
    BackCentre,
    SideLeft,
    SideRight,
    TopCentre,
    TopFrontLeft,
    TopFrontCentre,
    TopFrontRight,
    TopBackLeft,
    TopBackCentre,
    TopBackRight,
};

constexpr int kLayoutChannels = 8;
// The speaker of each channel, in the file's channel order. All Unknown: the file says nothing,
// and the usual order for its channel count applies.
using ChannelLayout = std::array<Speaker, kLayoutChannels>;

// The usual order for a channel count when a file gives none (that of WAV files without a channel
// mask): 3 FL FR FC, 4 FL FR BL BR, 5 FL FR FC BL BR, 6 FL FR FC LFE BL BR, 7 FL FR FC LFE BC SL SR,
// 8 FL FR FC LFE BL BR SL SR.
ChannelLayout usualLayout(int channels);

// The layout a WAVE channel mask (dwChannelMask) gives: its set bits, lowest first, name the
// channels in order. Channels beyond the mask's bits stay Unknown.
ChannelLayout layoutFromWaveMask(uint32_t mask, int channels);

// Gains of each input channel on the left and on the right output.
struct StereoMix {
    int channels = 0;
    std::array<float, kLayoutChannels> left{};
    std::array<float, kLayoutChannels> right{};
};

// The mix for channels (1..8) laid out as layout. A channel of no known place (Unknown in a layout
// that names others) is heard on both sides at -6 dB rather than lost.
StereoMix stereoMix(int channels, const ChannelLayout& layout);

// frames frames of mix.channels interleaved samples in, frames stereo frames out; sums are kept
// within -1..1.
void mixToStereo(const StereoMix& mix, const float* in, int64_t frames, float* out);

}  // namespace audio
