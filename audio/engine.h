// Engine: the output and the streams mixed into it. Streams are added and removed from the control
// (GUI) thread; the output's thread renders them. Neither side ever waits for a lock the other holds:
// slots are atomic pointers, and a stream taken out is freed only once the render side is outside.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "output.h"
#include "playback_stream.h"
#include "stream_constants.h"

namespace audio {

class Engine : public RenderSource {
public:
    static constexpr int kMaxStreams = 16;

    Engine() = default;
    ~Engine() override { close(); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Opens output at rateHz and starts it; false and a reason when it cannot be opened.
    bool open(std::shared_ptr<Output> output, int rateHz, std::string& error);
    // Stops the output, then frees every stream.
    void close();

    int rateHz() const { return rateHz_; }
    // A non-zero handle for the stream, or 0 when every slot is taken.
    uint32_t add(std::unique_ptr<PlaybackStream> stream);
    // Lets go of handle's stream; one that plays fades out first, and is freed once that is heard.
    bool remove(uint32_t handle);
    // The stream behind handle, or null. Valid until remove() or close() on the same thread.
    PlaybackStream* find(uint32_t handle);
    // Tells the output that something about a stream changed (see Output::changed).
    void changed(bool jump);
    // The file frame of handle's stream being heard now.
    int64_t positionFrames(uint32_t handle);
    // Whether handle's stream is heard playing now (started, not stopped, its end not heard yet).
    bool activeHeard(uint32_t handle);

    // RenderSource (render side, but renderedFrames).
    int render(float* out, int frames, int64_t heardFrame) override;
    void rewind(int64_t frame) override;
    int64_t renderedFrames() const override { return rendered_.load(std::memory_order_acquire); }
    bool playing() const override;
    bool ready(int frames) override;
    int64_t rewindFloor() const override;

private:
    // Waits until the render side is not inside a call that may have seen a stream just taken out.
    void waitForRenderSide() const;
    // Frees the streams let go while they played once their fade out has been heard (all of them
    // with force).
    void reap(bool force = false);
    void free(uint32_t slot);

    // Fixed while open: written by open() and close() on the control thread, when the output is not
    // running; the render side reads untimed_.
    std::shared_ptr<Output> output_;
    int rateHz_ = kReferenceRateHz;
    bool untimed_ = false;

    // Written by the control thread (add, remove, close), read by the render side: the streams it
    // renders. A slot set to null is freed only after waitForRenderSide().
    std::array<std::atomic<PlaybackStream*>, kMaxStreams> live_{};
    // Written by the render side (odd while it is inside a call, those that only look at the streams
    // too), read by the control thread, which waits on it after taking a stream out.
    mutable std::atomic<uint64_t> renderCalls_{0};
    // Written by the render side (render, rewind), read by any thread.
    std::atomic<int64_t> rendered_{0};

    // Control thread only: the streams' owners and their handles.
    std::array<std::unique_ptr<PlaybackStream>, kMaxStreams> slots_;
    std::array<uint32_t, kMaxStreams> handles_{};
    // Let go of while playing: still rendered (fading out), no longer found by handle.
    std::array<bool, kMaxStreams> retiring_{};
    uint32_t nextSerial_ = 1;
};

}  // namespace audio
