#include "ffmpeg_decoder.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ffmpeg_library.h"
#include "ffmpeg_session.h"

namespace audio {
namespace {

// How far before a seek's target decoding starts again: lossy decoders need the frames before a
// point to give its samples right (overlapped transforms, prediction).
constexpr int64_t kPrerollMs = 200;
// The most samples one decoded frame may hold (all channels): beyond any real codec's frame.
constexpr int64_t kMostFrameSamples = int64_t{1} << 24;

// True when frame has the stream's shape and a size a codec's frame may have: a frame that is not
// ends the stream there.
bool frameFits(const AVFrame& frame, int rateHz, int channels) {
    return frame.sample_rate == rateHz && frame.ch_layout.nb_channels == channels && frame.nb_samples >= 0 &&
           int64_t{frame.nb_samples} * channels <= kMostFrameSamples;
}

const FfmpegLibrary* library(OpenFailure& failure) {
    std::string why;
    const FfmpegLibrary* av = loadFfmpeg(why);
    // Without FFmpeg installed these files are audio we cannot play here.
    if (av == nullptr) failure = OpenFailure::because(OpenError::UnsupportedFormat);
    return av;
}

// Appends frame's samples to out, interleaved, as float in -1..1 (the conversions ffmpeg makes).
// False for a sample format we do not know.
bool appendSamples(const AVFrame& frame, int channels, std::vector<float>& out) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = format >= AV_SAMPLE_FMT_U8P && format <= AV_SAMPLE_FMT_DBLP;
    const bool planar64 = format == AV_SAMPLE_FMT_S64P;
    const int frames = frame.nb_samples;
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(frames) * static_cast<size_t>(channels));
    float* to = out.data() + start;
    const auto sample = [&](const auto* typeTag, int c, int i) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(typeTag)>>;
        const bool separate = planar || planar64;
        const auto* plane = reinterpret_cast<const T*>(frame.extended_data[separate ? c : 0]);
        return plane[separate ? i : static_cast<int64_t>(i) * channels + c];
    };
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            float v = 0.0f;
            switch (format) {
                case AV_SAMPLE_FMT_U8:
                case AV_SAMPLE_FMT_U8P:
                    v = static_cast<float>(sample(static_cast<const uint8_t*>(nullptr), c, i) - 0x80) *
                        (1.0f / (1 << 7));
                    break;
                case AV_SAMPLE_FMT_S16:
                case AV_SAMPLE_FMT_S16P:
                    v = static_cast<float>(sample(static_cast<const int16_t*>(nullptr), c, i)) * (1.0f / (1 << 15));
                    break;
                case AV_SAMPLE_FMT_S32:
                case AV_SAMPLE_FMT_S32P:
                    v = static_cast<float>(sample(static_cast<const int32_t*>(nullptr), c, i)) * (1.0f / 2147483648.0f);
                    break;
                case AV_SAMPLE_FMT_S64:
                case AV_SAMPLE_FMT_S64P:
                    v = static_cast<float>(sample(static_cast<const int64_t*>(nullptr), c, i)) *
                        (1.0f / static_cast<float>(uint64_t{1} << 63));
                    break;
                case AV_SAMPLE_FMT_FLT:
                case AV_SAMPLE_FMT_FLTP: v = sample(static_cast<const float*>(nullptr), c, i); break;
                case AV_SAMPLE_FMT_DBL:
                case AV_SAMPLE_FMT_DBLP:
                    v = static_cast<float>(sample(static_cast<const double*>(nullptr), c, i));
                    break;
                default: out.resize(start); return false;
            }
            *to++ = v;
        }
    }
    clampSamples(out.data() + start, static_cast<int64_t>(frames) * channels);
    return true;
}

class FfmpegDecoder final : public Decoder {
public:
    FfmpegDecoder(const FfmpegLibrary& av, SharedFile file, std::shared_ptr<std::atomic<bool>> interrupted,
                  std::unique_ptr<FfmpegSession> session, int64_t lengthFrames, bool estimate)
        : av_(av),
          file_(std::move(file)),
          interrupted_(std::move(interrupted)),
          session_(std::move(session)),
          format_{session_->rateHz(), session_->channels(), session_->layout()},
          lengthFrames_(lengthFrames),
          estimate_(estimate) {
        const AVRational base = session_->timeBase();
        // Timestamps tell a frame's place to the sample only when a sample is a whole number of
        // ticks (MP4, WavPack, Monkey's Audio do so; Matroska and ASF count milliseconds).
        if (base.num == 1 && base.den > 0 && base.den % format_.rateHz == 0) ticksPerFrame_ = base.den / format_.rateHz;
    }

