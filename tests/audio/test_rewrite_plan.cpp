// The sound server output's policy, as tables: where a rewrite starts after a change, when it waits
// for the decoder, when the server's buffer is dropped and started again, and how much of a fill is
// written (the silence after the sound). No server: ctest -R RewritePlan.
#include <gtest/gtest.h>

#include "rewrite_plan.h"

namespace {

using audio::RewriteInput;
using audio::RewritePlan;
using Fill = RewritePlan::Fill;

constexpr int kRate = 44100;
constexpr int64_t ms(int milliseconds) { return audio::msToFrames(milliseconds, kRate); }

// Playing for a while: 10 s heard, 400 ms written ahead, sound all along.
RewriteInput playing() {
    RewriteInput in;
    in.rateHz = kRate;
    in.playing = true;
    in.heardFrame = 10 * kRate;
    in.writtenFrame = in.heardFrame + ms(audio::kBufferMs);
    in.streamBase = 0;
    in.rewindFloor = 0;
    in.soundEndFrame = in.writtenFrame;
    return in;
}

// ---- where a rewrite starts ----

struct MarginCase {
    const char* name;
    bool pipeWire;
    bool jump;
    int serverAnswerMs;
    int expectedMarginMs;
};

class RewritePlanMargin : public testing::TestWithParam<MarginCase> {};

TEST_P(RewritePlanMargin, StartsThatFarAfterTheFrameHeard) {
    const MarginCase& row = GetParam();
    RewriteInput in = playing();
    in.pipeWire = row.pipeWire;
    in.jump = row.jump;
    in.serverAnswerMs = row.serverAnswerMs;
    const audio::RewriteRange range = audio::rewriteRange(in);
    EXPECT_EQ(range.from, in.heardFrame + ms(row.expectedMarginMs));
    EXPECT_EQ(range.frames, in.writtenFrame - range.from);
}

INSTANTIATE_TEST_SUITE_P(
    RewritePlan, RewritePlanMargin,
    testing::Values(
        MarginCase{"PulseAudioQuickAnswer", false, false, 1, audio::kRewriteMarginMs},
        MarginCase{"PulseAudioJumpQuickAnswer", false, true, 0, audio::kRewriteMarginMs},
        MarginCase{"PulseAudioAnswerAtTheQuickLimit", false, false, audio::kQuickAnswerMs, audio::kRewriteMarginMs},
        // A busy server: what it took beyond a quick answer widens the margin...
        MarginCase{"PulseAudioSlowAnswer", false, false, audio::kQuickAnswerMs + 7, audio::kRewriteMarginMs + 7},
        // ...up to a limit, however slow it was (a second, or a clock gone wrong).
        MarginCase{"PulseAudioVerySlowAnswer", false, false, 400, audio::kRewriteMarginMs + audio::kMostBusyMarginMs},
        MarginCase{"PulseAudioAbsurdAnswer", false, true, 1 << 30, audio::kRewriteMarginMs + audio::kMostBusyMarginMs},
        MarginCase{"PulseAudioNegativeAnswer", false, false, -50, audio::kRewriteMarginMs},
        // PipeWire: beyond what its graph has read, a stop, start or seek further; an answer adds nothing.
        MarginCase{"PipeWireSetting", true, false, 0, audio::kPipeWireRewriteMarginMs},
        MarginCase{"PipeWireJump", true, true, 0, audio::kPipeWireJumpMarginMs},
        MarginCase{"PipeWireJumpSlowAnswer", true, true, 400, audio::kPipeWireJumpMarginMs}),
    [](const testing::TestParamInfo<MarginCase>& info) { return std::string(info.param.name); });

TEST(RewritePlan, NeverStartsBeforeTheStreamOrWhatTheSourceCanGoBackTo) {
    RewriteInput in = playing();
    // The stream began after the margin's frame (a stream just made): from its first byte.
    in.streamBase = in.heardFrame + ms(100);
    EXPECT_EQ(audio::rewriteRange(in).from, in.streamBase);
    // The source keeps no blocks from before this frame.
    in.streamBase = 0;
    in.rewindFloor = in.heardFrame + ms(200);
    EXPECT_EQ(audio::rewriteRange(in).from, in.rewindFloor);
}

TEST(RewritePlan, ReplacesNothingWhenTheMarginReachesPastWhatWasWritten) {
    // A file's last moments: less was written after the frame heard than the margin.
    RewriteInput in = playing();
    in.writtenFrame = in.heardFrame + ms(10);
    const RewritePlan plan = audio::planRewrite(in, true);
    EXPECT_FALSE(plan.putOff);
    EXPECT_FALSE(plan.restart);
    EXPECT_EQ(plan.overwrite.frames, 0);
    EXPECT_EQ(plan.fill, Fill::Writable);
}

// ---- what a rewrite does ----

struct PlanCase {
    const char* name;
    RewriteInput in;
    bool sourceReady;
    bool putOff;
    bool restart;
    bool overwrites;
    Fill fill;
};

RewriteInput with(RewriteInput in, void (*change)(RewriteInput&)) {
    change(in);
    return in;
}

class RewritePlanAction : public testing::TestWithParam<PlanCase> {};

TEST_P(RewritePlanAction, DoesWhatTheMomentAsks) {
    const PlanCase& row = GetParam();
    const RewritePlan plan = audio::planRewrite(row.in, row.sourceReady);
    EXPECT_EQ(plan.putOff, row.putOff);
    if (row.putOff) return;
    EXPECT_EQ(plan.restart, row.restart);
    EXPECT_EQ(plan.overwrite.frames > 0, row.overwrites);
    EXPECT_EQ(plan.fill, row.fill);
    if (row.restart) {
        EXPECT_EQ(plan.restartFrame, std::max(row.in.heardFrame, row.in.streamBase));
    }
    if (row.overwrites) {
        EXPECT_EQ(plan.overwrite.from, audio::rewriteRange(row.in).from);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RewritePlan, RewritePlanAction,
    testing::Values(
        // A setting while playing: what the server holds past the margin is written again, and
        // whatever room it has is filled.
        PlanCase{"SettingWhilePlaying", playing(), true, false, false, true, Fill::Writable},
        // A stop: its fade and silence over what the server holds; nothing more is appended, the
        // server plays it out and rests.
        PlanCase{"Stop", with(playing(), [](RewriteInput& in) { in.playing = false; }), true, false, false, true,
                 Fill::None},
        // A seek whose new place is not decoded yet: put off, what plays keeps playing...
        PlanCase{"SeekNotDecodedYet", with(playing(), [](RewriteInput& in) { in.jump = true; }), false, true, false,
                 false, Fill::None},
        // ...until the retries are spent: then it goes ahead with what there is.
        PlanCase{"SeekRetriesSpent",
                 with(playing(),
                      [](RewriteInput& in) {
                          in.jump = true;
                          in.retries = audio::kMaxRetries;
                      }),
                 false, false, false, true, Fill::Writable},
        // A stop never waits for the decoder.
        PlanCase{"StopNotReady", with(playing(), [](RewriteInput& in) { in.playing = false; }), false, false, false,
                 true, Fill::None},
        // A start while the stream rests: what the server holds is from before; all of it is dropped,
        // and the buffer filled anew after a lead-in of silence.
        PlanCase{"StartAtRest",
                 with(playing(),
                      [](RewriteInput& in) {
                          in.corked = true;
                          in.soundEndFrame = in.heardFrame - ms(500);
                      }),
                 true, false, true, false, Fill::Buffer},
        // A start while the server plays out the silence after a stop: the same.
        PlanCase{"StartInTheSilenceAfterAStop",
                 with(playing(), [](RewriteInput& in) { in.soundEndFrame = in.heardFrame - ms(50); }), true, false,
                 true, false, Fill::Buffer},
        // Exactly at the sound's end: nothing sounds from the frame heard on either.
        PlanCase{"StartRightAtTheSoundsEnd",
                 with(playing(), [](RewriteInput& in) { in.soundEndFrame = in.heardFrame; }), true, false, true, false,
                 Fill::Buffer},
        // A setting near the end: the file's last frames still sound after the frame heard.
        PlanCase{"SettingNearTheEnd",
                 with(playing(), [](RewriteInput& in) { in.soundEndFrame = in.heardFrame + ms(60); }), true, false,
                 false, true, Fill::Writable},
        // Stopped and resting, a setting changes nothing the server holds.
        PlanCase{"SettingWhileResting",
                 with(playing(),
                      [](RewriteInput& in) {
                          in.playing = false;
                          in.corked = true;
                          in.writtenFrame = in.heardFrame;
                      }),
                 true, false, false, false, Fill::None}),
    [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// ---- how much of a fill is written ----

struct FillCase {
    const char* name;
    bool playing;
    int frames;
    int busy;            // frames of it the source rendered with sound
    int64_t soundEndAt;  // the sound's end, from the fill's first frame
    int expected;
};

class RewritePlanFill : public testing::TestWithParam<FillCase> {};

TEST_P(RewritePlanFill, WritesWhatItShould) {
    const FillCase& row = GetParam();
    constexpr int64_t kAt = 1'000'000;
    EXPECT_EQ(audio::fillFrames(row.playing, kAt, row.frames, row.busy, kAt + row.soundEndAt, kRate), row.expected);
}

constexpr int kFill = kRate;  // a second: room for the whole tail
constexpr int kTail = static_cast<int>(ms(audio::kTailMs));

INSTANTIATE_TEST_SUITE_P(
    RewritePlan, RewritePlanFill,
    testing::Values(FillCase{"PlayingAllReady", true, kFill, kFill, kFill, kFill},
                    // Waiting for the decoder: only what is ready; the rest is rendered again once it is.
                    FillCase{"PlayingDecoderBehind", true, kFill, 1000, 1000, 1000},
                    FillCase{"PlayingNothingReady", true, kFill, 0, 0, 0},
                    // Stopped or at the end: the silence tail after the sound, then nothing.
                    FillCase{"TailStartsInThisFill", false, kFill, 1000, 1000, 1000 + kTail},
                    FillCase{"TailAlreadyWrittenInPart", false, kFill, 0, -100, kTail - 100},
                    FillCase{"TailLongerThanTheFill", false, 1000, 500, 500, 1000},
                    FillCase{"TailAllWritten", false, kFill, 0, -kTail - 1, 0}),
    [](const testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

}  // namespace
