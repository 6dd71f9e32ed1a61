#include "pulse_output.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "rewrite_plan.h"

namespace audio {

namespace {

constexpr int kRequestMs = 100;  // the server asks for more once this much is free
// PipeWire reads ahead of what is heard by about this request size and cannot take back what it has
// read: a small one there keeps rewrites (and so stops, seeks and settings) heard at once.
constexpr int kPipeWireRequestMs = 20;
constexpr int kStartMs = 40;             // buffered before playing starts (after a start or underrun)
constexpr int kRetryMs = 3;              // a seek's first frames are looked for this often (rewrite_plan.h)
constexpr int kConnectGraceMs = 700;     // a connection under way is waited for this long before the
                                         // silent clock takes over (a start is not lost meanwhile)
constexpr int kReconnectMs = 1000;       // with no connection, one is tried this often
constexpr int kStalledConnectMs = 5000;  // a connection under way this long is given up and tried anew
constexpr size_t kFrameBytes = 2 * sizeof(float);

// Holds the main loop's lock for its lifetime.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

void unrefOperation(pa_operation* operation) {
    if (operation != nullptr) pa_operation_unref(operation);
}

}  // namespace

PulseOutput::PulseOutput(bool waitForServer) : waitForServer_(waitForServer) {}

PulseOutput::~PulseOutput() { close(); }

bool PulseOutput::open(int rateHz, RenderSource& source, std::string& error) {
    close();
    rateHz_ = rateHz;
    source_ = &source;
    firstConnection_ = true;
    buffer_.assign(static_cast<size_t>(msToFrames(kBufferMs * 2, rateHz)) * 2, 0.0f);
    mainloop_.reset(pa_threaded_mainloop_new());
    if (!mainloop_) {
        error = "cannot start the sound server's client";
        return false;
    }
    api_ = pa_threaded_mainloop_get_api(mainloop_.get());
    pa_threaded_mainloop_set_name(mainloop_.get(), "sound server");
    {
        LoopLock lock(mainloop_.get());
        rewriteEvent_ = api_->defer_new(api_, &PulseOutput::onRewrite, this);
        api_->defer_enable(rewriteEvent_, 0);
        lossReported_ = true;  // a refusal now is told by whoever tries the next output
        connect();
        if (!context_ && !waitForServer_) {
            error = "cannot reach the sound server";
            return false;
        }
    }
    if (pa_threaded_mainloop_start(mainloop_.get()) < 0) {
        error = "cannot start the sound server's client";
        return false;
    }
    // The connection goes on in the background: the window does not wait for the server. One that is
    // not there at all has refused it by now (its socket is missing or nobody listens on it); a slow
    // one is waited for by the first start a moment, then playing goes by the silent clock.
    {
        LoopLock lock(mainloop_.get());
        const pa_context_state_t state = context_ ? pa_context_get_state(context_.get()) : PA_CONTEXT_FAILED;
        if (PA_CONTEXT_IS_GOOD(state)) {
            lossReported_ = false;  // from now on, losing the server is told once
            return true;
        }
        if (waitForServer_) {
            // No server yet: the clock plays, and the server is looked for every second. Its
            // coming is told; its absence was told by whoever chose this output.
            armTimer(reconnectEvent_, kReconnectMs);
            return true;
        }
        error = context_ ? pa_strerror(pa_context_errno(context_.get())) : "connection refused";
    }
    close();
    return false;
}

void PulseOutput::start() {}

void PulseOutput::close() {
    if (!mainloop_) return;
    {
        LoopLock lock(mainloop_.get());
        detach();
        if (retryEvent_ != nullptr) api_->time_free(retryEvent_);
        if (clockEvent_ != nullptr) api_->time_free(clockEvent_);
        if (reconnectEvent_ != nullptr) api_->time_free(reconnectEvent_);
        if (restEvent_ != nullptr) api_->time_free(restEvent_);
        if (rewriteEvent_ != nullptr) api_->defer_free(rewriteEvent_);
        retryEvent_ = clockEvent_ = reconnectEvent_ = restEvent_ = nullptr;
        rewriteEvent_ = nullptr;
    }
    // Nothing here waits for the server: the loop's thread is woken and joined.
    pa_threaded_mainloop_stop(mainloop_.get());
    mainloop_.reset();
    source_ = nullptr;
}

// Lets go of the stream and the connection without hearing about it.
void PulseOutput::detach() {
    if (stream_) {
        pa_stream_set_state_callback(stream_.get(), nullptr, nullptr);
        pa_stream_set_write_callback(stream_.get(), nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_.get(), nullptr, nullptr);
    }
    stream_.reset();
    drainedAtUs_ = 0;
    restEnd_.reset();  // what the server held is gone with the stream
    if (context_) pa_context_set_state_callback(context_.get(), nullptr, nullptr);
    context_.reset();
}

void PulseOutput::connect() {
    detach();
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "MP3 Player");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "mp3player");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "mp3player");
    context_.reset(pa_context_new_with_proplist(api_, "MP3 Player", props));
    connectStartedUs_ = pa_rtclock_now();
    pa_proplist_free(props);
    if (!context_) return;
    pa_context_set_state_callback(context_.get(), &PulseOutput::onContextState, this);
    // A refusal may come at once, through the state callback, which then lets go of the context.
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && context_) {
        pa_context_set_state_callback(context_.get(), nullptr, nullptr);
        context_.reset();
    }
}

