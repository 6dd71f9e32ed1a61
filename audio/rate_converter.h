// RateConverter: stereo float resampling through libsoxr, either at a ratio that may change while it runs
// (variable) or at one fixed ratio, which costs several times less per frame.
#pragma once

#include <cstddef>

#include <soxr.h>

namespace audio {

class RateConverter {
public:
    enum class Kind { Variable, Fixed };
    // Variable: ratio is the largest input/output frame ratio setRatio will be given; it starts at 1.
    // Fixed: ratio is the one ratio it converts at.
    RateConverter(Kind kind, double ratio);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    bool valid() const { return soxr_ != nullptr; }
    Kind kind() const { return kind_; }
    double ratio() const { return ratio_; }
    // Input frames consumed per output frame; a change glides over glideFrames output frames.
    // Variable converters only.
    void setRatio(double inPerOut, size_t glideFrames);
    // Forgets buffered input. Frees and re-makes libsoxr's state: never on the render side.
    void reset();
    // Consumes up to inFrames of in and writes up to outFrames to out; in == nullptr drains what is
    // buffered at the end of the input.
    void process(const float* in, size_t inFrames, size_t& inUsed, float* out, size_t outFrames, size_t& outMade);

private:
    soxr_t soxr_ = nullptr;  // owned
    Kind kind_;
    double maxRatio_;
    double ratio_;
};

}  // namespace audio