    AudioFormat format() const override { return format_; }
    int64_t lengthFrames() const override { return lengthFrames_; }
    bool lengthIsEstimate() const override { return estimate_; }
    void interrupt() override { interrupted_->store(true, std::memory_order_relaxed); }
    std::string_view library() const override { return "FFmpeg"; }

    int64_t readFrames(float* out, int64_t maxFrames) override {
        // Interrupted, the stream ends here, with what was decoded ahead of it.
        if (interrupted_->load(std::memory_order_relaxed)) return 0;
        int64_t got = 0;
        while (got < maxFrames) {
            if (pendingAt_ == pendingFrames()) {
                if (ended_ || !decodeNext()) {
                    ended_ = true;
                    break;
                }
                continue;
            }
            const int64_t take = std::min(maxFrames - got, pendingFrames() - pendingAt_);
            std::memcpy(out + got * format_.channels, pending_.data() + pendingAt_ * format_.channels,
                        static_cast<size_t>(take * format_.channels) * sizeof(float));
            pendingAt_ += take;
            got += take;
        }
        return got;
    }

    // Decodes the first frame, whose timestamp is position 0 for every seek by timestamp after;
    // false when the stream has none.
    bool start() {
        if (!decodeNext()) return false;
        firstTimestamp_ = session_->frame().best_effort_timestamp;
        if (firstTimestamp_ == AV_NOPTS_VALUE) ticksPerFrame_ = 0;
        return true;
    }

    bool seekFrame(int64_t frame) override {
        if (frame < 0 || (!estimate_ && frame > lengthFrames_)) return false;
        ended_ = false;
        // Within what is decoded already, or ahead of it: decode on, dropping what comes before.
        if (positionKnown_) {
            const int64_t pendingStart = nextPosition_ - pendingFrames();
            if (frame >= pendingStart && frame <= nextPosition_) {
                pendingAt_ = frame - pendingStart;
                return true;
            }
            if (frame > nextPosition_ && (ticksPerFrame_ == 0 || frame - nextPosition_ < preroll())) {
                dropPending();
                skipTo_ = frame;
                return true;
            }
        }
        if (ticksPerFrame_ != 0 && frame >= preroll() && seekByTimestamp(frame)) return true;
        return restartAndSkipTo(frame);
    }

private:
    int64_t pendingFrames() const { return static_cast<int64_t>(pending_.size()) / format_.channels; }
    int64_t preroll() const { return format_.rateHz * kPrerollMs / 1000; }
    void dropPending() {
        pending_.clear();
        pendingAt_ = 0;
    }

    bool seekByTimestamp(int64_t frame) {
        if (!session_->seekBefore(firstTimestamp_ + (frame - preroll()) * ticksPerFrame_)) return false;
        dropPending();
        positionKnown_ = false;
        skipTo_ = frame;
        return true;
    }

    // Opens the file again and decodes from its start: the one way to a sample's exact place when
    // timestamps do not tell it, and the start exactly as the first open had it.
    bool restartAndSkipTo(int64_t frame) {
        OpenFailure failure;
        auto session = FfmpegSession::open(av_, file_, interrupted_, failure);
        if (!session || session->rateHz() != format_.rateHz || session->channels() != format_.channels) return false;
        session_ = std::move(session);
        dropPending();
        positionKnown_ = true;
        nextPosition_ = 0;
        skipTo_ = frame;
        return true;
    }

    // Decodes frames until one holds samples at or after skipTo_, and makes it pending; false at
    // the end of the stream.
    bool decodeNext() {
        for (;;) {
            dropPending();
            if (!session_->next()) return false;
            const AVFrame& frame = session_->frame();
            const int frames = frame.nb_samples;
            if (!frameFits(frame, format_.rateHz, format_.channels)) return false;
            if (!positionKnown_) {
                // The first frame after a seek by timestamp: its timestamp says where it is.
                const int64_t stamp = frame.best_effort_timestamp;
                const int64_t ticks = stamp - firstTimestamp_;
                if (stamp == AV_NOPTS_VALUE || ticks % ticksPerFrame_ != 0 || ticks / ticksPerFrame_ > skipTo_)
                    return restartAndSkipTo(skipTo_) && decodeNext();
                nextPosition_ = ticks / ticksPerFrame_;
                positionKnown_ = true;
            }
            const int64_t at = nextPosition_;
            nextPosition_ += frames;
            if (nextPosition_ <= skipTo_) continue;
            if (!appendSamples(frame, format_.channels, pending_)) return false;
            pendingAt_ = std::max<int64_t>(0, skipTo_ - at);
            return true;
        }
    }

