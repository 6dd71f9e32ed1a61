// Exact lengths and sample-accurate seeking, over the encodings the player meets: PCM WAV, CBR and VBR
// MP3 with and without a Xing/LAME header, and the other containers libsndfile opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "test_decoder_helpers.h"

namespace {

using dectest::expand;
using dectest::quoted;

// How lengthFrames must relate to the source's frame count.
enum class Expect {
    Exact,    // PCM, or MP3 with a LAME header: gapless decoding trims to the source exactly
    Decoded,  // MP3 without a header: the whole decode, which is the source plus encoder delay and padding
};

struct LengthCase {
    const char* name;
    const char* encode;  // shell command from {src} (16-bit WAV made by sox) to {out}
    const char* extension;
    int rateHz;
    int channels;
    double seconds;
    Expect expect;
};

std::ostream& operator<<(std::ostream& os, const LengthCase& c) { return os << c.name; }

// Makes the row's file from a sine tone and returns its path.
std::string makeFile(const testsupport::TempDir& dir, const LengthCase& c) {
    const std::string src = dir.file("src.wav");
    testsupport::run("sox -n -r " + std::to_string(c.rateHz) + " -c " + std::to_string(c.channels) + " -b 16 " +
                     quoted(src) + " synth " + std::to_string(c.seconds) + " sine 440 vol 0.5");
    const std::string out = dir.file(std::string("file.") + c.extension);
    testsupport::run(expand(c.encode, src, out));
    return out;
}

constexpr const char* kCopy = "cp {src} {out}";
constexpr const char* kCbr = "lame --quiet -b 128 {src} {out}";
constexpr const char* kCbrNoTag = "lame --quiet -b 128 -t {src} {out}";
constexpr const char* kVbr = "lame --quiet -V 0 {src} {out}";
constexpr const char* kVbrNoTag = "lame --quiet -V 0 -t {src} {out}";

const LengthCase kLengthCases[] = {
    {"wav_22k_mono", kCopy, "wav", 22050, 1, 3.0, Expect::Exact},
    {"wav_44k_stereo", kCopy, "wav", 44100, 2, 3.0, Expect::Exact},
    {"wav_48k_mono", kCopy, "wav", 48000, 1, 3.0, Expect::Exact},
    {"cbr_22k_mono", kCbr, "mp3", 22050, 1, 3.0, Expect::Exact},
    {"cbr_44k_stereo", kCbr, "mp3", 44100, 2, 3.0, Expect::Exact},
    {"cbr_48k_mono", kCbr, "mp3", 48000, 1, 3.0, Expect::Exact},
    {"cbr_10ms_44k_mono", kCbr, "mp3", 44100, 1, 0.01, Expect::Exact},
    {"cbr_notag_44k_stereo", kCbrNoTag, "mp3", 44100, 2, 3.0, Expect::Decoded},
    {"vbr_22k_stereo", kVbr, "mp3", 22050, 2, 3.0, Expect::Exact},
    {"vbr_44k_mono", kVbr, "mp3", 44100, 1, 3.0, Expect::Exact},
    {"vbr_48k_stereo", kVbr, "mp3", 48000, 2, 3.0, Expect::Exact},
    {"vbr_notag_22k_mono", kVbrNoTag, "mp3", 22050, 1, 3.0, Expect::Decoded},
    {"vbr_notag_44k_stereo", kVbrNoTag, "mp3", 44100, 2, 3.0, Expect::Decoded},
    {"vbr_notag_48k_stereo", kVbrNoTag, "mp3", 48000, 2, 3.0, Expect::Decoded},
    // FLAC written to a pipe has no total in its header: libsndfile reports an unknown length.
    {"flac_from_pipe_48k_stereo", "sox {src} -t flac - | cat > {out}", "flac", 48000, 2, 3.0, Expect::Exact},
    {"aiff_44k_stereo", "sox {src} {out}", "aiff", 44100, 2, 3.0, Expect::Exact},
    {"ogg_vorbis_44k_stereo", "sox {src} {out}", "ogg", 44100, 2, 3.0, Expect::Exact},
};

class DecoderLength : public testing::TestWithParam<LengthCase> {};

TEST_P(DecoderLength, LengthIsWhatDecodes) {
    const LengthCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = makeFile(dir, c);
    auto decoder = dectest::openOrFail(path);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->format().rateHz, c.rateHz);
    EXPECT_EQ(decoder->format().channels, c.channels);  // mono stays mono

