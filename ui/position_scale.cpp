#include "position_scale.h"

#include <algorithm>
#include <limits>

namespace positionscale {
namespace {

constexpr uint64_t kBarLimit = std::numeric_limits<int>::max();

bool Fits(uint64_t lengthBytes) { return lengthBytes <= kBarLimit; }

}  // namespace

int BarMaximum(uint64_t lengthBytes) { return ToBar(lengthBytes, lengthBytes); }

int ToBar(uint64_t bytes, uint64_t lengthBytes) {
    bytes = std::min(bytes, lengthBytes);
    if (Fits(lengthBytes)) return static_cast<int>(bytes);
    // bytes * limit overflows 64 bits for long streams; 128 bits hold it exactly.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(bytes) * kBarLimit / lengthBytes;
    return static_cast<int>(scaled);
}

uint64_t ToBytes(int bar, uint64_t lengthBytes) {
    if (bar <= 0) return 0;
    const uint64_t value = static_cast<uint64_t>(bar);
    if (Fits(lengthBytes)) return std::min(value, lengthBytes);
    // Rounded up, so that the bar shows this very value again for the bytes it sends.
    const unsigned __int128 product = static_cast<unsigned __int128>(value) * lengthBytes;
    const unsigned __int128 bytes = (product + kBarLimit - 1) / kBarLimit;
    return static_cast<uint64_t>(std::min<unsigned __int128>(bytes, lengthBytes));
}

}  // namespace positionscale
