// WAV and whatever else libsndfile reads (AIFF, FLAC, Ogg Vorbis, ...), as float clamped to -1..1.
#pragma once

#include <memory>
#include <string>

#include "decoder.h"

namespace audio {

// Opens path through libsndfile. On failure returns null and sets error to a short reason.
std::unique_ptr<Decoder> openSndfileDecoder(const std::string& path, std::string& error);

}  // namespace audio
