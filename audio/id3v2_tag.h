// The size of an ID3v2 tag at a file's start, as the probes that look past it need it.
#pragma once

#include <cstdint>
#include <cstring>

namespace audio {

// The offset just past the ID3v2 tag whose first 10 bytes are head (its footer included); 0 when
// head starts no tag or its size is not a tag's (7 bits a byte).
inline int64_t id3v2TagEnd(const unsigned char* head) {
    if (std::memcmp(head, "ID3", 3) != 0 || ((head[6] | head[7] | head[8] | head[9]) & 0x80) != 0) return 0;
    const int64_t tagBytes = int64_t{head[6]} << 21 | int64_t{head[7]} << 14 | int64_t{head[8]} << 7 | head[9];
    return 10 + tagBytes + ((head[5] & 0x10) != 0 ? 10 : 0);
}

}  // namespace audio
