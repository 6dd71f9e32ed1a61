// MP3 (MPEG audio) through libmpg123: gapless, full header scan at open for an exact length and
// sample-accurate seeking, float output at the stream's own rate and channel count.
#pragma once

#include <memory>
#include <string>

#include "decoder.h"

namespace audio {

// Opens path as an MPEG audio stream. On failure returns null and sets error to a short reason.
std::unique_ptr<Decoder> openMpg123Decoder(const std::string& path, std::string& error);

}  // namespace audio
