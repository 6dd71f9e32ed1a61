// MP3 (MPEG audio) through libmpg123: gapless, full header scan at open for an exact length and
// sample-accurate seeking, float output at the stream's own rate and channel count.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "decoder.h"

namespace audio {

// Opens path as an MPEG audio stream. On failure returns null and sets failure to why.
std::unique_ptr<Decoder> openMpg123Decoder(const std::string& path, OpenFailure& failure,
                                           LengthAtOpen length = LengthAtOpen::Exact);

// The exact length of what openMpg123Decoder plays of a long file opened with an estimate, counted
// by reading every frame header; -1 when it cannot be counted or cancel was set meanwhile.
int64_t mpg123ExactLengthFrames(const std::string& path, const std::atomic<bool>& cancel);

}  // namespace audio