void PulseOutput::dropConnection(const char* why) {
    firstConnection_ = false;
    if (!lossReported_) {
        std::fprintf(stderr, "Sound server %s: playing silently until it answers again.\n", why);
        lossReported_ = true;
    }
    // Whatever the server still held is lost with it: the clock goes on from what was written.
    detach();
    corked_ = true;
    tickSilentClock();
    armTimer(reconnectEvent_, kReconnectMs);
}

void PulseOutput::onReconnect(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    api->time_free(event);
    out->reconnectEvent_ = nullptr;
    if (out->streamReady()) return;
    const pa_context_state_t state = out->context_ ? pa_context_get_state(out->context_.get()) : PA_CONTEXT_FAILED;
    const bool underWay = PA_CONTEXT_IS_GOOD(state);
    if (!underWay || pa_rtclock_now() - out->connectStartedUs_ > static_cast<pa_usec_t>(kStalledConnectMs) * 1000)
        out->connect();
    // Looked for again until the stream is up (a refusal on the way arms this anew too).
    if (!out->streamReady()) out->armTimer(out->reconnectEvent_, kReconnectMs);
}

void PulseOutput::onContextState(pa_context* context, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            // Its return is told once it takes the stream: a server may answer and refuse it.
            unrefOperation(pa_context_get_server_info(context, &PulseOutput::onServerInfo, self));
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: out->dropConnection(out->everConnected_ ? "lost" : "not answering"); break;
        default: break;
    }
}

void PulseOutput::onServerInfo(pa_context*, const pa_server_info* info, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    out->pipeWire_ = info != nullptr && info->server_name != nullptr &&
                     std::strstr(info->server_name, "PipeWire") != nullptr;
    if (out->context_ && !out->stream_) out->makeStream();
}

