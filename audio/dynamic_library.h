// A shared library loaded by name at run time, and its calls found by name: for the libraries only
// some machines or some files need (SDL2, FFmpeg's), kept out of every start of the program.
#pragma once

#include <dlfcn.h>

#include <memory>
#include <string>

namespace audio {

struct CloseLibrary {
    void operator()(void* handle) const { dlclose(handle); }
};
using LibraryHandle = std::unique_ptr<void, CloseLibrary>;

// Loads the library of that name for good (RTLD_NODELETE: its threads, exit handlers and static
// tables may outlive the handle). Null when it cannot be, with the loader's words in error when error
// is still empty.
inline LibraryHandle openLibrary(const char* name, std::string& error) {
    LibraryHandle handle(dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    if (!handle && error.empty()) {
        const char* why = dlerror();
        error = why != nullptr ? why : std::string("cannot load ") + name;
    }
    return handle;
}

// Sets call to the library's function of that name; false, with error set, when it has none.
template <typename Call>
bool resolve(void* handle, const char* library, const char* name, Call& call, std::string& error) {
    // dlsym hands back a data pointer; POSIX guarantees it converts to the function's pointer.
    call = reinterpret_cast<Call>(dlsym(handle, name));
    if (call == nullptr) error = std::string(library) + " has no " + name;
    return call != nullptr;
}

}  // namespace audio
