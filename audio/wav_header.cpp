/*
 * Finds the 'fmt ' chunk by stepping from one chunk header to the next with reads at explicit
 * offsets, then decodes its first fields byte by byte, whatever the host's byte order. A failed
 * read ends the search with nullopt, except for the channel mask, which then stays 0.
 */
#include "wav_header.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "file_reader.h"

namespace audio {
namespace {

bool readAt(int fd, off_t offset, unsigned char* out, size_t bytes) { return readExactlyAt(fd, offset, out, bytes); }

uint32_t littleEndian(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    // Starts at the last, highest byte: 44 AC 00 00 becomes 0xAC44, which is 44100. More than 4
    // bytes would not fit.
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

}  // namespace

// Walks a bounded number of chunk headers looking for 'fmt '; nothing is allocated from their sizes.
std::optional<WavFormatChunk> wavFormatChunk(int fd) {
    unsigned char header[16];
    if (!readAt(fd, 0, header, 12) || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    off_t offset = 12;
    for (int chunk = 0; chunk < 64; ++chunk) {
        if (!readAt(fd, offset, header, 8)) return std::nullopt;
        const uint32_t size = littleEndian(header + 4, 4);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            // The chunk's body lands behind its 8-byte header, so its offsets 0, 2 and 4 are read
            // at 8, 10 and 12.
            if (size < 8 || !readAt(fd, offset + 8, header + 8, 8)) return std::nullopt;
            WavFormatChunk fmt{littleEndian(header + 8, 2), littleEndian(header + 10, 2), littleEndian(header + 12, 4),
                               0};
            // The extensible header's channel mask sits 20 bytes into the chunk.
            unsigned char mask[4];
            if (fmt.formatTag == kWaveFormatExtensible && size >= 24 && readAt(fd, offset + 8 + 20, mask, 4))
                fmt.channelMask = littleEndian(mask, 4);
            return fmt;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14.
        offset += 8 + static_cast<off_t>(size) + (size & 1);
    }
    return std::nullopt;
}

}  // namespace audio
