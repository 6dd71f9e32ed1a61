// Random sequences of what a person can do to the sound stream, seeded and reproducible: load (also
// a missing file), Start, Stop, Resume, seek, every setting with its end values and the caption's
// reset to 44100, and playing to the end, on short and long files of several rates and channel
// counts. After every step the stream's invariants must hold; a crash ends the run.
//
// A failing run prints its seed and step. To replay one seed alone, with every step written to
// stderr as it is taken:
//   SEQUENCE_SEED=<seed> SEQUENCE_STEPS=<steps> SEQUENCE_TRACE=1 ./test_son_stream_sequence
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "capture_output.h"
#include "fade.h"
#include "fixtures.h"
#include "son_stream.h"
#include "stream_constants.h"

namespace {

constexpr int kOutputRate = 44100;

struct Fixture {
    std::string path;
    int channels;  // 0: the file cannot be played
    int rateHz;
};

// Louder than any fixture plays at full volume (a downmix of six channels adds some of them up).
constexpr float kLoudest = 2.0f;

const char* envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

class Sequence {
public:
    Sequence(const std::vector<Fixture>& files, uint32_t seed) : files_(files), random_(seed), seed_(seed) {
        capture_ = std::make_shared<audio::CaptureOutput>();
        son_ = std::make_unique<TSonStream>(capture_);
        trace_ = std::string(envOr("SEQUENCE_TRACE", "")) == "1";
    }

    // Takes one random step and checks the invariants; false (with failures recorded) when one breaks.
    bool Step(int index) {
        step_ = index;
        const std::string what = TakeStep();
        Remember(what);
        if (trace_) std::fprintf(stderr, "seed %u step %d: %s\n", seed_, index, what.c_str());
        return CheckInvariants(what);
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // An edge value or anything in range (or a little outside it), as a person's bar or a caller gives.
    int Setting(int low, int high, std::initializer_list<int> edges) {
        const std::vector<int> values(edges);
        if (Pick(0, 1) == 0) return values[static_cast<size_t>(Pick(0, static_cast<int>(values.size()) - 1))];
        return Pick(low - 10, high + 10);
    }

    std::string TakeStep() {
        std::ostringstream what;
        switch (Pick(0, 13)) {
            case 0:
            case 1: {
                const Fixture& file = files_[static_cast<size_t>(Pick(0, static_cast<int>(files_.size()) - 1))];
                son_->LoadFile(file.path);
                loadedChannels_ = file.channels;
                loadedRateHz_ = file.rateHz;
                what << "LoadFile " << file.path;
                break;
            }
            case 2: what << "Play(true) -> " << son_->Play(true); break;
            case 3: what << "Play(false) -> " << son_->Play(false); break;
            case 4: what << "Stop -> " << son_->Stop(); break;
            case 5: {
                const uint64_t length = son_->GetLengthBytes();
                // Anywhere, the very start, the very end, just before the end, past it, or the
                // largest position there is (past what a signed frame count holds).
                uint64_t to = 0;
                switch (Pick(0, 5)) {
                    case 0: to = length == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, length)(random_); break;
                    case 1: to = 0; break;
                    case 2: to = length; break;
                    case 3: to = length > 4000 ? length - 4000 : 0; break;
                    case 4: to = length + 1000000; break;
                    default: to = std::numeric_limits<uint64_t>::max(); break;
                }
                const bool done = son_->SetPositionBytes(to);
                what << "SetPositionBytes " << to << " -> " << done;
                if (done) CheckSeek(to, length);
                break;
            }
            case 6: {
                const int v = Setting(0, 100, {0, 1, 99, 100});
                son_->SetVolume(v);
                what << "SetVolume " << v;
                break;
            }
            case 7: {
                const int b = Setting(-100, 100, {-100, -99, 0, 99, 100});
                son_->SetBalance(b);
                what << "SetBalance " << b;
                break;
            }
            case 8:
            case 9: {
                // Half the time the caption's reset to 44100.
                const int f = Pick(0, 1) == 0 ? 44100 : Setting(100, 100000, {100, 101, 22050, 99999, 100000});
                son_->SetFrequency(f);
                fastest_ = std::max(fastest_, son_->GetFrequency());
                what << "SetFrequency " << f;
                break;
            }
            case 10:
            case 11: {
                const int frames = Pick(0, 8192);
                capture_->clearFrames();
                Rendered(capture_->render(frames));
                what << "render " << frames;
                break;
            }
            case 12: {
                const int frames = Pick(kOutputRate / 4, kOutputRate);
                capture_->clearFrames();
                Rendered(capture_->render(frames));
                what << "render " << frames;
                break;
            }
            default: {
                // Towards the end: until nothing plays, or three seconds of output.
                capture_->clearFrames();
                const int64_t played = capture_->renderUntilIdle(3 * kOutputRate);
                Rendered(played);
                what << "render until idle -> " << played;
                break;
            }
        }
        return what.str();
    }

    void CheckSeek(uint64_t to, uint64_t length) {
        const uint64_t frameBytes = static_cast<uint64_t>(loadedChannels_) * 2;
        if (frameBytes == 0) return;
        const uint64_t expected = std::min(to / frameBytes * frameBytes, length);
        EXPECT_EQ(son_->GetPositionBytes(), expected) << Where();
    }

