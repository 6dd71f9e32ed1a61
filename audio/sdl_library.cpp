/*
 * Loads the library and looks up its calls on first use, then keeps the outcome in a static for
 * all later callers. A failure is kept too: later calls give the same reason without trying again.
 */
#include "sdl_library.h"

#include "dynamic_library.h"

namespace audio {

namespace {

constexpr const char* kLibraryName = "libSDL2-2.0.so.0";

// The library once loaded, or why it could not be.
struct Loaded {
    // Null marks failure, whatever calls holds.
    LibraryHandle handle;
    SdlLibrary calls{};
    std::string error;
};

Loaded load() {
    Loaded loaded;
    loaded.handle = openLibrary(kLibraryName, loaded.error);
    if (!loaded.handle) return loaded;
    void* handle = loaded.handle.get();
    SdlLibrary& c = loaded.calls;
    // Stops at the first call that cannot be resolved.
    const bool complete = resolve(handle, kLibraryName, "SDL_SetHint", c.setHint, loaded.error) &&
                          resolve(handle, kLibraryName, "SDL_InitSubSystem", c.initSubSystem, loaded.error) &&
                          resolve(handle, kLibraryName, "SDL_QuitSubSystem", c.quitSubSystem, loaded.error) &&
                          resolve(handle, kLibraryName, "SDL_GetError", c.getError, loaded.error) &&
                          resolve(handle, kLibraryName, "SDL_OpenAudioDevice", c.openAudioDevice, loaded.error) &&
                          resolve(handle, kLibraryName, "SDL_PauseAudioDevice", c.pauseAudioDevice, loaded.error) &&
                          resolve(handle, kLibraryName, "SDL_CloseAudioDevice", c.closeAudioDevice, loaded.error);
    // Dropping the handle makes loadSdl report failure, so a half-filled table is not handed out.
    if (!complete) loaded.handle.reset();
    return loaded;
}

}  // namespace

const SdlLibrary* loadSdl(std::string& error) {
    // Concurrent first callers wait for one load to finish.
    static const Loaded loaded = load();
    if (!loaded.handle) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.calls;
}

}  // namespace audio
