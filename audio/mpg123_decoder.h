// MP3 (MPEG audio) through libmpg123: gapless, full header scan at open for an exact length and
// sample-accurate seeking, float output at the stream's own rate and channel count.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include "decoder.h"
#include "file_reader.h"

namespace audio {

// Opens the file as an MPEG audio stream. On failure returns null and sets failure to why.
std::unique_ptr<Decoder> openMpg123Decoder(const SharedFile& file, OpenFailure& failure,
                                           LengthAtOpen length = LengthAtOpen::Exact);

// The exact length of what openMpg123Decoder plays of a long file opened with an estimate, counted
// by reading every frame header; -1 when it cannot be counted or cancel was set meanwhile.
int64_t mpg123ExactLengthFrames(const SharedFile& file, const std::atomic<bool>& cancel);

}  // namespace audio
