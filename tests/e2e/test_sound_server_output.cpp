// The sound server output, heard through the private server's null sink (recorded with parec): the
// server holds a large buffer, yet what a person does is heard at once, the position shown is what
// is heard, and a steady tone has no gap while another process keeps a core busy.
//
// Times in a recording are compared with the test's own clock relative to the start of playing, as
// the recording and the clock have no common zero: "heard within 50 ms" reads "the change is heard
// no more than 50 ms later after its request than the start was after its own". A change made while
// playing is placed in the recording by the position heard when it was made (what the position test
// below proves), so that a start that was itself slow does not make a change look early.
//
// The player plays on the left; paplay plays a 100 Hz sine on the right the whole time, as a control
// (controlled_recording.h): a busy machine can make the sound server lose or repeat a cycle of its
// graph, for every stream at once. A recording whose control stepped says nothing of the player, and
// is made again (a few times at most); the player is judged only on its left side of a recording
// whose control is clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "controlled_recording.h"
#include "fade.h"
#include "fixtures.h"
#include "sink_recorder.h"
#include "son_stream.h"
#include "sound_analysis.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;  // the recording's rate
constexpr float kQuiet = 0.01f;
// The control's 100 Hz sine at 0.8 of full scale never steps more than 373 (16-bit) between two
// samples: a step of more than twice that is a sample it lost.
constexpr double kControlStep = 2 * 373.0 / 32768.0;
// A person starts playing a moment after the window opens; the output connects to the server in the
// background meanwhile (PipeWire takes about 60 ms to give a stream).
constexpr auto kWindowOpenFor = 300ms;
// A tone whose level rises steadily from kRampFrom to kRampTo over the file: the level of a few
// cycles heard tells the file time they came from.
constexpr double kRampFrom = 0.2, kRampTo = 0.8;
constexpr double kRampHz = 440.0;

size_t Frames(double seconds) { return static_cast<size_t>(std::llround(seconds * kRate)); }
double Seconds(size_t frames) { return static_cast<double>(frames) / kRate; }
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Index of the first rising zero crossing at or after from whose cycle is longer than periodFrames
// (the tone has dropped below a pitch), or the recording's length.
size_t FirstSlowCycle(const std::vector<float>& heard, size_t from, double periodFrames) {
    const size_t frames = testsupport::frameCount(heard);
    size_t last = 0;
    for (size_t i = std::max<size_t>(from, 1); i < frames; ++i) {
        if (!(heard[2 * (i - 1)] < 0 && heard[2 * i] >= 0)) continue;
        if (last != 0 && static_cast<double>(i - last) > periodFrames) return last;
        last = i;
    }
    return frames;
}

// Index of the first frame at or after from louder than level on either side.
size_t FirstLouder(const std::vector<float>& heard, size_t from, float level) {
    return testsupport::firstSoundFrame(heard, level, from);
}