void PulseOutput::makeStream() {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<uint32_t>(rateHz_);
    spec.channels = 2;
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    stream_.reset(pa_stream_new_with_proplist(context_.get(), "Playback", &spec, &map, props));
    pa_proplist_free(props);
    if (!stream_) {
        dropConnection("refused the stream");
        return;
    }
    pa_stream_set_state_callback(stream_.get(), &PulseOutput::onStreamState, this);
    pa_stream_set_write_callback(stream_.get(), &PulseOutput::onWritable, this);
    pa_stream_set_underflow_callback(stream_.get(), &PulseOutput::onUnderflow, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(msToFrames(kBufferMs, rateHz_) * kFrameBytes);
    attr.prebuf = static_cast<uint32_t>(msToFrames(kStartMs, rateHz_) * kFrameBytes);
    attr.minreq = static_cast<uint32_t>(msToFrames(pipeWire_ ? kPipeWireRequestMs : kRequestMs, rateHz_) * kFrameBytes);
    attr.fragsize = static_cast<uint32_t>(-1);
    // Not monotonic: a clock that ran ahead while the stream rested (interpolated from an old report)
    // is corrected back by the next report, instead of standing ahead of what is heard.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC);
    // The new stream's byte 0 is the next frame rendered.
    streamBase_ = source_->renderedFrames();
    corked_ = true;
    if (pa_stream_connect_playback(stream_.get(), nullptr, &attr, flags, nullptr, nullptr) < 0)
        dropConnection("refused the stream");
}

void PulseOutput::onStreamState(pa_stream* stream, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            if (out->lossReported_)
                std::fprintf(stderr, out->everConnected_ ? "Sound server answering again: playing through it.\n"
                                                         : "Sound server answering: playing through it.\n");
            out->everConnected_ = true;
            out->lossReported_ = false;
            out->firstConnection_ = false;
            if (out->clockEvent_ != nullptr) {
                out->api_->time_free(out->clockEvent_);
                out->clockEvent_ = nullptr;
            }
            out->streamBase_ = out->source_->renderedFrames();
            out->rewrite();
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED: out->dropConnection("refused the stream"); break;
        default: break;
    }
}

bool PulseOutput::streamReady() const { return stream_ && pa_stream_get_state(stream_.get()) == PA_STREAM_READY; }

int64_t PulseOutput::heardNow() const {
    const int64_t rendered = source_->renderedFrames();
    if (!streamReady()) return rendered;
    // Where the stream's bytes start among the frames rendered, from the write index libpulse keeps
    // (exact while no flush is waiting for the server's answer).
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_.get());
    if (timing != nullptr && !timing->write_index_corrupt && !rewriting_)
        streamBase_ = rendered - timing->write_index / static_cast<int64_t>(kFrameBytes);
    if (drainedAtUs_ != 0 && timing != nullptr) {
        // Everything written was taken, and libpulse's clock stands (the stream is corked): what is
        // heard is the last frame written, less what the device has not played out of its latency.
        const pa_usec_t left = timing->sink_usec - std::min(pa_rtclock_now() - drainedAtUs_, timing->sink_usec);
        return std::max(rendered - static_cast<int64_t>(left * static_cast<uint64_t>(rateHz_) / 1000000), streamBase_);
    }
    pa_usec_t usec = 0;
    if (pa_stream_get_time(stream_.get(), &usec) < 0) return streamBase_;
    const int64_t heard = streamBase_ + static_cast<int64_t>(usec * static_cast<uint64_t>(rateHz_) / 1000000);
    return std::clamp(heard, streamBase_, rendered);
}

int64_t PulseOutput::heardFrame() const {
    if (!mainloop_) return source_ != nullptr ? source_->renderedFrames() : 0;
    LoopLock lock(mainloop_.get());
    return heardNow();
}

void PulseOutput::changed(bool jump) {
    if (!mainloop_) return;
    LoopLock lock(mainloop_.get());
    retries_ = 0;
    if (jump || owed_ == Owed::Nothing) owed_ = jump ? Owed::Jump : Owed::Setting;
    api_->defer_enable(rewriteEvent_, 1);
}

