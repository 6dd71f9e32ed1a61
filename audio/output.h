// Output: where the engine's mixed frames go. Frames are interleaved float stereo at the rate of open().
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace audio {

// Fills out with frames * 2 floats (left, right) and returns how many leading frames of them some
// stream was playing in (0: the engine is idle; frames: busy throughout). Called from the output's
// own thread for real-time outputs, from the caller's thread for the capture output.
using RenderFn = std::function<int(float* out, int frames)>;

class Output {
public:
    virtual ~Output() = default;
    // Prepares the sink for stereo float at rateHz, pulling through render; false and a reason on failure.
    virtual bool open(int rateHz, RenderFn render, std::string& error) = 0;
    // Starts (or resumes) pulling frames; an open output starts paused.
    virtual void start() = 0;
    // Stops pulling frames; the render function is not running once this returns.
    virtual void pause() = 0;
    // Stops for good; the render function is never called again once this returns.
    virtual void close() = 0;
    // True when frames are pulled in real time (a device or its silent stand-in); false when they
    // are pulled as fast as the caller asks, which lets the engine wait for the decoder instead of
    // playing silence.
    virtual bool realtime() const = 0;
};

}  // namespace audio
