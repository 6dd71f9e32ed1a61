// Why a file cannot be played: a reason the code acts on, and the words the window shows for it.
#pragma once

#include <cstdint>
#include <string>

namespace audio {

enum class OpenError : uint8_t {
    None,
    FileNotFound,
    IsDirectory,
    PermissionDenied,
    EmptyFile,
    NotAudio,           // no decoder recognises the content (also devices and pipes)
    UnsupportedFormat,  // audio, but a rate, channel count or encoding we do not play
    ReadError,
    System,  // any other failure of the system: told in the system's own words
};

// The words for error ("file not found", ...); for System, a fallback when no errno is kept.
const char* openErrorText(OpenError error);

// A failed open: the reason, and for OpenError::System the errno it came from.
struct OpenFailure {
    OpenError error = OpenError::None;
    int systemError = 0;

    static OpenFailure because(OpenError error) { return {error, 0}; }
    static OpenFailure fromErrno(int errnoValue) { return {OpenError::System, errnoValue}; }

    // What the window shows: openErrorText, or the system's text (strerror) for System.
    std::string text() const;
};

}  // namespace audio
