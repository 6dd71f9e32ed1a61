// BlockRing: a fixed single-producer single-consumer queue of decoded blocks (stereo float).
// The decoder thread fills blocks, the render side consumes them; nothing allocates after construction.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace audio {

constexpr int kBlockFrames = 2048;

struct Block {
    uint32_t generation = 0;  // the seek generation the block was decoded for
    int64_t startFrame = 0;   // file frame of the block's first frame
    int frames = 0;
    bool endOfStream = false; // no frames follow in this generation
    float samples[kBlockFrames * 2];
};

class BlockRing {
public:
    explicit BlockRing(uint32_t capacity) : capacity_(capacity), blocks_(new Block[capacity]) {}

    // Producer side.
    Block* writable() {
        const uint32_t w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) >= capacity_) return nullptr;
        return &blocks_[w % capacity_];
    }
    void commit() { write_.fetch_add(1, std::memory_order_release); }

    // Consumer side.
    Block* readable() {
        const uint32_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return nullptr;
        return &blocks_[r % capacity_];
    }
    void release() { read_.fetch_add(1, std::memory_order_release); }
    // Blocks waiting to be read (either side; a snapshot).
    uint32_t filled() const {
        return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
    }

private:
    const uint32_t capacity_;
    std::unique_ptr<Block[]> blocks_;
    std::atomic<uint32_t> write_{0};  // written by the producer only
    std::atomic<uint32_t> read_{0};   // written by the consumer only
};

}  // namespace audio
