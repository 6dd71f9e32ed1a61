/*
 * Runs parec and paplay as child processes and turns the captured bytes into stereo floats, which
 * the two search functions can scan for sound and silence. A pid above 0 means a child still to be
 * waited for, and stop(), finish() and the destructors do that. start() has to come before the
 * sound to be captured, and the samples are read only once stop() has ended parec.
 */
#include "sink_recorder.h"

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

bool soundServerAvailable(std::string& why) {
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        why = "XDG_RUNTIME_DIR is not set: run the tests through scripts/test.sh, which starts the sound server";
        return false;
    }
    if (std::system("pactl info >/dev/null 2>&1") != 0) {
        why = "no sound server answers pactl info";
        return false;
    }
    return true;
}

SinkRecorder::SinkRecorder(std::string rawPath) : rawPath_(std::move(rawPath)) {}

SinkRecorder::~SinkRecorder() {
    if (pid_ > 0) stop();
}

bool SinkRecorder::start() {
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        const int fd = open(rawPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(127);
        // parec writes its raw samples to standard output, so that is made the file.
        dup2(fd, 1);
        execlp("parec", "parec", "-d", "capture.monitor", "--format=s16le", "--rate=44100", "--channels=2",
               "--latency-msec=20", static_cast<char*>(nullptr));
        // _exit skips the exit handlers and the buffered output copied from the test process.
        _exit(127);
    }
    usleep(300 * 1000);  // let parec connect before the test starts playing
    return true;
}

std::vector<float> SinkRecorder::stop() {
    std::vector<float> samples;
    if (pid_ <= 0) return samples;
    kill(pid_, SIGINT);
    int status = 0;
    // Waiting first lets parec write its last samples before the file is read.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    FILE* file = std::fopen(rawPath_.c_str(), "rb");
    if (file == nullptr) return samples;
    int16_t buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, sizeof(int16_t), 4096, file)) > 0)
        for (size_t i = 0; i < got; ++i) samples.push_back(static_cast<float>(buffer[i]) / 32768.0f);
    std::fclose(file);
    if (samples.size() % 2 != 0) samples.pop_back();
    return samples;
}

BackgroundPlay::BackgroundPlay(const std::string& path, int latencyMs) {
    // Built before the fork, so that the child allocates nothing before exec.
    const std::string latency = "--latency-msec=" + std::to_string(latencyMs);
    pid_ = fork();
    if (pid_ == 0) {
        if (latencyMs > 0)
            execlp("paplay", "paplay", latency.c_str(), path.c_str(), static_cast<char*>(nullptr));
        else
            execlp("paplay", "paplay", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
}

BackgroundPlay::~BackgroundPlay() {
    if (pid_ <= 0) return;
    // A paplay that has already ended keeps its pid until waitpid, so the signal cannot reach
    // another process.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

bool BackgroundPlay::finish() {
    if (pid_ <= 0) return false;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

size_t firstSoundFrame(const std::vector<float>& stereo, float threshold, size_t from) {
    const size_t frames = stereo.size() / 2;
    for (size_t i = from; i < frames; ++i)
        if (std::fabs(stereo[2 * i]) > threshold || std::fabs(stereo[2 * i + 1]) > threshold) return i;
    return frames;
}

// minFrames must be at least 1. With 3, quiet frames 10, 11 and 12 bring run to 3 at i = 12, and
// 12 + 1 - 3 gives 10. A level equal to threshold counts as quiet here and in firstSoundFrame(),
// so a caller can alternate the two and move forward each time.
size_t firstSilentFrame(const std::vector<float>& stereo, size_t minFrames, float threshold, size_t from) {
    const size_t frames = stereo.size() / 2;
    size_t run = 0;
    for (size_t i = from; i < frames; ++i) {
        const bool quiet = std::fabs(stereo[2 * i]) <= threshold && std::fabs(stereo[2 * i + 1]) <= threshold;
        run = quiet ? run + 1 : 0;
        if (run == minFrames) return i + 1 - minFrames;
    }
    return frames;
}

}  // namespace testsupport