void PulseOutput::onRewrite(pa_mainloop_api* api, pa_defer_event* event, void* self) {
    api->defer_enable(event, 0);
    auto* out = static_cast<PulseOutput*>(self);
    // Where the server has got to, fresh from it (a clock interpolated from an older report can be
    // behind it, more so on a busy machine), before the rewrite decides where to start.
    if (out->streamReady() && !out->corked_) {
        out->timingAskedUs_ = pa_rtclock_now();
        pa_operation* update = pa_stream_update_timing_info(out->stream_.get(), &PulseOutput::onTimingForRewrite, self);
        if (update != nullptr) {
            pa_operation_unref(update);
            return;
        }
    }
    out->rewrite();
}

void PulseOutput::onTimingForRewrite(pa_stream*, int, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    out->busyUs_ = pa_rtclock_now() - out->timingAskedUs_;
    if (out->owed_ != Owed::Nothing && !out->rewritePutOff()) out->rewrite();
}

void PulseOutput::onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    api->time_free(event);
    out->retryEvent_ = nullptr;
    if (out->rewritePutOff()) {
        out->rewrite();
    } else if (out->streamReady()) {
        const size_t writable = pa_stream_writable_size(out->stream_.get());
        if (writable != static_cast<size_t>(-1) && writable > 0) out->fill(writable);
    }
}

void PulseOutput::armTimer(pa_time_event*& event, int ms) {
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(ms) * 1000);
    if (event != nullptr) {
        api_->time_restart(event, &when);
        return;
    }
    pa_time_event_cb_t callback = &PulseOutput::onClock;
    if (&event == &retryEvent_) callback = &PulseOutput::onRetry;
    if (&event == &reconnectEvent_) callback = &PulseOutput::onReconnect;
    if (&event == &restEvent_) callback = &PulseOutput::onRest;
    event = api_->time_new(api_, &when, callback, this);
}

void PulseOutput::setCorked(bool corked) {
    if (corked == corked_ || !streamReady()) return;
    corked_ = corked;
    unrefOperation(pa_stream_cork(stream_.get(), corked ? 1 : 0, nullptr, nullptr));
    unrefOperation(pa_stream_update_timing_info(stream_.get(), nullptr, nullptr));
}

// Replaces what the server holds from just after the frame being heard with frames rendered as
// things stand now, and corks the stream when nothing plays.
void PulseOutput::rewrite() {
    drainedAtUs_ = 0;
    if (!streamReady()) {
        if (!context_ && source_->playing()) connect();  // a start, a resume: try the server again
        tickSilentClock();
        if (clockEvent_ != nullptr) armTimer(clockEvent_, SilentClock::kSettleMs);
        return;
    }
    RewriteInput in;
    in.rateHz = rateHz_;
    in.playing = source_->playing();
    in.jump = owed_ == Owed::Jump;
    in.corked = corked_;
    in.pipeWire = pipeWire_;
    in.serverAnswerMs = static_cast<int>(std::min<pa_usec_t>(busyUs_ / 1000, 1000));
    // The server holds frames up to the end of a rest still owed, from before this change like the
    // rest of what it holds: the range replaces them too, not rendered first only to be replaced.
    const int64_t writeIndex = source_->renderedFrames();  // where the server's write index stands
    in.writtenFrame = restEnd_ ? std::max(*restEnd_, writeIndex) : writeIndex;
    in.heardFrame = heardNow();
    in.streamBase = streamBase_;
    in.rewindFloor = source_->rewindFloor();
    in.soundEndFrame = soundEndFrame_;
    in.retries = retries_;
    const RewritePlan plan = planRewrite(in, source_->ready(static_cast<int>(rewriteRange(in).frames)));
    if (plan.putOff) {
        // A seek: keep what plays now until the new place is decoded (a few ms), not silence. The
        // server's answer time stays for the retries: they have no fresher one, and a server that
        // was slow to answer is no quicker to play a few ms later.
        ++retries_;
        armTimer(retryEvent_, kRetryMs);
        return;
    }
    busyUs_ = 0;
    retries_ = 0;
    owed_ = Owed::Nothing;
    dropRest();  // this rewrite covers it
    if (plan.restart) {
        // Resting, the server holds only what is from before: drop all of it (its write index goes
        // back to its read index, the frame heard) and write again from there.
        unrefOperation(pa_stream_flush(stream_.get(), nullptr, nullptr));
        source_->rewind(plan.restartFrame);
        // A server starting a stream mixes it in over what its sink has already rendered: a moment
        // of silence first, so that it is silence it passes over, not the first frames.
        std::fill(buffer_.begin(), buffer_.end(), 0.0f);
        const size_t bytes = static_cast<size_t>(msToFrames(kLeadInMs, rateHz_)) * kFrameBytes;
        pa_stream_write(stream_.get(), buffer_.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE);
        setCorked(false);
    } else if (plan.overwrite.frames > 0) {
        // The first frames go out on their own, before the rest is rendered: on a busy machine
        // rendering the whole range can take longer than the margin, and the server would have
        // played past the splice by the time it arrived. The server keeps what it held after them
        // until the rest, written as soon as the loop has sent them, replaces it too.
        // The source steps back only over what it rendered: a splice planned past that (the
        // server is already into what a rest still owed was to replace) starts where it stands.
        const int64_t end = plan.overwrite.from + plan.overwrite.frames;
        const int64_t from = std::min(plan.overwrite.from, writeIndex);
        rewriting_ = true;
        source_->rewind(from);
        const int64_t head = std::min(end - from, msToFrames(kRewriteHeadMs, rateHz_));
        writeRendered(head, (from - writeIndex) * static_cast<int64_t>(kFrameBytes));
        rewriting_ = false;
        if (from + head < end) {
            restEnd_ = end;
            restFill_ = plan.fill;
            armTimer(restEvent_, 0);
            return;
        }
    }
    fillAfterRewrite(plan.fill);
}

