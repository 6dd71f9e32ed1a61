// SdlOutput: the sound device through SDL2 audio, for machines with no sound server (ALSA alone).
#pragma once

#include <SDL2/SDL.h>

#include "output.h"
#include "sdl_library.h"

namespace audio {

class SdlOutput : public Output {
public:
    SdlOutput() = default;
    ~SdlOutput() override;

    bool open(int rateHz, RenderSource& source, std::string& error) override;
    void start() override;
    void close() override;
    bool realtime() const override { return true; }
    int64_t heardFrame() const override;

private:
    static void callback(void* self, Uint8* stream, int bytes);

    // Fixed after open; the source is rendered on SDL's audio thread.
    const SdlLibrary* sdl_ = nullptr;
    RenderSource* source_ = nullptr;
    SDL_AudioDeviceID device_ = 0;
    int deviceFrames_ = 0;
    bool sdlInitialised_ = false;
};

}  // namespace audio
