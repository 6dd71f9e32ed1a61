// Fade: the one shape every jump of the waveform is smoothed with (a stop, a start in the middle of
// a file, a seek, a stream let go while it plays). A raised cosine over kFadeFrames output frames:
// quick enough that a change is still heard at once, slow enough that the jump is not heard as a
// click.
#pragma once

#include <array>

namespace audio {

constexpr int kFadeFrames = 352;  // 8 ms at 44.1 kHz

// The gain after step frames of a fade in (0: silent, kFadeFrames: whole); a fade out walks it back.
// Filled once at start-up, so the render side only reads it.
float fadeGain(int step);

}  // namespace audio
