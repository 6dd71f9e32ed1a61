// The position bar and the stream's byte counts. The bar holds ints, the stream counts bytes in 64
// bits: a stream that fits is shown byte for byte; a longer one is scaled down so that its length
// is the bar's largest value, and a bar value maps back to the same share of the stream's bytes.
#pragma once

#include <cstdint>

namespace positionscale {

// The bar's maximum for a stream of lengthBytes.
int BarMaximum(uint64_t lengthBytes);
// Where the bar stands for bytes into a stream of lengthBytes (past the end: at the end).
int ToBar(uint64_t bytes, uint64_t lengthBytes);
// The byte position a bar value stands for (clamped to the stream: below 0 is its start).
uint64_t ToBytes(int bar, uint64_t lengthBytes);

}  // namespace positionscale
