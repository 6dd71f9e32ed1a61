#include "output_choice.h"

#include "null_output.h"
#include "pulse_output.h"
#include "sdl_output.h"

namespace audio {

const std::vector<OutputBackend>& defaultOutputs() {
    static const std::vector<OutputBackend> backends = {
        {"sound server", [] { return std::make_shared<PulseOutput>(); }},
        {"sound device", [] { return std::make_shared<SdlOutput>(); }},
        {"silence", [] { return std::make_shared<NullOutput>(); }},
    };
    return backends;
}

}  // namespace audio
