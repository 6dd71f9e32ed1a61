#include "ffmpeg_session.h"

#include <cerrno>
#include <utility>

#include "decoder.h"

namespace audio {
namespace {

// The demuxers FFmpeg may pick among, by its own probe of the content: audio containers and raw
// streams the other decoders do not read. Nothing that refers to other files (playlists,
// concatenations, image sequences) and no video-only container.
constexpr const char* kDemuxers = "mov,asf,wv,ape,tta,tak,mpc,mpc8,matroska,aac,ac3,eac3,dsf,iff,amr,rm,shn";

constexpr int kIoBufferBytes = 32 * 1024;
// What the probe and the stream analysis may read before giving up.
constexpr const char* kProbeBytes = "2000000";
// Packets read in a row that give no sound before the stream is taken to have ended: a file of
// nothing but damaged packets ends instead of being read through to a far end.
constexpr int kMostSilentPackets = 1 << 14;

// FFmpeg may not open anything itself: a reference inside a file (a playlist entry, a data
// reference of an MP4) gets nowhere.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

}  // namespace

// What FFmpeg reads the file through; stop, when set, makes every read fail.
struct FfmpegSession::Io {
    Io(const SharedFile& file, std::shared_ptr<const std::atomic<bool>> stopFlag)
        : reader(file), stop(std::move(stopFlag)) {}
    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }

    static int read(void* opaque, uint8_t* out, int bytes) {
        auto* io = static_cast<Io*>(opaque);
        if (io->stopped()) return AVERROR_EXIT;
        if (bytes <= 0) return 0;
        const ssize_t got = io->reader.read(out, static_cast<size_t>(bytes));
        if (got < 0) return AVERROR(EIO);
        return got == 0 ? AVERROR_EOF : static_cast<int>(got);
    }
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* io = static_cast<Io*>(opaque);
        if ((whence & AVSEEK_SIZE) != 0) return io->reader.size();
        const off_t reached = io->reader.seek(static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return reached < 0 ? AVERROR(EINVAL) : reached;
    }
    static int interrupted(void* opaque) { return static_cast<Io*>(opaque)->stopped() ? 1 : 0; }

    FileReader reader;
    const std::shared_ptr<const std::atomic<bool>> stop;
};

FfmpegSession::FfmpegSession(const FfmpegLibrary& av, std::unique_ptr<Io> io) : av_(av), io_(std::move(io)) {}

FfmpegSession::~FfmpegSession() {
    av_.frameFree(&frame_);
    av_.packetFree(&packet_);
    av_.freeContext(&codec_);
    // A context opened on our own reader leaves the reader to us.
    av_.closeInput(&format_);
    if (ioContext_ != nullptr) {
        av_.free(ioContext_->buffer);  // FFmpeg may have replaced the buffer it was given
        av_.ioFree(&ioContext_);
    }
}

