// The FFmpeg decoder against ffmpeg itself, for each kind of file it is there for: the same samples as
// ffmpeg's own decode, at the right pitch, the exact length (at open, and counted apart from an
// estimate), and seeks that land on the sample ffmpeg's decode has there; damaged and random files
// refused with the usual report.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "decoder_router.h"
#include "sound_analysis.h"
#include "test_decoder_helpers.h"

namespace {

using dectest::quoted;

struct Kind {
    const char* name;
    const char* suffix;
    const char* make;  // shell command from {src} (the tone as 16-bit WAV) to {out}
    bool lossless;
};

std::ostream& operator<<(std::ostream& os, const Kind& k) { return os << k.name; }

#define FFMPEG_ENCODE(options) "ffmpeg -nostdin -v error -y -i {src} " options " {out}"
const Kind kKinds[] = {
    {"aac_m4a", "m4a", FFMPEG_ENCODE("-c:a aac -b:a 128k"), false},
    {"alac_m4a", "m4a", FFMPEG_ENCODE("-c:a alac"), true},
    {"wma", "wma", FFMPEG_ENCODE("-c:a wmav2 -b:a 128k"), false},
    {"wavpack", "wv", FFMPEG_ENCODE("-c:a wavpack"), true},
    {"true_audio", "tta", FFMPEG_ENCODE("-c:a tta"), true},
    {"aac_adts", "aac", FFMPEG_ENCODE("-c:a aac -b:a 128k"), false},
    {"aac_adts_behind_id3v2", "aac", FFMPEG_ENCODE("-c:a aac -f adts -write_id3v2 1 -metadata title=Tone"), false},
    {"aac_mka", "mka", FFMPEG_ENCODE("-c:a aac -b:a 128k"), false},
    {"ac3", "ac3", FFMPEG_ENCODE("-c:a ac3 -b:a 192k"), false},
    // mpcenc wants a plain 16-bit WAV header, not the extensible one sox writes.
    {"musepack", "mpc", "sox {src} -t wavpcm {src}.plain.wav && mpcenc --silent {src}.plain.wav {out}", false},
    // No tool of Debian 12's writes Monkey's Audio but a Java one: the same tone made once with it.
    {"monkeys_audio", "ape", "cp '" FIXTURES_DIR "/tone-440-660.ape' {out}", true},
};
#undef FFMPEG_ENCODE

constexpr int kRateHz = 44100;
constexpr double kSeconds = 3.3;
constexpr double kLeftHz = 440.0;
constexpr double kRightHz = 660.0;

// A stereo tone (kLeftHz left, kRightHz right) made into a file of the kind.
std::string makeFile(const testsupport::TempDir& dir, const Kind& kind) {
    const std::string src = dir.file("tone.wav");
    testsupport::run("sox -n -r " + std::to_string(kRateHz) + " -c 2 -b 16 " + quoted(src) + " synth " +
                     std::to_string(kSeconds) + " sine " + std::to_string(kLeftHz) + " sine " +
                     std::to_string(kRightHz) + " vol 0.5");
    const std::string out = dir.file(std::string(kind.name) + "." + kind.suffix);
    testsupport::run(dectest::expand(kind.make, src, out));
    return out;
}

// ffmpeg's own decode of path, as interleaved float, brought into -1..1 as every decoder's output is.
std::vector<float> ffmpegDecode(const testsupport::TempDir& dir, const std::string& path) {
    const std::string raw = dir.file("reference.f32");
    testsupport::run("ffmpeg -nostdin -v error -y -i " + quoted(path) + " -f f32le -c:a pcm_f32le " + quoted(raw));
    const std::string bytes = dectest::readBytes(raw);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::copy_n(bytes.data(), samples.size() * sizeof(float), reinterpret_cast<char*>(samples.data()));
    for (float& v : samples) v = std::clamp(v, -1.0f, 1.0f);
    return samples;
}

// The largest difference between got and reference[from..], over got's length.
float largestDifference(const std::vector<float>& got, const std::vector<float>& reference, size_t from) {
    float largest = 0.0f;
    for (size_t i = 0; i < got.size() && from + i < reference.size(); ++i)
        largest = std::max(largest, std::fabs(got[i] - reference[from + i]));
    return largest;
}

class FfmpegDecoder : public testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        path_ = makeFile(dir_, GetParam());
        reference_ = ffmpegDecode(dir_, path_);
        ASSERT_FALSE(reference_.empty());
    }
    int64_t referenceFrames() const { return static_cast<int64_t>(reference_.size() / 2); }

    testsupport::TempDir dir_;
    std::string path_;
    std::vector<float> reference_;
};

