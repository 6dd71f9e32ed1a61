#include "sdl_library.h"

#include <dlfcn.h>

#include <memory>

namespace audio {

namespace {

constexpr const char* kLibraryName = "libSDL2-2.0.so.0";

struct CloseLibrary {
    void operator()(void* handle) const { dlclose(handle); }
};

// The library once loaded, or why it could not be.
struct Loaded {
    std::unique_ptr<void, CloseLibrary> handle;
    SdlLibrary calls{};
    std::string error;
};

template <typename Call>
bool resolve(void* handle, const char* name, Call& call, std::string& error) {
    // dlsym hands back a data pointer; POSIX guarantees it converts to the function's pointer.
    call = reinterpret_cast<Call>(dlsym(handle, name));
    if (call == nullptr) error = std::string(kLibraryName) + " has no " + name;
    return call != nullptr;
}

Loaded load() {
    Loaded loaded;
    // RTLD_NODELETE: SDL's threads and exit handlers may outlive the handle at the process's end.
    loaded.handle.reset(dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    if (!loaded.handle) {
        const char* why = dlerror();
        loaded.error = why != nullptr ? why : std::string("cannot load ") + kLibraryName;
        return loaded;
    }
    void* handle = loaded.handle.get();
    SdlLibrary& c = loaded.calls;
    const bool complete = resolve(handle, "SDL_SetHint", c.setHint, loaded.error) &&
                          resolve(handle, "SDL_InitSubSystem", c.initSubSystem, loaded.error) &&
                          resolve(handle, "SDL_QuitSubSystem", c.quitSubSystem, loaded.error) &&
                          resolve(handle, "SDL_GetError", c.getError, loaded.error) &&
                          resolve(handle, "SDL_OpenAudioDevice", c.openAudioDevice, loaded.error) &&
                          resolve(handle, "SDL_PauseAudioDevice", c.pauseAudioDevice, loaded.error) &&
                          resolve(handle, "SDL_CloseAudioDevice", c.closeAudioDevice, loaded.error);
    if (!complete) loaded.handle.reset();
    return loaded;
}

}  // namespace

const SdlLibrary* loadSdl(std::string& error) {
    static const Loaded loaded = load();
    if (!loaded.handle) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.calls;
}

}  // namespace audio
