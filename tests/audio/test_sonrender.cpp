// sonrender run as a program, the way a person or the benchmarks run it: bad input is refused with
// one line and no output file; a render holds exactly what the engine plays, at the right length and
// pitch for the settings given; --play plays in real time through the device.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "fade.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr int64_t kFixtureFrames = 2 * kRate;  // every generated fixture lasts 2 s
constexpr double kToneHz = 1000.0;

// ---- running the tool ----

struct RunResult {
    int status = -1;  // exit status, or 128 + signal when it died of one
    std::string out;
    std::string err;
    double seconds = 0;
};

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

// Runs program (looked up on PATH) with args; stdout and stderr are kept in files under dir.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& dir) {
    const fs::path outPath = dir / "run.stdout";
    const fs::path errPath = dir / "run.stderr";
    SpawnActions spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&spawn.actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    RunResult result;
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), &spawn.actions, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return result;
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = readText(outPath);
    result.err = readText(errPath);
    return result;
}

RunResult sonrender(const std::vector<std::string>& args, const fs::path& dir) {
    return runProgram(SONRENDER_PATH, args, dir);
}

// ---- WAV files through libsndfile ----

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// Interleaved stereo 16-bit samples.
using Samples = std::vector<int16_t>;

// Writes interleaved 16-bit samples of the given channel count as a 44.1 kHz WAV file.
void writeWav(const fs::path& path, const Samples& samples, int channels = 2) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SndfilePtr file(sf_open(path.c_str(), SFM_WRITE, &info));
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
    ASSERT_EQ(sf_writef_short(file.get(), samples.data(), frames), frames);
}

struct Wav {
    SF_INFO info{};
    Samples samples;
    int64_t frames() const { return static_cast<int64_t>(samples.size()) / 2; }
};

// Reads a file the tool wrote, checking that it is what the tool promises: 44.1 kHz stereo 16-bit WAV.
Wav readRenderedWav(const fs::path& path) {
    Wav wav;
    SndfilePtr file(sf_open(path.c_str(), SFM_READ, &wav.info));
    if (!file) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return wav;
    }
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(wav.info.samplerate, kRate);
    EXPECT_EQ(wav.info.channels, 2);
    if (wav.info.channels != 2) return wav;
    wav.samples.resize(static_cast<size_t>(wav.info.frames) * 2);
    EXPECT_EQ(sf_readf_short(file.get(), wav.samples.data(), wav.info.frames), wav.info.frames);
    return wav;
}

// ---- fixtures, generated once per run ----

// Deterministic noise over the full 16-bit range, different on each side, with both extremes
// present: a render at volume 100 must hand back every sample unchanged.
Samples makeNoise() {
    Samples stereo(static_cast<size_t>(kFixtureFrames) * 2);
    uint32_t state = 0x12345678u;
    for (auto& sample : stereo) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        sample = static_cast<int16_t>(state >> 16);
    }
    stereo[0] = INT16_MIN;
    stereo[1] = INT16_MAX;
    stereo[2] = INT16_MAX;
    stereo[3] = INT16_MIN;
    stereo[stereo.size() - 2] = INT16_MIN;
    stereo[stereo.size() - 1] = INT16_MAX;
    return stereo;
}

// A 1 kHz sine at half scale on both sides: pitch and level are easy to measure after resampling.
Samples makeTone() {
    Samples stereo(static_cast<size_t>(kFixtureFrames) * 2);
    for (int64_t i = 0; i < kFixtureFrames; ++i) {
        const double v = 0.5 * std::sin(2 * std::numbers::pi * kToneHz * static_cast<double>(i) / kRate);
        stereo[2 * i] = stereo[2 * i + 1] = static_cast<int16_t>(std::lround(v * 32767));
    }
    return stereo;
}

// Pitch of one channel over the middle half of the recording, from its upward zero crossings.
double pitchHz(const Samples& stereo, int channel) {
    const int64_t frames = static_cast<int64_t>(stereo.size()) / 2;
    const int64_t begin = frames / 4;
    const int64_t end = frames - frames / 4;
    int64_t crossings = 0;
    for (int64_t i = begin + 1; i < end; ++i) {
        if (stereo[2 * (i - 1) + channel] < 0 && stereo[2 * i + channel] >= 0) ++crossings;
    }
    return end > begin ? static_cast<double>(crossings) * kRate / static_cast<double>(end - begin) : 0;
}

int peak(const Samples& stereo, int channel) {
    int result = 0;
    for (size_t i = channel; i < stereo.size(); i += 2) result = std::max(result, std::abs(int{stereo[i]}));
    return result;
}

class SonrenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "sonrender-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        noise_ = makeNoise();
        tone_ = makeTone();
        writeWav(dir_ / "noise.wav", noise_);
        writeWav(dir_ / "tone.wav", tone_);
        // The left side of the noise alone: mono plays on both sides, so it renders as that twice.
        Samples mono;
        for (size_t i = 0; i < noise_.size(); i += 2) {
            mono.push_back(noise_[i]);
            monoAsStereo_.push_back(noise_[i]);
            monoAsStereo_.push_back(noise_[i]);
        }
        writeWav(dir_ / "noise-mono.wav", mono, 1);
        std::ofstream(dir_ / "not-audio.wav") << "These are words, not sound.\n";
        std::ofstream empty(dir_ / "empty.wav");
        fs::create_directory(dir_ / "a-directory.wav");
        const auto lame = runProgram(
            "lame", {"--quiet", "-b", "128", (dir_ / "tone.wav").string(), (dir_ / "tone.mp3").string()}, dir_);
        ASSERT_EQ(lame.status, 0) << lame.err;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    static std::string path(const std::string& name) { return (dir_ / name).string(); }

    static fs::path dir_;
    static Samples noise_;
    static Samples tone_;
    static Samples monoAsStereo_;
};

fs::path SonrenderTest::dir_;
Samples SonrenderTest::noise_;
Samples SonrenderTest::tone_;
Samples SonrenderTest::monoAsStereo_;

// ---- refused input ----

std::ptrdiff_t countLinesStartingWith(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    std::ptrdiff_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.starts_with(prefix) ? 1 : 0;
    return count;
}

struct BadRow {
    const char* name;
    std::vector<std::string> args;  // "@x" stands for the fixture path of x; "OUT" for the output path
    std::string mentions;           // what the one line must name (a file or an option)
};

