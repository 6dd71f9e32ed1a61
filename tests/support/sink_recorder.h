// SinkRecorder: records the private sound server's null sink ("capture") through parec while a test
// plays into it. The test command starts that server; see scripts/test-servers.sh.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// True when a sound server answers (pactl info); why not otherwise.
bool soundServerAvailable(std::string& why);

class SinkRecorder {
public:
    explicit SinkRecorder(std::string rawPath);
    ~SinkRecorder();
    SinkRecorder(const SinkRecorder&) = delete;
    SinkRecorder& operator=(const SinkRecorder&) = delete;

    // Starts parec on capture.monitor (44.1 kHz stereo s16le, 20 ms latency); false if it cannot start.
    bool start();
    // Stops it with SIGINT, so it flushes, and returns what it recorded as stereo floats.
    std::vector<float> stop();

private:
    std::string rawPath_;
    pid_t pid_ = -1;
};

// A file played through paplay in the background, beside what a test plays: a control that shows
// whether the sound server itself lost samples (a busy machine) while the test recorded.
class BackgroundPlay {
public:
    // latencyMs: how much the server holds for it (paplay's --latency-msec); 0 for paplay's default.
    explicit BackgroundPlay(const std::string& path, int latencyMs = 0);
    // Ends paplay if it still plays.
    ~BackgroundPlay();
    BackgroundPlay(const BackgroundPlay&) = delete;
    BackgroundPlay& operator=(const BackgroundPlay&) = delete;
    // Waits for paplay to end by itself; true when it played the whole file.
    bool finish();

private:
    pid_t pid_ = -1;
};

// Index of the first frame whose level on either side exceeds threshold, or frames if none does.
size_t firstSoundFrame(const std::vector<float>& stereo, float threshold = 0.01f, size_t from = 0);
// Index of the first frame from which the next minFrames frames are all below threshold.
size_t firstSilentFrame(const std::vector<float>& stereo, size_t minFrames, float threshold = 0.01f, size_t from = 0);

}  // namespace testsupport
