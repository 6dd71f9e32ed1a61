// The sound server going away, stalling, and coming back, against a private server that each test
// starts in a runtime folder of its own (so killing it disturbs nothing else): PulseAudio, and PipeWire
// as Debian 12 desktops run it (pipewire, wireplumber and pipewire-pulse on a session bus of their own).
// The player must never crash, hang or spin; it plays on against a silent clock and plays through the
// server again once it answers: by itself while playing, at the next start or resume otherwise.
//
// What is heard is judged against time (how soon, how long) beside a control: the player plays on the
// left, paplay a 100 Hz sine at 0.8 on the right (controlled_recording.h). When the control steps in
// the span judged, the server lost samples there: a Start on a running server is recorded again; a
// take that happens once a test (the server coming back) that misses a bound then fails as the
// machine's fault, not the player's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "controlled_recording.h"
#include "fixtures.h"
#include "sink_recorder.h"
#include "son_stream.h"
#include "sound_analysis.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

constexpr int kRate = 44100;
// The control's largest step is 373 (16-bit): twice that is a step no sine at 0.8 makes.
constexpr double kClick = 2 * 373.0 / 32768.0;

// A tone on the left only (the control plays on the right): stereo, the right side silent.
std::string LeftTone(const testsupport::TempDir& dir, const std::string& name, double seconds, double hz) {
    const std::string both = testsupport::makeTone(dir, "both-" + name, kRate, 2, seconds, hz, 0.5);
    testsupport::run("sox '" + both + "' '" + dir.file(name) + "' remix 1 0");
    return dir.file(name);
}

// The player's side of a recording beside the control, on both sides for the stereo helpers.
std::vector<float> Left(const std::vector<float>& heard) { return testsupport::channelOnBothSides(heard, 0); }

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU a player waiting for its server may use, in seconds a second: it wakes a few times a second
// (its silent clock, its decoder, a look for the server), and each wake-up costs next to nothing. The
// sanitizer build checks every memory access: the same work costs it about twice as much.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kMostCpuWhileSilent = 0.020;
#else
constexpr double kMostCpuWhileSilent = 0.010;
#endif

// Measures the CPU this process uses over 3 s (this test's own threads only sleep), prints it, and
// expects it within the bound.
void ExpectQuietFor3Seconds(const char* what) {
    const double before = CpuSeconds();
    std::this_thread::sleep_for(3s);
    const double perSecond = (CpuSeconds() - before) / 3.0;
    std::printf("CPU %s: %.1f ms a second\n", what, perSecond * 1000.0);
    EXPECT_LT(perSecond, kMostCpuWhileSilent) << "CPU " << what;
}

// A program this test started, by pid.
struct Process {
    std::string name;
    pid_t pid = -1;
};

// Starts argv (looked up on PATH) as a child of this process with the environment env, stdin from
// /dev/null, stdout and stderr appended to the files named. The child is killed if the thread that
// started it ends first: a test that crashes leaves no server running.
Process Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& outPath,
              const std::string& errPath) {
    // Everything the child needs is made before the fork: after it, the child only makes system calls.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot start " + argv.front());
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    return {argv.front(), pid};
}

// Sends sig to the one process pid; nothing for a pid that names none (kill(2) reads 0 and -1 as
// groups of processes, never wanted here).
void Signal(pid_t pid, int sig) {
    if (pid > 0) ::kill(pid, sig);
}

// Ends a child with SIGKILL and waits for it to be gone.
void End(Process& process) {
    if (process.pid <= 0) return;
    Signal(process.pid, SIGKILL);
    waitpid(process.pid, nullptr, 0);
    process.pid = -1;
}

// True when something listens on the Unix socket at path.
bool Accepts(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const bool accepted = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return accepted;
}

