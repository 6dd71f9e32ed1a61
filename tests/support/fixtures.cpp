/*
 * Makes sound files for tests by running sox and lame through the shell, and builds or patches the
 * bytes itself where a test needs an unusual file. What is made in a TempDir, intermediate files
 * included, vanishes with it, so the TempDir has to outlive their use. A tool that exits with an
 * error becomes a std::runtime_error.
 */
#include "fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sontest-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so pattern holds the real path only
    // after this call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload taking an error code keeps a failed removal from throwing out of the
    // destructor.
    std::filesystem::remove_all(path_, ignored);
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

std::string makeTone(const TempDir& dir, const std::string& name, int rateHz, int channels, double seconds, double hz,
                     double amplitude) {
    const std::string path = dir.file(name);
    run("sox -n -r " + std::to_string(rateHz) + " -c " + std::to_string(channels) + " -b 16 '" + path + "' synth " +
        std::to_string(seconds) + " sine " + std::to_string(hz) + " vol " + std::to_string(amplitude));
    return path;
}

std::string makeMp3Tone(const TempDir& dir, const std::string& name, int rateHz, int channels, double seconds,
                        const std::string& lameOptions, double hz) {
    const std::string wav = makeTone(dir, name + ".src.wav", rateHz, channels, seconds, hz);
    const std::string path = dir.file(name);
    // lameOptions goes in unquoted, so that "-t -b 320" reaches lame as three arguments.
    run("lame --quiet " + lameOptions + " '" + wav + "' '" + path + "'");
    return path;
}

}  // namespace testsupport

namespace testsupport {

void writeSparseWav(const std::string& path, int rateHz, int channels, uint32_t dataBytes) {
    // Writes the low n bytes of v, lowest first: 44100 is 0xAC44, so its four bytes become 44 AC
    // 00 00.
    auto le = [](unsigned char* at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
    };
    unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    // The RIFF size counts what follows its own field: 36 header bytes plus the data. The sum is
    // 32-bit, so dataBytes may be at most 4294967259.
    le(h + 4, 36 + dataBytes, 4);
    le(h + 16, 16, 4);
    le(h + 20, 1, 2);
    le(h + 22, static_cast<uint32_t>(channels), 2);
    le(h + 24, static_cast<uint32_t>(rateHz), 4);
    le(h + 28, static_cast<uint32_t>(rateHz * channels * 2), 4);
    le(h + 32, static_cast<uint32_t>(channels * 2), 2);
    le(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    le(h + 40, dataBytes, 4);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot create " + path);
    const bool written = std::fwrite(h, 1, sizeof h, file) == sizeof h;
    std::fclose(file);
    if (!written) throw std::runtime_error("cannot write " + path);
    // Growing the file adds the zero bytes without writing them. It comes after fclose, which has
    // put the header on disk, and the sum is taken in a wider type so that it cannot wrap.
    std::filesystem::resize_file(path, 44 + static_cast<uintmax_t>(dataBytes));
}

}  // namespace testsupport

namespace testsupport {

namespace {

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeWhole(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// lame's -t leaves the Info frame out of the second that is copied. seconds must not be negative,
// as the cast would ask reserve for a huge size.
std::string makeLongMp3WithoutInfo(const TempDir& dir, const std::string& name, int seconds) {
    const std::string second = readWhole(makeMp3Tone(dir, name + ".1s.mp3", 44100, 2, 1.0, "-t -b 320"));
    std::string bytes;
    bytes.reserve(second.size() * static_cast<size_t>(seconds));
    for (int i = 0; i < seconds; ++i) bytes += second;
    const std::string path = dir.file(name);
    writeWhole(path, bytes);
    return path;
}

std::string makeFlacWithoutLength(const TempDir& dir, const std::string& name, double seconds) {
    const std::string flac = dir.file(name + ".src.flac");
    run("sox -n -r 44100 -c 2 -b 16 '" + flac + "' synth " + std::to_string(seconds) + " sine 440 vol 0.5");
    std::string bytes = readWhole(flac);
    // STREAMINFO follows "fLaC" and its 4-byte block header; its total sample count is the last 36
    // bits of the 8 bytes at offset 18. Zero means "not known".
    if (bytes.size() < 26 || bytes.compare(0, 4, "fLaC") != 0) throw std::runtime_error("not FLAC: " + flac);
    // Byte 21 is shared: its high four bits belong to the sample size and stay, its low four are
    // the top of the count. Bytes 22 to 25 hold the rest, 00 00 AC 44 for 44100 frames.
    bytes[21] = static_cast<char>(bytes[21] & 0xF0);
    for (int i = 22; i < 26; ++i) bytes[static_cast<size_t>(i)] = 0;
    const std::string path = dir.file(name);
    writeWhole(path, bytes);
    return path;
}

// Call this on the thread being measured and subtract two readings; the difference also holds the
// few bytes the first call read from /proc.
uint64_t bytesReadByThisThread() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    throw std::runtime_error("no rchar in /proc/thread-self/io");
}

}  // namespace testsupport