// Writes frames rendered from where the source stands, the first write seeking offset bytes from
// the stream's write index (back over what it replaces: the server rewinds its sink for it).
void PulseOutput::writeRendered(int64_t frames, int64_t offset) {
    int64_t done = 0;
    while (done < frames) {
        const int chunk = static_cast<int>(std::min<int64_t>(frames - done, static_cast<int64_t>(buffer_.size() / 2)));
        renderNoting(chunk);
        pa_stream_write(stream_.get(), buffer_.data(), static_cast<size_t>(chunk) * kFrameBytes, nullptr,
                        done == 0 ? offset : 0, PA_SEEK_RELATIVE);
        done += chunk;
    }
}

// Writes the rest of a rewrite's range, if any is still owed: until then the server holds frames
// from before the change there.
void PulseOutput::finishRest() {
    if (!restEnd_) return;
    const int64_t end = *restEnd_;
    dropRest();
    if (streamReady()) writeRendered(end - source_->renderedFrames(), 0);
}

void PulseOutput::dropRest() {
    restEnd_.reset();
    if (restEvent_ != nullptr) {
        api_->time_free(restEvent_);
        restEvent_ = nullptr;
    }
}

void PulseOutput::onRest(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    api->time_free(event);
    out->restEvent_ = nullptr;
    out->finishRest();
    out->fillAfterRewrite(out->restFill_);
}

void PulseOutput::fillAfterRewrite(RewritePlan::Fill kind) {
    if (!streamReady()) return;
    const size_t writable = kind == RewritePlan::Fill::Buffer
                                ? static_cast<size_t>(msToFrames(kBufferMs, rateHz_)) * kFrameBytes
                            : kind == RewritePlan::Fill::Writable ? pa_stream_writable_size(stream_.get())
                                                                  : 0;
    if (writable != static_cast<size_t>(-1) && writable > 0) fill(writable);
    unrefOperation(pa_stream_update_timing_info(stream_.get(), nullptr, nullptr));
}

int PulseOutput::renderNoting(int frames) {
    const int64_t at = source_->renderedFrames();
    const int busy = source_->render(buffer_.data(), frames, heardNow());
    if (busy > 0) soundEndFrame_ = at + busy;
    return busy;
}

