#include "sdl_output.h"

namespace audio {

namespace {
// About 23 ms at 44.1 kHz: short enough that stop, seek and settings are heard within 50 ms.
constexpr Uint16 kDeviceFrames = 1024;
}

SdlOutput::~SdlOutput() { close(); }

bool SdlOutput::open(int rateHz, RenderFn render, std::string& error) {
    close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    sdlInitialised_ = true;
    render_ = std::move(render);
    SDL_AudioSpec want{};
    want.freq = rateHz;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = &SdlOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        error = SDL_GetError();
        close();
        return false;
    }
    return true;
}

void SdlOutput::start() {
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

void SdlOutput::pause() {
    if (device_ == 0) return;
    SDL_PauseAudioDevice(device_, 1);
    // Once the device lock is taken and released, no callback is running.
    SDL_LockAudioDevice(device_);
    SDL_UnlockAudioDevice(device_);
}

void SdlOutput::close() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    if (sdlInitialised_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlInitialised_ = false;
    }
}

void SdlOutput::callback(void* self, Uint8* stream, int bytes) {
    auto* output = static_cast<SdlOutput*>(self);
    output->render_(reinterpret_cast<float*>(stream), bytes / static_cast<int>(2 * sizeof(float)));
}

}  // namespace audio