class SoundServerOutput : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(testsupport::soundServerAvailable(why)) << why;
    }
    // A tone on the left only (the player's side; the control plays on the right).
    std::string Tone(double seconds, double hz = 440.0, double amplitude = 0.5) {
        const std::string name = "tone" + std::to_string(++files_) + ".wav";
        const std::string both = testsupport::makeTone(dir_, "both-" + name, kRate, 2, seconds, hz, amplitude);
        testsupport::run("sox '" + both + "' '" + dir_.file(name) + "' remix 1 0");
        return dir_.file(name);
    }
    // 5 s at amplitude 0.2, then 5 s at 0.8: where it plays is heard in its level.
    std::string TwoLevels() {
        const std::string quiet = Tone(5.0, 440.0, 0.2), loud = Tone(5.0, 440.0, 0.8);
        const std::string both = dir_.file("two-levels.wav");
        testsupport::run("sox '" + quiet + "' '" + loud + "' '" + both + "'");
        return both;
    }

    // seconds of kRampHz on the left whose level rises linearly from kRampFrom to kRampTo.
    std::string Ramp(double seconds) {
        const std::string path = dir_.file("ramp" + std::to_string(++files_) + ".wav");
        const size_t frames = Frames(seconds);
        std::vector<int16_t> samples(2 * frames, 0);
        for (size_t i = 0; i < frames; ++i) {
            const double level = kRampFrom +
                                 (kRampTo - kRampFrom) * static_cast<double>(i) / static_cast<double>(frames);
            samples[2 * i] = static_cast<int16_t>(
                std::lround(32767 * level * std::sin(2 * M_PI * kRampHz * static_cast<double>(i) / kRate)));
        }
        testsupport::writeSparseWav(path, kRate, 2, static_cast<uint32_t>(samples.size() * sizeof(int16_t)));
        FILE* wav = std::fopen(path.c_str(), "r+b");
        const bool written = wav != nullptr && std::fseek(wav, 44, SEEK_SET) == 0 &&
                             std::fwrite(samples.data(), sizeof(int16_t), samples.size(), wav) == samples.size();
        if (wav != nullptr) std::fclose(wav);
        if (!written) throw std::runtime_error("cannot write " + path);
        return path;
    }

    // What the player played on the left while scenario ran, beside paplay's control; empty (why_
    // says why) when the control lost samples in every take.
    std::vector<float> Record(const std::function<void()>& scenario) {
        return testsupport::recordBesideControl(dir_, scenario, kControlStep, why_);
    }

    testsupport::TempDir dir_;
    std::string why_;
    int files_ = 0;
};

// ---- changes heard at once ----