void PulseOutput::onWritable(pa_stream*, size_t bytes, void* self) { static_cast<PulseOutput*>(self)->fill(bytes); }

void PulseOutput::onUnderflow(pa_stream* stream, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    if (out->source_->playing()) return;
    // The server tells of an underflow after the fact: one that stalled (a busy machine) ran dry
    // before the file's last frames were written, and they may have been written since. It plays
    // them once it holds its prebuffer again; resting it now would keep them unheard for good, and
    // the stream would say it had ended while they were still to come.
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    const int64_t dryAt = pa_stream_get_underflow_index(stream);
    if (dryAt >= 0 && timing != nullptr && !timing->write_index_corrupt) {
        const int64_t unplayed = (timing->write_index - dryAt) / static_cast<int64_t>(kFrameBytes);
        if (out->source_->renderedFrames() - unplayed < out->soundEndFrame_) return;
    }
    out->setCorked(true);  // played to the end: rest the server
    out->drainedAtUs_ = pa_rtclock_now();
}

// Renders what the server asks for. A stream waiting for the decoder gets only what is ready and a
// look again shortly; nothing playing gets nothing (the server plays out what it has).
void PulseOutput::fill(size_t bytes) {
    // A change not yet rewritten is taken where the rewrite puts it, not after what the server holds.
    if (!streamReady() || owed_ != Owed::Nothing || restEnd_) return;
    int64_t left = static_cast<int64_t>(bytes / kFrameBytes);
    while (left > 0) {
        const int frames = static_cast<int>(std::min<int64_t>(left, static_cast<int64_t>(buffer_.size() / 2)));
        const int64_t at = source_->renderedFrames();
        const int busy = renderNoting(frames);
        const int keep = fillFrames(source_->playing(), at, frames, busy, soundEndFrame_, rateHz_);
        if (keep < frames) source_->rewind(at + keep);
        if (keep > 0) {
            pa_stream_write(stream_.get(), buffer_.data(), static_cast<size_t>(keep) * kFrameBytes, nullptr, 0,
                            PA_SEEK_RELATIVE);
            drainedAtUs_ = 0;
        }
        if (keep < frames) {
            if (source_->playing()) armTimer(retryEvent_, kRetryMs);  // waiting for the decoder
            return;
        }
        left -= frames;
    }
}

// With no server, a stream that plays is rendered in real time into nothing, so its position moves
// and it reaches its end as it would have been heard.
void PulseOutput::tickSilentClock() {
    if (streamReady() || !source_->playing()) {
        if (clockEvent_ != nullptr) {
            api_->time_free(clockEvent_);
            clockEvent_ = nullptr;
        }
        return;
    }
    if (clockEvent_ == nullptr) {
        silentClock_.start(rateHz_, SilentClock::Clock::now());
        armTimer(clockEvent_, SilentClock::kTickMs);
    }
}

void PulseOutput::onClock(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    // While the first connection is under way (and not for long), the stream waits for it rather
    // than play its first moments into nothing; later ones do not hold the clock.
    const bool connecting = out->firstConnection_ && out->context_ &&
                            PA_CONTEXT_IS_GOOD(pa_context_get_state(out->context_.get())) &&
                            pa_rtclock_now() - out->connectStartedUs_ < static_cast<pa_usec_t>(kConnectGraceMs) * 1000;
    const auto now = SilentClock::Clock::now();
    if (connecting)
        out->silentClock_.start(out->rateHz_, now);
    else
        out->silentClock_.play(*out->source_, out->buffer_.data(), static_cast<int>(out->buffer_.size() / 2), now);
    if (out->source_->playing() && !out->streamReady())
        out->armTimer(out->clockEvent_, SilentClock::kTickMs);
    else
        out->tickSilentClock();
}

}  // namespace audio
