// The decoder for what libmpg123 and libsndfile do not read: AAC and ALAC in MP4 (.m4a), WMA,
// WavPack, Monkey's Audio, True Audio, Matroska audio, raw AAC and AC-3, through FFmpeg's libavformat
// and libavcodec, loaded when the first such file is opened (ffmpeg_library.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "decoder.h"
#include "file_reader.h"

namespace audio {

// True when head (a file's first bytes, at least 16 when the file has them; or the first bytes after
// a leading ID3v2 tag) starts as a file of one of those kinds does.
bool ffmpegRecognises(const unsigned char* head, size_t length);

// Opens file's audio stream. Its samples are those FFmpeg's own decode gives (encoder delay removed
// as the container says), converted to float. With LengthAtOpen::Exact the whole file is decoded once
// at open to count them; with EstimateLongFiles the container's duration stands until counted apart
// (ffmpegExactLengthFrames). On failure returns null and sets failure (unsupported format when FFmpeg's
// libraries are not installed).
std::unique_ptr<Decoder> openFfmpegDecoder(const SharedFile& file, OpenFailure& failure, LengthAtOpen length);

// The frames the file decodes to, counted by decoding it whole; -1 when it cannot be opened, or soon
// after cancel is set.
int64_t ffmpegExactLengthFrames(const SharedFile& file, const std::atomic<bool>& cancel);

}  // namespace audio
