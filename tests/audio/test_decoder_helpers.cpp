/*
 * Groundwork for decoder tests: building input files, opening them and draining the decoder into
 * one interleaved float vector. Fixtures come from shell commands filled in by expand, or from a
 * wavHeader string that writeBytes can store. openOrFail then yields the decoder that readAll runs
 * to its end. Problems met while opening or decoding are recorded as non-fatal test failures, so
 * control still returns to the caller.
 */
#include "test_decoder_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace dectest {

std::vector<float> readAll(audio::Decoder& decoder, int64_t chunkFrames, int64_t maxFrames) {
    const int channels = decoder.format().channels;
    std::vector<float> all;
    std::vector<float> chunk(static_cast<size_t>(chunkFrames * channels));
    int64_t total = 0;
    for (;;) {
        const int64_t got = decoder.readFrames(chunk.data(), chunkFrames);
        EXPECT_GE(got, 0);
        EXPECT_LE(got, chunkFrames);
        // A negative count has already failed the check above; it ends the loop here before it can
        // reach the insert.
        if (got <= 0) break;
        all.insert(all.end(), chunk.begin(), chunk.begin() + got * channels);
        total += got;
        // Tested after the append, so exactly maxFrames passes and a runaway result can exceed it
        // by up to one chunk.
        if (total > maxFrames) {
            ADD_FAILURE() << "the decoder does not end: more than " << maxFrames << " frames";
            break;
        }
    }
    return all;
}

std::unique_ptr<audio::Decoder> openOrFail(const std::string& path) {
    audio::OpenFailure failure;
    auto decoder = audio::openDecoder(path, failure);
    // Non-fatal, so a null decoder is still returned and callers must check it before use.
    EXPECT_NE(decoder, nullptr) << path << ": " << failure.text();
    return decoder;
}

std::string vectorsDir() {
    std::error_code ec;
    if (!std::filesystem::is_directory(kVectorsDir, ec)) {
        ADD_FAILURE() << "The audio test vectors are missing: no folder " << kVectorsDir
                      << ". Point the CMake cache variable AUDIO_VECTORS_DIR at them "
                         "(cmake -DAUDIO_VECTORS_DIR=/path/to/audio-vectors) and build again.";
    }
    return kVectorsDir;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readBytes(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string wavHeader(uint32_t rateHz, uint16_t channels, uint16_t bitsPerSample, uint32_t dataBytes) {
    std::string h;
    // Low byte first, as RIFF needs: le(44100, 4) appends 44 AC 00 00 in hex.
    const auto le = [&h](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) h.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    const uint32_t blockAlign = uint32_t{channels} * bitsPerSample / 8;
    h += "RIFF";
    // The RIFF size excludes its first 8 bytes, hence 44 - 8 = 36 plus the data; it saturates,
    // since wrapping would turn 0xffffffff into 35.
    le(dataBytes > 0xffffffffu - 36 ? 0xffffffffu : 36 + dataBytes, 4);
    h += "WAVEfmt ";
    le(16, 4);
    le(1, 2);  // PCM
    le(channels, 2);
    le(rateHz, 4);
    le(rateHz * blockAlign, 4);
    le(blockAlign, 2);
    le(bitsPerSample, 2);
    h += "data";
    le(dataBytes, 4);
    return h;
}

std::string expand(std::string command, const std::string& src, const std::string& out) {
    for (const auto& [key, path] : {std::pair{std::string("{src}"), src}, std::pair{std::string("{out}"), out}}) {
        const std::string quotedPath = quoted(path);
        // The search resumes after the inserted path, so a path containing its own key cannot loop
        // forever.
        for (size_t at = command.find(key); at != std::string::npos; at = command.find(key, at + quotedPath.size()))
            command.replace(at, key.size(), quotedPath);
    }
    return command;
}

}  // namespace dectest
