/*
 * Starts one count when built, and cancels and joins it when destroyed.
 */
#include "length_scanner.h"

#include "decoder_router.h"

namespace audio {

LengthScanner::LengthScanner(SharedFile file, Found found)
    : file_(std::move(file)), found_(std::move(found)), thread_(&LengthScanner::run, this) {}

LengthScanner::~LengthScanner() {
    cancel_.store(true, std::memory_order_release);
    thread_.join();
}

void LengthScanner::run() {
    const int64_t frames = exactLengthFrames(file_, cancel_);
    // A negative count means failure; cancel is looked at again in case it was set after the count
    // ended.
    if (frames >= 0 && !cancel_.load(std::memory_order_acquire)) found_(frames);
    finished_.store(true, std::memory_order_release);
}

}  // namespace audio
