// The table of formats (base/format_table.h) and the decoders agree: a file of each format the table
// lists, made here under one of its suffixes, opens, and the library that decodes it is the one the
// table names (the router picks by content, so this is what ties the two together).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "decoder.h"
#include "format_table.h"
#include "test_decoder_helpers.h"

namespace {

std::string le32(uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}
std::string le64(uint64_t value) {
    return le32(static_cast<uint32_t>(value)) + le32(static_cast<uint32_t>(value >> 32));
}

// An RF64 file (sox writes none): the 64-bit sizes in its ds64 chunk, 0xFFFFFFFF in the 32-bit ones.
void writeRf64(const std::string& path, uint32_t frames) {
    const uint32_t dataBytes = frames * 4;
    std::string fmt = le32(0x00020001) + le32(44100) + le32(44100 * 4) + le32(0x00100004);  // PCM, 2 ch, 16 bit
    std::string ds64 = le64(4 + 8 + 28 + 8 + 16 + 8 + dataBytes) + le64(dataBytes) + le64(frames) + le32(0);
    dectest::writeBytes(path, "RF64" + le32(0xffffffff) + "WAVE" + "ds64" + le32(28) + ds64 + "fmt " + le32(16) + fmt +
                                  "data" + le32(0xffffffff) + std::string(dataBytes, '\0'));
}

// Makes a short file of the given suffix; false when no tool here writes that kind.
bool makeFile(const testsupport::TempDir& dir, const std::string& suffix, std::string& path) {
    path = dir.file("made." + suffix);
    if (suffix == "mp3") {
        testsupport::run("sox -n -r 44100 -c 2 -b 16 -t wav - synth 0.2 sine 440 2>/dev/null | lame --quiet - " +
                         dectest::quoted(path));
        return true;
    }
    if (suffix == "rf64") {
        writeRf64(path, 4410);
        return true;
    }
    // What sox writes under its own name for these suffixes.
    static const char* const kSox[] = {"wav", "flac", "ogg", "aif", "aiff", "aifc", "au", "snd", "caf", "w64", "voc"};
    for (const char* known : kSox) {
        if (suffix == known) {
            testsupport::run("sox -n -r 44100 -c 2 -b 16 " + dectest::quoted(path) + " synth 0.2 sine 440");
            return true;
        }
    }
    // What ffmpeg writes (its muxer named, as the suffix alone may not pick it), or another tool.
    struct Made {
        const char* suffixes;
        const char* options;  // ffmpeg's; nullptr: command instead
        const char* command;  // from {src} to {out}
    };
    static const Made kMade[] = {
        {"m4a m4b mp4", "-c:a aac -f mp4", nullptr},
        {"aac adts", "-c:a aac -f adts", nullptr},
        {"wma asf", "-c:a wmav2 -f asf", nullptr},
        {"wv", "-c:a wavpack -f wv", nullptr},
        {"tta", "-c:a tta -f tta", nullptr},
        {"mka", "-c:a flac -f matroska", nullptr},
        {"webm", "-c:a libopus -f webm", nullptr},
        {"ac3", "-c:a ac3 -f ac3", nullptr},
        {"mpc mpp", nullptr, "sox {src} -t wavpcm {src}.plain.wav && mpcenc --silent {src}.plain.wav {out}"},
        // No tool of Debian 12's writes Monkey's Audio but a Java one: a file made once with it.
        {"ape", nullptr, "cp '" FIXTURES_DIR "/tone-440-660.ape' {out}"},
    };
    for (const Made& made : kMade) {
        bool listed = false;
        base::forEachWord(made.suffixes, [&](std::string_view word) { listed = listed || word == suffix; });
        if (!listed) continue;
        const std::string wav = dir.file("source.wav");
        testsupport::run("sox -n -r 44100 -c 2 -b 16 " + dectest::quoted(wav) + " synth 0.2 sine 440");
        const std::string command = made.options != nullptr
                                        ? std::string("ffmpeg -nostdin -v error -y -i {src} ") + made.options + " {out}"
                                        : std::string(made.command);
        testsupport::run(dectest::expand(command, wav, path));
        return true;
    }
    return false;
}

TEST(FormatTable, EachFormatOpensWithTheDecoderItNames) {
    testsupport::TempDir dir;
    for (const base::AudioFormat& format : base::kAudioFormats) {
        int made = 0;
        base::forEachWord(format.suffixes, [&](std::string_view suffix) {
            std::string path;
            if (!makeFile(dir, std::string(suffix), path)) return;
            ++made;
            const auto decoder = dectest::openOrFail(path);
            ASSERT_NE(decoder, nullptr) << format.name << " as ." << suffix;
            EXPECT_EQ(decoder->library(), format.decoder) << format.name << " as ." << suffix;
            EXPECT_GT(dectest::readAll(*decoder).size(), 0u) << format.name << " as ." << suffix;
        });
        EXPECT_GT(made, 0) << "no file of " << format.name << " could be made to check it";
    }
}

}  // namespace
