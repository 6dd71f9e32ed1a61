#include "engine.h"

#include <algorithm>
#include <thread>

namespace audio {

namespace {
constexpr uint32_t kSlotBits = 4;  // handle = serial << kSlotBits | slot
static_assert((1 << kSlotBits) >= Engine::kMaxStreams);

// How the render side reads a stream slot. Taking a stream out is a Dekker handshake: the control
// thread stores null into the slot and then reads the call count; the render side adds to the call
// count and then reads the slot. Each side's read must not move before its own write, or both may
// miss the other's (the render side still using the stream the control thread then frees). Only
// sequentially consistent operations on both sides forbid that: an acquire load may be reordered
// before an earlier store on arm64 (LDAPR after STLXR), though not on x86-64. On x86-64 a
// sequentially consistent load is a plain load, so this costs nothing there.
constexpr std::memory_order kRenderSideLoad = std::memory_order_seq_cst;

// Marks the render side as inside a call for the guard's lifetime.
class RenderCall {
public:
    explicit RenderCall(std::atomic<uint64_t>& calls) : calls_(calls) {
        calls_.fetch_add(1, std::memory_order_seq_cst);
    }
    ~RenderCall() { calls_.fetch_add(1, std::memory_order_release); }
    RenderCall(const RenderCall&) = delete;
    RenderCall& operator=(const RenderCall&) = delete;

private:
    std::atomic<uint64_t>& calls_;
};
}  // namespace

bool Engine::open(std::shared_ptr<Output> output, int rateHz, std::string& error) {
    close();
    rateHz_ = rateHz;
    untimed_ = !output->realtime();
    if (!output->open(rateHz, *this, error)) return false;
    output_ = std::move(output);
    output_->start();
    return true;
}

void Engine::close() {
    if (output_) {
        output_->close();
        output_.reset();
    }
    for (auto& live : live_) live.store(nullptr, std::memory_order_seq_cst);
    waitForRenderSide();
    for (auto& slot : slots_) slot.reset();  // joins the decoder threads
    handles_.fill(0);
    retiring_.fill(false);
}

uint32_t Engine::add(std::unique_ptr<PlaybackStream> stream) {
    reap();
    if (std::all_of(slots_.begin(), slots_.end(), [](const auto& s) { return s != nullptr; })) reap(true);
    for (uint32_t slot = 0; slot < kMaxStreams; ++slot) {
        if (slots_[slot]) continue;
        const uint32_t handle = (nextSerial_++ << kSlotBits) | slot;
        if (nextSerial_ >= (1u << (32 - kSlotBits))) nextSerial_ = 1;
        stream->startAt(renderedFrames());
        slots_[slot] = std::move(stream);
        handles_[slot] = handle;
        live_[slot].store(slots_[slot].get(), std::memory_order_release);
        return handle;
    }
    return 0;
}

bool Engine::remove(uint32_t handle) {
    const uint32_t slot = handle & ((1u << kSlotBits) - 1);
    if (handle == 0 || handles_[slot] != handle) return false;
    handles_[slot] = 0;
    PlaybackStream& stream = *slots_[slot];
    if (!untimed_ && output_ && stream.active()) {
        // Cut off, it would click: it fades out like a stop, and goes once that is heard.
        stream.stop();
        retiring_[slot] = true;
    } else {
        free(slot);
    }
    reap();
    if (output_) output_->changed(true);
    return true;
}

void Engine::free(uint32_t slot) {
    live_[slot].store(nullptr, std::memory_order_seq_cst);
    waitForRenderSide();
    retiring_[slot] = false;
    slots_[slot].reset();  // joins its decoder thread
}

void Engine::reap(bool force) {
    const int64_t heard = output_ ? output_->heardFrame() : renderedFrames();
    for (uint32_t slot = 0; slot < kMaxStreams; ++slot)
        if (retiring_[slot] && (force || slots_[slot]->silentAt(heard))) free(slot);
}

void Engine::waitForRenderSide() const {
    const uint64_t calls = renderCalls_.load(std::memory_order_seq_cst);
    if ((calls & 1) == 0) return;
    // The render side never blocks, so this is the rest of one render call at most.
    while (renderCalls_.load(std::memory_order_acquire) == calls) std::this_thread::yield();
}

PlaybackStream* Engine::find(uint32_t handle) {
    const uint32_t slot = handle & ((1u << kSlotBits) - 1);
    if (handle == 0 || handles_[slot] != handle) return nullptr;
    return slots_[slot].get();
}

void Engine::changed(bool jump) {
    if (output_) output_->changed(jump);
}

int64_t Engine::positionFrames(uint32_t handle) {
    reap();
    PlaybackStream* stream = find(handle);
    if (stream == nullptr) return 0;
    return stream->positionAt(output_ ? output_->heardFrame() : renderedFrames());
}

bool Engine::activeHeard(uint32_t handle) {
    const PlaybackStream* stream = find(handle);
    return stream != nullptr && stream->activeAt(output_ ? output_->heardFrame() : renderedFrames());
}

int Engine::render(float* out, int frames, int64_t heardFrame) {
    RenderCall call(renderCalls_);
    std::fill(out, out + static_cast<size_t>(frames) * 2, 0.0f);
    const int64_t at = rendered_.load(std::memory_order_relaxed);
    int busy = 0;
    for (auto& live : live_)
        if (PlaybackStream* stream = live.load(kRenderSideLoad))
            busy = std::max(busy, stream->render(out, frames, at, heardFrame, untimed_));
    rendered_.store(at + frames, std::memory_order_release);
    return busy;
}

void Engine::rewind(int64_t frame) {
    RenderCall call(renderCalls_);
    if (frame >= rendered_.load(std::memory_order_relaxed)) return;
    for (auto& live : live_)
        if (PlaybackStream* stream = live.load(kRenderSideLoad)) stream->rewind(frame);
    rendered_.store(frame, std::memory_order_release);
}

bool Engine::playing() const {
    RenderCall call(renderCalls_);  // a stream taken out meanwhile is not freed under it
    for (auto& live : live_)
        if (const PlaybackStream* stream = live.load(kRenderSideLoad); stream && stream->wantsFrames()) return true;
    return false;
}

int64_t Engine::rewindFloor() const {
    RenderCall call(renderCalls_);
    int64_t floor = 0;
    for (const auto& live : live_)
        if (const PlaybackStream* stream = live.load(kRenderSideLoad)) floor = std::max(floor, stream->rewindFloor());
    return floor;
}

bool Engine::ready(int frames) {
    RenderCall call(renderCalls_);
    for (auto& live : live_)
        if (PlaybackStream* stream = live.load(kRenderSideLoad); stream && !stream->readyToRender(frames)) return false;
    return true;
}

}  // namespace audio
