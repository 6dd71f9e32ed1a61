/*
 * Lists the outputs to try as named factories, in order of preference.
 */
#include "output_choice.h"

#include "null_output.h"
#include "pulse_output.h"
#include "sdl_output.h"

namespace audio {

const std::vector<OutputBackend>& defaultOutputs() {
    // Built once, on the first call; an output itself exists only when its make is called.
    static const std::vector<OutputBackend> backends = {
        {"sound server", [] { return std::make_shared<PulseOutput>(); }},
        {"sound device", [] { return std::make_shared<SdlOutput>(); }},
        // Silence until a sound server answers, then through it.
        {"silence", [] { return std::make_shared<PulseOutput>(true); }},
        {"silence", [] { return std::make_shared<NullOutput>(); }},
    };
    return backends;
}

}  // namespace audio