struct Change {
    const char* name;
    std::function<void(TSonStream&)> act;
    // From the recording and where the change should show (frame of the tone's start + the change's
    // time), the frame where the change is heard.
    std::function<size_t(const std::vector<float>&, size_t expected)> heardAt;
    double withinSeconds;
    bool silences;  // the tone goes silent, and stays so to the end (nothing the server held comes back)
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

class ChangeHeard : public SoundServerOutput, public ::testing::WithParamInterface<Change> {};

TEST_P(ChangeHeard, WithinItsBound) {
    const Change& change = GetParam();
    const std::string file = TwoLevels();
    double changedAt = 0, positionAt = 0;
    const std::vector<float> heard = Record([&] {
        TSonStream son;
        son.LoadFile(file);
        ASSERT_EQ(son.LastError(), "");
        son.SetVolume(100);
        std::this_thread::sleep_for(kWindowOpenFor);
        const auto start = Clock::now();
        ASSERT_TRUE(son.Play(true));
        std::this_thread::sleep_for(1200ms);
        // The file plays from its start at its own speed: the frame heard now is the position's.
        positionAt = son.GetPositionSeconds();
        change.act(son);
        changedAt = Since(start);
        std::this_thread::sleep_for(1200ms);
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(heard.empty()) << why_;
    const size_t start = testsupport::firstSoundFrame(heard, kQuiet);
    ASSERT_LT(start, testsupport::frameCount(heard)) << "nothing arrived at the sink";
    // Made 1.2 s after the click on Start; heard since the sound began for the position's length.
    std::printf("start heard %+.1f ms after it was made\n", (changedAt - positionAt) * 1000);
    const size_t expected = start + Frames(positionAt);
    const size_t at = change.heardAt(heard, expected - Frames(0.3));
    ASSERT_LT(at, testsupport::frameCount(heard)) << "the change was never heard";
    std::printf("%s heard %+.1f ms after it was made\n", change.name, (Seconds(at) - Seconds(expected)) * 1000);
    // For a change that brings sound, what was heard just before it showed (past the fades) tells a
    // late change (the old sound went on) from a late decoder (the output ran out of frames).
    const size_t late = Frames(0.06), fades = Frames(0.015);
    const float before = at > expected + late ? testsupport::levels(heard, at - late, late - fades).leftPeak : 0.0f;
    EXPECT_LE(Seconds(at), Seconds(expected) + change.withinSeconds)
        << "heard " << Seconds(at) - Seconds(expected)
        << " s after it was made; peak level 60 to 15 ms before: " << before
        << (before < kQuiet ? " (silence)" : " (sound)");
    // Not heard before it was made either (what plays before it is the old sound).
    EXPECT_GE(Seconds(at), Seconds(expected) - 0.05);
    if (change.silences) {
        const size_t again = testsupport::firstSoundFrame(heard, kQuiet, at);
        EXPECT_EQ(again, testsupport::frameCount(heard))
            << "sound again " << Seconds(again - at) << " s after the tone went silent";
    }
}

// The player's side is the left: a balance to the right silences it (the control plays on the right).
const Change kChanges[] = {
    {"Stop", [](TSonStream& s) { s.Stop(); },
     [](const std::vector<float>& h, size_t from) {
         return testsupport::firstSilentFrame(h, Frames(0.1), kQuiet, from);
     },
     0.1, true},
    {"SeekForward", [](TSonStream& s) { s.SetPositionBytes(static_cast<uint64_t>(7 * kRate) * 4); },
     [](const std::vector<float>& h, size_t from) { return FirstLouder(h, from, 0.5f); }, 0.1, false},
    {"VolumeZero", [](TSonStream& s) { s.SetVolume(0); },
     [](const std::vector<float>& h, size_t from) {
         return testsupport::firstSilentFrame(h, Frames(0.1), kQuiet, from);
     },
     0.05, true},
    {"BalanceRight", [](TSonStream& s) { s.SetBalance(100); },
     [](const std::vector<float>& h, size_t from) {
         return testsupport::firstSilentFrame(h, Frames(0.1), kQuiet, from);
     },
     0.05, true},
    {"FrequenceHalf", [](TSonStream& s) { s.SetFrequency(22050); },
     [](const std::vector<float>& h, size_t from) { return FirstSlowCycle(h, from, 1.5 * kRate / 440.0); }, 0.05,
     false},
};

INSTANTIATE_TEST_SUITE_P(Changes, ChangeHeard, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// Stop, then Start or Resume: the tone comes back as soon after the click as it first started.
TEST_F(SoundServerOutput, ResumeAndStartSoundAtOnce) {
    const std::string file = Tone(20.0);
    double stopAt = 0, resumeAt = 0, stop2At = 0, restartAt = 0;
    const std::vector<float> heard = Record([&] {
        TSonStream son;
        son.LoadFile(file);
        std::this_thread::sleep_for(kWindowOpenFor);
        const auto start = Clock::now();
        // Each time is taken as the call is made (as a click is), not once it has returned.
        son.Play(true);
        std::this_thread::sleep_for(1000ms);
        stopAt = Since(start);
        son.Stop();
        std::this_thread::sleep_for(600ms);
        resumeAt = Since(start);
        son.Play(false);
        std::this_thread::sleep_for(800ms);
        stop2At = Since(start);
        son.Stop();
        std::this_thread::sleep_for(600ms);
        restartAt = Since(start);
        son.Play(true);
        std::this_thread::sleep_for(800ms);
    });
    ASSERT_FALSE(heard.empty()) << why_;
    const size_t first = testsupport::firstSoundFrame(heard, kQuiet);
    ASSERT_LT(first, testsupport::frameCount(heard));
    const size_t stopped = testsupport::firstSilentFrame(heard, Frames(0.1), kQuiet, first);
    const size_t resumed = testsupport::firstSoundFrame(heard, kQuiet, stopped);
    const size_t stopped2 = testsupport::firstSilentFrame(heard, Frames(0.1), kQuiet, resumed);
    const size_t restarted = testsupport::firstSoundFrame(heard, kQuiet, stopped2);
    ASSERT_LT(restarted, testsupport::frameCount(heard))
        << "the tone did not come back twice; heard " << Seconds(testsupport::frameCount(heard)) << " s: sound from "
        << Seconds(first) << " s, silent from " << Seconds(stopped) << " s, sound from " << Seconds(resumed)
        << " s, silent from " << Seconds(stopped2) << " s";
    const struct {
        const char* what;
        size_t frame;
        double at;
    } events[] = {{"stop", stopped, stopAt},
                  {"resume", resumed, resumeAt},
                  {"second stop", stopped2, stop2At},
                  {"restart", restarted, restartAt}};
    // Late: counted from the first start. Early: counted from the event before it. Under load the
    // private PipeWire's monitor loses whole cycles of its graph (5.3 ms each, most often around a
    // cork), so a recording can come out shorter than the time it spans, never longer: over three
    // seconds those losses add up to what looks like a change heard before it was made.
    size_t previousFrame = first;
    double previousAt = 0, previousLate = 0;
    for (const auto& e : events) {
        const double late = Seconds(e.frame - first) - e.at;
        const double sincePrevious = Seconds(e.frame - previousFrame) - (e.at - previousAt) + previousLate;
        std::printf("%s heard %+.1f ms after it was made (%+.1f ms by the event before)\n", e.what, late * 1000,
                    sincePrevious * 1000);
        EXPECT_LE(late, 0.1) << e.what << " heard " << late << " s late";
        EXPECT_GE(sincePrevious, -0.05) << e.what << " heard " << -sincePrevious << " s early";
        previousFrame = e.frame;
        previousAt = e.at;
        previousLate = std::max(late, 0.0);
    }
}

// ---- the end heard whole ----

// Ten cycles of 440 Hz (to a fifth of a frame): a level taken over a whole number of cycles.
constexpr size_t kLevelWindow = 1002;

// Where the frames heard of a ramp came from in the file.
struct RampHeard {
    double lostFirstMs = 0;   // the file's start, before the first frame heard
    double lostLastMs = 0;    // its end, after the last frame heard
    double gapMs = 0;         // missing in between (less than 0: heard twice)
    double gapAtSeconds = 0;  // the file time it is at (where half of it is reached)
    double silentMs = 0;      // silence heard in between, in all
    double longestSilentMs = 0;
    double silentAtSeconds = 0;  // the file time the longest silence came at

    std::string Describe() const {
        char text[256];
        int n = std::snprintf(text, sizeof text, "lost the first %.1f ms, lost the last %.1f ms, ", lostFirstMs,
                              lostLastMs);
        if (std::abs(gapMs) < 2.0)
            n += std::snprintf(text + n, sizeof text - n, "no gap in between (%+.1f ms)", gapMs);
        else if (gapMs > 0)
            n += std::snprintf(text + n, sizeof text - n, "a gap of %.1f ms at %.3f s", gapMs, gapAtSeconds);
        else
            n += std::snprintf(text + n, sizeof text - n, "%.1f ms heard twice at %.3f s", -gapMs, gapAtSeconds);
        if (silentMs > 0)
            std::snprintf(text + n, sizeof text - n, ", silent for %.1f ms (the longest %.1f ms at %.3f s)", silentMs,
                          longestSilentMs, silentAtSeconds);
        return text;
    }
};

// Silences of 1 ms or more on the left over [from, to): how long in all, the longest, and where.
struct Silences {
    size_t total = 0, longest = 0, longestAt = 0;
};

Silences SilencesWithin(const std::vector<float>& heard, size_t from, size_t to) {
    Silences found;
    size_t run = 0;
    for (size_t i = from; i <= to; ++i) {
        if (i < to && std::fabs(heard[2 * i]) <= kQuiet) {
            ++run;
            continue;
        }
        if (run >= Frames(0.001)) {
            found.total += run;
            if (run > found.longest) found = {found.total, run, i - run};
        }
        run = 0;
    }
    return found;
}

// The file time that the level of the left side over [from, from + kLevelWindow) says the window's
// middle came from.
double RampSecondsAt(const std::vector<float>& heard, size_t from, double fileSeconds) {
    const double level = std::sqrt(2.0) * testsupport::levels(heard, from, kLevelWindow).leftRms;
    return (level - kRampFrom) / (kRampTo - kRampFrom) * fileSeconds;
}

// Reads the ramp heard from its first frame to its last, window by window: how far the file time
// each window came from runs ahead of the sound heard before it (silences left out). The first window
// says what was lost of the start, the last one what was lost of the end, and the change between
// them what was lost in between. Windows keep 10 ms clear of silence and of the ends, where a fade (a
// stop, a start from elsewhere than the file's start) would lower the level.
RampHeard ReadRamp(const std::vector<float>& heard, size_t first, size_t last, double fileSeconds) {
    RampHeard read;
    const size_t edge = Frames(0.01), half = kLevelWindow / 2;
    auto soundBefore = [&](size_t at) { return Seconds(at - first - SilencesWithin(heard, first, at).total); };
    auto clean = [&](size_t from) { return SilencesWithin(heard, from - edge, from + kLevelWindow + edge).total == 0; };
    auto ahead = [&](size_t from) { return RampSecondsAt(heard, from, fileSeconds) - soundBefore(from + half); };
    std::vector<size_t> windows;
    for (size_t from = first + edge; from + kLevelWindow + edge <= last; from += half)
        if (clean(from)) windows.push_back(from);
    if (windows.size() < 2) return read;
    const Silences silences = SilencesWithin(heard, first, last);
    const double atFirst = ahead(windows.front()), atLast = ahead(windows.back());
    read.lostFirstMs = atFirst * 1000;
    read.lostLastMs = (fileSeconds - atLast - soundBefore(last)) * 1000;
    read.gapMs = (atLast - atFirst) * 1000;
    for (const size_t from : windows) {
        if (std::abs(ahead(from) - atFirst) * 1000 <= std::abs(read.gapMs) / 2) continue;
        read.gapAtSeconds = atFirst + soundBefore(from + half);
        break;
    }
    read.silentMs = Seconds(silences.total) * 1000;
    read.longestSilentMs = Seconds(silences.longest) * 1000;
    read.silentAtSeconds = atFirst + soundBefore(silences.longestAt);
    return read;
}

// The frame after the last one that sounds on the left (first when none after it does).
size_t LastSound(const std::vector<float>& heard, size_t first) {
    for (size_t i = testsupport::frameCount(heard); i > first; --i)
        if (std::fabs(heard[2 * (i - 1)]) > kQuiet) return i;
    return first;
}

// The end of a file is heard whole: the stream says it plays until its last frame has been heard, so
// a caller that stops it as soon as it says it has ended (sonrender --play does) cuts nothing off; the
// position then stands at the length. The file is a ramp, so a tone heard too short or too long says
// whether its start, its end or a piece in between went missing (or was heard twice); paplay's control
// beside it tells the server's losses apart. Its middle is heard at the file's own pitch and level
// (0.5 at volume 100), and nothing is heard after its end.
TEST_F(SoundServerOutput, PlaysUntilItsEndIsHeard) {
    constexpr double kSeconds = 1.5;
    const std::string file = Ramp(kSeconds);
    double position = 0, length = 0, endedAt = 0;
    testsupport::ControlledTake take;
    const bool clean = testsupport::recordTakeBesideControl(
        dir_,
        [&] {
            TSonStream son;
            son.LoadFile(file);
            son.SetVolume(100);
            std::this_thread::sleep_for(kWindowOpenFor);
            son.Play(true);
            const auto start = Clock::now();
            while (son.IsPlaying() && Since(start) < kSeconds + 3) std::this_thread::sleep_for(5ms);
            endedAt = Since(start);
            position = son.GetPositionSeconds();
            length = son.GetLengthSeconds();
            son.Stop();
            std::this_thread::sleep_for(300ms);
        },
        kControlStep, take, why_);
    ASSERT_TRUE(clean) << why_;
    const std::vector<float>& heard = take.played;
    const size_t first = testsupport::firstSoundFrame(heard, kQuiet);
    ASSERT_LT(first, testsupport::frameCount(heard)) << "nothing heard";
    const size_t end = testsupport::firstSilentFrame(heard, Frames(0.1), kQuiet, first);
    const RampHeard ramp = ReadRamp(heard, first, LastSound(heard, first), kSeconds);
    std::printf("heard for %.4f s (take %d; the control's largest step %.0f): %s; ended %.3f s after Start\n",
                Seconds(end - first), take.take, take.controlStep.size * 32768, ramp.Describe().c_str(), endedAt);
    EXPECT_NEAR(Seconds(end - first), kSeconds, 0.02)
        << "the tone was heard for " << Seconds(end - first) << " s: " << ramp.Describe()
        << "; the control beside it lost nothing (its largest step " << std::lround(take.controlStep.size * 32768)
        << ")";
    const size_t middle = first + (end - first) / 2;
    EXPECT_NEAR(testsupport::pitchHz(heard, kRate, 0, middle - (end - first) / 4, (end - first) / 2, kQuiet), kRampHz,
                3.0);
    EXPECT_NEAR(testsupport::levels(heard, middle - kLevelWindow / 2, kLevelWindow).leftPeak, 0.5, 0.05);
    const size_t after = testsupport::firstSoundFrame(heard, kQuiet, end);
    EXPECT_EQ(after, testsupport::frameCount(heard)) << "sound again " << Seconds(after - end) << " s after the end";
    EXPECT_NEAR(position, length, 0.03) << "position when it said it had ended";
    // Counted from the click on Start: a start heard late (a server slow to take the stream) shows here.
    EXPECT_LT(endedAt, kSeconds + 0.3) << "it still said it played, though the tone lasted " << Seconds(end - first)
                                       << " s";
}

// ---- the position shown is the one heard ----

struct PositionCase {
    const char* name;
    int frequency;
    double seekToSeconds;  // < 0: no seek
};

void PrintTo(const PositionCase& c, std::ostream* out) { *out << c.name; }

class PositionHeard : public SoundServerOutput, public ::testing::WithParamInterface<PositionCase> {};

// True when the server is PipeWire (through pipewire-pulse).
bool ServerIsPipeWire() {
    FILE* pipe = popen("pactl info 2>/dev/null", "r");
    if (pipe == nullptr) return false;
    std::string text;
    char chunk[256];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, got);
    pclose(pipe);
    return text.find("on PipeWire") != std::string::npos;
}

// The position shown is the file time being heard, within 30 ms: where it stands after Stop is where
// the sound stopped, and the position read just before Stop is where the stop is heard. The tone's
// level rises steadily through the file, so the level heard last tells the file time it came from.
// PipeWire cannot take back what it has read ahead, so a stop there is heard a little later than it
// was asked (within the 100 ms that a stop may take): the position read just before it may be that
// much behind the sound's end, never ahead of it.
TEST_P(PositionHeard, Within30Ms) {
    const PositionCase& c = GetParam();
    const std::string file = dir_.file("ramp.wav");
    // 440 Hz on the left whose amplitude rises linearly from 0 to 0.9 over 10 s.
    testsupport::run("sox -n -r 44100 -c 2 -b 16 '" + file + "' synth 10 sine 440 fade t 10 vol 0.9 remix 1 0");
    double reported = 0;
    double settled = 0;
    const std::vector<float> heard = Record([&] {
        TSonStream son;
        son.LoadFile(file);
        ASSERT_EQ(son.LastError(), "");
        son.SetVolume(100);
        son.SetFrequency(c.frequency);
        std::this_thread::sleep_for(kWindowOpenFor);
        son.Play(true);
        std::this_thread::sleep_for(1000ms);
        if (c.seekToSeconds >= 0) {
            son.SetPositionBytes(static_cast<uint64_t>(c.seekToSeconds * kRate) * 4);
            std::this_thread::sleep_for(1000ms);
        }
        reported = son.GetPositionSeconds();
        son.Stop();
        std::this_thread::sleep_for(500ms);
        settled = son.GetPositionSeconds();
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(heard.empty()) << why_;
    const size_t first = testsupport::firstSoundFrame(heard, kQuiet);
    ASSERT_LT(first, testsupport::frameCount(heard));
    const size_t end = testsupport::firstSilentFrame(heard, Frames(0.1), kQuiet, first);
    // The tone's level over its last cycles heard before the stop's fade (audio::kFadeFrames output
    // frames, which end where the sound does). A server that resamples (PipeWire) rings around the
    // fade's end, a little above the tone's level: the median of the cycles' peaks is the tone's own
    // level. The cycles' middle lies 2.5 cycles before the fade, which is 2.5 cycles of the file at
    // any speed: where the stop began to be heard.
    constexpr int kCycles = 5;
    const double speed = static_cast<double>(c.frequency) / kRate;
    const size_t period = Frames(1.0 / (440.0 * speed));
    const size_t beforeFade = end - static_cast<size_t>(audio::kFadeFrames);
    ASSERT_GT(beforeFade, first + kCycles * period);
    std::vector<double> peaks;
    for (int i = 1; i <= kCycles; ++i)
        peaks.push_back(testsupport::levels(heard, beforeFade - i * period, period).leftPeak);
    std::nth_element(peaks.begin(), peaks.begin() + kCycles / 2, peaks.end());
    const double level = peaks[kCycles / 2];
    const double fileSeconds = level / 0.9 * 10.0 + 2.5 / 440.0;
    // After the stop the position stands past its fade, which covers this much of the file.
    const double fadeFileSeconds = Seconds(static_cast<size_t>(audio::kFadeFrames)) * speed;
    std::printf("position shown %.3f s, after the stop %.3f s, heard %.3f s\n", reported, settled, fileSeconds);
    EXPECT_NEAR(settled - fadeFileSeconds, fileSeconds, 0.03) << "level heard last " << level;
    if (ServerIsPipeWire()) {
        EXPECT_LT(reported, fileSeconds + 0.03) << "the position ran ahead of the sound; level heard last " << level;
        EXPECT_GT(reported, fileSeconds - 0.1) << "the stop was heard late; level heard last " << level;
    } else {
        EXPECT_NEAR(reported, fileSeconds, 0.03) << "level heard last " << level;
    }
}

const PositionCase kPositions[] = {
    {"NaturalSpeed", 44100, -1},
    {"HalfSpeed", 22050, -1},
    {"AfterASeek", 44100, 6.0},
};

INSTANTIATE_TEST_SUITE_P(Positions, PositionHeard, ::testing::ValuesIn(kPositions),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- no gap on a busy machine ----

// A process that keeps one core busy until it is destroyed.
class BusyCore {
public:
    BusyCore() : pid_(fork()) {
        if (pid_ == 0) {
            volatile unsigned long spin = 0;
            for (;;) spin = spin + 1;
        }
    }
    ~BusyCore() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    BusyCore(const BusyCore&) = delete;
    BusyCore& operator=(const BusyCore&) = delete;

private:
    pid_t pid_;
};

// A steady 1 kHz tone from the player, recorded from the sink while a core is busy, beside the
// control: a server that misses a cycle of its graph (PipeWire does when the machine stalls it) loses
// it for both streams at once, and the player is judged only on a take whose control lost nothing.
class SteadyTone : public SoundServerOutput {
protected:
    static constexpr double kLeadIn = 0.5;     // skipped after the tone is first heard
    static constexpr double kMeasured = 10.0;  // then measured
    static constexpr double kTail = 1.0;       // left after it
    static constexpr double kSeconds = kLeadIn + kMeasured + kTail;
};

TEST_F(SteadyTone, HasNoGapWhileACoreIsBusy) {
    constexpr double kGapMs = 2.0;
    const std::string file = Tone(kSeconds, 1000.0);
    const std::vector<float> heard = Record([&] {
        BusyCore busy;
        TSonStream son;
        son.LoadFile(file);
        son.SetVolume(100);
        son.Play(true);
        const auto start = Clock::now();
        while (son.IsPlaying() && Since(start) < kSeconds + 3) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(300ms);
    });
    ASSERT_FALSE(heard.empty()) << why_;
    const size_t from = testsupport::firstSoundFrame(heard, kQuiet) + Frames(kLeadIn);
    const size_t to = from + Frames(kMeasured);
    ASSERT_LE(to, testsupport::frameCount(heard)) << "less than " << kLeadIn + kMeasured << " s of the tone arrived";
    const double longestGapMs = Seconds(testsupport::longestQuietRun(heard, from, to, kQuiet)) * 1000;
    const double pitchHz = testsupport::pitchHz(heard, kRate, 0, from, to - from);
    std::printf("longest quiet run %.2f ms, pitch %.3f Hz\n", longestGapMs, pitchHz);
    EXPECT_LT(longestGapMs, kGapMs) << "the player's tone had a gap of " << longestGapMs
                                    << " ms where the control beside it lost nothing";
    EXPECT_NEAR(pitchHz, 1000.0, 1.0);
}

}  // namespace
