// WAV and whatever else libsndfile reads (AIFF, FLAC, Ogg Vorbis, ...), as float clamped to -1..1.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include "decoder.h"
#include "file_reader.h"

namespace audio {

// Opens the file through libsndfile. On failure returns null and sets failure to why.
// layout, when it names any channel, is where the file's channels belong (read from its header by
// the caller); otherwise libsndfile's own channel map is taken, if it has one.
// A stream that does not say how long it is (FLAC written to a pipe) is counted at open with
// LengthAtOpen::Exact, and estimated from the file's size with EstimateLongFiles.
std::unique_ptr<Decoder> openSndfileDecoder(const SharedFile& file, OpenFailure& failure,
                                            const ChannelLayout& layout = {},
                                            LengthAtOpen length = LengthAtOpen::Exact);

// The exact length of what openSndfileDecoder plays, counted by decoding the whole file when the
// file does not say it; -1 when it cannot be counted or cancel was set meanwhile.
int64_t sndfileExactLengthFrames(const SharedFile& file, const std::atomic<bool>& cancel);

}  // namespace audio
