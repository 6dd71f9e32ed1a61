// The sound server going away, stalling, and coming back, against a private PulseAudio that each test
// starts in a runtime folder of its own (so killing it disturbs nothing else). The player must never
// crash, hang or spin; it plays on against a silent clock and plays through the server again at the
// next start or resume.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"
#include "sink_recorder.h"
#include "son_stream.h"
#include "sound_analysis.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A PulseAudio of this test's own, with a null sink "capture" kept running by a silent stream.
// This process's XDG_RUNTIME_DIR points at it while the object lives.
class PrivateServer {
public:
    explicit PrivateServer(bool running = true) {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        saved_ = old != nullptr ? old : "";
        testsupport::run("chmod 700 '" + dir_.path() + "'");
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        if (running) start();
    }
    ~PrivateServer() {
        kill(SIGKILL);
        if (saved_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    void start() {
        launch();
        settle();
    }
    // Starts the server; returns once it answers.
    void launch() {
        testsupport::run(
            "pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit -L module-native-protocol-unix"
            " -L 'module-null-sink sink_name=capture' --log-target=file:'" +
            dir_.file("pulse.log") +
            "'"
            " && for i in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done");
    }
    // What the tests need of a server that answers: its sink the default, kept running, settled.
    void settle() {
        testsupport::run(
            "pactl set-default-sink capture"
            " && { pacat --playback --latency-msec=20 --format=s16le --rate=44100 --channels=2 /dev/zero"
            " </dev/null >/dev/null 2>&1 & echo $! > '" +
            dir_.file("pacat.pid") +
            "'; }"
            // The first stream after start-up stalls for about a second while the server settles.
            " && { sox -n -r 44100 -c 2 -b 16 -t wav - trim 0 0.3 2>/dev/null | paplay >/dev/null 2>&1; true; }");
    }
    // Sends sig to the server (and ends the keep-alive stream when the server is ended).
    void kill(int sig) {
        std::ifstream pidFile(dir_.path() + "/pulse/pid");
        long pid = 0;
        if (pidFile >> pid && pid > 0) ::kill(static_cast<pid_t>(pid), sig);
        if (sig == SIGKILL || sig == SIGTERM) {
            std::ifstream pacat(dir_.file("pacat.pid"));
            long keepAlive = 0;
            if (pacat >> keepAlive && keepAlive > 0) ::kill(static_cast<pid_t>(keepAlive), SIGKILL);
            std::this_thread::sleep_for(200ms);
            std::remove((dir_.path() + "/pulse/pid").c_str());
        }
    }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    testsupport::TempDir dir_;
    std::string saved_;
};

// Starts the server and a recording of its sink; returns how long after the server answered the
// recording began.
double StartAndRecord(PrivateServer& server, testsupport::SinkRecorder& recorder) {
    server.launch();
    const auto answered = Clock::now();
    EXPECT_TRUE(recorder.start());
    const double recordingFrom = Since(answered);
    server.settle();
    return recordingFrom;
}

TEST(SoundServerLoss, PlaysOnSilentlyAndThroughTheServerAgainByItself) {
    PrivateServer server;
    testsupport::TempDir dir;
    const std::string tone = testsupport::makeTone(dir, "tone.wav", 44100, 2, 30.0, 440.0, 0.5);
    TSonStream son;
    son.LoadFile(tone);
    ASSERT_EQ(son.LastError(), "");
    son.SetVolume(100);
    ASSERT_TRUE(son.Play(true));
    std::this_thread::sleep_for(1000ms);

    server.kill(SIGKILL);
    std::this_thread::sleep_for(300ms);
    // Still playing, against the silent clock, and every call answers.
    EXPECT_TRUE(son.IsPlaying());
    const double cpuBefore = CpuSeconds();
    const float before = son.GetPositionSeconds();
    std::this_thread::sleep_for(1000ms);
    const float after = son.GetPositionSeconds();
    EXPECT_NEAR(after - before, 1.0, 0.2) << "the position should follow the clock";
    // No busy loop while the server is gone (looking for it every second costs next to nothing).
    EXPECT_LT(CpuSeconds() - cpuBefore, 0.3);

    // The server comes back: playing goes on through it, with nothing done, from where the clock got.
    testsupport::SinkRecorder recorder(server.file("heard.raw"));
    const float clockGotTo = son.GetPositionSeconds();
    const auto back = Clock::now();
    const double recordingFrom = StartAndRecord(server, recorder);
    std::this_thread::sleep_for(2500ms);
    // On from where the clock got to, never back (a server settling after its start may hold the
    // first frames a while: the position waits with what is heard).
    const float position = son.GetPositionSeconds();
    EXPECT_GT(position, clockGotTo + 0.5f) << "the position did not go on from the clock's";
    EXPECT_LE(position - clockGotTo, Since(back) + 0.1) << "the position ran ahead of the time";
    son.Stop();
    std::this_thread::sleep_for(300ms);
    const std::vector<float> heard = recorder.stop();
    const size_t start = testsupport::firstSoundFrame(heard);
    ASSERT_LT(start, testsupport::frameCount(heard)) << "nothing was heard after the server came back";
    const double heardAfter = recordingFrom + static_cast<double>(start) / 44100;
    std::printf("heard %.2f s after the server answered\n", heardAfter);
    EXPECT_LT(heardAfter, 2.0) << "the sound came back " << heardAfter << " s after the server";
    const size_t end = testsupport::firstSilentFrame(heard, 44100 / 10, 0.01f, start);
    EXPECT_GT(end - start, 44100u / 2) << "less than half a second was heard";
    EXPECT_NEAR(testsupport::pitchHz(heard, 44100, 0, start, end - start), 440.0, 3.0);
}

// Lost while stopped: the next Resume plays through the server once it is back, from where it stood.
TEST(SoundServerLoss, ResumesThroughTheServerAfterItCameBack) {
    PrivateServer server;
    testsupport::TempDir dir;
    const std::string tone = testsupport::makeTone(dir, "tone.wav", 44100, 2, 30.0, 440.0, 0.5);
    TSonStream son;
    son.LoadFile(tone);
    son.SetVolume(100);
    ASSERT_TRUE(son.Play(true));
    std::this_thread::sleep_for(1000ms);
    server.kill(SIGKILL);
    std::this_thread::sleep_for(500ms);
    son.Stop();
    EXPECT_FALSE(son.IsPlaying());
    const float stoppedAt = son.GetPositionSeconds();
    son.SetPositionBytes(son.GetLengthBytes() / 2);
    son.SetVolume(90);

    testsupport::SinkRecorder recorder(server.file("heard.raw"));
    StartAndRecord(server, recorder);
    std::this_thread::sleep_for(1000ms);
    // Stopped, it stays silent when the server comes back.
    const std::vector<float> whileStopped = recorder.stop();
    EXPECT_EQ(testsupport::firstSoundFrame(whileStopped), testsupport::frameCount(whileStopped))
        << "sound while stopped";
    testsupport::SinkRecorder again(server.file("again.raw"));
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(son.Play(false));
    std::this_thread::sleep_for(1500ms);
    EXPECT_GT(son.GetPositionSeconds(), 15.5f);
    son.Stop();
    std::this_thread::sleep_for(300ms);
    const std::vector<float> heard = again.stop();
    const size_t start = testsupport::firstSoundFrame(heard);
    ASSERT_LT(start, testsupport::frameCount(heard)) << "nothing was heard after the server came back";
    const size_t end = testsupport::firstSilentFrame(heard, 44100 / 10, 0.01f, start);
    EXPECT_GT(end - start, 44100u) << "less than a second was heard";
    EXPECT_NEAR(testsupport::pitchHz(heard, 44100, 0, start, end - start), 440.0, 3.0);
    EXPECT_GT(stoppedAt, 1.2f);
}

// No server when the player starts (a session whose sound server comes up later): it plays by the
// silent clock, and once the server has come, Start is heard through it.
TEST(SoundServerLoss, NoServerAtStartThenStartIsHeard) {
    PrivateServer server(false);
    testsupport::TempDir dir;
    const std::string tone = testsupport::makeTone(dir, "tone.wav", 44100, 2, 10.0, 440.0, 0.5);
    setenv("AUDIODEV", "/dev/null-no-such-device", 1);  // and no sound device to fall back on
    TSonStream son;
    unsetenv("AUDIODEV");
    son.LoadFile(tone);
    ASSERT_EQ(son.LastError(), "");
    son.SetVolume(100);
    ASSERT_TRUE(son.Play(true));
    std::this_thread::sleep_for(700ms);
    EXPECT_GT(son.GetPositionSeconds(), 0.4f) << "the silent clock should move the position";
    son.Stop();

    testsupport::SinkRecorder recorder(server.file("heard.raw"));
    StartAndRecord(server, recorder);
    std::this_thread::sleep_for(2000ms);
    const auto start = Clock::now();
    ASSERT_TRUE(son.Play(true));
    std::this_thread::sleep_for(1000ms);
    const double playedFor = Since(start);
    son.Stop();
    std::this_thread::sleep_for(300ms);
    const std::vector<float> heard = recorder.stop();
    const size_t first = testsupport::firstSoundFrame(heard);
    std::printf("recorded %.2f s, sound from %.2f s\n", testsupport::frameCount(heard) / 44100.0, first / 44100.0);
    ASSERT_LT(first, testsupport::frameCount(heard)) << "Start was not heard";
    const size_t end = testsupport::firstSilentFrame(heard, 44100 / 10, 0.01f, first);
    EXPECT_NEAR(static_cast<double>(end - first) / 44100, playedFor, 0.15);
}

// A server that does not answer (stopped) delays neither the start nor the end of the program.
TEST(SoundServerLoss, AStalledServerDelaysNeitherStartNorClose) {
    PrivateServer server;
    testsupport::TempDir dir;
    const std::string tone = testsupport::makeTone(dir, "tone.wav", 44100, 2, 10.0);
    server.kill(SIGSTOP);
    {
        auto start = Clock::now();
        auto son = std::make_unique<TSonStream>();
        EXPECT_LT(Since(start), 0.5) << "creating the stream waited for the server";
        son->LoadFile(tone);
        ASSERT_EQ(son->LastError(), "");
        son->Play(true);
        // The connection is waited for a moment, then the silent clock moves the position.
        std::this_thread::sleep_for(1500ms);
        EXPECT_GT(son->GetPositionSeconds(), 0.5f) << "the silent clock should move the position";
        start = Clock::now();
        son.reset();
        EXPECT_LT(Since(start), 1.0) << "closing waited for the server";
    }
    {
        server.kill(SIGCONT);
        auto son = std::make_unique<TSonStream>();
        son->LoadFile(tone);
        son->Play(true);
        std::this_thread::sleep_for(500ms);
        server.kill(SIGSTOP);  // stalls while playing
        std::this_thread::sleep_for(300ms);
        const auto start = Clock::now();
        son.reset();
        EXPECT_LT(Since(start), 1.0) << "closing waited for the server";
    }
    server.kill(SIGCONT);
}

// Runs sonrender --play on path with stderr to errPath; SIGINT after playMs; returns how long it took
// to end after the signal, with its exit status in status.
double PlayAndInterrupt(const std::string& path, const std::string& errPath, int playMs, int& status) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_WRONLY);
        if (err >= 0) dup2(err, 2);
        if (null >= 0) dup2(null, 1);
        execl(SONRENDER_PATH, "sonrender", "--play", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(playMs));
    ::kill(pid, SIGINT);
    const auto start = Clock::now();
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return Since(start);
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return 99;
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The render tool's --play goes through the same output: Ctrl-C ends it at once, even when the
// server has stopped answering while it plays.
TEST(SoundServerLoss, RenderToolEndsOnInterruptWhateverTheServer) {
    PrivateServer server;
    testsupport::TempDir dir;
    const std::string tone = testsupport::makeTone(dir, "tone.wav", 44100, 2, 10.0);
    int status = 0;
    EXPECT_LT(PlayAndInterrupt(tone, dir.file("err1.txt"), 800, status), 1.0);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    server.kill(SIGSTOP);
    EXPECT_LT(PlayAndInterrupt(tone, dir.file("err2.txt"), 800, status), 1.0) << "a stalled server held it";
    EXPECT_TRUE(WIFEXITED(status)) << status;
    server.kill(SIGCONT);
}

// With no sound server the program says in one line of its own what it plays through instead: the
// sound device through SDL (loaded only now; its dummy driver stands for a machine's sound card), or
// the silence when there is no device either. The sound libraries' own chatter (ALSA prints a line for
// each device it tries) stays off the terminal.
struct NoServerCase {
    const char* name;
    const char* variable;  // set while the program runs
    const char* value;
    const char* said;
};

class NoServer : public ::testing::TestWithParam<NoServerCase> {};

TEST_P(NoServer, SaysInOneLineWhatItPlaysThrough) {
    const NoServerCase& row = GetParam();
    testsupport::TempDir runtime;
    testsupport::TempDir dir;
    const std::string tone = testsupport::makeTone(dir, "tone.wav", 44100, 2, 10.0);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old != nullptr ? old : "";
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);  // no server there
    setenv(row.variable, row.value, 1);
    int status = 0;
    PlayAndInterrupt(tone, dir.file("err.txt"), 1500, status);
    unsetenv(row.variable);
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    const std::vector<std::string> lines = Lines(dir.file("err.txt"));
    ASSERT_FALSE(lines.empty()) << "nothing said about where it plays";
    EXPECT_EQ(lines.size(), 1u) << lines.front() << (lines.size() > 1 ? "\n" + lines[1] : "");
    EXPECT_NE(lines.front().find(row.said), std::string::npos) << lines.front();
    for (const std::string& line : lines) EXPECT_EQ(line.find("ALSA lib"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    SoundServerLoss, NoServer,
    ::testing::Values(NoServerCase{"Device", "SDL_AUDIODRIVER", "dummy", "Playing through the sound device"},
                      NoServerCase{"NoDevice", "AUDIODEV", "/dev/null-no-such-device", "Playing through the silence"}),
    [](const ::testing::TestParamInfo<NoServerCase>& info) { return std::string(info.param.name); });

}  // namespace
