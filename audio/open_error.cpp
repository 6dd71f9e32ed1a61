/*
 * Turns a failed open into the words shown for it, preferring the system's own text when an errno
 * was kept.
 */
#include "open_error.h"

#include "error_text.h"

namespace audio {

const char* openErrorText(OpenError error) {
    switch (error) {
        case OpenError::None: return "";
        case OpenError::FileNotFound: return "file not found";
        case OpenError::IsDirectory: return "is a directory";
        case OpenError::PermissionDenied: return "permission denied";
        case OpenError::EmptyFile: return "empty file";
        case OpenError::NotAudio: return "not an audio file";
        case OpenError::UnsupportedFormat: return "unsupported format";
        case OpenError::ReadError: return "read error";
        case OpenError::System: return "system error";
    }
    // Reached only by a value outside the enum; without a default case the compiler can warn of an
    // unhandled reason.
    return "";
}

std::string OpenFailure::text() const {
    if (error == OpenError::System && systemError != 0) return base::errorText(systemError);
    return openErrorText(error);
}

}  // namespace audio
