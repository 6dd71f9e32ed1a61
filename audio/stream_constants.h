// Sizes and limits shared by the sides of a playing stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sound_rates.h"

namespace audio {

// The speeds the frequency setting can ask for.
constexpr double kMinSpeed = static_cast<double>(kFrequencyMinHz) / kReferenceRateHz;
constexpr double kMaxSpeed = static_cast<double>(kFrequencyMaxHz) / kReferenceRateHz;

// Decoded blocks kept per stream: what the device still holds (up to about half a second at the
// highest speed), plus about a second decoded ahead.
constexpr uint32_t kRingBlocks = 64;
// Blocks beyond those a seek may decode into while the blocks of the place it leaves are still kept
// (what plays there fades out first): enough for what the sound server holds at the highest speed.
constexpr uint32_t kSeekReserveBlocks = 24;
constexpr int kConvertFrames = 4096;      // output frames converted per step
constexpr size_t kGlideFrames = 1024;     // a speed change glides over about 23 ms (when not rewritten)
constexpr int kRampFrames = 441;          // a volume or balance change ramps over 10 ms
constexpr double kConverterSlack = 16;    // input frames fed beyond the exact need
constexpr int64_t kPrerollFrames = 2048;  // file frames a converter started again is primed with

}  // namespace audio
