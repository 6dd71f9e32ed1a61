// WAV and whatever else libsndfile reads (AIFF, FLAC, Ogg Vorbis, ...), as float clamped to -1..1.
#pragma once

#include <memory>
#include <string>

#include "decoder.h"

namespace audio {

// Opens path through libsndfile. On failure returns null and sets error to a short reason.
// layout, when it names any channel, is where the file's channels belong (read from its header by
// the caller); otherwise libsndfile's own channel map is taken, if it has one.
std::unique_ptr<Decoder> openSndfileDecoder(const std::string& path, std::string& error,
                                            const ChannelLayout& layout = {});

}  // namespace audio
