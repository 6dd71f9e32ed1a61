// Taking back frames that were rendered but not heard, and rendering them again: what the sound
// server output does at every start, stop, seek and setting. The same sound must come out again,
// whatever the speed (a fresh rate converter is primed with what came before, so it does not click),
// and the position must follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "block_ring.h"
#include "decoder_router.h"
#include "engine.h"
#include "fade.h"
#include "fixtures.h"
#include "stream_constants.h"

namespace {

constexpr int kRate = 44100;

// An output that holds back what a sound server would (kHeldFrames not yet heard), rendered by the
// test itself in real-time fashion: never waiting for the decoder inside a render, but only rendering
// once the engine says it can go on without a hole.
constexpr int64_t kHeldFrames = kRate * 2 / 5;

class HeldOutput : public audio::Output {
public:
    bool open(int, audio::RenderSource& source, std::string&) override {
        source_ = &source;
        return true;
    }
    void start() override {}
    void close() override { source_ = nullptr; }
    bool realtime() const override { return true; }
    int64_t heardFrame() const override { return std::max<int64_t>(source_->renderedFrames() - kHeldFrames, 0); }

private:
    audio::RenderSource* source_ = nullptr;
};

struct Rig {
    explicit Rig(const std::string& path) : output(std::make_shared<HeldOutput>()) {
        std::string error;
        EXPECT_TRUE(engine.open(output, kRate, error)) << error;
        audio::OpenFailure failure;
        auto decoder = audio::openDecoder(path, failure);
        EXPECT_NE(decoder, nullptr) << failure.text();
        handle = engine.add(std::make_unique<audio::PlaybackStream>(std::move(decoder), kRate));
        stream = engine.find(handle);
    }
    // Renders frames more and returns just those.
    std::vector<float> render(int64_t frames) {
        std::vector<float> out;
        std::vector<float> chunk(1024 * 2);
        while (frames > 0) {
            const int n = static_cast<int>(std::min<int64_t>(frames, 1024));
            for (int wait = 0; wait < 2000 && !engine.ready(n); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            engine.render(chunk.data(), n, output->heardFrame());
            out.insert(out.end(), chunk.begin(), chunk.begin() + n * 2);
            frames -= n;
        }
        return out;
    }

    audio::Engine engine;
    std::shared_ptr<HeldOutput> output;
    uint32_t handle = 0;
    audio::PlaybackStream* stream = nullptr;
};

double MaxDifference(const std::vector<float>& a, size_t aFrom, const std::vector<float>& b, size_t frames) {
    double worst = 0;
    for (size_t i = 0; i < frames * 2 && aFrom * 2 + i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(a[aFrom * 2 + i]) - b[i]));
    return worst;
}

struct RewindCase {
    const char* name;
    double speed;          // 1: no rate conversion
    double speedChangeAt;  // seconds in; < 0: none (a change while playing hands over converters)
    double changedSpeed;
    // Largest sample difference allowed between the two renders. Through a converter, the frame to
    // start again from falls between two file frames: half a frame of the 997 Hz tone at 0.5 is 0.036.
    double tolerance;
};

class EngineRewind : public ::testing::TestWithParam<RewindCase> {
protected:
    testsupport::TempDir dir;
};

// Render 1.5 s, take back the last 0.4 s (as a server holding 400 ms would), render it again: the
// second rendering matches the first, and the position after it is the same.
TEST_P(EngineRewind, RendersTheSameSoundAgain) {
    const RewindCase& c = GetParam();
    const std::string tone = testsupport::makeTone(dir, "tone.wav", kRate, 2, 5.0, 997.0, 0.5);
    Rig rig(tone);
    rig.stream->setAttributes(c.speed, 100, 0);
    rig.stream->play(false);
    std::vector<float> first;
    if (c.speedChangeAt >= 0) {
        first = rig.render(static_cast<int64_t>(c.speedChangeAt * kRate));
        rig.stream->setAttributes(c.changedSpeed, 100, 0);
    }
    const auto rest = rig.render(static_cast<int64_t>(1.5 * kRate) - static_cast<int64_t>(first.size() / 2));
    first.insert(first.end(), rest.begin(), rest.end());
    const int64_t end = rig.engine.renderedFrames();
    const int64_t positionBefore = rig.stream->positionAt(end);

    const int64_t from = end - kHeldFrames;
    rig.engine.rewind(from);
    EXPECT_EQ(rig.engine.renderedFrames(), from);
    const auto again = rig.render(end - from);
    ASSERT_EQ(again.size(), static_cast<size_t>(end - from) * 2);
    EXPECT_LE(MaxDifference(first, static_cast<size_t>(from), again, static_cast<size_t>(end - from)), c.tolerance);
    EXPECT_NEAR(static_cast<double>(rig.stream->positionAt(end)), static_cast<double>(positionBefore), 2.0);
}

const RewindCase kRewinds[] = {
    {"NaturalSpeedIsBitExact", 1.0, -1, 0, 0.0},
    {"FixedRatioConverter", 0.5, -1, 0, 0.04},
    {"VariableConverterAfterASpeedChange", 0.5, 0.5, 0.8, 0.04},
    {"FromNaturalSpeedToAnother", 1.0, 0.5, 1.3, 0.04},
};

INSTANTIATE_TEST_SUITE_P(Speeds, EngineRewind, ::testing::ValuesIn(kRewinds),
                         [](const auto& info) { return std::string(info.param.name); });

// A change made before the rewind is heard from the frame rendered again; the frames before it keep
// what they had.
TEST(EngineRewindChanges, HoldFromTheFrameRenderedAgain) {
    testsupport::TempDir dir;
    const std::string tone = testsupport::makeTone(dir, "tone.wav", kRate, 2, 5.0, 440.0, 0.5);
    Rig rig(tone);
    rig.stream->setAttributes(1.0, 100, 0);
    rig.stream->play(false);
    rig.render(kRate);
    const int64_t from = rig.engine.renderedFrames() - kRate / 4;
    rig.stream->setAttributes(1.0, 0, 0);  // volume 0
    rig.engine.rewind(from);
    const auto after = rig.render(kRate / 2);
    // Silent once the short ramp (10 ms) is over.
    double loudest = 0;
    for (size_t i = static_cast<size_t>(kRate / 100) * 2; i < after.size(); ++i)
        loudest = std::max(loudest, static_cast<double>(std::fabs(after[i])));
    EXPECT_EQ(loudest, 0.0);
    // Stopped, then taken back: from there what was rendered fades out, then silence, and the
    // position stands where the fade ended.
    rig.stream->setAttributes(1.0, 100, 0);
    const auto played = rig.render(kRate / 2);
    const int64_t stopFrom = rig.engine.renderedFrames() - kRate / 4;
    const int64_t positionThere = rig.stream->positionAt(stopFrom);
    rig.stream->stop();
    rig.engine.rewind(stopFrom);
    const auto stopped = rig.render(kRate / 4);
    const size_t first = (played.size() - stopped.size()) / 2;  // frame of played at stopFrom
    for (size_t i = 0; i < audio::kFadeFrames * 2; ++i)
        ASSERT_EQ(stopped[i], played[first * 2 + i] * audio::fadeGain(audio::kFadeFrames - static_cast<int>(i / 2)))
            << "frame " << i / 2;
    EXPECT_TRUE(
        std::all_of(stopped.begin() + audio::kFadeFrames * 2, stopped.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(rig.stream->positionAt(rig.engine.renderedFrames()), positionThere + audio::kFadeFrames);
}

// A rewind into a fade or a gain ramp (or just after one) renders it again as it was: the marks of
// the log hold where on the curve each frame stood and which way it went.
struct FadeRewindCase {
    const char* name;
    void (*jump)(audio::PlaybackStream&);
    int64_t into;  // output frames after the jump where the rewind goes back to
};

class EngineRewindFade : public ::testing::TestWithParam<FadeRewindCase> {
protected:
    testsupport::TempDir dir;
};

TEST_P(EngineRewindFade, RendersTheFadeAgainAsItWas) {
    const FadeRewindCase& c = GetParam();
    const std::string tone = testsupport::makeTone(dir, "tone.wav", kRate, 2, 5.0, 997.0, 0.5);
    Rig rig(tone);
    rig.stream->setAttributes(1.0, 100, 0);
    rig.stream->play(false);
    rig.render(kRate / 2);
    const int64_t jumpAt = rig.engine.renderedFrames();
    c.jump(*rig.stream);
    const auto first = rig.render(kRate / 4);
    const int64_t end = rig.engine.renderedFrames();
    const int64_t positionBefore = rig.stream->positionAt(end);

    rig.engine.rewind(jumpAt + c.into);
    const auto again = rig.render(end - jumpAt - c.into);
    const std::vector<float> wanted(first.begin() + c.into * 2, first.end());
    ASSERT_EQ(again.size(), wanted.size());
    for (size_t i = 0; i < again.size(); ++i) ASSERT_EQ(again[i], wanted[i]) << "frame " << i / 2 + c.into;
    EXPECT_EQ(rig.stream->positionAt(end), positionBefore);
}

void stopIt(audio::PlaybackStream& stream) { stream.stop(); }
void volumeDown(audio::PlaybackStream& stream) { stream.setAttributes(1.0, 40, 0); }
void balanceLeft(audio::PlaybackStream& stream) { stream.setAttributes(1.0, 100, -60); }
void seekAhead(audio::PlaybackStream& stream) { stream.seek(3 * kRate); }
constexpr int64_t kHalfFade = audio::kFadeFrames / 2;

const FadeRewindCase kFadeRewinds[] = {
    {"IntoAStopsFadeOut", stopIt, kHalfFade},
    {"ToTheSilenceAfterAStop", stopIt, audio::kFadeFrames + 100},
    {"ToWhereTheSeekStarts", seekAhead, audio::kFadeFrames},
    {"IntoTheFadeInAfterASeek", seekAhead, audio::kFadeFrames + kHalfFade},
    // A volume or balance ramp (10 ms) is not a fade, but the same holds: taken back within it, or
    // just after it (the log's mark from before it), it is rendered again as it was.
    {"IntoAVolumeRamp", volumeDown, audio::kRampFrames / 2},
    {"JustAfterAVolumeRamp", volumeDown, audio::kRampFrames + 300},
    {"IntoABalanceRamp", balanceLeft, audio::kRampFrames / 3},
};

INSTANTIATE_TEST_SUITE_P(Jumps, EngineRewindFade, ::testing::ValuesIn(kFadeRewinds),
                         [](const auto& info) { return std::string(info.param.name); });

// On a busy machine the decoder may fall behind: a render then stops where the decoded frames end
// (a block's end), and the output takes back the rest of what it asked for. Once more is decoded the
// stream goes on from there; it does not play its start again.
TEST(EngineRewindChanges, GoesOnWhereTheDecodedFramesRanOut) {
    testsupport::TempDir dir;
    const std::string path = dir.file("noise.wav");
    testsupport::run("sox -n -r 44100 -c 2 -b 16 '" + path + "' synth 5 whitenoise vol 0.5");
    audio::OpenFailure failure;
    auto reference = audio::openDecoder(path, failure);
    ASSERT_NE(reference, nullptr) << failure.text();
    std::vector<float> file(static_cast<size_t>(reference->lengthFrames()) * 2);
    ASSERT_EQ(reference->readFrames(file.data(), reference->lengthFrames()), reference->lengthFrames());

    Rig rig(path);
    rig.stream->setAttributes(1.0, 100, 0);
    rig.stream->play(false);
    // The whole ring decoded (nothing is heard yet, so nothing more can be), then one render asking
    // for more than that: it runs out at the ring's last frame.
    constexpr int kRingFrames = static_cast<int>(audio::kRingBlocks) * audio::kBlockFrames;
    for (int wait = 0; wait < 5000 && !rig.engine.ready(kRingFrames - 64); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<float> out(static_cast<size_t>(kRingFrames + 4096) * 2);
    const int busy = rig.engine.render(out.data(), kRingFrames + 4096, 0);
    ASSERT_EQ(busy, kRingFrames);
    rig.engine.rewind(busy);

    // On as the sound server output goes: it renders what is ready, takes back the rest, and tries
    // again a moment later.
    std::vector<float> next;
    std::vector<float> chunk(1024 * 2);
    for (int tries = 0; next.size() < static_cast<size_t>(kRate) && tries < 5000; ++tries) {
        const int64_t at = rig.engine.renderedFrames();
        const int got = rig.engine.render(chunk.data(), 1024, rig.output->heardFrame());
        next.insert(next.end(), chunk.begin(), chunk.begin() + got * 2);
        if (got < 1024) {
            rig.engine.rewind(at + got);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_GE(next.size(), static_cast<size_t>(kRate));
    EXPECT_EQ(MaxDifference(file, static_cast<size_t>(busy), next, kRate / 2), 0.0)
        << "not the frames after those rendered (from the start again: "
        << (MaxDifference(file, 0, next, kRate / 2) == 0.0) << ")";
    EXPECT_EQ(rig.stream->positionAt(rig.engine.renderedFrames()), busy + static_cast<int64_t>(next.size() / 2));
}

// Rendering past the end and then taking it back: the stream plays again until its end, and ends.
TEST(EngineRewindChanges, BackFromTheEndPlaysItAgain) {
    testsupport::TempDir dir;
    const std::string tone = testsupport::makeTone(dir, "tone.wav", kRate, 2, 2.0, 440.0, 0.5);
    for (const double speed : {1.0, 100000.0 / kRate}) {
        Rig rig(tone);
        rig.stream->setAttributes(speed, 100, 0);
        rig.stream->play(false);
        // Just past the end, then back by what the server holds: before the end again.
        const auto endFrames = static_cast<int64_t>(2.0 / speed * kRate) + kRate / 10;
        const auto all = rig.render(endFrames);
        EXPECT_FALSE(rig.stream->active()) << "speed " << speed;
        const int64_t from = endFrames - kHeldFrames;
        rig.engine.rewind(from);
        EXPECT_TRUE(rig.stream->active()) << "speed " << speed;
        const auto again = rig.render(endFrames - from);
        EXPECT_FALSE(rig.stream->active()) << "speed " << speed;
        EXPECT_LE(MaxDifference(all, static_cast<size_t>(from), again, static_cast<size_t>(endFrames - from)), 0.04)
            << "speed " << speed;
    }
}

}  // namespace
