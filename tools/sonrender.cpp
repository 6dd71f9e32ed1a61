// sonrender: plays a file through the player's own engine path, either into a WAV file as fast as
// the machine allows (render) or through the real device in real time (--play, for measuring CPU).
//
//   sonrender [--volume V] [--frequency F] [--balance B] [--start-seconds S] INPUT OUTPUT.wav
//   sonrender --play [--volume V] [--frequency F] [--balance B] [--start-seconds S] INPUT
//
// The defaults are volume 100, frequency 44100 and balance 0, so a plain render holds exactly the
// samples the decoder produced. Any failure prints one line on stderr and exits with status 1; a
// render that fails leaves no output file behind.
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "capture_output.h"
#include "son_stream.h"

namespace {

constexpr const char* kUsage =
    "usage: sonrender [--volume V] [--frequency F] [--balance B] [--start-seconds S] INPUT OUTPUT.wav"
    " | sonrender --play [options] INPUT";

struct Options {
    bool play = false;
    int volume = TSonStream::GetVolumeMax();
    int frequencyHz = TSonStream::GetFrequencyDefault();
    int balance = TSonStream::GetBalanceDefault();
    double startSeconds = 0.0;
    std::string input;
    std::string output;
};

// A failure worth one line on stderr: what it concerns (a file, an option) and why.
struct Failure {
    std::string subject;
    std::string reason;
};

void printFailure(const Failure& failure) {
    std::string line = "sonrender: ";
    if (!failure.subject.empty()) line += failure.subject + ": ";
    line += failure.reason;
    // The reason comes from a library; keep the report on one line whatever it holds.
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Whole decimal number, nothing before or after it.
std::optional<int> parseInt(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Finite, non-negative decimal number of seconds, nothing before or after it.
std::optional<double> parseSeconds(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

// Strict parsing: every option needs a value that parses in full; no unknown options. Ranges are
// left to the stream, which clamps.
std::optional<Failure> parseOptions(int argc, char** argv, Options& options) {
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--play") {
            options.play = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        }
        const bool known = name == "--volume" || name == "--frequency" || name == "--balance" ||
                           name == "--start-seconds";
        if (!known) return Failure{arg, "unknown option; " + std::string(kUsage)};
        if (!value) return Failure{name, "missing value"};

        if (name == "--start-seconds") {
            const auto seconds = parseSeconds(*value);
            if (!seconds) return Failure{name, "'" + *value + "' is not a number of seconds >= 0"};
            options.startSeconds = *seconds;
            continue;
        }
        const auto number = parseInt(*value);
        if (!number) return Failure{name, "'" + *value + "' is not a whole number"};
        if (name == "--volume") options.volume = *number;
        if (name == "--frequency") options.frequencyHz = *number;
        if (name == "--balance") options.balance = *number;
    }

    const std::size_t wanted = options.play ? 1 : 2;
    if (positional.size() != wanted) {
        return Failure{{}, std::string(positional.size() < wanted ? "missing" : "too many") + " arguments; " + kUsage};
    }
    options.input = positional[0];
    if (!options.play) options.output = positional[1];
    return std::nullopt;
}

// Byte position of the frame at (or just before) seconds into the stream.
//
// The stream tells lengths in bytes and in seconds but not its rate or channel count. Their ratio
// is bytes per second = rate x channels x 2, an even whole number; the seconds come as a float, good
// to about 6e-8 relative, which keeps the ratio within 1 of the truth for every format we accept,
// so rounding to the nearest even number gives it exactly. The stream rounds a position down to a
// whole frame itself.
uint64_t bytesAtSeconds(const TSonStream& stream, double seconds) {
    const uint64_t lengthBytes = stream.GetLengthBytes();
    const double lengthSeconds = stream.GetLengthSeconds();
    if (lengthBytes == 0 || !(lengthSeconds > 0)) return 0;
    const double bytesPerSecond = 2.0 * std::round(static_cast<double>(lengthBytes) / lengthSeconds / 2.0);
    const double bytes = std::round(seconds * bytesPerSecond);
    if (bytes >= static_cast<double>(lengthBytes)) return lengthBytes;
    return static_cast<uint64_t>(bytes);
}

// Loads the input and sends the settings and the start position; the stream is ready to play.
std::optional<Failure> prepare(TSonStream& stream, const Options& options) {
    stream.LoadFile(options.input);
    if (!stream.LastError().empty()) return Failure{options.input, stream.LastError()};
    stream.SetVolume(options.volume);
    stream.SetFrequency(options.frequencyHz);
    stream.SetBalance(options.balance);
    if (options.startSeconds > 0 && !stream.SetPositionBytes(bytesAtSeconds(stream, options.startSeconds))) {
        return Failure{options.input, "cannot start at " + std::to_string(options.startSeconds) + " s"};
    }
    return std::nullopt;
}

void printLength(const TSonStream& stream, const std::string& input) {
    std::printf("input: %s\n", input.c_str());
    std::printf("length: %llu bytes, %.6f s\n", static_cast<unsigned long long>(stream.GetLengthBytes()),
                static_cast<double>(stream.GetLengthSeconds()));
}

// True when path names the same file as input (rendering onto the input would wipe it first).
bool sameFile(const std::string& path, const std::string& input) {
    std::error_code ec;
    return std::filesystem::equivalent(path, input, ec) && !ec;
}

// Removes a regular file left by a failed render; devices such as /dev/null stay.
void removeOutput(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) {
        std::filesystem::remove(path, ec);
    }
}

std::optional<Failure> renderInto(const std::shared_ptr<audio::CaptureOutput>& capture, const Options& options) {
    using Clock = std::chrono::steady_clock;
    int64_t frames = 0;
    double wallSeconds = 0;
    {
        // The capture output creates the file when the engine opens it, here.
        TSonStream stream(capture);
        if (!capture->ok()) return Failure{options.output, capture->error()};
        const auto started = Clock::now();
        if (auto failure = prepare(stream, options)) return failure;
        printLength(stream, options.input);
        if (!stream.Play(false)) return Failure{options.input, "cannot be played"};
        frames = capture->renderUntilIdle();
        wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    }
    // The engine has closed the output by now, so the file is complete (or known to be broken).
    if (!capture->ok()) return Failure{options.output, capture->error()};

    const double outputSeconds = static_cast<double>(frames) / capture->rateHz();
    std::printf("output: %s, %lld frames at %d Hz, %.6f s\n", options.output.c_str(), static_cast<long long>(frames),
                capture->rateHz(), outputSeconds);
    std::printf("render speed: %.1fx real time (%.3f s of output in %.3f s)\n",
                wallSeconds > 0 ? outputSeconds / wallSeconds : 0.0, outputSeconds, wallSeconds);
    return std::nullopt;
}

int render(const Options& options) {
    if (sameFile(options.output, options.input)) {
        printFailure({options.output, "is the input file; choose another output"});
        return 1;
    }
    auto failure = renderInto(std::make_shared<audio::CaptureOutput>(options.output, false), options);
    if (!failure) return 0;
    removeOutput(options.output);
    printFailure(*failure);
    return 1;
}

std::atomic<int> gStopSignal{0};

extern "C" void onStopSignal(int signal) { gStopSignal = signal; }

int play(const Options& options) {
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    TSonStream stream;
    if (auto failure = prepare(stream, options)) {
        printFailure(*failure);
        return 1;
    }
    printLength(stream, options.input);
    std::fflush(stdout);
    if (!stream.Play(false)) {
        printFailure({options.input, "cannot be played"});
        return 1;
    }
    while (stream.IsPlaying() && gStopSignal == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stream.Stop();
    return gStopSignal == 0 ? 0 : 128 + gStopSignal;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (auto failure = parseOptions(argc, argv, options)) {
        printFailure(*failure);
        return 1;
    }
    return options.play ? play(options) : render(options);
}
