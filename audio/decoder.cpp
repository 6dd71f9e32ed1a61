#include "decoder.h"

namespace audio {

std::unique_ptr<Decoder> openDecoder(const std::string&, std::string& error) {
    error = "not an audio file";
    return nullptr;
}

}  // namespace audio
