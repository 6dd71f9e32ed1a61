// The outputs tried for the default device, in order: the sound server, the device through SDL
// (machines without a server), and the silent real-time clock, which looks for a sound server every
// second and plays through it once one answers (or, should libpulse itself fail, stays silent).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output.h"

namespace audio {

struct OutputBackend {
    const char* name;
    std::function<std::shared_ptr<Output>()> make;
};

const std::vector<OutputBackend>& defaultOutputs();

}  // namespace audio
