// SdlOutput: the real sound device through SDL2 audio (PipeWire, PulseAudio, ALSA).
#pragma once

#include <SDL2/SDL.h>

#include "output.h"

namespace audio {

class SdlOutput : public Output {
public:
    SdlOutput() = default;
    ~SdlOutput() override;

    bool open(int rateHz, RenderFn render, std::string& error) override;
    void start() override;
    void pause() override;
    void close() override;
    bool realtime() const override { return true; }

private:
    static void callback(void* self, Uint8* stream, int bytes);

    // Fixed after open; render_ runs on SDL's audio thread.
    RenderFn render_;
    SDL_AudioDeviceID device_ = 0;
    bool sdlInitialised_ = false;
};

}  // namespace audio
