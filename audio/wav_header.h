// A look at a RIFF/WAVE file's 'fmt ' chunk, read straight from its descriptor: enough to know
// what a WAV file holds before choosing its decoder.
#pragma once

#include <cstdint>
#include <optional>

namespace audio {

// The start of a RIFF/WAVE file's 'fmt ' chunk.
struct WavFormatChunk {
    uint32_t formatTag = 0;
    uint32_t channels = 0;
    uint32_t rateHz = 0;
    uint32_t channelMask = 0;  // WAVE_FORMAT_EXTENSIBLE only; 0 when absent
};

constexpr uint32_t kWaveFormatExtensible = 0xFFFE;
constexpr uint32_t kWaveFormatMpeg = 0x0050;
constexpr uint32_t kWaveFormatMpegLayer3 = 0x0055;

// The 'fmt ' chunk of the RIFF/WAVE file open as fd; nullopt when fd holds no such file or the
// chunk is not among its first chunks. Reads with pread, so the file position stays.
std::optional<WavFormatChunk> wavFormatChunk(int fd);

// True when the chunk describes MPEG audio (an MP3 inside a WAV).
inline bool holdsMpeg(const WavFormatChunk& fmt) {
    return fmt.formatTag == kWaveFormatMpeg || fmt.formatTag == kWaveFormatMpegLayer3;
}

}  // namespace audio
