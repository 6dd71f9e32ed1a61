// Output: where the engine's mixed frames go. Frames are interleaved float stereo at the rate of open().
#pragma once

#include <cstdint>
#include <string>

namespace audio {

// What an output pulls its frames from (the engine). Frames are counted from the first one ever
// rendered; the output tells which of them is being heard, and may take back frames it holds but
// has not played, so that a change (a stop, a seek, a setting) is heard at once.
// Everything but renderedFrames is the render side's: one thread at a time calls it (the output's own
// thread for real-time outputs, the caller's thread for the capture output); it never blocks.
class RenderSource {
public:
    virtual ~RenderSource() = default;
    // Fills out with frames * 2 floats and returns how many leading frames some stream was playing
    // in (0: idle; frames: busy throughout). heardFrame is the frame being heard now.
    virtual int render(float* out, int frames, int64_t heardFrame) = 0;
    // Takes back every frame from frame on; the next render starts there, as things stand now.
    virtual void rewind(int64_t frame) = 0;
    // Frames rendered so far: the index of the next frame render makes. Any thread.
    virtual int64_t renderedFrames() const = 0;
    // True while some stream plays or has a tail left to render.
    virtual bool playing() const = 0;
    // False while a stream that plays cannot render frames more frames without waiting for its
    // decoder (just after a seek: a rewrite made now would have a hole); render side.
    virtual bool ready(int frames) = 0;
    // The earliest frame rewind can go back to (what a seek left behind cannot be rendered again).
    virtual int64_t rewindFloor() const = 0;
};

class Output {
public:
    virtual ~Output() = default;
    // Prepares the sink for stereo float at rateHz, pulling from source; false and a reason on failure.
    virtual bool open(int rateHz, RenderSource& source, std::string& error) = 0;
    // Starts pulling frames; an open output starts paused.
    virtual void start() = 0;
    // Stops for good; the source is never called again once this returns.
    virtual void close() = 0;
    // True when frames are pulled in real time (a device or its silent stand-in); false when they
    // are pulled as fast as the caller asks, which lets the engine wait for the decoder instead of
    // playing silence.
    virtual bool realtime() const = 0;
    // Control thread: something was started, stopped or moved (jump), or set (a volume, a balance, a
    // speed). Outputs that hold frames back replace what has not been heard yet.
    virtual void changed(bool jump) { (void)jump; }
    // Any thread: the index of the frame being heard now. The control thread asks it for the
    // position; an output that renders from its own callback (SdlOutput) asks it there, and hands it
    // to the render side.
    virtual int64_t heardFrame() const = 0;
};

}  // namespace audio
