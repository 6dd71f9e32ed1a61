#include "engine.h"

#include <algorithm>

namespace audio {

namespace {
constexpr uint32_t kSlotBits = 4;   // handle = serial << kSlotBits | slot
static_assert((1 << kSlotBits) >= Engine::kMaxStreams);
}

bool Engine::open(std::shared_ptr<Output> output, int rateHz, std::string& error) {
    close();
    rateHz_ = rateHz;
    untimed_ = !output->realtime();
    if (!output->open(rateHz, [this](float* out, int frames) { return render(out, frames); }, error))
        return false;
    output_ = std::move(output);
    output_->start();
    return true;
}

void Engine::close() {
    if (output_) {
        output_->close();
        output_.reset();
    }
    std::array<std::unique_ptr<PlaybackStream>, kMaxStreams> gone;
    {
        std::lock_guard lock(mixMutex_);
        gone.swap(slots_);
        handles_.fill(0);
    }
    // gone's destructors join the decoder threads, outside the lock.
}

uint32_t Engine::add(std::unique_ptr<PlaybackStream> stream) {
    std::lock_guard lock(mixMutex_);
    for (uint32_t slot = 0; slot < kMaxStreams; ++slot) {
        if (slots_[slot]) continue;
        const uint32_t handle = (nextSerial_++ << kSlotBits) | slot;
        if (nextSerial_ >= (1u << (32 - kSlotBits))) nextSerial_ = 1;
        slots_[slot] = std::move(stream);
        handles_[slot] = handle;
        return handle;
    }
    return 0;
}

bool Engine::remove(uint32_t handle) {
    std::unique_ptr<PlaybackStream> gone;
    {
        std::lock_guard lock(mixMutex_);
        const uint32_t slot = handle & ((1u << kSlotBits) - 1);
        if (handle == 0 || handles_[slot] != handle) return false;
        gone = std::move(slots_[slot]);
        handles_[slot] = 0;
    }
    return true;   // gone's destructor joins its decoder thread, outside the lock
}

PlaybackStream* Engine::find(uint32_t handle) {
    const uint32_t slot = handle & ((1u << kSlotBits) - 1);
    if (handle == 0 || handles_[slot] != handle) return nullptr;
    return slots_[slot].get();
}

int Engine::render(float* out, int frames) {
    std::fill(out, out + static_cast<size_t>(frames) * 2, 0.0f);
    std::lock_guard lock(mixMutex_);
    int busy = 0;
    for (auto& stream : slots_)
        if (stream) busy = std::max(busy, stream->render(out, frames, untimed_));
    return busy;
}

}  // namespace audio
