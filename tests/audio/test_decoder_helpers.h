// Helpers shared by the decoder tests: decoding a whole file, making fixtures with sox and lame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder_router.h"
#include "fixtures.h"

namespace dectest {

// The folder of outside test material (MP3 conformance streams, WAV header zoo), as configured
// (the CMake cache variable AUDIO_VECTORS_DIR).
inline constexpr const char* kVectorsDir = AUDIO_VECTORS_DIR;

// kVectorsDir, for a test that reads from it: when the folder is missing, the test fails with a
// message that names the folder and the cache variable.
std::string vectorsDir();

// Reads until readFrames returns 0, in chunks of chunkFrames. Stops with a failure after maxFrames,
// so a decoder that never ends cannot hang a test.
std::vector<float> readAll(audio::Decoder& decoder, int64_t chunkFrames = 4096, int64_t maxFrames = 50'000'000);

// Opens path and expects success; the reason appears in the failure message.
std::unique_ptr<audio::Decoder> openOrFail(const std::string& path);

// Writes bytes to path, replacing it.
void writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);

// A canonical 44-byte PCM WAV header: the numbers are written as given, however absurd.
std::string wavHeader(uint32_t rateHz, uint16_t channels, uint16_t bitsPerSample, uint32_t dataBytes);

// A path quoted for the shell commands given to testsupport::run.
inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

// command with each {src} and {out} replaced by the path given for it, quoted.
std::string expand(std::string command, const std::string& src, const std::string& out);

}  // namespace dectest
