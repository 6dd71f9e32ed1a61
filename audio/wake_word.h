// WakeWord: wakes a sleeping thread from any thread without ever waiting for a lock (the render
// side may call wake()), and without a wake-up ever being lost. The sleeper notes the word before it
// looks for work, and sleeps only while the word still holds what it noted: a wake() between the
// look and the sleep makes the sleep return at once. (A condition variable notified only when its
// mutex could be taken without waiting loses the wake-up given while the sleeper holds the mutex
// between its last look and its wait.)
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>

namespace audio {

class WakeWord {
public:
    // What the word holds now: noted before looking for work, handed to sleep().
    uint32_t note() const { return word_.load(std::memory_order_acquire); }

    // Any thread, never waits: every sleeper wakes, and a sleep with an older note returns at once.
    void wake() {
        word_.fetch_add(1, std::memory_order_acq_rel);
        syscall(SYS_futex, address(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }

    // Sleeps until a wake() after noted (at once if one came already). A signal or a spurious
    // return ends the sleep early too: the caller looks for work again.
    void sleep(uint32_t noted) const { syscall(SYS_futex, address(), FUTEX_WAIT_PRIVATE, noted, nullptr, nullptr, 0); }

private:
    // The kernel compares and sleeps on the word's 32 bits.
    uint32_t* address() const { return reinterpret_cast<uint32_t*>(const_cast<std::atomic<uint32_t>*>(&word_)); }

    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
    std::atomic<uint32_t> word_{0};
};

}  // namespace audio