    const auto sourceFrames = static_cast<int64_t>(std::llround(c.seconds * c.rateHz));
    const int64_t length = decoder->lengthFrames();
    const auto decodedFrames = static_cast<int64_t>(dectest::readAll(*decoder).size()) / c.channels;
    EXPECT_EQ(length, decodedFrames);
    if (c.expect == Expect::Exact) {
        EXPECT_EQ(length, sourceFrames);
    } else {
        // Encoder delay and padding stay in: at least the source, at most about three MPEG frames more.
        EXPECT_GE(length, sourceFrames);
        EXPECT_LE(length, sourceFrames + 3 * 1152);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DecoderLength, testing::ValuesIn(kLengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A VBR file without a Xing header whose bitrate changes a lot along the way (quiet start, loud noise
// after): a length guessed from the first frames' bitrate and the file size comes out far too short.
TEST(DecoderLengthVbr, XinglessVbrWithChangingBitrateHasItsFullLength) {
    testsupport::TempDir dir;
    const std::string quiet = dir.file("quiet.wav");
    const std::string loud = dir.file("loud.wav");
    const std::string joined = dir.file("joined.wav");
    testsupport::run("sox -n -r 44100 -c 2 -b 16 " + quoted(quiet) + " synth 10 sine 440 vol 0.001");
    testsupport::run("sox -n -r 44100 -c 2 -b 16 " + quoted(loud) + " synth 10 whitenoise vol 0.8");
    testsupport::run("sox " + quoted(quiet) + " " + quoted(loud) + " " + quoted(joined));
    const std::string mp3 = dir.file("joined.mp3");
    testsupport::run("lame --quiet -V 0 -t " + quoted(joined) + " " + quoted(mp3));

    auto decoder = dectest::openOrFail(mp3);
    ASSERT_NE(decoder, nullptr);
    const int64_t length = decoder->lengthFrames();
    EXPECT_GE(length, 20 * 44100);
    EXPECT_LE(length, 20 * 44100 + 3 * 1152);
    EXPECT_EQ(length, static_cast<int64_t>(dectest::readAll(*decoder).size()) / 2);
}

// seekFrame(k) then reading must give what decoding from the start and skipping k frames gives.
struct SeekCase {
    const char* name;
    const char* encode;
    const char* extension;
    int rateHz;
    int channels;
    float tolerance;  // MP3: decoding resumes a frame or two before k; rounding differs in the last bits
};

std::ostream& operator<<(std::ostream& os, const SeekCase& c) { return os << c.name; }

const SeekCase kSeekCases[] = {
    {"wav_44k_stereo", kCopy, "wav", 44100, 2, 0.0f},
    {"cbr_44k_stereo", kCbr, "mp3", 44100, 2, 1e-5f},
    {"cbr_notag_48k_mono", kCbrNoTag, "mp3", 48000, 1, 1e-5f},
    {"vbr_44k_stereo", kVbr, "mp3", 44100, 2, 1e-5f},
    {"vbr_22k_mono", kVbr, "mp3", 22050, 1, 1e-5f},
    {"vbr_notag_44k_stereo", kVbrNoTag, "mp3", 44100, 2, 1e-5f},
};

class DecoderSeek : public testing::TestWithParam<SeekCase> {};

TEST_P(DecoderSeek, SeekIsSampleAccurate) {
    const SeekCase& c = GetParam();
    testsupport::TempDir dir;
    // A sweep: every frame differs from its neighbours, so an offset of one frame shows.
    const std::string src = dir.file("src.wav");
    testsupport::run("sox -n -r " + std::to_string(c.rateHz) + " -c " + std::to_string(c.channels) + " -b 16 " +
                     quoted(src) + " synth 4 sine 300-5000 vol 0.7");
    const std::string path = dir.file(std::string("file.") + c.extension);
    testsupport::run(expand(c.encode, src, path));

    auto decoder = dectest::openOrFail(path);
    ASSERT_NE(decoder, nullptr);
    const int ch = decoder->format().channels;
    const std::vector<float> whole = dectest::readAll(*decoder);
    const int64_t length = decoder->lengthFrames();
    ASSERT_EQ(static_cast<int64_t>(whole.size()) / ch, length);

    // Backwards and forwards, frame and MPEG-frame boundaries, the middle, the last frame, the end.
    const int64_t targets[] = {length / 2 + 7, 0, 1, 575, 576, 1151, 1152, 1153, 3000, length - 1, 10'001, length};
    std::vector<float> got(2048 * static_cast<size_t>(ch));
    for (const int64_t k : targets) {
        SCOPED_TRACE("seek to frame " + std::to_string(k));
        ASSERT_TRUE(decoder->seekFrame(k));
        const int64_t want = std::min<int64_t>(2048, length - k);
        int64_t read = 0;
        while (read < want) {
            const int64_t n = decoder->readFrames(got.data() + read * ch, want - read);
            ASSERT_GT(n, 0) << "ended early at " << k + read;
            read += n;
        }
        float worst = 0.0f;
        for (int64_t i = 0; i < want * ch; ++i) worst = std::max(worst, std::abs(got[i] - whole[k * ch + i]));
        EXPECT_LE(worst, c.tolerance);
        if (want < 2048) {
            EXPECT_EQ(decoder->readFrames(got.data(), 2048), 0);  // nothing after the end
        }
    }
    EXPECT_FALSE(decoder->seekFrame(-1));
    EXPECT_FALSE(decoder->seekFrame(length + 1));
}

INSTANTIATE_TEST_SUITE_P(Files, DecoderSeek, testing::ValuesIn(kSeekCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
