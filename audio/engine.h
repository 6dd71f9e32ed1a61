// Engine: the output and the streams mixed into it. Streams are added and removed from the control
// (GUI) thread; the output's thread renders them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "output.h"
#include "playback_stream.h"

namespace audio {

class Engine {
public:
    static constexpr int kMaxStreams = 16;

    // Opens output at rateHz and starts it; false and a reason when it cannot be opened.
    bool open(std::shared_ptr<Output> output, int rateHz, std::string& error);
    // Stops the output, then frees every stream.
    void close();
    ~Engine() { close(); }

    int rateHz() const { return rateHz_; }
    // A non-zero handle for the stream, or 0 when every slot is taken.
    uint32_t add(std::unique_ptr<PlaybackStream> stream);
    bool remove(uint32_t handle);
    // The stream behind handle, or null. Valid until remove() or close() on the same thread.
    PlaybackStream* find(uint32_t handle);

private:
    int render(float* out, int frames);

    // Fixed while open.
    std::shared_ptr<Output> output_;
    int rateHz_ = 44100;
    bool untimed_ = false;

    // Guarded by mixMutex_: held by render (which does no I/O and no allocation) and by the control
    // thread only to put a stream in or take one out, never around I/O.
    std::mutex mixMutex_;
    std::array<std::unique_ptr<PlaybackStream>, kMaxStreams> slots_;
    std::array<uint32_t, kMaxStreams> handles_{};

    uint32_t nextSerial_ = 1;   // control thread only
};

}  // namespace audio
