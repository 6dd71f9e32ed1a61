// FfmpegSession: one file's audio stream opened through libavformat and libavcodec, read through our
// own reader of the shared file (FFmpeg never opens a name, nor any other file or address a
// playlist or a reference inside the file may name), decoded frame by frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "downmix.h"
#include "ffmpeg_library.h"
#include "file_reader.h"
#include "open_error.h"

namespace audio {

class FfmpegSession {
public:
    // Opens file's best audio stream, of a shape we play; null with failure set when it cannot.
    // stop, when given, makes every read and wait of FFmpeg's give up once it is set.
    static std::unique_ptr<FfmpegSession> open(const FfmpegLibrary& av, const SharedFile& file,
                                               std::shared_ptr<const std::atomic<bool>> stop, OpenFailure& failure);
    ~FfmpegSession();
    FfmpegSession(const FfmpegSession&) = delete;
    FfmpegSession& operator=(const FfmpegSession&) = delete;

    // Decodes the next frame of the stream into frame(); false at its end, when it can go no
    // further, or once stop is set. Damaged packets are passed over, as ffmpeg itself does.
    bool next();
    // The frame the last next() decoded; valid until the next call.
    const AVFrame& frame() const { return *frame_; }

    // Moves the demuxer to the key point at or before timestamp (in timeBase()) and forgets the
    // decoder's state; false when the file cannot seek there.
    bool seekBefore(int64_t timestamp);

    int rateHz() const { return codec_->sample_rate; }
    int channels() const { return codec_->ch_layout.nb_channels; }
    // The channels' speakers, when the stream names them in FFmpeg's usual order (all Unknown if not).
    ChannelLayout layout() const;
    AVRational timeBase() const { return stream_->time_base; }
    // What the container says of the stream's length in frames; -1 when it says nothing.
    int64_t statedLengthFrames() const;

private:
    struct Io;
    FfmpegSession(const FfmpegLibrary& av, std::unique_ptr<Io> io);

    const FfmpegLibrary& av_;
    std::unique_ptr<Io> io_;  // read by FFmpeg until format_ is closed
    AVIOContext* ioContext_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;  // format_'s
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    bool draining_ = false;  // the last packet has been read: the decoder gives what it still holds
};

}  // namespace audio
