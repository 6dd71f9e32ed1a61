// WAV and whatever else libsndfile reads (AIFF, FLAC, Ogg Vorbis, ...), as float clamped to -1..1.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "decoder.h"

namespace audio {

// Opens path through libsndfile. On failure returns null and sets failure to why.
// layout, when it names any channel, is where the file's channels belong (read from its header by
// the caller); otherwise libsndfile's own channel map is taken, if it has one.
// A stream that does not say how long it is (FLAC written to a pipe) is counted at open with
// LengthAtOpen::Exact, and estimated from the file's size with EstimateLongFiles.
std::unique_ptr<Decoder> openSndfileDecoder(const std::string& path, OpenFailure& failure,
                                            const ChannelLayout& layout = {},
                                            LengthAtOpen length = LengthAtOpen::Exact);

// The exact length of what openSndfileDecoder plays, counted by decoding the whole file when the
// file does not say it; -1 when it cannot be counted or cancel was set meanwhile.
int64_t sndfileExactLengthFrames(const std::string& path, const std::atomic<bool>& cancel);

}  // namespace audio
