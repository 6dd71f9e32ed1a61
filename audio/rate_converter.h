// RateConverter: stereo float resampling at a ratio that may change while it runs (libsoxr, variable rate).
#pragma once

#include <cstddef>

#include <soxr.h>

namespace audio {

class RateConverter {
public:
    // maxRatio: the largest input/output frame ratio setRatio will be given.
    explicit RateConverter(double maxRatio);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    bool valid() const { return soxr_ != nullptr; }
    // Input frames consumed per output frame; a change glides over glideFrames output frames.
    void setRatio(double inPerOut, size_t glideFrames);
    // Forgets buffered input (after a seek or a pause in resampling).
    void reset();
    // Consumes up to inFrames of in and writes up to outFrames to out; in == nullptr drains what is
    // buffered at the end of the input.
    void process(const float* in, size_t inFrames, size_t& inUsed, float* out, size_t outFrames,
                 size_t& outMade);
    // Frames of output still held inside the converter.
    double delayFrames() const;

private:
    soxr_t soxr_ = nullptr;   // owned
    double maxRatio_;
    double ratio_ = 1.0;
};

}  // namespace audio
