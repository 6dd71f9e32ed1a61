#include "sndfile_decoder.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace audio {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// libsndfile reading the shared file through a reader of its own.
sf_count_t virtualLength(void* reader) { return static_cast<FileReader*>(reader)->size(); }
sf_count_t virtualSeek(sf_count_t offset, int whence, void* reader) {
    return static_cast<FileReader*>(reader)->seek(static_cast<off_t>(offset), whence);
}
sf_count_t virtualRead(void* out, sf_count_t bytes, void* reader) {
    if (bytes <= 0) return 0;
    const ssize_t got = static_cast<FileReader*>(reader)->read(out, static_cast<size_t>(bytes));
    return got < 0 ? 0 : got;
}
sf_count_t virtualTell(void* reader) { return static_cast<FileReader*>(reader)->tell(); }

// An open libsndfile stream and the reader it reads through (which must outlive it).
struct OpenSndfile {
    std::unique_ptr<FileReader> reader;
    SndfileHandle handle;  // after reader: closed first
    bool refused = false;  // headers beyond anything real: not handed to libsndfile
};

// libsndfile reads the file through its lean view: bulky comments and metadata left out.
OpenSndfile openVirtual(const SharedFile& file, SF_INFO& info) {
    FileView view = leanView(*file);
    if (view.refused) return {nullptr, nullptr, true};
    // libsndfile keeps a copy of the table.
    SF_VIRTUAL_IO io{&virtualLength, &virtualSeek, &virtualRead, nullptr, &virtualTell};
    OpenSndfile opened{std::make_unique<FileReader>(file, std::move(view)), nullptr};
    opened.handle.reset(sf_open_virtual(&io, SFM_READ, &info, opened.reader.get()));
    return opened;
}

// libsndfile keeps the last failed open's error in one global: ask right after the failed open.
OpenError openFailureReason() {
    switch (sf_error(nullptr)) {
        case SF_ERR_SYSTEM: return OpenError::ReadError;
        case SF_ERR_UNSUPPORTED_ENCODING: return OpenError::UnsupportedFormat;
        default: return OpenError::NotAudio;
    }
}


class SndfileDecoder final : public Decoder {
public:
    SndfileDecoder(OpenSndfile file, AudioFormat format, int64_t lengthFrames, bool lengthIsEstimate)
        : opened_(std::move(file)), format_(format), lengthFrames_(lengthFrames), estimate_(lengthIsEstimate) {}

    AudioFormat format() const override { return format_; }
    int64_t lengthFrames() const override { return lengthFrames_; }
    bool lengthIsEstimate() const override { return estimate_; }

    int64_t readFrames(float* out, int64_t maxFrames) override {
        if (maxFrames <= 0) return 0;
        const sf_count_t got = sf_readf_float(opened_.handle.get(), out, maxFrames);
        if (got <= 0) return 0;
        // Float files may hold anything (2.0, -16411.0, NaN); the engine counts on -1..1.
        clampSamples(out, got * format_.channels);
        return got;
    }

    std::string_view library() const override { return "libsndfile"; }
    bool seekFrame(int64_t frame) override {
        if (frame < 0 || (!estimate_ && frame > lengthFrames_)) return false;
        return sf_seek(opened_.handle.get(), frame, SEEK_SET) == frame;
    }

private:
    // One thread at a time (the decoder thread); all fixed after open except the file position.
    OpenSndfile opened_;
    const AudioFormat format_;
    const int64_t lengthFrames_;
    const bool estimate_;
};

// A stream written without knowing its length ahead (FLAC from a pipe) reports SF_COUNT_MAX frames:
// count them by decoding once, through a small fixed buffer, then go back to the start.
// cancel, when given, stops the count (-1) soon after it is set.
int64_t countFrames(SNDFILE* file, int channels, const std::atomic<bool>* cancel = nullptr) {
    std::vector<float> buffer(static_cast<size_t>(4096) * channels);
    int64_t total = 0;
    sf_count_t got = 0;
    while ((got = sf_readf_float(file, buffer.data(), 4096)) > 0) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return -1;
        total += got;
    }
    return sf_seek(file, 0, SEEK_SET) == 0 ? total : -1;
}

// A guess at the frames of a stream that does not say, from its size: about half of what the same
// bytes would hold as 16-bit samples, as lossless compression usually gives.
int64_t estimateFrames(const base::FileDescriptor& file, int channels) {
    return channels > 0 ? static_cast<int64_t>(fileSize(file)) / channels : 0;
}