std::unique_ptr<FfmpegSession> FfmpegSession::open(const FfmpegLibrary& av, const SharedFile& file,
                                                   std::shared_ptr<const std::atomic<bool>> stop,
                                                   OpenFailure& failure) {
    failure = OpenFailure::because(OpenError::ReadError);
    std::unique_ptr<FfmpegSession> session(new FfmpegSession(av, std::make_unique<Io>(file, std::move(stop))));
    auto* buffer = static_cast<unsigned char*>(av.malloc(kIoBufferBytes));
    if (buffer == nullptr) return nullptr;
    session->ioContext_ = av.ioAlloc(buffer, kIoBufferBytes, 0, session->io_.get(), &Io::read, nullptr, &Io::seek);
    if (session->ioContext_ == nullptr) {
        av.free(buffer);
        return nullptr;
    }
    AVFormatContext* format = av.formatAlloc();
    if (format == nullptr) return nullptr;
    format->pb = session->ioContext_;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->interrupt_callback = {&Io::interrupted, session->io_.get()};
    format->io_open = &refuseOpen;
    AVDictionary* options = nullptr;
    av.dictSet(&options, "format_whitelist", kDemuxers, 0);
    av.dictSet(&options, "probesize", kProbeBytes, 0);
    // On failure avformat_open_input frees the context it was given.
    const int opened = av.openInput(&format, nullptr, nullptr, &options);
    av.dictFree(&options);
    if (opened < 0) {
        failure = OpenFailure::because(opened == AVERROR(EIO) ? OpenError::ReadError : OpenError::NotAudio);
        return nullptr;
    }
    session->format_ = format;
    failure = OpenFailure::because(OpenError::NotAudio);
    if (av.findStreamInfo(format, nullptr) < 0) return nullptr;
    const AVCodec* codec = nullptr;
    const int index = av.findBestStream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0) {
        if (index == AVERROR_DECODER_NOT_FOUND) failure = OpenFailure::because(OpenError::UnsupportedFormat);
        return nullptr;
    }
    // Only the audio stream's packets are read: pictures and other tracks are passed over.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
    session->stream_ = format->streams[index];
    failure = OpenFailure::because(OpenError::UnsupportedFormat);
    session->codec_ = av.allocContext(codec);
    if (session->codec_ == nullptr || av.parametersToContext(session->codec_, session->stream_->codecpar) < 0)
        return nullptr;
    // As ffmpeg sets it: the decoder then removes the encoder delay the container announces and
    // keeps the frames' timestamps true.
    session->codec_->pkt_timebase = session->stream_->time_base;
    session->codec_->thread_count = 1;
    if (av.open(session->codec_, codec, nullptr) < 0) return nullptr;
    if (!supportedShape(session->rateHz(), session->channels())) return nullptr;
    session->packet_ = av.packetAlloc();
    session->frame_ = av.frameAlloc();
    if (session->packet_ == nullptr || session->frame_ == nullptr) {
        failure = OpenFailure::because(OpenError::ReadError);
        return nullptr;
    }
    failure = {};
    return session;
}

bool FfmpegSession::next() {
    int silentPackets = 0;
    for (;;) {
        const int received = av_.receiveFrame(codec_, frame_);
        if (received == 0) return true;
        if (received == AVERROR_EOF || draining_ || io_->stopped()) return false;
        // AVERROR(EAGAIN) wants the next packet; any other error was a damaged packet: go on.
        if (++silentPackets > kMostSilentPackets) return false;
        for (;;) {
            const int read = av_.readFrame(format_, packet_);
            if (read < 0) {
                // The end (or a read that failed): what the decoder still holds comes out, then EOF.
                av_.sendPacket(codec_, nullptr);
                draining_ = true;
                break;
            }
            const bool ours = packet_->stream_index == stream_->index;
            if (ours) av_.sendPacket(codec_, packet_);
            av_.packetUnref(packet_);
            if (ours) break;
        }
    }
}

bool FfmpegSession::seekBefore(int64_t timestamp) {
    if (av_.seekFrame(format_, stream_->index, timestamp, AVSEEK_FLAG_BACKWARD) < 0) return false;
    av_.flushBuffers(codec_);
    draining_ = false;
    return true;
}

ChannelLayout FfmpegSession::layout() const {
    const AVChannelLayout& given = codec_->ch_layout;
    // FFmpeg's usual order is the order of WAVE's channel mask, bit for bit, up to the top back ones.
    if (given.order != AV_CHANNEL_ORDER_NATIVE || given.u.mask >= (uint64_t{1} << 18) ||
        __builtin_popcountll(given.u.mask) != given.nb_channels)
        return {};
    return layoutFromWaveMask(static_cast<uint32_t>(given.u.mask), given.nb_channels);
}

int64_t FfmpegSession::statedLengthFrames() const {
    const auto frames = [this](int64_t duration, AVRational base) {
        return static_cast<int64_t>(static_cast<__int128>(duration) * base.num * rateHz() / base.den);
    };
    if (stream_->duration > 0 && stream_->time_base.den > 0) return frames(stream_->duration, stream_->time_base);
    if (format_->duration > 0) return frames(format_->duration, AVRational{1, AV_TIME_BASE});
    return -1;
}

}  // namespace audio