    const FfmpegLibrary& av_;
    const SharedFile file_;
    // Any thread: set once by interrupt(), read by the session's reads.
    const std::shared_ptr<std::atomic<bool>> interrupted_;
    // The decoder thread only, from here on.
    std::unique_ptr<FfmpegSession> session_;
    const AudioFormat format_;
    const int64_t lengthFrames_;
    const bool estimate_;
    int64_t ticksPerFrame_ = 0;   // timestamp ticks per frame; 0 when timestamps cannot place a sample
    int64_t firstTimestamp_ = 0;  // the timestamp of the stream's first frame: position 0
    std::vector<float> pending_;  // the last decoded frame, interleaved
    int64_t pendingAt_ = 0;       // the first frame of pending_ not handed out yet
    bool positionKnown_ = true;   // false from a seek by timestamp until the next frame tells it
    int64_t nextPosition_ = 0;    // the position of the frame after pending_
    int64_t skipTo_ = 0;          // frames before this are decoded but not handed out
    bool ended_ = false;
};

// Counts the frames a session decodes to, as readFrames hands them out; -1 when cancel is set.
int64_t countFrames(FfmpegSession& session, const std::atomic<bool>& cancel) {
    const int rateHz = session.rateHz();
    const int channels = session.channels();
    int64_t total = 0;
    while (session.next() && frameFits(session.frame(), rateHz, channels)) total += session.frame().nb_samples;
    return cancel.load(std::memory_order_relaxed) ? -1 : total;
}

// A stream's frames guessed from the file's size, for a container that does not say: as if it held
// 16-bit samples compressed to a third.
int64_t guessFrames(const base::FileDescriptor& file, int channels) {
    return static_cast<int64_t>(fileSize(file)) * 3 / (2 * channels);
}

}  // namespace

bool ffmpegRecognises(const unsigned char* head, size_t length) {
    const auto is = [&](size_t at, const char* magic) {
        const size_t bytes = std::strlen(magic);
        return length >= at + bytes && std::memcmp(head + at, magic, bytes) == 0;
    };
    static const unsigned char kAsf[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                           0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    static const unsigned char kMatroska[4] = {0x1A, 0x45, 0xDF, 0xA3};
    if (length >= 16 && std::memcmp(head, kAsf, 16) == 0) return true;                  // WMA
    if (length >= 4 && std::memcmp(head, kMatroska, 4) == 0) return true;               // .mka, .webm
    if (is(4, "ftyp")) return true;                                                     // MP4, M4A
    if (is(0, "wvpk") || is(0, "MAC ") || is(0, "TTA1") || is(0, "tBaK")) return true;  // lossless
    if (is(0, "MPCK") || is(0, "MP+") || is(0, "DSD ") || is(0, "FRM8")) return true;   // Musepack, DSD
    if (is(0, "#!AMR") || is(0, ".ra\xfd") || is(0, "ajkg")) return true;               // AMR, RealAudio, Shorten
    if (length >= 2 && head[0] == 0x0B && head[1] == 0x77) return true;                 // AC-3
    // ADTS (raw AAC): a frame sync whose layer bits are 0, which MPEG audio frames never have.
    return length >= 2 && head[0] == 0xFF && (head[1] & 0xF6) == 0xF0;
}

std::unique_ptr<Decoder> openFfmpegDecoder(const SharedFile& file, OpenFailure& failure, LengthAtOpen length) {
    const FfmpegLibrary* av = library(failure);
    if (av == nullptr) return nullptr;
    auto interrupted = std::make_shared<std::atomic<bool>>(false);
    auto session = FfmpegSession::open(*av, file, interrupted, failure);
    if (!session) return nullptr;
    int64_t lengthFrames = -1;
    const bool estimate = length == LengthAtOpen::EstimateLongFiles;
    if (estimate) {
        lengthFrames = session->statedLengthFrames();
        if (lengthFrames < 0) lengthFrames = guessFrames(*file, session->channels());
    } else {
        OpenFailure ignored;
        auto counting = FfmpegSession::open(*av, file, interrupted, ignored);
        const std::atomic<bool> never{false};
        lengthFrames = counting ? countFrames(*counting, never) : -1;
        if (lengthFrames < 0) {
            failure = OpenFailure::because(OpenError::ReadError);
            return nullptr;
        }
    }
    auto decoder = std::make_unique<FfmpegDecoder>(*av, file, std::move(interrupted), std::move(session), lengthFrames,
                                                   estimate);
    if (!decoder->start()) {
        failure = OpenFailure::because(OpenError::NotAudio);
        return nullptr;
    }
    return decoder;
}

int64_t ffmpegExactLengthFrames(const SharedFile& file, const std::atomic<bool>& cancel) {
    OpenFailure failure;
    const FfmpegLibrary* av = library(failure);
    if (av == nullptr) return -1;
    // The session's reads give up once cancel is set.
    const std::shared_ptr<const std::atomic<bool>> stop(std::shared_ptr<void>{}, &cancel);
    auto session = FfmpegSession::open(*av, file, stop, failure);
    return session ? countFrames(*session, cancel) : -1;
}

}  // namespace audio
