// LengthScanner: counts a file's exact length on a thread of its own, with a decoder of its own,
// for a stream that started on an estimate (a decoder opened with LengthAtOpen::EstimateLongFiles).
// Opening a long file then never waits for the whole file to be read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "file_reader.h"

namespace audio {

class LengthScanner {
public:
    // Runs on the scanner's thread with the exact length in frames, once it is known; not at all
    // when the file cannot be counted or the scanner is destroyed first.
    using Found = std::function<void(int64_t lengthFrames)>;

    // file: the one the stream's decoder reads (openDecoder's opened).
    LengthScanner(SharedFile file, Found found);
    // Stops the count (it gives up within one read of the file) and waits for the thread.
    ~LengthScanner();
    LengthScanner(const LengthScanner&) = delete;
    LengthScanner& operator=(const LengthScanner&) = delete;

    // True once the count has ended, found or not.
    bool finished() const { return finished_.load(std::memory_order_acquire); }

private:
    void run();

    // Fixed after construction.
    const SharedFile file_;
    const Found found_;
    // Set by the owner's thread, read by the scanner's.
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;  // started last, joined first
};

}  // namespace audio