    bool CheckInvariants(const std::string& what) {
        const bool before = !testing::Test::HasFailure();
        const uint64_t length = son_->GetLengthBytes();
        const uint64_t position = son_->GetPositionBytes();
        EXPECT_LE(position, length) << Where() << what;
        if (length == 0) {
            EXPECT_FALSE(son_->IsPlaying()) << Where() << what;
        }
        if (!son_->LastError().empty()) {
            EXPECT_EQ(length, 0u) << Where() << what;
            EXPECT_EQ(position, 0u) << Where() << what;
        }
        EXPECT_GE(son_->GetPositionSeconds(), 0.0f);
        EXPECT_LE(son_->GetPositionSeconds(), son_->GetLengthSeconds() + 1e-3f) << Where() << what;
        // Stopped (or ended, or nothing loaded): at most a fade out of what played, within the fade's
        // curve, then silence; the position moves on by no more than the fade played, then stands.
        if (!son_->IsPlaying()) {
            capture_->clearFrames();
            Rendered(capture_->render(2 * audio::kFadeFrames));
            const std::vector<float> frames = capture_->frames();
            size_t loud = frames.size();
            for (size_t i = 0; i < frames.size() && loud == frames.size(); ++i) {
                const int step = audio::kFadeFrames - static_cast<int>(i / 2);
                if (std::fabs(frames[i]) > kLoudest * audio::fadeGain(step)) loud = i;
            }
            EXPECT_EQ(loud, frames.size())
                << "louder than a fade out at frame " << loud / 2 << ": " << frames[loud] << "\n"
                << Where() << what;
            const uint64_t faded = son_->GetPositionBytes();
            EXPECT_GE(faded, position) << Where() << what;
            EXPECT_LE(faded, position + FadeBytes()) << Where() << what;
            capture_->clearFrames();
            capture_->render(512);
            const auto& after = capture_->frames();
            const bool silent = std::all_of(after.begin(), after.end(), [](float v) { return v == 0.0f; });
            EXPECT_TRUE(silent) << Where() << what;
            EXPECT_EQ(son_->GetPositionBytes(), faded) << Where() << what;
        }
        return before && !testing::Test::HasFailure();
    }

    // A speed change glides over kGlideFrames: until that much is rendered, the speeds set since the
    // last time may still hold.
    void Rendered(int64_t frames) {
        if (frames >= static_cast<int64_t>(audio::kGlideFrames)) fastest_ = son_->GetFrequency();
    }

    // The most a fade out moves the position on: its frames at the fastest speed that may hold for
    // them, in file frames, and one more for the part of a frame a converter stands between two.
    uint64_t FadeBytes() const {
        const double fileFramesPerOutputFrame = static_cast<double>(fastest_) / kOutputRate * loadedRateHz_ /
                                                kOutputRate;
        const auto frames = static_cast<uint64_t>(std::ceil(audio::kFadeFrames * fileFramesPerOutputFrame)) + 1;
        return frames * static_cast<uint64_t>(loadedChannels_) * 2;
    }

    void Remember(const std::string& what) {
        recent_.push_back("step " + std::to_string(step_) + ": " + what);
        if (recent_.size() > 12) recent_.pop_front();
    }

    std::string Where() const {
        std::string text = "seed " + std::to_string(seed_) + ", step " + std::to_string(step_) + "; the last steps:\n";
        for (const std::string& line : recent_) text += "  " + line + "\n";
        return text;
    }

    const std::vector<Fixture>& files_;
    std::mt19937 random_;
    const uint32_t seed_;
    std::shared_ptr<audio::CaptureOutput> capture_;
    std::unique_ptr<TSonStream> son_;
    int loadedChannels_ = 0;
    int loadedRateHz_ = 0;
    int fastest_ = kOutputRate;  // the fastest speed that may hold for the next frames rendered
    int step_ = 0;
    bool trace_ = false;
    std::deque<std::string> recent_;
};

class SonStreamSequence : public testing::TestWithParam<uint32_t> {
protected:
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir;
        files_ = new std::vector<Fixture>{
            {testsupport::makeTone(*dir_, "short-22k-mono.wav", 22050, 1, 0.3), 1, 22050},
            {testsupport::makeTone(*dir_, "long-48k-stereo.wav", 48000, 2, 6.0), 2, 48000},
            {testsupport::makeTone(*dir_, "tiny-8k-stereo.wav", 8000, 2, 0.02), 2, 8000},
            {testsupport::makeTone(*dir_, "cd-44k-stereo.wav", 44100, 2, 1.5), 2, 44100},
            {testsupport::makeTone(*dir_, "six-32k.wav", 32000, 6, 1.0), 6, 32000},
            {testsupport::makeMp3Tone(*dir_, "song-44k.mp3", 44100, 2, 2.0, "-b 128"), 2, 44100},
            {dir_->file("missing.wav"), 0, 0},
        };
    }
    static void TearDownTestSuite() {
        delete files_;
        delete dir_;
    }

    static testsupport::TempDir* dir_;
    static std::vector<Fixture>* files_;
};

testsupport::TempDir* SonStreamSequence::dir_ = nullptr;
std::vector<Fixture>* SonStreamSequence::files_ = nullptr;

TEST_P(SonStreamSequence, InvariantsHoldAfterEveryStep) {
    const uint32_t seed = static_cast<uint32_t>(
        std::strtoul(envOr("SEQUENCE_SEED", std::to_string(GetParam()).c_str()), nullptr, 10));
    const int steps = std::atoi(envOr("SEQUENCE_STEPS", "3000"));
    std::fprintf(stderr, "seed %u, %d steps\n", seed, steps);
    Sequence sequence(*files_, seed);
    for (int step = 0; step < steps; ++step) {
        // The first broken invariant is reported with the steps that led to it; the rest would only
        // repeat it.
        if (!sequence.Step(step)) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SonStreamSequence, testing::Values(2u, 3u, 5u, 20261213u));

}  // namespace