bool Succeeds(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string LastLines(const std::string& path, size_t count) {
    std::vector<std::string> lines;
    std::istringstream in(Contents(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string text;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) text += lines[i] + "\n";
    return text;
}

enum class Server { PulseAudio, PipeWire };

const char* NameOf(Server kind) { return kind == Server::PulseAudio ? "PulseAudio" : "PipeWire"; }
void PrintTo(Server kind, std::ostream* out) { *out << NameOf(kind); }

// A sound server of this test's own, with a null sink "capture" made the default and kept running by a
// silent stream. This process's XDG_RUNTIME_DIR points at it while the object lives, so the player and
// the recorder find it; every process of the server is a child of this one, killed and waited for at
// the end (also when the test fails).
//
// PipeWire is started as a desktop session starts it: pipewire, then wireplumber, then pipewire-pulse,
// on a session bus that lives as long as this object; wireplumber keeps its state in the runtime folder.
class PrivateServer {
public:
    explicit PrivateServer(Server kind, bool running = true) : kind_(kind) {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        saved_ = old != nullptr ? old : "";
        testsupport::run("chmod 700 '" + dir_.path() + "'");
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        if (!running) return;
        try {
            start();
        } catch (...) {
            stopAll();
            throw;
        }
    }
    ~PrivateServer() {
        stopAll();
        if (::testing::Test::HasFailure()) std::printf("%s", logs().c_str());
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    void start() {
        launch();
        settle();
    }
    // Starts the server; returns once it answers with the sink "capture" its default.
    void launch() {
        // A session bus of the server's own, for both kinds: without one, a server with DISPLAY set
        // has libdbus autolaunch a bus of its own that outlives it.
        if (bus_.pid <= 0) {
            bus_ = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, environment(),
                         dir_.file("bus.address"), dir_.file("dbus.log"));
            waitUntil("the session bus",
                      [this] { return Contents(dir_.file("bus.address")).find('\n') != std::string::npos; });
            busAddress_ = Contents(dir_.file("bus.address"));
            busAddress_.erase(busAddress_.find('\n'));
        }
        if (kind_ == Server::PulseAudio) {
            spawn("pulseaudio", {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-L",
                                 "module-native-protocol-unix", "-L", "module-null-sink sink_name=capture"});
            waitUntil("pulseaudio to answer", [] { return Succeeds("pactl info >/dev/null 2>&1"); });
            answeredAt_ = Clock::now();
        } else {
            spawn("pipewire", {"pipewire"});
            waitUntil("pipewire to answer", [this] { return Accepts(dir_.file("pipewire-0")); });
            spawn("wireplumber", {"wireplumber"});
            // pipewire-pulse looks for its folder and then makes it, failing when it exists by then:
            // pactl, asking whether the server answers yet, makes the same folder.
            std::filesystem::create_directories(dir_.file("pulse"));
            std::filesystem::permissions(dir_.file("pulse"), std::filesystem::perms::owner_all);
            spawn("pipewire-pulse", {"pipewire-pulse"});
            waitUntil("pipewire-pulse to answer", [] { return Succeeds("pactl info >/dev/null 2>&1"); });
            answeredAt_ = Clock::now();
            // The player's stream and the recorder ask for 20 ms, which would run the graph every 5.3 ms:
            // on a busy machine a cycle is missed now and then. A desktop runs it every 21 ms (1024 frames).
            testsupport::run("pw-metadata -n settings 0 clock.min-quantum 1024 >/dev/null");
            testsupport::run("pactl load-module module-null-sink sink_name=capture >/dev/null");
            waitUntil("the sink capture",
                      [] { return Succeeds("pactl list short sinks 2>/dev/null | grep -qw capture"); });
        }
        // PipeWire keeps the default in metadata that wireplumber provides: refused until it is up.
        waitUntil("capture to be the default sink", [] {
            return Succeeds(
                "pactl set-default-sink capture 2>/dev/null && [ \"$(pactl get-default-sink)\" = capture ]");
        });
    }
    // What the tests need of a server that answers: its sink kept running, the server settled.
    void settle() {
        keepAlive_ = KeepAlive();
        // The first stream after start-up stalls for about a second while the server settles.
        testsupport::run(
            "{ sox -n -r 44100 -c 2 -b 16 -t wav - trim 0 0.3 2>/dev/null | paplay >/dev/null 2>&1; true; }");
    }
    // Ends the server at once: SIGKILL to every process of it (and the silent stream), all waited for.
    // Nothing that ran in its runtime folder may be left but the session bus.
    void kill() {
        for (Process& process : server_) Signal(process.pid, SIGKILL);
        for (Process& process : server_) End(process);
        server_.clear();
        End(keepAlive_);
        std::remove(dir_.file("pulse/pid").c_str());
        expectNothingLeft(bus_.pid);
    }
    // Takes the sink away (the server answers, and refuses every new stream: it has nowhere to play
    // it) or gives it back, the default again and kept running.
    void haveSink(bool present) {
        if (!present) {
            testsupport::run("pactl unload-module module-null-sink");
            return;
        }
        testsupport::run("pactl load-module module-null-sink sink_name=capture >/dev/null");
        testsupport::run("pactl set-default-sink capture");
        answeredAt_ = Clock::now();
        End(keepAlive_);
        keepAlive_ = KeepAlive();
    }
    // Stops (SIGSTOP) or continues (SIGCONT) the process the players talk to: a server that does not answer.
    void stall(bool stalled) {
        if (!server_.empty()) Signal(server_.back().pid, stalled ? SIGSTOP : SIGCONT);
    }
    // When the server last began to answer.
    Clock::time_point answeredAt() const { return answeredAt_; }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    // A silent stream into the default sink, which keeps it running.
    Process KeepAlive() const {
        return Spawn(
            {"pacat", "--playback", "--latency-msec=20", "--format=s16le", "--rate=44100", "--channels=2", "/dev/zero"},
            environment(), "/dev/null", dir_.file("pacat.log"));
    }
    // This process's environment (its XDG_RUNTIME_DIR the server's folder) with the server's own bus.
    std::vector<std::string> environment() const {
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp(*entry, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0 &&
                std::strncmp(*entry, "XDG_STATE_HOME=", 15) != 0)
                env.emplace_back(*entry);
        if (!busAddress_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
        env.push_back("XDG_STATE_HOME=" + dir_.file("state"));
        return env;
    }
    // Starts one process of the server, its output appended to name.log; the one players talk to last.
    void spawn(const std::string& name, const std::vector<std::string>& argv) {
        server_.push_back(Spawn(argv, environment(), dir_.file(name + ".log"), dir_.file(name + ".log")));
    }
    // Waits for ready (checked every 50 ms, for at most 10 s); throws when it never came or a process of
    // the server ended meanwhile (not installed, or failed to start).
    template <class Ready>
    void waitUntil(const std::string& what, Ready ready) {
        for (const auto start = Clock::now(); Since(start) < 10.0; std::this_thread::sleep_for(50ms)) {
            for (auto process = server_.begin(); process != server_.end(); ++process) {
                int status = 0;
                if (waitpid(process->pid, &status, WNOHANG) != process->pid) continue;
                const std::string name = process->name;
                server_.erase(process);  // reaped: its pid may name another process from now on
                throw std::runtime_error(name + " ended while waiting for " + what + " (exit status " +
                                         std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                                         "; 127: not installed)\n" + logs());
            }
            if (ready()) return;
        }
        throw std::runtime_error("gave up waiting for " + what + "\n" + logs());
    }
    // Processes other than this one and except whose environment names this server's runtime folder:
    // killed, and reported as a failure.
    void expectNothingLeft(pid_t except) {
        const std::string mark = "XDG_RUNTIME_DIR=" + dir_.path();
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t pid = static_cast<pid_t>(std::stol(name));
            if (pid <= 1 || pid == getpid() || pid == except) continue;
            const std::string env = Contents(entry.path().string() + "/environ");
            if (env.find('\0' + mark + '\0') == std::string::npos && env.rfind(mark + '\0', 0) != 0) continue;
            std::string command = Contents(entry.path().string() + "/cmdline");
            for (char& c : command)
                if (c == '\0') c = ' ';
            ADD_FAILURE() << "left running after the server was ended: " << pid << " " << command;
            Signal(pid, SIGKILL);
        }
    }
    // Ends the session bus too.
    void stopAll() {
        kill();
        End(bus_);
        busAddress_.clear();
        expectNothingLeft(-1);
        if (saved_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    }
    // The last lines of each log of the server.
    std::string logs() const {
        std::string text;
        for (const char* name : {"pulseaudio", "pipewire", "wireplumber", "pipewire-pulse"}) {
            const std::string path = dir_.file(std::string(name) + ".log");
            if (std::filesystem::exists(path)) text += "---- " + std::string(name) + ".log\n" + LastLines(path, 40);
        }
        return text;
    }

    const Server kind_;
    testsupport::TempDir dir_;
    std::string saved_;
    Process bus_;  // PipeWire's session bus, from the first start to the end of this object
    std::string busAddress_;
    std::vector<Process> server_;  // the processes the server is made of, the one players talk to last
    Process keepAlive_;            // the silent stream that keeps the sink running
    Clock::time_point answeredAt_;
};

// A recording of the sink beside paplay's control, for a take that happens once a test: start() plays
// the control and starts the recording, once the server takes streams.
class TakeBesideControl {
public:
    TakeBesideControl(const PrivateServer& server, const testsupport::TempDir& dir, const std::string& name)
        : recorder_(server.file(name + ".raw")), control_(testsupport::controlFile(dir)) {}
    bool start() {
        paplay_.emplace(control_, testsupport::kControlLatencyMs);
        return recorder_.start();
    }
    // The recording, both sides; the control ends after it.
    std::vector<float> stop() {
        std::vector<float> heard = recorder_.stop();
        paplay_.reset();
        return heard;
    }

private:
    testsupport::SinkRecorder recorder_;
    std::string control_;
    std::optional<testsupport::BackgroundPlay> paplay_;
};

// Whether the bounds on what a take that happens once a test heard are to be judged: yes when it met
// them all (lost samples make no sound come sooner or last longer, nor a wrong tone right), or when
// the control held steady from frame from to a moment after to: the end of the sound judged, or of the
// span it had to fill when it ended sooner (a server that stalls starves the player's stream a little
// before paplay's, which holds more). Otherwise fails, saying that the machine lost samples, not the
// player.
bool MayJudge(bool metEveryBound, const std::vector<float>& heard, size_t from, size_t to) {
    if (metEveryBound) return true;
    std::string why;
    const testsupport::Control control = testsupport::checkControl(heard, from, to + kRate / 20, kClick, why);
    if (control == testsupport::Control::Steady) return true;
    if (control == testsupport::Control::NotHeard) {
        ADD_FAILURE() << why;
        return true;
    }
    ADD_FAILURE() << why
                  << " in the one take this test has: this machine or its sound server loses samples, so what "
                     "played beside the control cannot be judged against time here";
    return false;
}

// Starts the server and a recording of its sink; returns how long after the server answered the
// recording began.
template <class Recording>
double StartAndRecord(PrivateServer& server, Recording& recorder) {
    server.launch();
    EXPECT_TRUE(recorder.start());
    const double recordingFrom = Since(server.answeredAt());
    server.settle();
    return recordingFrom;
}

// With son playing a tone of hz on the left by the silent clock: back(take) makes the server take
// streams again and starts take, and returns how long after the server began to take them the
// recording began. Expects the playing to go on through the server by itself, heard within 2 s of that,
// on from where the clock got to. Stops son at the end.
template <class BringBack>
void ExpectHeardOnceTheServerTakesIt(PrivateServer& server, const testsupport::TempDir& dir, TSonStream& son, double hz,
                                     BringBack back) {
    TakeBesideControl take(server, dir, "heard");
    const float clockGotTo = son.GetPositionSeconds();
    const auto backAt = Clock::now();
    const double recordingFrom = back(take);
    std::this_thread::sleep_for(2500ms);
    // On from where the clock got to, never back (a server settling after its start may hold the
    // first frames a while: the position waits with what is heard).
    const float position = son.GetPositionSeconds();
    EXPECT_GT(position, clockGotTo + 0.5f) << "the position did not go on from the clock's";
    EXPECT_LE(position - clockGotTo, Since(backAt) + 0.1) << "the position ran ahead of the time";
    son.Stop();
    std::this_thread::sleep_for(300ms);
    const std::vector<float> both = take.stop();
    const std::vector<float> heard = Left(both);
    const size_t start = testsupport::firstSoundFrame(heard);
    std::printf("recorded %.2f s from %.2f s after the server answered, sound from %.2f s\n",
                testsupport::frameCount(heard) / 44100.0, recordingFrom, start / 44100.0);
    ASSERT_LT(start, testsupport::frameCount(heard)) << "nothing was heard after the server came back";
    const size_t end = testsupport::firstSilentFrame(heard, 44100 / 10, 0.01f, start);
    const double heardAfter = recordingFrom + static_cast<double>(start) / 44100;
    std::printf("heard %.2f s after the server answered\n", heardAfter);
    const double pitch = testsupport::pitchHz(heard, 44100, 0, start, end - start);
    const bool met = heardAfter < 2.0 && end - start > 44100u / 2 && std::fabs(pitch - hz) <= 3.0;
    if (!MayJudge(met, both, 0, std::max(end, start + 44100 / 2))) return;
    EXPECT_LT(heardAfter, 2.0) << "the sound came back " << heardAfter << " s after the server";
    EXPECT_GT(end - start, 44100u / 2) << "less than half a second was heard";
    EXPECT_NEAR(pitch, hz, 3.0);
}

// The same, with the server gone: it is started (it is looked for every second).
void ExpectHeardOnceTheServerAnswers(PrivateServer& server, const testsupport::TempDir& dir, TSonStream& son,
                                     double hz) {
    ExpectHeardOnceTheServerTakesIt(server, dir, son, hz,
                                    [&](TakeBesideControl& take) { return StartAndRecord(server, take); });
}

// A TSonStream made while no server answers and no sound device opens either (a session whose sound
// server comes up later): it plays through the server's client, by the silent clock until one answers.
std::unique_ptr<TSonStream> StreamWithNoServer() {
    setenv("AUDIODEV", "/dev/null-no-such-device", 1);
    auto son = std::make_unique<TSonStream>();
    unsetenv("AUDIODEV");
    return son;
}

class SoundServerLoss : public ::testing::TestWithParam<Server> {};

// Lost while playing: plays on by the silent clock, without spinning, and through the server again by
// itself once it is back.
TEST_P(SoundServerLoss, PlaysOnSilentlyAndThroughTheServerAgainByItself) {
    PrivateServer server(GetParam());
    testsupport::TempDir dir;
    const std::string tone = LeftTone(dir, "tone.wav", 30.0, 440.0);
    TSonStream son;
    son.LoadFile(tone);
    ASSERT_EQ(son.LastError(), "");
    son.SetVolume(100);
    ASSERT_TRUE(son.Play(true));
    std::this_thread::sleep_for(1000ms);

    server.kill();
    std::this_thread::sleep_for(300ms);
    // Still playing, against the silent clock, and every call answers.
    EXPECT_TRUE(son.IsPlaying());
    const float before = son.GetPositionSeconds();
    // No busy loop while the server is gone: playing into nothing and looking for the server.
    ExpectQuietFor3Seconds("playing while the server is gone");
    const float after = son.GetPositionSeconds();
    EXPECT_NEAR(after - before, 3.0, 0.25) << "the position should follow the clock";

    // The server comes back: playing goes on through it, with nothing done.
    ExpectHeardOnceTheServerAnswers(server, dir, son, 440.0);
}

// Lost while stopped: the next Resume plays through the server once it is back, from where it stood.
TEST_P(SoundServerLoss, ResumesThroughTheServerAfterItCameBack) {
    PrivateServer server(GetParam());
    testsupport::TempDir dir;
    const std::string tone = LeftTone(dir, "tone.wav", 30.0, 440.0);
    TSonStream son;
    son.LoadFile(tone);
    son.SetVolume(100);
    ASSERT_TRUE(son.Play(true));
    std::this_thread::sleep_for(1000ms);
    server.kill();
    std::this_thread::sleep_for(500ms);
    son.Stop();
    EXPECT_FALSE(son.IsPlaying());
    const float stoppedAt = son.GetPositionSeconds();
    EXPECT_GT(stoppedAt, 1.2f);
    son.SetPositionBytes(son.GetLengthBytes() / 2);
    son.SetVolume(90);
    // Stopped, with the server gone, it only looks for the server now and then.
    ExpectQuietFor3Seconds("stopped while the server is gone");

    testsupport::SinkRecorder recorder(server.file("heard.raw"));
    StartAndRecord(server, recorder);
    std::this_thread::sleep_for(1000ms);
    // Stopped, it stays silent when the server comes back.
    const std::vector<float> whileStopped = recorder.stop();
    EXPECT_EQ(testsupport::firstSoundFrame(whileStopped), testsupport::frameCount(whileStopped))
        << "sound while stopped";
    TakeBesideControl again(server, dir, "again");
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(son.Play(false));
    std::this_thread::sleep_for(1500ms);
    EXPECT_GT(son.GetPositionSeconds(), 15.5f);
    son.Stop();
    std::this_thread::sleep_for(300ms);
    const std::vector<float> both = again.stop();
    const std::vector<float> heard = Left(both);
    const size_t start = testsupport::firstSoundFrame(heard);
    ASSERT_LT(start, testsupport::frameCount(heard)) << "nothing was heard after the server came back";
    const size_t end = testsupport::firstSilentFrame(heard, 44100 / 10, 0.01f, start);
    const double pitch = testsupport::pitchHz(heard, 44100, 0, start, end - start);
    if (!MayJudge(end - start > 44100u && std::fabs(pitch - 440.0) <= 3.0, both, 0, std::max(end, start + 44100)))
        return;
    EXPECT_GT(end - start, 44100u) << "less than a second was heard";
    EXPECT_NEAR(pitch, 440.0, 3.0);
}

// No server when the player starts: it plays by the silent clock, and once the server has come, Start
// is heard through it.
TEST_P(SoundServerLoss, NoServerAtStartThenStartIsHeard) {
    PrivateServer server(GetParam(), false);
    testsupport::TempDir dir;
    const std::string tone = LeftTone(dir, "tone.wav", 10.0, 440.0);
    const std::unique_ptr<TSonStream> son = StreamWithNoServer();
    son->LoadFile(tone);
    ASSERT_EQ(son->LastError(), "");
    son->SetVolume(100);
    ASSERT_TRUE(son->Play(true));
    std::this_thread::sleep_for(700ms);
    EXPECT_GT(son->GetPositionSeconds(), 0.4f) << "the silent clock should move the position";
    son->Stop();

    // The first Start after the server came: one take, judged from a moment before the sound.
    TakeBesideControl take(server, dir, "heard");
    StartAndRecord(server, take);
    std::this_thread::sleep_for(2000ms);
    const auto start = Clock::now();
    ASSERT_TRUE(son->Play(true));
    std::this_thread::sleep_for(1000ms);
    const double playedFor = Since(start);
    son->Stop();
    std::this_thread::sleep_for(300ms);
    const std::vector<float> both = take.stop();
    const std::vector<float> heard = Left(both);
    const size_t first = testsupport::firstSoundFrame(heard);
    std::printf("recorded %.2f s, sound from %.2f s\n", testsupport::frameCount(heard) / 44100.0, first / 44100.0);
    ASSERT_LT(first, testsupport::frameCount(heard)) << "Start was not heard";
    const size_t end = testsupport::firstSilentFrame(heard, 44100 / 10, 0.01f, first);
    const double heardFor = static_cast<double>(end - first) / 44100;
    const size_t from = first - std::min<size_t>(first, kRate / 4);
    if (!MayJudge(std::fabs(heardFor - playedFor) <= 0.15, both, from,
                  std::max(end, first + static_cast<size_t>(playedFor * kRate))))
        return;
    EXPECT_NEAR(heardFor, playedFor, 0.15);
}

// No server when the player starts, and it goes on playing: once the server comes, the playing is heard
// through it by itself; a Start after that is heard too, from the file's beginning (a higher tone for
// its first half second) and nothing of what played before it.
TEST_P(SoundServerLoss, NoServerAtStartThenThePlayingIsHeardOnceItComes) {
    PrivateServer server(GetParam(), false);
    testsupport::TempDir dir;
    const std::string opening = LeftTone(dir, "opening.wav", 0.5, 660.0);
    const std::string rest = LeftTone(dir, "rest.wav", 29.5, 440.0);
    const std::string tone = dir.file("tone.wav");
    testsupport::run("sox '" + opening + "' '" + rest + "' '" + tone + "'");
    const std::unique_ptr<TSonStream> son = StreamWithNoServer();
    son->LoadFile(tone);
    ASSERT_EQ(son->LastError(), "");
    son->SetVolume(100);
    ASSERT_TRUE(son->Play(true));
    std::this_thread::sleep_for(1000ms);
    EXPECT_GT(son->GetPositionSeconds(), 0.6f) << "the silent clock should move the position";

    ExpectHeardOnceTheServerAnswers(server, dir, *son, 440.0);

    // Stopped after playing, as each time this is recorded again.
    std::string why;
    const std::vector<float> heard = testsupport::recordBesideControl(
        dir,
        [&] {
            EXPECT_TRUE(son->Play(true));
            std::this_thread::sleep_for(1000ms);
            son->Stop();
            std::this_thread::sleep_for(100ms);
        },
        kClick, why);
    ASSERT_FALSE(heard.empty()) << why;
    const size_t first = testsupport::firstSoundFrame(heard);
    ASSERT_LT(first, testsupport::frameCount(heard)) << "Start was not heard";
    EXPECT_NEAR(testsupport::pitchHz(heard, 44100, 0, first, 44100 * 4 / 10), 660.0, 5.0)
        << "Start was not heard from the file's beginning";
}

// A server that does not answer (stopped) delays neither the start nor the end of the program, nor
// any call meanwhile, and is waited for without spinning.
TEST_P(SoundServerLoss, AStalledServerDelaysNeitherStartNorClose) {
    PrivateServer server(GetParam());
    testsupport::TempDir dir;
    const std::string tone = testsupport::makeTone(dir, "tone.wav", 44100, 2, 10.0);
    server.stall(true);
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
        server.stall(false);
        auto son = std::make_unique<TSonStream>();
        son->LoadFile(tone);
        son->Play(true);
        std::this_thread::sleep_for(500ms);
        server.stall(true);  // stalls while playing
        std::this_thread::sleep_for(300ms);
        // Waiting for a server that does not answer costs no more than waiting for one that is gone.
        ExpectQuietFor3Seconds("playing while the server is stopped");
        // Every call the window makes answers at once meanwhile: the window does not freeze.
        auto start = Clock::now();
        for (int round = 0; round < 5; ++round) {
            son->Stop();
            son->SetPositionBytes(son->GetLengthBytes() / 2);
            son->SetVolume(50 + round);
            son->Play(round % 2 == 0);
            (void)son->GetPositionSeconds();
            (void)son->IsPlaying();
        }
        EXPECT_LT(Since(start), 0.5) << "a call waited for the server";
        start = Clock::now();
        son.reset();
        EXPECT_LT(Since(start), 1.0) << "closing waited for the server";
    }
    server.stall(false);
}

// Runs sonrender --play on path with stderr to errPath; SIGINT after playMs; returns how long it took
// to end after the signal, with its exit status in status.
double PlayAndInterrupt(const std::string& path, const std::string& errPath, int playMs, int& status) {
    const pid_t pid = fork();
    if (pid < 0) {
        status = -1;
        return 99;
    }
    if (pid == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_WRONLY);
        if (err >= 0) dup2(err, 2);
        if (null >= 0) dup2(null, 1);
        execl(SONRENDER_PATH, "sonrender", "--play", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(playMs));
    Signal(pid, SIGINT);
    const auto start = Clock::now();
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return Since(start);
        std::this_thread::sleep_for(10ms);
    }
    Signal(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return 99;
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What this process writes to stderr while the object lives goes to a file instead.
class StderrToFile {
public:
    explicit StderrToFile(const std::string& path) : saved_(dup(2)) {
        std::fflush(stderr);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file >= 0) {
            dup2(file, 2);
            ::close(file);
        }
    }
    ~StderrToFile() {
        std::fflush(stderr);
        dup2(saved_, 2);
        ::close(saved_);
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

private:
    int saved_;
};

// A server that answers but refuses the stream (PulseAudio with no sink to play it to), at the start
// and on every new try: the player plays on by the silent clock without spinning, says so once, and
// plays through the server by itself once it takes streams again, which it says once too. (PipeWire
// takes a stream with no sink, and holds it until there is one.)
TEST(SoundServerRefusal, ARefusedStreamPlaysSilentlyUntilTheServerTakesIt) {
    PrivateServer server(Server::PulseAudio);
    server.haveSink(false);
    testsupport::TempDir dir;
    const std::string tone = LeftTone(dir, "tone.wav", 30.0, 440.0);
    const std::string said = dir.file("stderr.txt");
    {
        StderrToFile toFile(said);
        TSonStream son;
        son.LoadFile(tone);
        ASSERT_EQ(son.LastError(), "");
        son.SetVolume(100);
        ASSERT_TRUE(son.Play(true));
        std::this_thread::sleep_for(1500ms);
        EXPECT_TRUE(son.IsPlaying());
        const float before = son.GetPositionSeconds();
        ExpectQuietFor3Seconds("playing while the server refuses the stream");
        EXPECT_NEAR(son.GetPositionSeconds() - before, 3.0, 0.25) << "the position should follow the clock";
        ExpectHeardOnceTheServerTakesIt(server, dir, son, 440.0, [&](TakeBesideControl& take) {
            server.haveSink(true);
            EXPECT_TRUE(take.start());
            return Since(server.answeredAt());
        });
    }
    const std::vector<std::string> lines = Lines(said);
    ASSERT_EQ(lines.size(), 2u) << "said: " << Contents(said);
    EXPECT_EQ(lines[0], "Sound server refused the stream: playing silently until it answers again.");
    EXPECT_EQ(lines[1].rfind("Sound server answering", 0), 0u) << lines[1];
}

// A server stalled for longer than the 0.4 s it holds runs the stream dry, and tells so only once it
// answers again, along with its requests for more: the file's end is written then, before the news of
// the underflow arrives. That end is heard all the same, and the stream says it plays until it is.
// PulseAudio is stopped for 0.6 s, 0.9 s into a 1.5 s tone; its null sink then catches up at once on
// the time it missed. (PipeWire plays its streams in pipewire-pulse's own process: stopped, they
// stand still and never run dry.)
TEST(SoundServerStall, TheEndWrittenAfterTheServerRanDryIsHeard) {
    PrivateServer server(Server::PulseAudio);
    testsupport::TempDir dir;
    // On the left: paplay's control plays on the right, with a buffer that outlasts the stall (the one
    // that would run the player's stream dry, which is what this test makes happen).
    const std::string both = testsupport::makeTone(dir, "both.wav", 44100, 2, 1.5, 440.0, 0.5);
    const std::string tone = dir.file("tone.wav");
    testsupport::run("sox '" + both + "' '" + tone + "' remix 1 0");
    double endedAt = 0;
    std::string why;
    const std::vector<float> heard = testsupport::recordBesideControl(
        dir,
        [&] {
            TSonStream son;
            son.LoadFile(tone);
            ASSERT_EQ(son.LastError(), "");
            son.SetVolume(100);
            std::this_thread::sleep_for(300ms);
            son.Play(true);
            const auto start = Clock::now();
            std::this_thread::sleep_for(900ms);
            server.stall(true);
            std::this_thread::sleep_for(600ms);
            server.stall(false);
            while (son.IsPlaying() && Since(start) < 5.0) std::this_thread::sleep_for(5ms);
            endedAt = Since(start);
            son.Stop();
            std::this_thread::sleep_for(300ms);
        },
        2 * 373.0 / 32768.0, why, 3, 2000);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(heard.empty()) << why;
    const size_t first = testsupport::firstSoundFrame(heard);
    ASSERT_LT(first, testsupport::frameCount(heard)) << "nothing was heard";
    // The tone heard in all, the silence the stall left in it (1 ms or more) taken out.
    size_t sound = 0, end = first;
    for (size_t at = first; at < testsupport::frameCount(heard); at = testsupport::firstSoundFrame(heard, 0.01f, end)) {
        end = testsupport::firstSilentFrame(heard, 44100 / 1000, 0.01f, at);
        sound += end - at;
    }
    const double soundSeconds = static_cast<double>(sound) / 44100;
    std::printf("tone heard for %.3f s in all, the last of it %.3f s after the first; ended %.3f s after Start\n",
                soundSeconds, static_cast<double>(end - first) / 44100, endedAt);
    EXPECT_NEAR(soundSeconds, 1.5, 0.02) << "the tone was not heard whole";
}

// The render tool's --play goes through the same output: Ctrl-C ends it at once, even when the
// server has stopped answering while it plays.
TEST_P(SoundServerLoss, RenderToolEndsOnInterruptWhateverTheServer) {
    PrivateServer server(GetParam());
    testsupport::TempDir dir;
    const std::string tone = testsupport::makeTone(dir, "tone.wav", 44100, 2, 10.0);
    int status = 0;
    EXPECT_LT(PlayAndInterrupt(tone, dir.file("err1.txt"), 800, status), 1.0);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    server.stall(true);
    EXPECT_LT(PlayAndInterrupt(tone, dir.file("err2.txt"), 800, status), 1.0) << "a stalled server held it";
    EXPECT_TRUE(WIFEXITED(status)) << status;
    server.stall(false);
}

INSTANTIATE_TEST_SUITE_P(On, SoundServerLoss, ::testing::Values(Server::PulseAudio, Server::PipeWire),
                         [](const ::testing::TestParamInfo<Server>& info) { return std::string(NameOf(info.param)); });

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
