#include "null_output.h"

#include <chrono>

namespace audio {

namespace {
constexpr int kTickMs = 10;
}

NullOutput::~NullOutput() { close(); }

bool NullOutput::open(int rateHz, RenderSource& source, std::string&) {
    close();
    rateHz_ = rateHz;
    source_ = &source;
    block_.assign(static_cast<size_t>(rateHz_ * kTickMs / 1000) * 2, 0.0f);
    {
        std::lock_guard lock(mutex_);
        quit_ = false;
        running_ = false;
    }
    thread_ = std::thread(&NullOutput::run, this);
    return true;
}

void NullOutput::start() {
    std::lock_guard lock(mutex_);
    running_ = true;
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
    const auto tick = std::chrono::milliseconds(kTickMs);
    const int capacity = static_cast<int>(block_.size() / 2);
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!running_) {
            changed_.wait(lock, [this] { return quit_ || running_; });
            clock_.start(rateHz_, SilentClock::Clock::now());
            continue;
        }
        lock.unlock();
        const auto now = SilentClock::Clock::now();
        clock_.play(*source_, block_.data(), capacity, now);
        lock.lock();
        changed_.wait_until(lock, now + tick, [this] { return quit_ || !running_; });
    }
}

}  // namespace audio
