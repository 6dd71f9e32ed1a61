/*
 * Drives one libsoxr stream of interleaved stereo floats. If creation fails the handle stays null,
 * and the other methods then do nothing. The current ratio is kept here so that a reset can
 * restore it.
 */
#include "rate_converter.h"

#include <algorithm>

namespace audio {

RateConverter::RateConverter(Kind kind, double ratio)
    : kind_(kind), maxRatio_(ratio), ratio_(kind == Kind::Variable ? 1.0 : ratio) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, kind == Kind::Variable ? SOXR_VR : 0);
    soxr_ = soxr_create(ratio, 1.0, 2, &error, &io, &quality, nullptr);
    if (error != nullptr && soxr_ != nullptr) {
        soxr_delete(soxr_);
        soxr_ = nullptr;
    }
    if (soxr_ != nullptr && kind == Kind::Variable) soxr_set_io_ratio(soxr_, ratio_, 0);
}

RateConverter::~RateConverter() {
    if (soxr_ != nullptr) soxr_delete(soxr_);
}

void RateConverter::setRatio(double inPerOut, size_t glideFrames) {
    // Clamped before the comparison: with a maximum of 2, asking for 3 while at 2 changes nothing
    // and starts no glide.
    inPerOut = std::clamp(inPerOut, 1e-6, maxRatio_);
    if (soxr_ == nullptr || kind_ != Kind::Variable || inPerOut == ratio_) return;
    ratio_ = inPerOut;
    soxr_set_io_ratio(soxr_, ratio_, glideFrames);
}

void RateConverter::reset() {
    if (soxr_ == nullptr) return;
    soxr_clear(soxr_);
    // The re-made state needs the current ratio again, set at once with no glide.
    if (kind_ == Kind::Variable) soxr_set_io_ratio(soxr_, ratio_, 0);
}

void RateConverter::process(const float* in, size_t inFrames, size_t& inUsed, float* out, size_t outFrames,
                            size_t& outMade) {
    inUsed = 0;
    outMade = 0;
    if (soxr_ == nullptr) return;
    // Null input tells libsoxr that the input has ended; inUsed then keeps its 0.
    soxr_process(soxr_, in, in == nullptr ? 0 : inFrames, in == nullptr ? nullptr : &inUsed, out, outFrames, &outMade);
}

}  // namespace audio
