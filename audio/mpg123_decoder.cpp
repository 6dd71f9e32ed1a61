#include "mpg123_decoder.h"

#include <mpg123.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "id3v2_tag.h"

namespace audio {
namespace {

struct HandleDeleter {
    void operator()(mpg123_handle* handle) const noexcept { mpg123_delete(handle); }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

constexpr int kBytesPerSample = static_cast<int>(sizeof(float));

// How a stream is opened.
//  Strict: libmpg123 ends the stream at the first serious header change (another sample rate, another
//  channel count, a second file's Info frame) and at the frame count an Info frame announces. The length
//  from the scan then covers exactly what is played, gapless trimming stays exact, and two files of
//  different rates glued together play the first one only: never the second at the wrong speed.
//  ChannelSwitching: for the rare stream that goes from mono to stereo and back at one rate (broadcast
//  recordings, the conformance streams), which Strict would cut at the first switch. The output is always
//  stereo and libmpg123 doubles the mono parts. Used only when the rate never changes. No gapless
//  trimming here: libmpg123 trims each glued file by its own LAME header but then seeks by the first
//  one's, landing off in the later files; untrimmed, every seek is exact.
enum class Mode { Strict, ChannelSwitching };

struct ScannedStream {
    Handle handle;
    // Once set, every read of the handle fails: a read or seek under way gives up (Decoder::interrupt).
    std::shared_ptr<std::atomic<bool>> interrupted = std::make_shared<std::atomic<bool>>(false);
    long rateHz = 0;
    int channels = 0;
    off_t mpegFrames = 0;
    off_t lengthFrames = 0;
    off_t firstFrameAt = 0;  // the byte offset of the first frame libmpg123 took
};

void initLibraryOnce() {
    // A no-op since libmpg123 1.27; kept for older libraries, where it must run once before mpg123_new.
    static const int initialised = mpg123_init();
    (void)initialised;
}

void allowFloatOutput(mpg123_handle* handle, int channelMask) {
    mpg123_format_none(handle);
    // Every rate libmpg123 knows, so the output always has the stream's own rate: it never resamples.
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(handle, rates[i], channelMask, MPG123_ENC_FLOAT_32);
}

// Float output at the stream's own rate; Strict follows the stream's channel count, ChannelSwitching
// always gives stereo (set before open, so that even the first mono frames come out doubled).
// loneFrame: take the first frame without waiting for a second one to confirm it (see
// loneFrameAtStart).
Handle newHandle(Mode mode, bool loneFrame) {
    initLibraryOnce();
    int err = MPG123_OK;
    Handle handle(mpg123_new(nullptr, &err));
    if (!handle) return nullptr;
    // Skipping ID3v2 without parsing it keeps a huge tag from being read into memory; QUIET keeps
    // libmpg123 from printing to stderr; leaving AUTO_RESAMPLE out keeps the rate our own.
    long flags = MPG123_QUIET | MPG123_SKIP_ID3V2;
    if (mode == Mode::Strict) flags |= MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN;
    if (loneFrame) flags |= MPG123_NO_READAHEAD;
    if (mpg123_param(handle.get(), MPG123_FLAGS, flags, 0.0) != MPG123_OK) return nullptr;
    allowFloatOutput(handle.get(), mode == Mode::Strict ? MPG123_MONO | MPG123_STEREO : MPG123_STEREO);
    return handle;
}

// What libmpg123 reads from: the file, from a position of its own, and a flag that, once set, makes
// every further read fail (a count of the whole file given up half-way).
struct ReadSource {
    explicit ReadSource(const SharedFile& file) : reader(file) {}
    FileReader reader;
    std::shared_ptr<const std::atomic<bool>> interrupted;
    const std::atomic<bool>* cancel = nullptr;
};

ssize_t bufferedRead(void* source, void* buffer, size_t bytes) {
    auto* from = static_cast<ReadSource*>(source);
    if (from->interrupted->load(std::memory_order_relaxed)) return -1;
    if (from->cancel != nullptr && from->cancel->load(std::memory_order_relaxed)) return -1;
    return from->reader.read(buffer, bytes);
}

off_t bufferedSeek(void* source, off_t offset, int whence) {
    return static_cast<ReadSource*>(source)->reader.seek(offset, whence);
}

// Run by libmpg123 when it closes the source or is deleted: the source is its own from then on.
void closeSource(void* source) { std::unique_ptr<ReadSource> owned(static_cast<ReadSource*>(source)); }

// Opens the stream, and with scan reads every frame header, so that length and seek index are
// exact; without, the length is libmpg123's estimate (exact when an Info frame counts the frames)
// and the index grows as the stream plays. False with failure set when the content is not MPEG audio
// we can play, or when cancel was set during the scan.
bool openStream(const SharedFile& file, Mode mode, bool loneFrame, bool scan, ScannedStream& out, OpenFailure& failure,
                const std::atomic<bool>* cancel = nullptr) {
    out.handle = newHandle(mode, loneFrame);
    if (!out.handle) {
        failure = OpenFailure::because(OpenError::ReadError);
        return false;
    }
    mpg123_handle* handle = out.handle.get();
    auto source = std::make_unique<ReadSource>(file);
    source->interrupted = out.interrupted;
    source->cancel = cancel;
    if (mpg123_replace_reader_handle(handle, &bufferedRead, &bufferedSeek, &closeSource) != MPG123_OK ||
        mpg123_open_handle(handle, source.get()) != MPG123_OK) {
        failure = OpenFailure::because(OpenError::ReadError);
        return false;
    }
    // From here the handle owns the source: closeSource runs when it is closed or deleted.
    source.release();
    // getformat parses up to the first frame; libmpg123 gives up after a small amount of junk and
    // wants the following frame header to agree before it accepts a frame.
    int encoding = 0;
    if (mpg123_getformat(handle, &out.rateHz, &out.channels, &encoding) != MPG123_OK) {
        failure = OpenFailure::because(OpenError::NotAudio);
        return false;
    }
    if (!supportedShape(out.rateHz, out.channels) || encoding != MPG123_ENC_FLOAT_32) {
        failure = OpenFailure::because(OpenError::UnsupportedFormat);
        return false;
    }
    out.firstFrameAt = mpg123_framepos(handle);
    if (!scan) {
        out.lengthFrames = mpg123_length(handle);
        if (out.lengthFrames > 0) return true;
        // No estimate at all: count after all.
    }
    if (mpg123_scan(handle) != MPG123_OK) {
        failure = OpenFailure::because(OpenError::ReadError);
        return false;
    }
    out.mpegFrames = mpg123_framelength(handle);
    out.lengthFrames = mpg123_length(handle);
    if (out.mpegFrames <= 0 || out.lengthFrames <= 0) {
        failure = OpenFailure::because(OpenError::NotAudio);
        return false;
    }
    return true;
}

// Files up to this size are scanned whole at open even when an estimate would do: it takes a few
// milliseconds, and keeps the exact length and the mono/stereo switching streams.
constexpr int64_t kScanAtOpenBytes = 4 << 20;


// The length in bytes of the MPEG audio frame whose header is h, or 0 when h is no header we can
// measure (free format included).
int64_t frameBytes(const unsigned char* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    const int version = (h[1] >> 3) & 3;  // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
    const int layer = 4 - ((h[1] >> 1) & 3);
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    const int padding = (h[2] >> 1) & 1;
    if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
    static const int kBitrates[2][3][15] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                             {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                             {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
                                            {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                             {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                             {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int64_t bitsPerSecond = int64_t{kBitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex]} * 1000;
    const int rateHz = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    if (layer == 1) return (12 * bitsPerSecond / rateHz + padding) * 4;
    const int64_t factor = layer == 3 && !mpeg1 ? 72 : 144;
    return factor * bitsPerSecond / rateHz + padding;
}

// Frame headers a file must hold in a row, from the first one libmpg123 takes, to be taken for MPEG
// audio: libmpg123 itself wants two, and finds two now and then in files of other kinds.
constexpr int kFramesInARow = 4;

// True when the frame header h belongs to the stream whose first header is first: the same MPEG
// version, layer and rate (the channel mode may change).
bool sameStream(const unsigned char* first, const unsigned char* h) {
    return h[0] == 0xFF && (h[1] & 0xFE) == (first[1] & 0xFE) && (h[2] & 0x0C) == (first[2] & 0x0C);
}

// True when a tag players put after the audio starts at h: ID3v1, APE, Lyrics3.
bool endTag(const unsigned char* h) {
    return std::memcmp(h, "TAG", 3) == 0 || std::memcmp(h, "APET", 4) == 0 || std::memcmp(h, "LYRI", 4) == 0;
}

// True when the file holds real MPEG audio from offset: kFramesInARow frames of one stream, each where
// the last ends, or at least two that run to the file's end or its end tags. A free-format stream
// (its frames' sizes unknown from their headers) is left to libmpg123's word.
bool framesInARow(const base::FileDescriptor& file, int64_t offset) {
    const int64_t fileBytes = fileSize(file);
    unsigned char first[4];
    if (!readExactlyAt(file.get(), static_cast<off_t>(offset), first, sizeof first)) return false;
    if (first[0] == 0xFF && (first[1] & 0xE0) == 0xE0 && (first[2] >> 4) == 0) return true;
    int64_t at = offset;
    for (int frames = 0; frames < kFramesInARow; ++frames) {
        unsigned char h[4];
        if (at >= fileBytes) return frames >= 2;
        if (!readExactlyAt(file.get(), static_cast<off_t>(at), h, sizeof h)) return frames >= 2;
        if (!sameStream(first, h)) return frames >= 2 && endTag(h);
        const int64_t bytes = frameBytes(h);
        if (bytes == 0) return false;
        at += bytes;
    }
    return true;
}

// True for a file that is one MPEG frame, at the very start or right behind an ID3v2 tag, with
// nothing after it but an APE tag and/or an ID3v1 tag. libmpg123 accepts a first frame only when a
// second one follows, so such a file needs asking twice; a lone frame anywhere else (inside text,
// say) is not taken for audio.
bool loneFrameAtStart(const base::FileDescriptor& file) {
    const auto readAt = [&file](int64_t offset, unsigned char* out, size_t bytes) {
        return readExactlyAt(file.get(), static_cast<off_t>(offset), out, bytes);
    };
    const int64_t fileBytes = fileSize(file);
    unsigned char head[10];
    int64_t frameAt = 0;
    if (!readAt(0, head, sizeof head)) return false;
    if (std::memcmp(head, "ID3", 3) == 0) {
        frameAt = id3v2TagEnd(head);
        if (frameAt == 0 || !readAt(frameAt, head, 4)) return false;
    }
    const int64_t frameEnd = frameAt + frameBytes(head);
    if (frameEnd == frameAt || frameEnd > fileBytes) return false;
    // A frame that holds a Xing/Info tag holds no sound.
    unsigned char body[48];
    const size_t bodyBytes = static_cast<size_t>(std::min<int64_t>(sizeof body, frameEnd - frameAt));
    if (!readAt(frameAt, body, bodyBytes)) return false;
    for (size_t i = 4; i + 4 <= bodyBytes; ++i) {
        if (std::memcmp(body + i, "Xing", 4) == 0 || std::memcmp(body + i, "Info", 4) == 0) return false;
    }
    if (frameEnd == fileBytes) return true;
    unsigned char tail[8];
    if (!readAt(frameEnd, tail, std::min<size_t>(sizeof tail, static_cast<size_t>(fileBytes - frameEnd)))) return false;
    if (fileBytes - frameEnd >= 8 && std::memcmp(tail, "APETAGEX", 8) == 0) return true;
    return fileBytes - frameEnd == 128 && std::memcmp(tail, "TAG", 3) == 0;
}

// True when the stream, from mpegFrame on, stays at rateHz and its first frame there has the other channel
// count: a stream that only switches between mono and stereo. A change of rate anywhere after that keeps
// the stream strict, so that the length always matches what plays. Leaves the handle at the start.
bool onlySwitchesChannelsFrom(mpg123_handle* handle, off_t mpegFrame, long rateHz, int channels) {
    bool switches = mpg123_seek_frame(handle, mpegFrame, SEEK_SET) >= 0;
    for (bool first = true; switches; first = false) {
        const int rc = mpg123_framebyframe_next(handle);
        if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;  // the end (or nothing more to parse)
        mpg123_frameinfo2 info{};
        if (mpg123_info2(handle, &info) != MPG123_OK || info.rate != rateHz) switches = false;
        if (first && (info.mode == MPG123_M_MONO ? 1 : 2) == channels) switches = false;
    }
    mpg123_seek(handle, 0, SEEK_SET);
    return switches;
}


class Mpg123Decoder final : public Decoder {
public:
    Mpg123Decoder(ScannedStream stream, AudioFormat format, bool lengthIsEstimate = false)
        : interrupted_(std::move(stream.interrupted)),
          handle_(std::move(stream.handle)),
          format_(format),
          lengthFrames_(stream.lengthFrames),
          estimate_(lengthIsEstimate) {}

    AudioFormat format() const override { return format_; }
    int64_t lengthFrames() const override { return lengthFrames_; }
    bool lengthIsEstimate() const override { return estimate_; }
    void interrupt() override { interrupted_->store(true, std::memory_order_relaxed); }
    std::string_view library() const override { return "libmpg123"; }

    int64_t readFrames(float* out, int64_t maxFrames) override {
        if (ended_ || maxFrames <= 0) return 0;
        const size_t frameBytes = static_cast<size_t>(format_.channels) * kBytesPerSample;
        int64_t got = 0;
        int idleCalls = 0;
        while (got < maxFrames && !ended_) {
            const int64_t wantFrames = std::min<int64_t>(maxFrames - got, kMaxFramesPerCall);
            size_t doneBytes = 0;
            const int rc = mpg123_read(handle_.get(), out + got * format_.channels,
                                       static_cast<size_t>(wantFrames) * frameBytes, &doneBytes);
            // Output holds whole frames: float samples of a fixed channel count.
            const auto doneFrames = static_cast<int64_t>(doneBytes / frameBytes);
            got += doneFrames;
            if (rc == MPG123_OK) {
                // Never spin on a stream that stops giving data without saying it is done.
                idleCalls = doneFrames > 0 ? 0 : idleCalls + 1;
                if (idleCalls > kMaxIdleCalls) ended_ = true;
            } else if (rc == MPG123_NEW_FORMAT) {
                if (!formatUnchanged()) ended_ = true;
            } else {
                // MPG123_DONE, or an error such as the file shrinking under us: the stream ends here.
                ended_ = true;
            }
        }
        clampSamples(out, got * format_.channels);
        return got;
    }

    bool seekFrame(int64_t frame) override {
        // An estimated length may be short of the real one: the seek itself finds out.
        if (frame < 0 || (!estimate_ && frame > lengthFrames_)) return false;
        const off_t reached = mpg123_seek(handle_.get(), static_cast<off_t>(frame), SEEK_SET);
        if (reached != static_cast<off_t>(frame)) return false;
        ended_ = false;
        return true;
    }

private:
    static constexpr int64_t kMaxFramesPerCall = 1 << 16;
    static constexpr int kMaxIdleCalls = 16;

    bool formatUnchanged() {
        long rateHz = 0;
        int channels = 0;
        int encoding = 0;
        return mpg123_getformat(handle_.get(), &rateHz, &channels, &encoding) == MPG123_OK &&
               rateHz == format_.rateHz && channels == format_.channels && encoding == MPG123_ENC_FLOAT_32;
    }

    // Any thread: set once by interrupt(), read by the handle's reads.
    std::shared_ptr<std::atomic<bool>> interrupted_;
    // One thread at a time (the decoder thread); all fixed after open except the position and ended_.
    Handle handle_;
    const AudioFormat format_;
    const int64_t lengthFrames_;
    const bool estimate_;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<Decoder> openMpg123Decoder(const SharedFile& file, OpenFailure& failure, LengthAtOpen length) {
    ScannedStream strict;
    // A long file is not read whole at open when an estimate will do: it plays strict (the rare
    // stream that switches between mono and stereo stops at its first switch) and its exact length
    // is counted apart (mpg123ExactLengthFrames).
    const auto notMpeg = [&failure] {
        failure = OpenFailure::because(OpenError::NotAudio);
        return nullptr;
    };
    if (length == LengthAtOpen::EstimateLongFiles && fileSize(*file) > kScanAtOpenBytes) {
        if (!openStream(file, Mode::Strict, false, false, strict, failure)) return nullptr;
        if (!framesInARow(*file, strict.firstFrameAt)) return notMpeg();
        const AudioFormat format{static_cast<int>(strict.rateHz), strict.channels, {}};
        const bool estimate = strict.mpegFrames == 0;
        return std::make_unique<Mpg123Decoder>(std::move(strict), format, estimate);
    }
    if (!openStream(file, Mode::Strict, false, true, strict, failure)) {
        if (failure.error != OpenError::NotAudio || !loneFrameAtStart(*file)) return nullptr;
        if (!openStream(file, Mode::Strict, true, true, strict, failure)) return nullptr;
        const AudioFormat format{static_cast<int>(strict.rateHz), strict.channels, {}};
        return std::make_unique<Mpg123Decoder>(std::move(strict), format);
    }
    if (!framesInARow(*file, strict.firstFrameAt)) return notMpeg();

    // Strict stops at the first serious header change. When a scan that tolerates changes sees more
    // frames, and from there on the stream only switches mono/stereo, play the whole stream as stereo.
    ScannedStream tolerant;
    OpenFailure ignored;
    if (openStream(file, Mode::ChannelSwitching, false, true, tolerant, ignored) &&
        tolerant.mpegFrames > strict.mpegFrames && tolerant.rateHz == strict.rateHz && tolerant.channels == 2 &&
        onlySwitchesChannelsFrom(tolerant.handle.get(), strict.mpegFrames, strict.rateHz, strict.channels)) {
        const AudioFormat format{static_cast<int>(tolerant.rateHz), tolerant.channels, {}};
        return std::make_unique<Mpg123Decoder>(std::move(tolerant), format);
    }
    const AudioFormat format{static_cast<int>(strict.rateHz), strict.channels, {}};
    return std::make_unique<Mpg123Decoder>(std::move(strict), format);
}

int64_t mpg123ExactLengthFrames(const SharedFile& file, const std::atomic<bool>& cancel) {
    ScannedStream strict;
    OpenFailure failure;
    if (!openStream(file, Mode::Strict, false, true, strict, failure, &cancel)) return -1;
    return strict.lengthFrames;
}

}  // namespace audio
