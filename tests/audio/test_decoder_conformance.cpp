// Decoding outside material: the MPEG Layer III conformance streams against their reference decodes,
// the odd streams that must merely not crash or hang, and a zoo of WAV headers with fuzzed WAV files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>

#include "test_decoder_helpers.h"

namespace {

namespace fs = std::filesystem;

// Files of a folder of the outside material whose names match, sorted; empty when the folder is missing
// (the *VectorsArePresent tests then fail and say why). Runs before any test, to list the cases.
std::vector<std::string> vectorFiles(const std::string& folder, const std::string& extension, bool nonstandard) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(std::string(dectest::kVectorsDir) + "/" + folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != extension) continue;
        if ((name.rfind("l3-nonstandard-", 0) == 0) != nonstandard) continue;
        names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string testName(std::string name) {
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

std::vector<int16_t> readPcm16(const std::string& path) {
    const std::string bytes = dectest::readBytes(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1])
                                                                                   << 8);
    }
    return samples;
}

int16_t toPcm16(float v) { return static_cast<int16_t>(std::clamp(std::lround(v * 32768.0f), -32768L, 32767L)); }

// Where a stream departs from "the reference is our decode, sample for sample, from the start".
struct Exception {
    int64_t referenceStartsAtFrame = 0;  // the reference leaves out our first frames
    // Channel counts of the reference, run by run, in MPEG frames of 1152 samples. Our decoder plays such a
    // stream as stereo throughout, so mono runs of the reference are doubled before comparing, and the
    // two MPEG frames after each switch are left out (decoders differ there).
    std::vector<std::pair<int, int>> channelRuns;  // (MPEG frames, channels)
};

const std::map<std::string, Exception> kExceptions = {
    {"l3-sin1k0db", {2 * 1152, {}}},
    // From the frame headers: 10 mono frames, 100 stereo (dual, stereo, joint), 18 mono.
    {"l3-he_mode", {0, {{10, 1}, {100, 2}, {18, 1}}}},
};

// The reference as interleaved samples of outChannels, and which of its frames count for the comparison.
struct Expected {
    std::vector<int16_t> samples;
    std::vector<bool> counts;  // per frame
};

Expected expectedFrom(const std::vector<int16_t>& reference, int outChannels, const Exception& exception) {
    Expected e;
    if (exception.channelRuns.empty()) {
        e.samples = reference;
        e.counts.assign(reference.size() / outChannels, true);
        return e;
    }
    size_t at = 0;
    int previousChannels = 0;
    for (const auto& [mpegFrames, channels] : exception.channelRuns) {
        for (int64_t f = 0; f < int64_t{mpegFrames} * 1152 && at + channels <= reference.size(); ++f) {
            for (int c = 0; c < outChannels; ++c) e.samples.push_back(reference[at + std::min(c, channels - 1)]);
            at += static_cast<size_t>(channels);
            e.counts.push_back(previousChannels == 0 || previousChannels == channels || f >= 2 * 1152);
        }
        previousChannels = channels;
    }
    return e;
}

// Decodes the stream name and compares it with its reference decode.
void expectReferenceDecode(const std::string& name) {
    const std::string base = dectest::vectorsDir() + "/mp3/" + name;
    const auto it = kExceptions.find(name);
    const Exception exception = it == kExceptions.end() ? Exception{} : it->second;

    testing::internal::CaptureStderr();
    auto decoder = dectest::openOrFail(base + ".bit");
    const std::vector<float> decoded = decoder ? dectest::readAll(*decoder) : std::vector<float>{};
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the decoders must print nothing";
    ASSERT_NE(decoder, nullptr);
    const int ch = decoder->format().channels;
    EXPECT_EQ(static_cast<int64_t>(decoded.size()) / ch, decoder->lengthFrames());

    const Expected expected = expectedFrom(readPcm16(base + ".pcm"), ch, exception);
    const auto referenceFrames = static_cast<int64_t>(expected.samples.size()) / ch;
    const int64_t ourFrames = static_cast<int64_t>(decoded.size()) / ch - exception.referenceStartsAtFrame;
    ASSERT_GE(ourFrames, referenceFrames) << "decode shorter than the reference";
    EXPECT_LE(ourFrames, referenceFrames + 2304) << "decode much longer than the reference";

    double squaredError = 0;
    int64_t compared = 0;
    for (int64_t f = 0; f < referenceFrames; ++f) {
        if (!expected.counts[f]) continue;
        for (int c = 0; c < ch; ++c) {
            const size_t ours = static_cast<size_t>((f + exception.referenceStartsAtFrame) * ch + c);
            const double d = static_cast<double>(toPcm16(decoded[ours])) -
                             expected.samples[static_cast<size_t>(f * ch + c)];
            squaredError += d * d;
            ++compared;
        }
    }
    ASSERT_GT(compared, 0);
    const double mse = squaredError / static_cast<double>(compared);
    const double psnrDb = mse == 0 ? 200.0 : 20.0 * std::log10(32767.0) - 10.0 * std::log10(mse);
    EXPECT_GE(psnrDb, 96.0) << name << " over " << compared << " samples";
}