TEST_P(FfmpegDecoder, GivesFfmpegsSamplesAtTheRightPitchAndLength) {
    const auto decoder = dectest::openOrFail(path_);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->library(), "FFmpeg");
    ASSERT_EQ(decoder->format().rateHz, kRateHz);
    ASSERT_EQ(decoder->format().channels, 2);
    EXPECT_FALSE(decoder->lengthIsEstimate());
    EXPECT_EQ(decoder->lengthFrames(), referenceFrames());
    const std::vector<float> got = dectest::readAll(*decoder, 1000);
    ASSERT_EQ(got.size(), reference_.size());
    EXPECT_EQ(got, reference_) << "largest difference " << largestDifference(got, reference_, 0);
    const size_t middle = got.size() / 4;
    EXPECT_NEAR(testsupport::pitchHz(got, kRateHz, 0, middle, kRateHz), kLeftHz, 2.0);
    EXPECT_NEAR(testsupport::pitchHz(got, kRateHz, 1, middle, kRateHz), kRightHz, 2.0);
}

TEST_P(FfmpegDecoder, EstimatedLengthIsCountedExactlyApart) {
    audio::OpenFailure failure;
    audio::SharedFile opened;
    const auto decoder = audio::openDecoder(path_, failure, audio::LengthAtOpen::EstimateLongFiles, &opened);
    ASSERT_NE(decoder, nullptr) << failure.text();
    EXPECT_TRUE(decoder->lengthIsEstimate());
    // The estimate is the container's word, which may be far off (FFmpeg gives Musepack 8 half its
    // length); what counts is the count.
    EXPECT_GT(decoder->lengthFrames(), 0);
    const std::atomic<bool> cancel{false};
    EXPECT_EQ(audio::exactLengthFrames(opened, cancel), referenceFrames());
    EXPECT_EQ(dectest::readAll(*decoder).size(), reference_.size());
}

// Each seek lands on ffmpeg's sample at the target; forwards, backwards, to the start and the end.
TEST_P(FfmpegDecoder, SeeksLandOnTheSample) {
    const auto decoder = dectest::openOrFail(path_);
    ASSERT_NE(decoder, nullptr);
    const int64_t length = referenceFrames();
    const int64_t targets[] = {kRateHz * 2, 1234, length - 500, 0, kRateHz / 2 + 7, length, kRateHz + 4410, 5};
    for (const int64_t target : targets) {
        SCOPED_TRACE("seek to frame " + std::to_string(target));
        ASSERT_TRUE(decoder->seekFrame(target));
        std::vector<float> got(4096 * 2);
        got.resize(static_cast<size_t>(decoder->readFrames(got.data(), 4096)) * 2);
        ASSERT_EQ(static_cast<int64_t>(got.size()) / 2, std::min<int64_t>(4096, length - target));
        const float largest = largestDifference(got, reference_, static_cast<size_t>(target) * 2);
        // Lossless files give the very samples. Lossy ones decode again from a little before the
        // target, which may leave the last bits of the first frames to differ; a seek off by even one
        // frame differs by far more (a 660 Hz sine at amplitude 0.5 moves up to 0.047 a frame).
        if (GetParam().lossless)
            EXPECT_EQ(largest, 0.0f);
        else
            EXPECT_LT(largest, 1e-3f);
    }
    EXPECT_FALSE(decoder->seekFrame(length + 1));
}

INSTANTIATE_TEST_SUITE_P(Kinds, FfmpegDecoder, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// Bad files: what the usual report says of them, never a crash or a moment of silence.
TEST(FfmpegDecoderBadInput, DamagedAndRandomFilesAreRefused) {
    testsupport::TempDir dir;
    const std::string good = makeFile(dir, kKinds[0]);
    const std::string bytes = dectest::readBytes(good);
    struct Case {
        const char* name;
        std::string content;
    };
    std::string noIndex = bytes;
    // Another box name where the index is: the file's layout is gone.
    const size_t moov = noIndex.find("moov");
    ASSERT_NE(moov, std::string::npos);
    noIndex.replace(moov, 4, "junk");
    std::string random(64 * 1024, '\0');
    uint32_t state = 12345;
    for (char& c : random) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    const Case cases[] = {
        {"m4a cut to its first 1000 bytes", bytes.substr(0, 1000)},
        {"m4a without its index", noIndex},
        {"m4a head then random bytes", bytes.substr(0, 32) + random},
        {"random bytes", random},
        {"ASF magic then random bytes",
         std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16) + random},
        {"WavPack magic then random bytes", "wvpk" + random},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("bad");
        dectest::writeBytes(path, c.content);
        audio::OpenFailure failure;
        const auto decoder = audio::openDecoder(path, failure);
        EXPECT_EQ(decoder, nullptr);
        EXPECT_EQ(failure.text(), "not an audio file");
    }
}

}  // namespace
