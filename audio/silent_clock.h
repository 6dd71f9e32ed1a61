// SilentClock: the time a device keeps, for when there is none to play to. A stream rendered by it
// into nothing moves on as it would be heard, and reaches its end when it would have. Both the
// stand-in output and the sound-server output (while the server is away) play by it.
//
// Frames are counted from the clock's start, not tick by tick, so late wake-ups do not add up to a
// slow clock; a wake-up later than kMostOwedMs (the process was stopped, the machine slept) is taken
// as a device would take it: what could not be played then is not played at all.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "output.h"
#include "stream_constants.h"

namespace audio {

class SilentClock {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMostOwedMs = 500;
    // How often an output playing by the clock renders what it owes. Nothing is heard, so a long
    // tick costs nothing but the position's steps; each wake-up costs CPU, which a player waiting
    // for its sound server should hardly use.
    static constexpr int kTickMs = 100;
    // After a change (a stop, a seek), the next tick comes this soon instead: what the change starts
    // (a fade) is rendered at once, and the position settles where it is heard.
    static constexpr int kSettleMs = 10;

    // Starts counting at now, owing nothing.
    void start(int rateHz, Clock::time_point now) {
        rateHz_ = rateHz;
        startedAt_ = now;
        taken_ = 0;
    }

    // Frames a device would have taken by now and that were not taken yet.
    int64_t owed(Clock::time_point now) {
        const int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(now - startedAt_).count();
        const int64_t total = micros > 0 ? micros * rateHz_ / 1000000 : 0;
        const int64_t most = static_cast<int64_t>(kMostOwedMs) * rateHz_ / 1000;
        if (total - taken_ > most) taken_ = total - most;
        return std::max<int64_t>(total - taken_, 0);
    }

    // Renders what is owed at now into nothing, through buffer (room for capacityFrames stereo frames).
    void play(RenderSource& source, float* buffer, int capacityFrames, Clock::time_point now) {
        for (int64_t left = owed(now); left > 0;) {
            const int frames = static_cast<int>(std::min<int64_t>(left, capacityFrames));
            source.render(buffer, frames, source.renderedFrames());
            taken_ += frames;
            left -= frames;
        }
    }

private:
    int rateHz_ = kReferenceRateHz;
    Clock::time_point startedAt_{};
    int64_t taken_ = 0;
};

}  // namespace audio
