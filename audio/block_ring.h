// BlockRing: a fixed single-producer single-consumer queue of decoded blocks (stereo float).
// The decoder thread fills blocks; the render side reads them and, separately, frees them once they
// have been heard. Blocks read but not yet freed stay where they are, so the render side can step
// back and play them again (after a change that replaces what the device holds but has not played).
// Nothing allocates after construction.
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
    bool endOfStream = false;  // no frames follow in this generation
    float samples[kBlockFrames * 2];
};

class BlockRing {
public:
    explicit BlockRing(uint32_t capacity) : capacity_(capacity), blocks_(new Block[capacity]) {}

    // Producer side.
    Block* writable() {
        const uint32_t w = write_.load(std::memory_order_relaxed);
        if (w - free_.load(std::memory_order_acquire) >= capacity_) return nullptr;
        return &blocks_[w % capacity_];
    }
    void commit() { write_.fetch_add(1, std::memory_order_release); }

    // Consumer side. Sequence numbers count blocks from the first ever written; read() is the next
    // block to read, freed() the oldest block still kept, written() one past the newest.
    uint32_t read() const { return read_.load(std::memory_order_relaxed); }
    uint32_t freed() const { return free_.load(std::memory_order_relaxed); }
    uint32_t written() const { return write_.load(std::memory_order_acquire); }
    Block& at(uint32_t seq) { return blocks_[seq % capacity_]; }
    // The next block to read, or null when the producer has not written it yet.
    Block* readable() {
        const uint32_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return nullptr;
        return &blocks_[r % capacity_];
    }
    // Moves the read cursor past one block; the block is still kept.
    void advance() { read_.store(read_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
    // Moves the read cursor back (or forward) to seq, between freed() and written().
    void rewindTo(uint32_t seq) { read_.store(seq, std::memory_order_relaxed); }
    // Hands every block before seq (at most up to the read cursor) back to the producer.
    void freeUpTo(uint32_t seq) {
        const uint32_t r = read_.load(std::memory_order_relaxed);
        if (static_cast<int32_t>(seq - r) > 0) seq = r;
        if (static_cast<int32_t>(seq - free_.load(std::memory_order_relaxed)) > 0)
            free_.store(seq, std::memory_order_release);
    }
    // Blocks written and not yet read (either side; a snapshot).
    uint32_t unread() const { return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire); }

private:
    const uint32_t capacity_;
    std::unique_ptr<Block[]> blocks_;
    std::atomic<uint32_t> write_{0};  // written by the producer only
    std::atomic<uint32_t> read_{0};   // written by the consumer only
    std::atomic<uint32_t> free_{0};   // written by the consumer only
};

}  // namespace audio
