// PulseOutput: the sound server through libpulse (PulseAudio, and PipeWire through pipewire-pulse),
// on a threaded main loop of its own.
//
// The server holds a large buffer (kBufferMs), so a busy machine never starves it and the server
// wakes rarely. What a person does is still heard at once: every change rewrites what the server
// holds from just after the frame being heard (a write that seeks back, which the server honours by
// rewinding its sink). The position shown is the frame being heard: the server's latency is taken
// off what was written.
//
// The connection is made in the background: open() waits a few ms for it at most. When the server
// goes away, or is not there yet, playing goes on against a silent clock, and a connection is tried
// again every second (and at each start): playing goes on through the server as soon as it answers,
// from where the clock got to. Each loss and each return is told once on stderr.
//
// Nothing from before a change is heard after it: a stop writes its fade and silence over what the
// server holds and lets the server play that out (a cork would leave it there, to be heard at the
// next start); a file's end is followed by silence for the same reason; the server rests only once
// it has run dry, and a start from rest drops whatever it still holds.
#pragma once

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output.h"
#include "rewrite_plan.h"
#include "silent_clock.h"
#include "stream_constants.h"

namespace audio {

class PulseOutput : public Output {
public:
    // waitForServer: open() succeeds with no server answering, and plays by the silent clock until
    // one does (the last resort when no other output opens).
    explicit PulseOutput(bool waitForServer = false);
    ~PulseOutput() override;
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // False (with the reason) when no server answers at all; true when one answered or is still
    // being waited for.
    bool open(int rateHz, RenderSource& source, std::string& error) override;
    void start() override;
    void close() override;
    bool realtime() const override { return true; }
    void changed(bool jump) override;
    int64_t heardFrame() const override;

private:
    struct MainloopFree {
        void operator()(pa_threaded_mainloop* m) const { pa_threaded_mainloop_free(m); }
    };
    struct ContextUnref {
        void operator()(pa_context* c) const {
            pa_context_disconnect(c);
            pa_context_unref(c);
        }
    };
    struct StreamUnref {
        void operator()(pa_stream* s) const {
            pa_stream_disconnect(s);
            pa_stream_unref(s);
        }
    };

    // All below run on the main loop's thread, or with its lock held.
    void connect();
    void detach();
    void dropConnection(const char* why);
    void makeStream();
    void fill(size_t bytes);
    void rewrite();
    void writeRendered(int64_t frames, int64_t offset);
    void finishRest();
    void dropRest();
    void fillAfterRewrite(RewritePlan::Fill kind);
    void setCorked(bool corked);
    void armTimer(pa_time_event*& event, int ms);
    int64_t heardNow() const;
    bool streamReady() const;
    void tickSilentClock();

    static void onContextState(pa_context* context, void* self);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onWritable(pa_stream* stream, size_t bytes, void* self);
    static void onUnderflow(pa_stream* stream, void* self);
    static void onRewrite(pa_mainloop_api* api, pa_defer_event* event, void* self);
    static void onTimingForRewrite(pa_stream* stream, int success, void* self);
    static void onRest(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);
    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);
    static void onClock(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);
    static void onReconnect(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);
    // Renders into buffer_ and notes the last frame that held sound.
    int renderNoting(int frames);

    // Fixed while open.
    const bool waitForServer_;
    int rateHz_ = kReferenceRateHz;
    RenderSource* source_ = nullptr;
    std::unique_ptr<pa_threaded_mainloop, MainloopFree> mainloop_;
    pa_mainloop_api* api_ = nullptr;
    pa_defer_event* rewriteEvent_ = nullptr;  // freed with the main loop

    // Guarded by the main loop's lock.
    std::unique_ptr<pa_context, ContextUnref> context_;
    std::unique_ptr<pa_stream, StreamUnref> stream_;
    mutable int64_t streamBase_ = 0;  // output frame at the stream's byte 0
    bool rewriting_ = false;          // between taking frames back and writing them again
    bool corked_ = true;
    // When the server ran dry at the end of what was played (rtclock µs; 0: it has not since the
    // last write or change): the device is still playing out its own latency then.
    pa_usec_t drainedAtUs_ = 0;
    bool everConnected_ = false;   // a server took a stream of this output once
    bool firstConnection_ = true;  // the connection under way is the one open() began
    bool pipeWire_ = false;        // the server is PipeWire (through pipewire-pulse)
    bool lossReported_ = false;
    // A change waits for its rewrite (nothing is appended meanwhile): a setting, or a stop, a start
    // or a seek (a jump, which PipeWire takes back from further ahead).
    enum class Owed : uint8_t { Nothing, Setting, Jump };
    Owed owed_ = Owed::Nothing;
    int retries_ = 0;  // how often the owed rewrite was put off while a seek's first frames are decoded
    // The retry timer is for the owed rewrite (otherwise for a fill waiting for the decoder).
    bool rewritePutOff() const { return owed_ != Owed::Nothing && retries_ > 0; }
    pa_time_event* retryEvent_ = nullptr;
    // A rewrite's range past its first frames, still to be written (up to this output frame) once
    // those are sent, and the fill that follows it.
    std::optional<int64_t> restEnd_;
    RewritePlan::Fill restFill_ = RewritePlan::Fill::None;
    pa_time_event* restEvent_ = nullptr;
    pa_time_event* clockEvent_ = nullptr;
    pa_time_event* reconnectEvent_ = nullptr;  // armed while there is no connection
    int64_t soundEndFrame_ = INT64_MIN / 2;    // output frame after the last one that held sound
    pa_usec_t timingAskedUs_ = 0;              // when the rewrite's fresh timing was asked for (rtclock µs)
    pa_usec_t busyUs_ = 0;                     // how long the server took to answer it
    pa_usec_t connectStartedUs_ = 0;           // when the connection under way was begun
    std::vector<float> buffer_;
    SilentClock silentClock_;  // what the stream is rendered by while no server plays it
};

}  // namespace audio
