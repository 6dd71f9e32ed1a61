// Decoder: one open audio file, read as interleaved float frames at the file's own rate; what every
// decoder implements and the limits it opens within. Which decoder opens a file: decoder_router.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "downmix.h"
#include "open_error.h"

namespace audio {

struct AudioFormat {
    int rateHz = 0;          // the file's own sample rate
    int channels = 0;        // the file's own channel count
    ChannelLayout layout{};  // where each channel belongs, when the file says (all Unknown when not)
};

// Rates and channel counts we agree to play; anything else is refused at open.
constexpr int kMinRateHz = 1000;
constexpr int kMaxRateHz = 768000;
constexpr int kMinChannels = 1;
constexpr int kMaxChannels = 8;
static_assert(kMaxChannels <= kLayoutChannels);

// Whether the engine plays a stream of this rate and channel count: the one rule every decoder and
// the router apply.
constexpr bool supportedShape(int64_t rateHz, int64_t channels) {
    return rateHz >= kMinRateHz && rateHz <= kMaxRateHz && channels >= kMinChannels && channels <= kMaxChannels;
}

// How a decoder finds its length at open.
enum class LengthAtOpen {
    Exact,              // counted at open, however much of the file that takes
    EstimateLongFiles,  // estimated when only reading the whole file would count it (an MP3 of more
                        // than a few MB, a FLAC stream that does not say): see exactLengthFrames
                        // in decoder_router.h
};

class Decoder {
public:
    virtual ~Decoder() = default;
    // The format of every frame readFrames hands out; fixed after open.
    virtual AudioFormat format() const = 0;
    // Exact number of frames the file decodes to (encoder delay and padding removed).
    virtual int64_t lengthFrames() const = 0;
    // True when lengthFrames() is only an estimate (opened with EstimateLongFiles); seeking and
    // reading then go as far as the file really goes.
    virtual bool lengthIsEstimate() const { return false; }
    // Decodes up to maxFrames frames into out (maxFrames * channels floats, nominally in -1..1);
    // returns the frames written, 0 at the end of the stream or when the stream can go no further.
    virtual int64_t readFrames(float* out, int64_t maxFrames) = 0;
    // Moves so that the next readFrames starts at frame; false when the file cannot seek there.
    virtual bool seekFrame(int64_t frame) = 0;
    // From any thread, while another may be in readFrames or seekFrame: makes what is under way
    // give up soon (a seek far into a long MP3 not yet indexed reads every frame header on the way),
    // and the stream end there. For a decoder about to be closed; a no-op where nothing can take long.
    virtual void interrupt() {}
    // The library that decodes: "libmpg123" or "libsndfile", as base/format_table.h names them.
    virtual std::string_view library() const = 0;
};

// Brings samples into -1..1 (NaN becomes 0): float files may hold anything. Written to vectorise.
inline void clampSamples(float* samples, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        float v = samples[i];
        v = v == v ? v : 0.0f;
        v = v < -1.0f ? -1.0f : v;
        samples[i] = v > 1.0f ? 1.0f : v;
    }
}

}  // namespace audio
