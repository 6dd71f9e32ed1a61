// The system's text for an errno value, from any thread: decoders and outputs fail on the GUI
// thread and on threads of their own at the same time, and strerror may share one buffer between them.
#pragma once

#include <cstring>
#include <string>

namespace base {

inline std::string errorText(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);  // the GNU form: returns the text, in buffer or not
}

}  // namespace base