class Layer3Conformance : public testing::TestWithParam<std::string> {};

TEST_P(Layer3Conformance, MatchesReferenceDecode) { expectReferenceDecode(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Vectors, Layer3Conformance, testing::ValuesIn(vectorFiles("mp3", ".bit", false)),
                         [](const auto& info) { return testName(info.param); });

// Without the vectors these suites have no cases; the VectorsArePresent tests say so.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Layer3Conformance);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Layer3Nonstandard);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WavZoo);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WavFuzz);

TEST(Layer3ConformanceSet, VectorsArePresent) {
    dectest::vectorsDir();  // fails, saying why, when the folder is missing
    EXPECT_GE(vectorFiles("mp3", ".bit", false).size(), 15u) << dectest::kVectorsDir;
    EXPECT_GE(vectorFiles("mp3", ".bit", true).size(), 15u) << dectest::kVectorsDir;
}

bool knownReason(const std::string& reason) {
    static const char* const kReasons[] = {"file not found",    "is a directory",     "permission denied", "empty file",
                                           "not an audio file", "unsupported format", "read error"};
    return std::find(std::begin(kReasons), std::end(kReasons), reason) != std::end(kReasons);
}

// Opens path; when it opens, decodes it to the end and seeks about in it. Either way nothing may
// crash, hang, leave -1..1, or print. Returns the decode (empty when refused).
std::vector<float> playWithoutHarm(const std::string& path, std::unique_ptr<audio::Decoder>* keep = nullptr) {
    testing::internal::CaptureStderr();
    audio::OpenFailure failure;
    auto decoder = audio::openDecoder(path, failure);
    std::vector<float> decoded;
    if (decoder == nullptr) {
        EXPECT_TRUE(knownReason(failure.text())) << "reason: '" << failure.text() << "'";
    } else {
        const auto format = decoder->format();
        EXPECT_GE(format.rateHz, audio::kMinRateHz);
        EXPECT_LE(format.rateHz, audio::kMaxRateHz);
        EXPECT_GE(format.channels, audio::kMinChannels);
        EXPECT_LE(format.channels, audio::kMaxChannels);
        decoded = dectest::readAll(*decoder, 1000, decoder->lengthFrames() + 100'000);
        EXPECT_EQ(static_cast<int64_t>(decoded.size()) / format.channels, decoder->lengthFrames());
        const auto outside = std::find_if(decoded.begin(), decoded.end(),
                                          [](float v) { return !(v >= -1.0f && v <= 1.0f); });
        EXPECT_EQ(outside, decoded.end()) << "sample " << (outside - decoded.begin()) << " is outside -1..1";
        std::vector<float> chunk(1000 * static_cast<size_t>(format.channels));
        for (const int64_t to : {decoder->lengthFrames() / 2, int64_t{0}, decoder->lengthFrames()}) {
            if (decoder->seekFrame(to)) {
                EXPECT_LE(decoder->readFrames(chunk.data(), 1000),
                          std::min<int64_t>(1000, decoder->lengthFrames() - to));
            }
        }
        if (keep != nullptr) *keep = std::move(decoder);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the decoders must print nothing";
    return decoded;
}

// One frame at the start of the file or behind a tag: played, and as the reference decodes it.
class Layer3LoneFrame : public testing::TestWithParam<std::string> {};

TEST_P(Layer3LoneFrame, MatchesReferenceDecode) { expectReferenceDecode(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Vectors, Layer3LoneFrame,
                         testing::Values("l3-nonstandard-apetag", "l3-nonstandard-id3v1", "l3-nonstandard-id3v1-apetag",
                                         "l3-nonstandard-id3v2"),
                         [](const auto& info) { return testName(info.param); });

class Layer3Nonstandard : public testing::TestWithParam<std::string> {};

TEST_P(Layer3Nonstandard, RefusedOrPlayedWithoutHarm) {
    playWithoutHarm(dectest::vectorsDir() + "/mp3/" + GetParam() + ".bit");
}

INSTANTIATE_TEST_SUITE_P(Vectors, Layer3Nonstandard, testing::ValuesIn(vectorFiles("mp3", ".bit", true)),
                         [](const auto& info) { return testName(info.param); });

// 44.1 kHz, then 48 kHz: playback ends at the change rather than playing 48 kHz audio at 44.1 kHz.
TEST(Layer3NonstandardRateChange, EndsWhereTheRateChanges) {
    const std::string base = dectest::vectorsDir() + "/mp3/l3-nonstandard-he_44_48khz";
    std::unique_ptr<audio::Decoder> decoder;
    const std::vector<float> decoded = playWithoutHarm(base + ".bit", &decoder);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->format().rateHz, 44100);
    // The reference holds the 44.1 kHz part only.
    const auto firstPartFrames = static_cast<int64_t>(dectest::readBytes(base + ".pcm").size() / 2);
    EXPECT_GE(static_cast<int64_t>(decoded.size()), firstPartFrames);
    EXPECT_LE(static_cast<int64_t>(decoded.size()), firstPartFrames + 2304);
}

class WavZoo : public testing::TestWithParam<std::string> {};

TEST_P(WavZoo, PlaysWithSamplesInRange) {
    std::unique_ptr<audio::Decoder> decoder;
    playWithoutHarm(dectest::vectorsDir() + "/wav/" + GetParam() + ".wav", &decoder);
    EXPECT_NE(decoder, nullptr) << "every header kind of the zoo is playable";
}

INSTANTIATE_TEST_SUITE_P(Vectors, WavZoo, testing::ValuesIn(vectorFiles("wav", ".wav", false)),
                         [](const auto& info) { return testName(info.param); });

// The float files hold 2.0, 3.0, -16411.0 and 1019.0: they come out clamped.
TEST(WavZooFloat, OutOfRangeFloatsAreClamped) {
    for (const char* name : {"waveformatex-ieeefloat-44100Hz-mono", "waveformatextensible-ieeefloat-44100Hz-mono"}) {
        SCOPED_TRACE(name);
        auto decoder = dectest::openOrFail(dectest::vectorsDir() + "/wav/" + name + ".wav");
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(dectest::readAll(*decoder), (std::vector<float>{1.0f, 1.0f, -1.0f, 1.0f}));
    }
}

class WavFuzz : public testing::TestWithParam<std::string> {};

TEST_P(WavFuzz, RefusedOrPlayedWithoutHarm) {
    playWithoutHarm(dectest::vectorsDir() + "/wav/fuzz/" + GetParam() + ".wav");
}

INSTANTIATE_TEST_SUITE_P(Vectors, WavFuzz, testing::ValuesIn(vectorFiles("wav/fuzz", ".wav", false)),
                         [](const auto& info) { return testName(info.param); });

TEST(WavZooSet, VectorsArePresent) {
    dectest::vectorsDir();  // fails, saying why, when the folder is missing
    EXPECT_GE(vectorFiles("wav", ".wav", false).size(), 10u) << dectest::kVectorsDir;
    EXPECT_GE(vectorFiles("wav/fuzz", ".wav", false).size(), 5u) << dectest::kVectorsDir;
}

}  // namespace
