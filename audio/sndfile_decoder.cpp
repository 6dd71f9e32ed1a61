#include "sndfile_decoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace audio {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

bool supportedShape(int64_t rateHz, int64_t channels) {
    return rateHz >= kMinRateHz && rateHz <= kMaxRateHz && channels >= kMinChannels && channels <= kMaxChannels;
}

// libsndfile keeps the last failed open's error in one global: ask right after the failed sf_open.
std::string openFailureReason() {
    switch (sf_error(nullptr)) {
        case SF_ERR_SYSTEM: return "read error";
        case SF_ERR_UNSUPPORTED_ENCODING: return "unsupported format";
        default: return "not an audio file";
    }
}


class SndfileDecoder final : public Decoder {
public:
    SndfileDecoder(SndfileHandle file, AudioFormat format, int64_t lengthFrames)
        : file_(std::move(file)), format_(format), lengthFrames_(lengthFrames) {}

    AudioFormat format() const override { return format_; }
    int64_t lengthFrames() const override { return lengthFrames_; }

    int64_t readFrames(float* out, int64_t maxFrames) override {
        if (maxFrames <= 0) return 0;
        const sf_count_t got = sf_readf_float(file_.get(), out, maxFrames);
        if (got <= 0) return 0;
        // Float files may hold anything (2.0, -16411.0, NaN); the engine counts on -1..1.
        clampSamples(out, got * format_.channels);
        return got;
    }

    bool seekFrame(int64_t frame) override {
        if (frame < 0 || frame > lengthFrames_) return false;
        return sf_seek(file_.get(), frame, SEEK_SET) == frame;
    }

private:
    // One thread at a time (the decoder thread); all fixed after open except the file position.
    SndfileHandle file_;
    const AudioFormat format_;
    const int64_t lengthFrames_;
};

// A stream written without knowing its length ahead (FLAC from a pipe) reports SF_COUNT_MAX frames:
// count them by decoding once, through a small fixed buffer, then go back to the start.
int64_t countFrames(SNDFILE* file, int channels) {
    std::vector<float> buffer(static_cast<size_t>(4096) * channels);
    int64_t total = 0;
    sf_count_t got = 0;
    while ((got = sf_readf_float(file, buffer.data(), 4096)) > 0) total += got;
    return sf_seek(file, 0, SEEK_SET) == 0 ? total : -1;
}

}  // namespace

std::unique_ptr<Decoder> openSndfileDecoder(const std::string& path, std::string& error) {
    SF_INFO info{};
    SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        error = openFailureReason();
        return nullptr;
    }
    if (!supportedShape(info.samplerate, info.channels)) {
        error = "unsupported format";
        return nullptr;
    }
    // Integer samples come out scaled to -1..1; float samples come out as stored, then clamped.
    sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    int64_t lengthFrames = info.frames;
    if (lengthFrames == SF_COUNT_MAX) lengthFrames = countFrames(file.get(), info.channels);
    if (lengthFrames < 0) {
        error = "read error";
        return nullptr;
    }
    const AudioFormat format{info.samplerate, info.channels};
    return std::make_unique<SndfileDecoder>(std::move(file), format, lengthFrames);
}

}  // namespace audio
