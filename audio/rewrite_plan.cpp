#include "rewrite_plan.h"

#include <algorithm>

namespace audio {

RewriteRange rewriteRange(const RewriteInput& in) {
    const int answerMs = std::clamp(in.serverAnswerMs, 0, 1000);
    const int busyMs = std::clamp(answerMs - kQuickAnswerMs, 0, kMostBusyMarginMs);
    const int marginMs = !in.pipeWire ? kRewriteMarginMs + busyMs
                         : in.jump    ? kPipeWireJumpMarginMs
                                      : kPipeWireRewriteMarginMs;
    const int64_t from = std::max({in.heardFrame + msToFrames(marginMs, in.rateHz), in.streamBase, in.rewindFloor});
    return {from, std::max<int64_t>(in.writtenFrame - from, 0)};
}

RewritePlan planRewrite(const RewriteInput& in, bool sourceReady) {
    RewritePlan plan;
    const RewriteRange range = rewriteRange(in);
    if (in.playing && !sourceReady && in.retries < kMaxRetries) {
        plan.putOff = true;
        return plan;
    }
    // From rest, whatever the server still holds is from before: dropped, not played. The same when
    // nothing sounds any more from the frame heard on (a stop's fade or the file's end was heard, and
    // the server plays the silence after it): a start spliced into that silence loses its first
    // frames whenever the server's read index has moved past the splice (a busy machine), and the
    // file's unfaded first sample is then heard mid-wave.
    const bool quietFromHeard = in.heardFrame >= in.soundEndFrame;
    plan.restart = in.playing && (in.corked || quietFromHeard);
    if (plan.restart) {
        // The server's write index goes back to its read index, the frame heard.
        plan.restartFrame = std::max(in.heardFrame, in.streamBase);
        plan.fill = RewritePlan::Fill::Buffer;
        return plan;
    }
    plan.overwrite = range;
    // A stop leaves the stream running: the server plays out the fade and the silence written over
    // what it held, and rests once it runs dry.
    plan.fill = in.playing ? RewritePlan::Fill::Writable : RewritePlan::Fill::None;
    return plan;
}

int fillFrames(bool playing, int64_t at, int frames, int busy, int64_t soundEndFrame, int rateHz) {
    if (busy >= frames) return frames;
    const int64_t end = playing ? at + busy : soundEndFrame + msToFrames(kTailMs, rateHz);
    return static_cast<int>(std::clamp<int64_t>(end - at, busy, frames));
}

}  // namespace audio