Speaker speakerOf(int position) {
    switch (position) {
        case SF_CHANNEL_MAP_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT: return Speaker::FrontLeft;
        case SF_CHANNEL_MAP_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT: return Speaker::FrontRight;
        case SF_CHANNEL_MAP_MONO:
        case SF_CHANNEL_MAP_CENTER:
        case SF_CHANNEL_MAP_FRONT_CENTER: return Speaker::FrontCentre;
        case SF_CHANNEL_MAP_REAR_CENTER: return Speaker::BackCentre;
        case SF_CHANNEL_MAP_REAR_LEFT: return Speaker::BackLeft;
        case SF_CHANNEL_MAP_REAR_RIGHT: return Speaker::BackRight;
        case SF_CHANNEL_MAP_LFE: return Speaker::Lfe;
        case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: return Speaker::FrontLeftOfCentre;
        case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: return Speaker::FrontRightOfCentre;
        case SF_CHANNEL_MAP_SIDE_LEFT: return Speaker::SideLeft;
        case SF_CHANNEL_MAP_SIDE_RIGHT: return Speaker::SideRight;
        case SF_CHANNEL_MAP_TOP_CENTER: return Speaker::TopCentre;
        case SF_CHANNEL_MAP_TOP_FRONT_LEFT: return Speaker::TopFrontLeft;
        case SF_CHANNEL_MAP_TOP_FRONT_RIGHT: return Speaker::TopFrontRight;
        case SF_CHANNEL_MAP_TOP_FRONT_CENTER: return Speaker::TopFrontCentre;
        case SF_CHANNEL_MAP_TOP_REAR_LEFT: return Speaker::TopBackLeft;
        case SF_CHANNEL_MAP_TOP_REAR_RIGHT: return Speaker::TopBackRight;
        case SF_CHANNEL_MAP_TOP_REAR_CENTER: return Speaker::TopBackCentre;
        default: return Speaker::Unknown;
    }
}

// The speaker of each channel as the file's channel mask (or its format's own map) gives it; all
// Unknown when the file says nothing.
ChannelLayout channelLayout(SNDFILE* file, int channels) {
    std::array<int, kLayoutChannels> map{};
    ChannelLayout layout{};
    if (channels < 1 || channels > kLayoutChannels) return layout;
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(sizeof(int)) * channels) != SF_TRUE)
        return layout;
    for (int c = 0; c < channels; ++c) layout[static_cast<size_t>(c)] = speakerOf(map[static_cast<size_t>(c)]);
    return layout;
}

}  // namespace

std::unique_ptr<Decoder> openSndfileDecoder(const SharedFile& shared, OpenFailure& failure, const ChannelLayout& layout,
                                            LengthAtOpen length) {
    SF_INFO info{};
    OpenSndfile opened = openVirtual(shared, info);
    SNDFILE* file = opened.handle.get();
    if (file == nullptr) {
        failure = OpenFailure::because(opened.refused ? OpenError::UnsupportedFormat : openFailureReason());
        return nullptr;
    }
    if (!supportedShape(info.samplerate, info.channels)) {
        failure = OpenFailure::because(OpenError::UnsupportedFormat);
        return nullptr;
    }
    // Integer samples come out scaled to -1..1; float samples come out as stored, then clamped.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    int64_t lengthFrames = info.frames;
    const bool estimate = lengthFrames == SF_COUNT_MAX && length == LengthAtOpen::EstimateLongFiles;
    if (estimate)
        lengthFrames = estimateFrames(*shared, info.channels);
    else if (lengthFrames == SF_COUNT_MAX)
        lengthFrames = countFrames(file, info.channels);
    if (lengthFrames < 0) {
        failure = OpenFailure::because(OpenError::ReadError);
        return nullptr;
    }
    const bool layoutGiven = std::any_of(layout.begin(), layout.end(), [](Speaker s) { return s != Speaker::Unknown; });
    const AudioFormat format{info.samplerate, info.channels, layoutGiven ? layout : channelLayout(file, info.channels)};
    return std::make_unique<SndfileDecoder>(std::move(opened), format, lengthFrames, estimate);
}

int64_t sndfileExactLengthFrames(const SharedFile& shared, const std::atomic<bool>& cancel) {
    SF_INFO info{};
    const OpenSndfile opened = openVirtual(shared, info);
    if (!opened.handle || !supportedShape(info.samplerate, info.channels)) return -1;
    if (info.frames != SF_COUNT_MAX) return info.frames;
    return countFrames(opened.handle.get(), info.channels, &cancel);
}

}  // namespace audio
