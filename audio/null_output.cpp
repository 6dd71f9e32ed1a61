/*
 * Runs a thread that pulls frames from the source at the silent clock's pace into a scratch block
 * that goes nowhere. open() starts the thread paused, start() lets it pull and changed() wakes it,
 * all through flags shared under mutex_. close() raises quit_ and joins, so the source is not
 * called afterwards.
 */
#include "null_output.h"

#include <chrono>

namespace audio {

namespace {
// What is owed is rendered in pieces this long: a change made meanwhile waits at most one of them.
constexpr int kPieceMs = 10;
}  // namespace

NullOutput::~NullOutput() { close(); }

bool NullOutput::open(int rateHz, RenderSource& source, std::string&) {
    // Joins any earlier thread first, since it reads rateHz_, source_ and block_ without the lock.
    close();
    rateHz_ = rateHz;
    source_ = &source;
    // Two floats per stereo frame: 48000 Hz gives 480 frames, so 960 floats.
    block_.assign(static_cast<size_t>(rateHz_ * kPieceMs / 1000) * 2, 0.0f);
    {
        std::lock_guard lock(mutex_);
        quit_ = false;
        running_ = false;
        poked_ = false;
    }
    thread_ = std::thread(&NullOutput::run, this);
    return true;
}

void NullOutput::start() {
    std::lock_guard lock(mutex_);
    running_ = true;
    poked_ = true;
    changed_.notify_all();
}

void NullOutput::changed(bool) {
    std::lock_guard lock(mutex_);
    poked_ = true;
    changed_.notify_all();
}

void NullOutput::close() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        changed_.notify_all();
    }
    thread_.join();
}

void NullOutput::run() {
    const auto tick = std::chrono::milliseconds(SilentClock::kTickMs);
    const auto settle = std::chrono::milliseconds(SilentClock::kSettleMs);
    const int capacity = static_cast<int>(block_.size() / 2);
    std::unique_lock lock(mutex_);
    bool resting = true;
    while (!quit_) {
        const bool poked = poked_;
        // Cleared under the lock before looking, so a change during the unlocked render sets it
        // again and cuts the wait short.
        poked_ = false;
        const bool running = running_;
        lock.unlock();
        const bool playing = running && source_->playing();
        const auto now = SilentClock::Clock::now();
        if (playing && resting) clock_.start(rateHz_, now);
        if (playing) clock_.play(*source_, block_.data(), capacity, now);
        resting = !playing;
        lock.lock();
        // A change made after the look above has poked: it is not slept through.
        if (resting)
            changed_.wait(lock, [this] { return quit_ || poked_; });
        else
            changed_.wait_until(lock, now + (poked ? settle : tick), [this] { return quit_ || poked_; });
    }
}

}  // namespace audio
