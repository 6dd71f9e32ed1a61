// Files of 3 to 8 channels heard as stereo: the coefficients by channel place, the file's own
// channel mask, and a 5.1 file through the whole stream.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "capture_output.h"
#include "decoder_router.h"
#include "downmix.h"
#include "fixtures.h"
#include "son_stream.h"
#include "sound_analysis.h"

namespace {

constexpr float kMinus3Db = 0.70710678f;

struct DownmixCase {
    const char* name;
    int channels;
    uint32_t waveMask;  // 0: the file gives none
    int loudChannel;    // the one channel holding signal
    float left;         // gain heard on each side
    float right;
};

const DownmixCase kCases[] = {
    {"mono_on_both_sides", 1, 0, 0, 1.0f, 1.0f},
    {"stereo_left_stays_left", 2, 0, 0, 1.0f, 0.0f},
    {"stereo_right_stays_right", 2, 0, 1, 0.0f, 1.0f},
    {"three_centre", 3, 0, 2, kMinus3Db, kMinus3Db},
    {"quad_back_right", 4, 0, 3, 0.0f, kMinus3Db},
    {"five_back_left", 5, 0, 3, kMinus3Db, 0.0f},
    {"five_one_front_left", 6, 0, 0, 1.0f, 0.0f},
    {"five_one_centre", 6, 0, 2, kMinus3Db, kMinus3Db},
    {"five_one_lfe_dropped", 6, 0, 3, 0.0f, 0.0f},
    {"five_one_back_right", 6, 0, 5, 0.0f, kMinus3Db},
    {"six_one_back_centre", 7, 0, 4, 0.5f, 0.5f},
    {"six_one_side_left", 7, 0, 5, kMinus3Db, 0.0f},
    {"seven_one_side_right", 8, 0, 7, 0.0f, kMinus3Db},
    {"seven_one_lfe_dropped", 8, 0, 3, 0.0f, 0.0f},
    // The mask wins over the usual order: the fourth of four channels is the LFE here, not back right.
    {"mask_fl_fr_fc_lfe", 4, 0x0F, 3, 0.0f, 0.0f},
    {"mask_fl_fr_fc_bc", 4, 0x107, 3, 0.5f, 0.5f},
    {"mask_side_surrounds", 6, 0x60F, 4, kMinus3Db, 0.0f},
    {"mask_front_left_of_centre", 3, 0x43, 2, 1.0f, 0.0f},
    // A channel the mask leaves unnamed is still heard, on both sides.
    {"mask_too_short", 3, 0x03, 2, 0.5f, 0.5f},
};

class DownmixGains : public testing::TestWithParam<DownmixCase> {};

TEST_P(DownmixGains, SignalInOneChannel) {
    const DownmixCase& c = GetParam();
    const audio::ChannelLayout layout = c.waveMask ? audio::layoutFromWaveMask(c.waveMask, c.channels)
                                                   : audio::ChannelLayout{};
    const audio::StereoMix mix = audio::stereoMix(c.channels, layout);
    // Two frames: +0.5 and -0.25 in the loud channel, 0 elsewhere.
    std::vector<float> in(static_cast<size_t>(2 * c.channels), 0.0f);
    in[static_cast<size_t>(c.loudChannel)] = 0.5f;
    in[static_cast<size_t>(c.channels) + static_cast<size_t>(c.loudChannel)] = -0.25f;
    float out[4] = {9, 9, 9, 9};
    audio::mixToStereo(mix, in.data(), 2, out);
    EXPECT_FLOAT_EQ(out[0], 0.5f * c.left);
    EXPECT_FLOAT_EQ(out[1], 0.5f * c.right);
    EXPECT_FLOAT_EQ(out[2], -0.25f * c.left);
    EXPECT_FLOAT_EQ(out[3], -0.25f * c.right);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DownmixGains, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every channel at full scale adds up beyond 1: the sum is held at full scale, never wrapped.
TEST(Downmix, FullScaleEverywhereStaysInRange) {
    for (int channels = 1; channels <= 8; ++channels) {
        SCOPED_TRACE(channels);
        const audio::StereoMix mix = audio::stereoMix(channels, {});
        const std::vector<float> in(static_cast<size_t>(channels), -1.0f);
        float out[2] = {};
        audio::mixToStereo(mix, in.data(), 1, out);
        EXPECT_EQ(out[0], -1.0f);
        EXPECT_EQ(out[1], -1.0f);
    }
}

// A WAV file of channels whose only signal is a tone in channel loud; map, when given, is written
// as the file's channel mask.
std::string writeMultichannel(const testsupport::TempDir& dir, int channels, int loud, double seconds,
                              const std::vector<int>& map = {}) {
    const std::string path = dir.file("multi" + std::to_string(channels) + ".wav");
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = (map.empty() ? SF_FORMAT_WAV : SF_FORMAT_WAVEX) | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return {};
    if (!map.empty())
        sf_command(file, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(map.data()),
                   static_cast<int>(map.size() * sizeof(int)));
    const auto frames = static_cast<int64_t>(seconds * 44100);
    std::vector<float> samples(static_cast<size_t>(frames * channels), 0.0f);
    for (int64_t i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i * channels + loud)] = 0.5f *
                                                            static_cast<float>(std::sin(2 * M_PI * 440 * i / 44100.0));
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return path;
}

// The file's own mask reaches the mix: libsndfile reads it back as the decoder's layout.
TEST(Downmix, DecoderReportsTheFilesChannelMask) {
    testsupport::TempDir dir;
    const std::string path = writeMultichannel(
        dir, 4, 3, 0.1, {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE});
    audio::OpenFailure failure;
    const auto decoder = audio::openDecoder(path, failure);
    ASSERT_NE(decoder, nullptr) << failure.text();
    const audio::ChannelLayout layout = decoder->format().layout;
    EXPECT_EQ(layout[2], audio::Speaker::FrontCentre);
    EXPECT_EQ(layout[3], audio::Speaker::Lfe);
}

// A 5.1 file with a tone in the centre only plays on both sides at -3 dB; its length and position
// stay counted in bytes of its own six channels.
TEST(Downmix, FiveOneCentreThroughTheStream) {
    testsupport::TempDir dir;
    const std::string path = writeMultichannel(dir, 6, 2, 1.0);
    auto capture = std::make_shared<audio::CaptureOutput>();
    TSonStream son(capture);
    son.LoadFile(path);
    ASSERT_EQ(son.LastError(), "");
    EXPECT_EQ(son.GetLengthBytes(), 44100u * 6 * 2);
    son.SetVolume(100);
    ASSERT_TRUE(son.Play(true));
    capture->renderUntilIdle(10 * 44100);
    const testsupport::ChannelLevels heard = testsupport::levels(capture->frames());
    EXPECT_NEAR(heard.leftPeak, 0.5 * kMinus3Db, 0.002);
    EXPECT_NEAR(heard.rightPeak, 0.5 * kMinus3Db, 0.002);
    EXPECT_NEAR(heard.leftRms, heard.rightRms, 1e-6);
    EXPECT_EQ(testsupport::frameCount(capture->frames()), 44100u);
    EXPECT_EQ(son.GetPositionBytes(), son.GetLengthBytes());
}

}  // namespace
