// Long files whose exact length needs the whole file read: opened on an estimate without reading
// them whole, counted exactly on a thread of their own, and the stream takes the exact length.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "capture_output.h"
#include "decoder_router.h"
#include "fixtures.h"
#include "length_scanner.h"
#include "son_stream.h"

namespace {

using testsupport::TempDir;

// 120 s of a stereo tone, encoded by ffmpeg with the given options.
std::string encodedWithFfmpeg(const TempDir& dir, const std::string& name, const std::string& options) {
    const std::string tone = testsupport::makeTone(dir, "tone.wav", 44100, 2, 120.0);
    const std::string out = dir.file(name);
    testsupport::run("ffmpeg -nostdin -v error -y -i '" + tone + "' " + options + " '" + out + "'");
    return out;
}

struct LongFileCase {
    const char* name;
    std::function<std::string(const TempDir&)> make;
    int channels;
};

std::ostream& operator<<(std::ostream& os, const LongFileCase& c) { return os << c.name; }

const LongFileCase kLongFiles[] = {
    // 200 s at 320 kbit/s: 8 MB of frames and nothing that counts them.
    {"mp3_without_info_frame", [](const TempDir& d) { return testsupport::makeLongMp3WithoutInfo(d, "long.mp3", 200); },
     2},
    // A FLAC stream with no total in its header, under a .wav name.
    {"flac_without_length_named_wav",
     [](const TempDir& d) { return testsupport::makeFlacWithoutLength(d, "long.wav", 120.0); }, 2},
    // What FFmpeg's libraries read: the container's word first, then the count. MP4 seeks by its
    // timestamps, WMA by decoding from the start.
    {"aac_m4a", [](const TempDir& d) { return encodedWithFfmpeg(d, "long.m4a", "-c:a aac -b:a 128k"); }, 2},
    {"wma", [](const TempDir& d) { return encodedWithFfmpeg(d, "long.wma", "-c:a wmav2 -b:a 128k"); }, 2},
};

// Waits (up to a generous minute, for sanitizer builds on a busy machine) until done() holds.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int64_t frameCount(audio::Decoder& decoder) {
    std::vector<float> buffer(static_cast<size_t>(65536) * decoder.format().channels);
    int64_t total = 0;
    for (int64_t got; (got = decoder.readFrames(buffer.data(), 65536)) > 0;) total += got;
    return total;
}

class LongFile : public testing::TestWithParam<LongFileCase> {
protected:
    void SetUp() override {
        path = GetParam().make(dir);
        audio::OpenFailure failure;
        auto exact = audio::openDecoder(path, failure);
        ASSERT_NE(exact, nullptr) << failure.text();
        exactFrames = exact->lengthFrames();
        ASSERT_GT(exactFrames, 0);
        ASSERT_FALSE(exact->lengthIsEstimate());
    }

    TempDir dir;
    std::string path;
    int64_t exactFrames = 0;
};

// The estimate opens without reading the file whole, and still plays all of it.
TEST_P(LongFile, OpensOnAnEstimateWithoutReadingItWhole) {
    const uint64_t fileBytes = std::filesystem::file_size(path);
    const uint64_t before = testsupport::bytesReadByThisThread();
    audio::OpenFailure failure;
    auto decoder = audio::openDecoder(path, failure, audio::LengthAtOpen::EstimateLongFiles);
    const uint64_t readAtOpen = testsupport::bytesReadByThisThread() - before;
    ASSERT_NE(decoder, nullptr) << failure.text();
    EXPECT_TRUE(decoder->lengthIsEstimate());
    EXPECT_GT(decoder->lengthFrames(), 0);
    EXPECT_LT(readAtOpen, fileBytes / 8) << "of " << fileBytes;
    EXPECT_EQ(frameCount(*decoder), exactFrames);
    // Seeking goes by the file, not by the estimate.
    EXPECT_TRUE(decoder->seekFrame(exactFrames - 1000));
    EXPECT_EQ(frameCount(*decoder), 1000);
}

TEST_P(LongFile, CountedExactlyApart) {
    std::atomic<bool> cancel{false};
    EXPECT_EQ(audio::exactLengthFrames(path, cancel), exactFrames);
    cancel = true;
    EXPECT_EQ(audio::exactLengthFrames(path, cancel), -1);
}

