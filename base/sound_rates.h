// The fixed numbers of the frequency setting, shared by the engine and the window: the rate the
// setting is relative to (a frequency of kReferenceRateHz plays at natural speed, and the output
// runs at this rate) and the setting's range.
#pragma once

namespace audio {

inline constexpr int kReferenceRateHz = 44100;
inline constexpr int kFrequencyMinHz = 100;
inline constexpr int kFrequencyMaxHz = 100000;

}  // namespace audio
