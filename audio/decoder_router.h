// Which decoder opens a file: each decoder has a probe that recognises its content, and the probes
// are asked in order, the one that takes anything last (decoder_router.cpp). Decoders themselves
// know nothing of each other or of this choice.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "decoder.h"
#include "file_reader.h"

namespace audio {

// Opens path, once, read-only and without blocking, and only when it is a regular file; then the
// first decoder whose probe recognises its content reads it. On failure returns null and sets failure
// to why (failure.text() is what the window shows: "file not found", ...). opened, when given, gets
// the file the decoder reads (for exactLengthFrames).
std::unique_ptr<Decoder> openDecoder(const std::string& path, OpenFailure& failure,
                                     LengthAtOpen length = LengthAtOpen::Exact, SharedFile* opened = nullptr);

// The exact length in frames of the file, as a decoder opened with EstimateLongFiles plays it, found
// by reading the whole file: for a thread other than the caller's of openDecoder (see LengthScanner).
// Returns -1 when it cannot be counted, or soon after cancel is set.
int64_t exactLengthFrames(const SharedFile& file, const std::atomic<bool>& cancel);
// The same for the file at path, opened as openDecoder opens it.
int64_t exactLengthFrames(const std::string& path, const std::atomic<bool>& cancel);

}  // namespace audio