// The scanner reads the descriptor the stream's decoder reads, each from a position of its own: the
// decoder, read to its end meanwhile, plays every frame, and the count is exact.
TEST_P(LongFile, ScannerHandsOverTheExactLength) {
    audio::OpenFailure failure;
    audio::SharedFile opened;
    auto decoder = audio::openDecoder(path, failure, audio::LengthAtOpen::EstimateLongFiles, &opened);
    ASSERT_NE(decoder, nullptr) << failure.text();
    ASSERT_NE(opened, nullptr);
    std::atomic<int64_t> found{-1};
    audio::LengthScanner scanner(opened, [&found](int64_t frames) { found = frames; });
    std::vector<float> chunk(static_cast<size_t>(4096) * decoder->format().channels);
    int64_t played = 0;
    for (int64_t got; (got = decoder->readFrames(chunk.data(), 4096)) > 0;) played += got;
    ASSERT_TRUE(eventually([&] { return scanner.finished(); }));
    EXPECT_EQ(found.load(), exactFrames);
    EXPECT_EQ(played, exactFrames);
}

// Choosing another file at once stops the count: the scanner goes without waiting for the end of
// the file, and reports at most what it had found.
TEST_P(LongFile, ScannerDestroyedEarlyStopsCleanly) {
    for (int i = 0; i < 5; ++i) {
        std::atomic<int> calls{0};
        {
            audio::OpenFailure failure;
            audio::SharedFile opened;
            ASSERT_NE(audio::openDecoder(path, failure, audio::LengthAtOpen::EstimateLongFiles, &opened), nullptr);
            audio::LengthScanner scanner(opened, [&calls](int64_t) { ++calls; });
        }
        EXPECT_LE(calls.load(), 1);
    }
}

// Through the sound stream: the load reads little on the caller's thread, the length is the estimate
// at first and the exact one once counted, and playback runs to the real end.
TEST_P(LongFile, StreamTakesTheExactLengthLater) {
    auto capture = std::make_shared<audio::CaptureOutput>();
    TSonStream son(capture);
    const uint64_t before = testsupport::bytesReadByThisThread();
    son.LoadFile(path);
    const uint64_t readAtLoad = testsupport::bytesReadByThisThread() - before;
    ASSERT_EQ(son.LastError(), "");
    EXPECT_LT(readAtLoad, std::filesystem::file_size(path) / 8);
    const uint64_t exactBytes = static_cast<uint64_t>(exactFrames) * GetParam().channels * 2;
    ASSERT_TRUE(eventually([&] { return son.GetLengthBytes() == exactBytes; })) << son.GetLengthBytes();
    ASSERT_TRUE(son.SetPositionBytes(exactBytes - 44100 * 4));
    son.SetVolume(100);
    ASSERT_TRUE(son.Play(false));
    capture->renderUntilIdle(10 * 44100);
    EXPECT_EQ(son.GetPositionBytes(), exactBytes);
    EXPECT_FALSE(son.IsPlaying());
}

// A stream being closed interrupts its decoder: a seek far into a long MP3 not yet indexed, which
// would read every frame header on the way, or into a long WMA file, whose seeks decode from its
// start, gives up at once and the stream ends.
class Interrupted : public testing::TestWithParam<LongFileCase> {};

TEST_P(Interrupted, DecoderGivesUpAtOnce) {
    TempDir dir;
    const std::string path = GetParam().make(dir);
    audio::OpenFailure failure;
    auto decoder = audio::openDecoder(path, failure, audio::LengthAtOpen::EstimateLongFiles);
    ASSERT_NE(decoder, nullptr) << failure.text();
    ASSERT_TRUE(decoder->lengthIsEstimate());
    decoder->interrupt();
    const uint64_t before = testsupport::bytesReadByThisThread();
    decoder->seekFrame(decoder->lengthFrames() - 44100);
    std::vector<float> buffer(4096 * 2);
    EXPECT_EQ(decoder->readFrames(buffer.data(), 4096), 0);
    EXPECT_LT(testsupport::bytesReadByThisThread() - before, 1u << 20);

    // Without the interrupt the same seek goes through, reading the file on the way (at once, or
    // with the first read after it).
    auto other = audio::openDecoder(path, failure, audio::LengthAtOpen::EstimateLongFiles);
    ASSERT_NE(other, nullptr) << failure.text();
    const uint64_t start = testsupport::bytesReadByThisThread();
    EXPECT_TRUE(other->seekFrame(other->lengthFrames() - 44100));
    EXPECT_EQ(other->readFrames(buffer.data(), 4096), 4096);
    EXPECT_GT(testsupport::bytesReadByThisThread() - start, std::filesystem::file_size(path) / 2);
}

INSTANTIATE_TEST_SUITE_P(Files, LongFile, testing::ValuesIn(kLongFiles),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Files, Interrupted, testing::Values(kLongFiles[0], kLongFiles[3]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
