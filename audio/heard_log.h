// HeardLog: where each stretch of output frames came from in the file, so that the frame being heard
// (which a sound server may hold back by a few hundred ms) maps to a file position, and the render
// side can step back to any output frame it has not had heard yet.
//
// One writer (the render side) and any number of readers (the control thread): each entry is guarded
// by a sequence number (odd while it is being written); a reader retries when it changed under it.
#pragma once

#include <atomic>
#include <cstdint>

namespace audio {

// The render side's state at one output frame.
struct Mark {
    int64_t outFrame = 0;       // output frame this mark holds from
    double sourceFrame = 0;     // file frame heard at outFrame
    double ratio = 0;           // file frames per output frame from here on (0: the position stands still)
    uint32_t generation = 0;    // seek generation of the file frames
    uint8_t state = 0;          // the render side's state (PlaybackStream::State)
    float left = 1, right = 1;  // gains in force
    // A gain ramp under way: the gains it goes from and to, and its frames left at outFrame.
    float fromLeft = 1, fromRight = 1, toLeft = 1, toRight = 1;
    int32_t rampLeft = 0;
    int16_t fadeStep = 0;  // where on the fade curve outFrame is (fade.h)
    int8_t fadeDir = 0;    // and which way it goes: +1 in, -1 out, 0 steady
};

class HeardLog {
public:
    static constexpr uint32_t kCapacity = 512;

    // Writer: appends a mark. A mark at the same output frame as the newest replaces it.
    void push(const Mark& mark) {
        uint32_t head = head_.load(std::memory_order_relaxed);
        if (head != 0 && entries_[(head - 1) % kCapacity].outFrame.load(std::memory_order_relaxed) == mark.outFrame)
            --head;
        write(entries_[head % kCapacity], mark);
        head_.store(head + 1, std::memory_order_release);
    }
    // Writer: forgets every mark after outFrame (they were taken back).
    void dropAfter(int64_t outFrame) {
        uint32_t head = head_.load(std::memory_order_relaxed);
        const uint32_t oldest = head > kCapacity ? head - kCapacity : 0;
        while (head > oldest && entries_[(head - 1) % kCapacity].outFrame.load(std::memory_order_relaxed) > outFrame)
            --head;
        head_.store(head, std::memory_order_release);
    }

    // Any thread: the newest mark at or before outFrame; false when there is none (nothing was
    // rendered up to there, or it is older than the log remembers).
    bool find(int64_t outFrame, Mark& found) const {
        for (int attempt = 0; attempt < 8; ++attempt) {
            const uint32_t head = head_.load(std::memory_order_acquire);
            const uint32_t oldest = head > kCapacity ? head - kCapacity : 0;
            bool torn = false;
            for (uint32_t i = head; i > oldest; --i) {
                Mark mark;
                if (!read(entries_[(i - 1) % kCapacity], mark)) {
                    torn = true;
                    break;
                }
                if (mark.outFrame <= outFrame) {
                    found = mark;
                    return true;
                }
            }
            if (!torn) return false;
        }
        return false;
    }

private:
    struct Entry {
        std::atomic<uint32_t> seq{0};
        std::atomic<int64_t> outFrame{0};
        std::atomic<double> sourceFrame{0};
        std::atomic<double> ratio{0};
        std::atomic<uint32_t> generation{0};
        std::atomic<uint8_t> state{0};
        std::atomic<float> left{1}, right{1};
        std::atomic<float> fromLeft{1}, fromRight{1}, toLeft{1}, toRight{1};
        std::atomic<int32_t> rampLeft{0};
        std::atomic<int16_t> fadeStep{0};
        std::atomic<int8_t> fadeDir{0};
    };

    // A field read with acquire that sees a new value also sees the odd sequence number stored
    // before it, so the reader's second look at the sequence number tells it was torn.
    static void write(Entry& e, const Mark& m) {
        const uint32_t seq = e.seq.load(std::memory_order_relaxed);
        e.seq.store(seq + 1, std::memory_order_relaxed);
        e.outFrame.store(m.outFrame, std::memory_order_release);
        e.sourceFrame.store(m.sourceFrame, std::memory_order_release);
        e.ratio.store(m.ratio, std::memory_order_release);
        e.generation.store(m.generation, std::memory_order_release);
        e.state.store(m.state, std::memory_order_release);
        e.left.store(m.left, std::memory_order_release);
        e.right.store(m.right, std::memory_order_release);
        e.fromLeft.store(m.fromLeft, std::memory_order_release);
        e.fromRight.store(m.fromRight, std::memory_order_release);
        e.toLeft.store(m.toLeft, std::memory_order_release);
        e.toRight.store(m.toRight, std::memory_order_release);
        e.rampLeft.store(m.rampLeft, std::memory_order_release);
        e.fadeStep.store(m.fadeStep, std::memory_order_release);
        e.fadeDir.store(m.fadeDir, std::memory_order_release);
        e.seq.store(seq + 2, std::memory_order_release);
    }
    static bool read(const Entry& e, Mark& m) {
        const uint32_t before = e.seq.load(std::memory_order_acquire);
        if (before & 1) return false;
        m.outFrame = e.outFrame.load(std::memory_order_acquire);
        m.sourceFrame = e.sourceFrame.load(std::memory_order_acquire);
        m.ratio = e.ratio.load(std::memory_order_acquire);
        m.generation = e.generation.load(std::memory_order_acquire);
        m.state = e.state.load(std::memory_order_acquire);
        m.left = e.left.load(std::memory_order_acquire);
        m.right = e.right.load(std::memory_order_acquire);
        m.fromLeft = e.fromLeft.load(std::memory_order_acquire);
        m.fromRight = e.fromRight.load(std::memory_order_acquire);
        m.toLeft = e.toLeft.load(std::memory_order_acquire);
        m.toRight = e.toRight.load(std::memory_order_acquire);
        m.rampLeft = e.rampLeft.load(std::memory_order_acquire);
        m.fadeStep = e.fadeStep.load(std::memory_order_acquire);
        m.fadeDir = e.fadeDir.load(std::memory_order_acquire);
        return e.seq.load(std::memory_order_relaxed) == before;
    }

    Entry entries_[kCapacity];
    std::atomic<uint32_t> head_{0};  // marks ever pushed, less those dropped; written by the writer
};

}  // namespace audio
