// Test files made on the spot with sox and lame, in a temporary folder removed at the end.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a shell command; throws std::runtime_error when it fails.
void run(const std::string& command);
// A sine tone as a 16-bit WAV file: sox -n -r rate -c channels -b 16 path synth seconds sine hz vol amplitude.
std::string makeTone(const TempDir& dir, const std::string& name, int rateHz, int channels, double seconds,
                     double hz = 440.0, double amplitude = 0.5);
// The same tone encoded as MP3 by lame with the given options (e.g. "-b 128", "-V 0").
std::string makeMp3Tone(const TempDir& dir, const std::string& name, int rateHz, int channels, double seconds,
                        const std::string& lameOptions, double hz = 440.0);

}  // namespace testsupport

namespace testsupport {
// A 16-bit PCM WAV header announcing dataBytes, followed by that many zero bytes left sparse on disk.
void writeSparseWav(const std::string& path, int rateHz, int channels, uint32_t dataBytes);
}  // namespace testsupport

namespace testsupport {
// An MP3 of about seconds of a tone with no Info frame (so nothing in it says how long it is),
// made of copies of one second encoded by lame at 320 kbit/s: about 40 KB a second.
std::string makeLongMp3WithoutInfo(const TempDir& dir, const std::string& name, int seconds);
// A FLAC file of a stereo tone whose header does not say how many frames it holds, as a FLAC written
// to a pipe has it; name may end in anything (libsndfile goes by the content).
std::string makeFlacWithoutLength(const TempDir& dir, const std::string& name, double seconds);
// Bytes the calling thread has read from files and pipes so far (rchar of /proc/thread-self/io).
uint64_t bytesReadByThisThread();
}  // namespace testsupport
