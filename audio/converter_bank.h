// ConverterBank: a few rate converters of one kind and ratio, handed to the render side ready to use.
// Clearing a converter (libsoxr frees and re-designs its filter) must not happen on the render side:
// the render side takes a clean converter and gives the used one back; another thread cleans it.
//
// Each converter is in one of three states, held in an atomic: ready (clean, free to take), in use
// (the render side's), dirty (given back, waiting to be cleaned). take() and giveBack() are the render
// side's and never wait; clean() runs on any other thread (one at a time).
#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "rate_converter.h"

namespace audio {

class ConverterBank {
public:
    // Variable: ratio is the largest ratio its converters will be set to. Fixed: the one ratio.
    ConverterBank(RateConverter::Kind kind, double ratio);

    double ratio() const { return ratio_; }
    bool valid() const { return valid_; }

    // Render side: a clean converter, or null when none is ready yet.
    RateConverter* take();
    // Render side: returns a converter taken from this bank.
    void giveBack(RateConverter* converter);
    // Any thread but the render side: cleans what was given back. True when it cleaned something.
    bool clean();
    // True when something waits to be cleaned.
    bool dirty() const { return dirty_.load(std::memory_order_acquire) > 0; }

private:
    enum : int { kReady, kInUse, kDirty };
    static constexpr int kSize = 3;

    const double ratio_;
    bool valid_ = true;
    std::array<std::unique_ptr<RateConverter>, kSize> converters_;  // fixed after construction
    std::array<std::atomic<int>, kSize> states_{};
    std::atomic<int> dirty_{0};
};

}  // namespace audio
