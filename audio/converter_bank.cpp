/*
 * Passes converters between the render side and a cleaning thread by atomic state changes alone,
 * with no lock, so a converter is touched only by the side whose state it is in.
 */
#include "converter_bank.h"

namespace audio {

ConverterBank::ConverterBank(RateConverter::Kind kind, double ratio) : ratio_(ratio) {
    for (int i = 0; i < kSize; ++i) {
        converters_[i] = std::make_unique<RateConverter>(kind, ratio);
        valid_ = valid_ && converters_[i]->valid();
        states_[i].store(kReady, std::memory_order_relaxed);
    }
}

RateConverter* ConverterBank::take() {
    for (int i = 0; i < kSize; ++i) {
        int expected = kReady;
        // Acquire pairs with the release store in clean, so the taker sees the finished reset.
        if (states_[i].compare_exchange_strong(expected, kInUse, std::memory_order_acq_rel))
            return converters_[i].get();
    }
    return nullptr;
}

void ConverterBank::giveBack(RateConverter* converter) {
    for (int i = 0; i < kSize; ++i) {
        if (converters_[i].get() != converter) continue;
        states_[i].store(kDirty, std::memory_order_release);
        // clean may see the dirty state before this increment and bring the count briefly to -1,
        // which dirty reads as nothing waiting.
        dirty_.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
}

bool ConverterBank::clean() {
    bool cleaned = false;
    for (int i = 0; i < kSize; ++i) {
        if (states_[i].load(std::memory_order_acquire) != kDirty) continue;
        converters_[i]->reset();
        states_[i].store(kReady, std::memory_order_release);
        dirty_.fetch_sub(1, std::memory_order_acq_rel);
        cleaned = true;
    }
    return cleaned;
}

}  // namespace audio
