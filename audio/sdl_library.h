// SdlLibrary: the SDL2 audio calls the device output makes, loaded from libSDL2 the first time that
// output is tried. Most machines play through the sound server and never need SDL; not linking it
// keeps it and the libraries it pulls in (X11, Wayland, ALSA, ...) out of every start of the program.
#pragma once

#include <SDL2/SDL.h>

#include <string>

namespace audio {

struct SdlLibrary {
    decltype(&SDL_SetHint) setHint;
    decltype(&SDL_InitSubSystem) initSubSystem;
    decltype(&SDL_QuitSubSystem) quitSubSystem;
    decltype(&SDL_GetError) getError;
    decltype(&SDL_OpenAudioDevice) openAudioDevice;
    decltype(&SDL_PauseAudioDevice) pauseAudioDevice;
    decltype(&SDL_CloseAudioDevice) closeAudioDevice;
};

// The calls, loaded on the first use and kept for the life of the process; nullptr when the library
// or one of its calls is missing, with the reason in error. Safe from any thread.
const SdlLibrary* loadSdl(std::string& error);

}  // namespace audio