TEST_F(SonrenderTest, BadInputGivesOneLineStatusOneAndNoOutputFile) {
    const std::vector<BadRow> rows = {
        {"missing input", {"@missing.wav", "OUT"}, "missing.wav"},
        {"text file", {"@not-audio.wav", "OUT"}, "not-audio.wav"},
        {"empty file", {"@empty.wav", "OUT"}, "empty.wav"},
        {"directory", {"@a-directory.wav", "OUT"}, "a-directory.wav"},
        {"output folder missing", {"@noise.wav", "@no-such-dir/out.wav"}, "no-such-dir/out.wav"},
        {"output is a folder", {"@noise.wav", "@a-directory.wav"}, "a-directory.wav"},
        {"volume not a number", {"--volume", "loud", "@noise.wav", "OUT"}, "--volume"},
        {"volume overflows", {"--volume", "99999999999", "@noise.wav", "OUT"}, "--volume"},
        {"frequency trailing junk", {"--frequency", "44100x", "@noise.wav", "OUT"}, "--frequency"},
        {"frequency not whole", {"--frequency=22050.5", "@noise.wav", "OUT"}, "--frequency"},
        {"balance empty", {"--balance", "", "@noise.wav", "OUT"}, "--balance"},
        {"balance leading space", {"--balance", " 5", "@noise.wav", "OUT"}, "--balance"},
        {"start negative", {"--start-seconds", "-1", "@noise.wav", "OUT"}, "--start-seconds"},
        {"start not a number", {"--start-seconds", "nan", "@noise.wav", "OUT"}, "--start-seconds"},
        {"option without value", {"@noise.wav", "OUT", "--volume"}, "--volume"},
        {"unknown option", {"--speed", "2", "@noise.wav", "OUT"}, "--speed"},
        {"no arguments", {}, "usage"},
        {"output missing", {"@noise.wav"}, "usage"},
        {"too many arguments", {"@noise.wav", "OUT", "extra.wav"}, "usage"},
        {"play missing input", {"--play", "@missing.wav"}, "missing.wav"},
        {"play text file", {"--play", "@not-audio.wav"}, "not-audio.wav"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = path(std::string("out-") + row.name + ".wav");
        std::vector<std::string> args;
        for (const auto& arg : row.args) {
            args.push_back(arg == "OUT" ? out : arg.starts_with("@") ? path(arg.substr(1)) : arg);
        }
        const auto run = sonrender(args, dir_);
        EXPECT_EQ(run.status, 1);
        // --play opens the real device first; with no sound server the engine says so on a line of
        // its own, so there only our own line is counted.
        const bool plays = std::find(args.begin(), args.end(), "--play") != args.end();
        const auto lines = plays ? countLinesStartingWith(run.err, "sonrender: ")
                                 : std::count(run.err.begin(), run.err.end(), '\n');
        EXPECT_EQ(lines, 1) << run.err;
        EXPECT_TRUE(run.err.ends_with("\n")) << run.err;
        EXPECT_NE(run.err.find(row.mentions), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(out));
    }
    // A failed render removes the file it made, never a folder it was pointed at.
    EXPECT_TRUE(fs::is_directory(path("a-directory.wav")));
}

// Writing stops part way (here at a file size limit well under the 345 KiB the render needs, as on a
// full disk): the render fails and the partial file goes.
TEST_F(SonrenderTest, WriteFailureGivesOneLineAndRemovesThePartialFile) {
    const std::string out = path("cut-short.wav");
    const auto run = runProgram(
        "sh", {"-c", "ulimit -f 128; trap '' XFSZ; exec \"$0\" \"$@\"", SONRENDER_PATH, path("noise.wav"), out}, dir_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("cut-short.wav"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(SonrenderTest, RefusesToRenderOntoItsInput) {
    const std::string input = path("own-output.wav");
    fs::copy_file(path("noise.wav"), input, fs::copy_options::overwrite_existing);
    const std::string before = readText(input);

    const auto run = sonrender({input, input}, dir_);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("own-output.wav"), std::string::npos) << run.err;
    EXPECT_EQ(readText(input), before);
}

// ---- renders ----

TEST_F(SonrenderTest, PlainRenderHoldsExactlyTheInputSamples) {
    const std::string out = path("plain.wav");
    const auto run = sonrender({path("noise.wav"), out}, dir_);
    ASSERT_EQ(run.status, 0) << run.err;

    // The input's length, as the stream reports it: 2 s of 16-bit stereo at 44.1 kHz.
    EXPECT_NE(run.out.find("352800 bytes"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2.000000 s"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("x real time"), std::string::npos) << run.out;

    const Wav wav = readRenderedWav(out);
    ASSERT_EQ(wav.frames(), kFixtureFrames);
    const auto mismatch = std::mismatch(wav.samples.begin(), wav.samples.end(), noise_.begin());
    EXPECT_EQ(mismatch.first, wav.samples.end())
        << "first difference at sample " << (mismatch.first - wav.samples.begin()) << ": " << *mismatch.first
        << " instead of " << *mismatch.second;
}

struct StartRow {
    const char* input;
    const char* seconds;
    int64_t skippedFrames;
};

// The rest of a file from startFrame on as a render started there writes it: faded in over the
// fade's frames (unless it starts at the file's first frame), then sample for sample. The gains
// are applied in float and rounded to 16 bits as the capture output does.
Samples startedAt(const Samples& file, int64_t startFrame) {
    Samples rest(file.begin() + 2 * startFrame, file.end());
    if (startFrame == 0) return rest;
    for (size_t i = 0; i < rest.size() && i / 2 < static_cast<size_t>(audio::kFadeFrames); ++i) {
        float v = static_cast<float>(rest[i]) / 32768.0f * audio::fadeGain(static_cast<int>(i / 2)) * 32768.0f;
        v = std::clamp(v, -32768.0f, 32767.0f);
        rest[i] = static_cast<int16_t>(static_cast<int>(v + (v >= 0.0f ? 0.5f : -0.5f)));
    }
    return rest;
}

// Starting later renders the rest of the file, faded in and then sample for sample; past the end
// renders nothing. Mono has half the bytes per second of stereo, which the seconds-to-bytes
// conversion must know.
TEST_F(SonrenderTest, StartSecondsSkipsExactlyThatMuch) {
    const std::vector<StartRow> rows = {
        {"noise.wav", "1", kRate},
        {"noise.wav", "0.5", kRate / 2},
        {"noise.wav", "1.25", kRate + kRate / 4},
        {"noise.wav", "0", 0},
        {"noise.wav", "5", kFixtureFrames},
        {"noise-mono.wav", "1", kRate},
        {"noise-mono.wav", "0.75", kRate * 3 / 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.input) + " --start-seconds " + row.seconds);
        const Samples& expected = std::string(row.input) == "noise.wav" ? noise_ : monoAsStereo_;
        const std::string out = path(std::string("start-") + row.input + "-" + row.seconds + ".wav");
        const auto run = sonrender({"--start-seconds", row.seconds, path(row.input), out}, dir_);
        ASSERT_EQ(run.status, 0) << run.err;
        const Wav wav = readRenderedWav(out);
        ASSERT_EQ(wav.frames(), kFixtureFrames - row.skippedFrames);
        const Samples wanted = startedAt(expected, row.skippedFrames);
        const auto mismatch = std::mismatch(wav.samples.begin(), wav.samples.end(), wanted.begin());
        EXPECT_EQ(mismatch.first, wav.samples.end())
            << "first difference at sample " << (mismatch.first - wav.samples.begin()) << ": " << *mismatch.first
            << " instead of " << *mismatch.second;
    }
}

struct ToneRow {
    const char* name;
    std::vector<std::string> options;
    const char* input;
    int64_t frames;  // expected length of the render
    int64_t slack;   // frames the resampler may add or drop at the ends
    double pitchHz;  // expected on both sides
};

// The frequency setting changes speed and pitch together: half the frequency, twice as long and an
// octave lower. MP3 input plays through the same path, without encoder delay or padding.
TEST_F(SonrenderTest, FrequencyScalesLengthAndPitch) {
    const std::vector<ToneRow> rows = {
        {"wav at 44100", {}, "tone.wav", kFixtureFrames, 0, kToneHz},
        {"wav at 22050", {"--frequency", "22050"}, "tone.wav", 2 * kFixtureFrames, 4, kToneHz / 2},
        {"wav at 88200", {"--frequency", "88200"}, "tone.wav", kFixtureFrames / 2, 4, kToneHz * 2},
        {"mp3 at 44100", {}, "tone.mp3", kFixtureFrames, 0, kToneHz},
        {"mp3 at 22050", {"--frequency=22050"}, "tone.mp3", 2 * kFixtureFrames, 4, kToneHz / 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = path(std::string("tone-") + row.name + ".wav");
        auto args = row.options;
        args.push_back(path(row.input));
        args.push_back(out);
        const auto run = sonrender(args, dir_);
        ASSERT_EQ(run.status, 0) << run.err;
        const Wav wav = readRenderedWav(out);
        EXPECT_NEAR(static_cast<double>(wav.frames()), static_cast<double>(row.frames), static_cast<double>(row.slack));
        for (int channel = 0; channel < 2; ++channel) {
            EXPECT_NEAR(pitchHz(wav.samples, channel), row.pitchHz, row.pitchHz * 0.01);
            EXPECT_NEAR(peak(wav.samples, channel), 16384, 16384 * 0.05);
        }
    }
}

struct LevelRow {
    const char* name;
    std::vector<std::string> options;
    bool leftHeard;
    bool rightHeard;
};

// Volume and balance reach the engine: silence where they say so, the tone where they do not.
TEST_F(SonrenderTest, VolumeAndBalanceReachTheEngine) {
    const std::vector<LevelRow> rows = {
        {"volume 0", {"--volume", "0"}, false, false},
        {"volume below range clamps to 0", {"--volume", "-20"}, false, false},
        {"balance full left", {"--balance", "-100"}, true, false},
        {"balance full right", {"--balance", "100"}, false, true},
        {"balance above range clamps", {"--balance", "250"}, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = path(std::string("level-") + row.name + ".wav");
        auto args = row.options;
        args.push_back(path("tone.wav"));
        args.push_back(out);
        const auto run = sonrender(args, dir_);
        ASSERT_EQ(run.status, 0) << run.err;
        const Wav wav = readRenderedWav(out);
        EXPECT_EQ(wav.frames(), kFixtureFrames);
        EXPECT_EQ(peak(wav.samples, 0) > 1000, row.leftHeard) << "left peak " << peak(wav.samples, 0);
        EXPECT_EQ(peak(wav.samples, 1) > 1000, row.rightHeard) << "right peak " << peak(wav.samples, 1);
        if (!row.leftHeard) {
            EXPECT_EQ(peak(wav.samples, 0), 0);
        }
        if (!row.rightHeard) {
            EXPECT_EQ(peak(wav.samples, 1), 0);
        }
    }
}

// ---- real-time play ----

// Plays through the device (the test sound server when there is one, else the engine's silent
// stand-in, which keeps time as well), so it lasts about as long as the file.
TEST_F(SonrenderTest, PlayLastsAsLongAsTheFileAndExitsZero) {
    const auto run = sonrender({"--play", path("tone.wav")}, dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("352800 bytes"), std::string::npos) << run.out;
    EXPECT_GE(run.seconds, 1.5) << "2 s of sound cannot have been played in real time";
}

}  // namespace
