// What the sound server's output does with what it holds, decided from what was written, what is
// heard and what changed: the rewrite after a change (where it starts, whether it waits for the
// decoder, whether the server's buffer is dropped and started again) and how much of each fill is
// written. No server, no clock, no I/O: PulseOutput asks, then carries the answer out.
#pragma once

#include <cstdint>

namespace audio {

// What the server holds ahead of what is heard.
constexpr int kBufferMs = 400;
// A rewrite starts this far after the frame being heard: the server cannot take back what it is about
// to play, and the frames before the splice must be the ones it already has.
constexpr int kRewriteMarginMs = 25;
// On a busy machine the frames after the heard one reach the server later: the time the server took
// to answer the rewrite's timing request beyond kQuickAnswerMs (an idle machine answers in about a
// millisecond, a loaded one in a few), up to kMostBusyMarginMs, is added to PulseAudio's margin.
constexpr int kQuickAnswerMs = 5;
constexpr int kMostBusyMarginMs = 15;
// PipeWire reads what it holds a graph cycle or two ahead of what its clock says is heard (21 ms
// each on a desktop), and what it has read stays: a rewrite there starts beyond that. Its margins
// already span graph cycles, so a slow answer adds nothing to them.
constexpr int kPipeWireRewriteMarginMs = 40;
constexpr int kPipeWireJumpMarginMs = 60;  // a stop, start or seek: to be heard within 100 ms
// A rewrite sends this much of its range first, and the rest once that has gone out: the splice
// reaches the server before rendering the whole range could make it late.
constexpr int kRewriteHeadMs = 50;
// A rewrite that waits for a seek's first frames is put off this many times (the output looks again
// every few ms), then goes ahead anyway.
constexpr int kMaxRetries = 30;
constexpr int kLeadInMs = 30;  // silence written before the first frames, from rest
constexpr int kTailMs = 200;   // silence written after the last sound, before the server may rest

constexpr int64_t msToFrames(int ms, int rateHz) { return static_cast<int64_t>(ms) * rateHz / 1000; }

// The output's view of things when a change is to be rewritten. Frames are output frames.
struct RewriteInput {
    int rateHz = 44100;
    bool playing = false;       // the source wants frames (something plays)
    bool jump = false;          // the change owed is a stop, a start or a seek (not a setting)
    bool corked = false;        // the server's stream rests
    bool pipeWire = false;      // the server is PipeWire (through pipewire-pulse)
    int serverAnswerMs = 0;     // how long the server took to answer the timing asked for just before
    int64_t writtenFrame = 0;   // frames rendered so far: the server holds up to here
    int64_t heardFrame = 0;     // the frame being heard
    int64_t streamBase = 0;     // the output frame at the server stream's first byte
    int64_t rewindFloor = 0;    // the source cannot step back before this frame
    int64_t soundEndFrame = 0;  // the frame after the last one that held sound
    int retries = 0;            // how often this change's rewrite was put off already
};

// The frames a rewrite replaces: from `from` up to what was written (none when the margin reaches
// past it, as near a file's end with little written).
struct RewriteRange {
    int64_t from = 0;
    int64_t frames = 0;
};
RewriteRange rewriteRange(const RewriteInput& in);

struct RewritePlan {
    enum class Fill {
        None,      // nothing plays: the server plays out what it holds
        Writable,  // as much as the server has room for
        Buffer,    // kBufferMs: the server's buffer was dropped
    };
    // The decoder is not ready for the range yet (a seek): keep what plays, look again shortly.
    bool putOff = false;
    // From rest, or when nothing sounds any more from the frame heard on: drop all the server holds,
    // step the source back to restartFrame, write kLeadInMs of silence and let the stream run.
    bool restart = false;
    int64_t restartFrame = 0;
    // Otherwise: the range written again over what the server holds.
    RewriteRange overwrite;
    Fill fill = Fill::None;
};

// sourceReady: whether the source can render rewriteRange(in).frames frames now.
RewritePlan planRewrite(const RewriteInput& in, bool sourceReady);

// A fill of frames from output frame at, of which the source rendered busy with sound: how many are
// written. Playing, what waits for the decoder is not written (the output looks again shortly);
// stopped or at the end, the sound is followed by kTailMs of silence and no more, so that the server
// runs dry and rests with nothing left to play at the next start.
int fillFrames(bool playing, int64_t at, int frames, int busy, int64_t soundEndFrame, int rateHz);

}  // namespace audio
