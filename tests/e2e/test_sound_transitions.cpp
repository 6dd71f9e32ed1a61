// What is heard around every jump of the waveform, recorded from the private sound server's null sink:
// no click at Stop, Resume, Start, a seek, a setting or a new file, and nothing from before such an
// action heard after it. The same binary runs against PulseAudio and against PipeWire.
//
// A click is a step between two neighbouring samples larger than the sound itself makes: a 100 Hz sine
// at 0.8 of full scale never moves more than 373 (16-bit) from one sample to the next, so a step of
// more than twice that is a click a person hears.
//
// The player plays on the left; paplay plays the same sine on the right the whole time, as a control:
// a busy machine can make the sound server lose a whole cycle of its graph (PipeWire), which steps
// both sides at once. A recording whose control stepped says nothing of the player, and is made again
// (a few times at most); the player is judged only on a recording whose control is clean.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>

#include "controlled_recording.h"
#include "fixtures.h"
#include "sink_recorder.h"
#include "son_stream.h"
#include "sound_analysis.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;
constexpr float kQuiet = 0.01f;
constexpr double kSineStep = 373.0 / 32768.0;  // the 100 Hz sine's largest step at 0.8 of full scale
constexpr double kClick = 2 * kSineStep;
constexpr auto kWindowOpenFor = 300ms;  // the output connects in the background meanwhile

size_t Frames(double seconds) { return static_cast<size_t>(std::llround(seconds * kRate)); }
double Seconds(size_t frames) { return static_cast<double>(frames) / kRate; }
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
uint64_t BytesAt(double seconds) { return static_cast<uint64_t>(seconds * kRate) * 4; }

class SoundTransitions : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(testsupport::soundServerAvailable(why)) << why;
    }
    // A sine at 0.8 of full scale on the left only (the player's side).
    std::string Sine(const std::string& name, double seconds = 20.0, double hz = 100.0, double amplitude = 0.8) {
        const std::string both = testsupport::makeTone(dir_, "both-" + name, kRate, 2, seconds, hz, amplitude);
        testsupport::run("sox '" + both + "' '" + dir_.file(name) + "' remix 1 0");
        return dir_.file(name);
    }
    // Records what plays while scenario runs, beside paplay's control; the player's side.
    std::vector<float> Record(const std::function<void()>& scenario) {
        std::string why;
        std::vector<float> heard = testsupport::recordBesideControl(dir_, scenario, kClick, why);
        if (heard.empty()) ADD_FAILURE() << why;
        return heard;
    }
    // Loads file into son and starts it a moment after, as a person would once the window is open.
    static void StartPlaying(TSonStream& son, const std::string& file) {
        son.LoadFile(file);
        ASSERT_EQ(son.LastError(), "");
        son.SetVolume(100);
        std::this_thread::sleep_for(kWindowOpenFor);
        son.Play(true);
    }
    // Where the largest step of a recording is, and how large, for the failure message.
    static std::string Describe(const std::vector<float>& heard, const testsupport::Step& step, size_t first) {
        char text[96];
        std::snprintf(text, sizeof text, "a step of %.0f at %+.4f s from the first sound:", step.size * 32768,
                      (static_cast<double>(step.frame) - static_cast<double>(first)) / kRate);
        std::string said = text;
        for (size_t i = step.frame > 4 ? step.frame - 4 : 0; i < step.frame + 4 && i < heard.size() / 2; ++i) {
            std::snprintf(text, sizeof text, " %ld", std::lround(heard[2 * i] * 32768));
            said += text;
        }
        return said;
    }

    testsupport::TempDir dir_;
};

// ---- no click ----

struct Transition {
    const char* name;
    // Acts on a stream that has played a 100 Hz sine for 0.7 s; other is a second such file.
    std::function<void(TSonStream&, const std::string& other)> act;
};

void PrintTo(const Transition& t, std::ostream* out) { *out << t.name; }

class NoClick : public SoundTransitions, public ::testing::WithParamInterface<Transition> {};

TEST_P(NoClick, AroundTheTransition) {
    const std::string file = Sine("sine.wav"), other = Sine("other.wav");
    const std::vector<float> heard = Record([&] {
        TSonStream son;
        StartPlaying(son, file);
        std::this_thread::sleep_for(700ms);
        GetParam().act(son, other);
        std::this_thread::sleep_for(600ms);
        son.Stop();
        std::this_thread::sleep_for(300ms);
    });
    const size_t first = testsupport::firstSoundFrame(heard, kQuiet);
    ASSERT_LT(first, testsupport::frameCount(heard)) << "nothing was heard";
    // Something played after the transition too: the sound lasted past it.
    const size_t end = testsupport::firstSilentFrame(heard, Frames(0.2), kQuiet, first);
    EXPECT_GT(Seconds(end - first), 0.6) << "the sound stopped early";
    const testsupport::Step step = testsupport::largestStep(heard);
    std::printf("%s: largest step %.0f (a click is over %.0f)\n", GetParam().name, step.size * 32768, kClick * 32768);
    EXPECT_LE(step.size, kClick) << Describe(heard, step, first);
}

const Transition kTransitions[] = {
    {"Stop", [](TSonStream& s, const std::string&) { s.Stop(); }},
    {"Resume",
     [](TSonStream& s, const std::string&) {
         s.Stop();
         std::this_thread::sleep_for(300ms);
         s.Play(false);
     }},
    {"StartWhilePlaying", [](TSonStream& s, const std::string&) { s.Play(true); }},
    {"StartAfterStop",
     [](TSonStream& s, const std::string&) {
         s.Stop();
         std::this_thread::sleep_for(300ms);
         s.Play(true);
     }},
    {"Seek", [](TSonStream& s, const std::string&) { s.SetPositionBytes(BytesAt(5.25)); }},
    {"SeekWhileStopped",
     [](TSonStream& s, const std::string&) {
         s.Stop();
         std::this_thread::sleep_for(200ms);
         s.SetPositionBytes(BytesAt(9.1));
         std::this_thread::sleep_for(200ms);
         s.Play(false);
     }},
    // The position bar's arrow and page steps: a byte further each, as fast as a held key repeats.
    {"TwentySmallSteps",
     [](TSonStream& s, const std::string&) {
         for (int i = 0; i < 20; ++i) {
             s.SetPositionBytes(s.GetPositionBytes() + 1);
             std::this_thread::sleep_for(35ms);
         }
     }},
    {"Settings",
     [](TSonStream& s, const std::string&) {
         s.SetVolume(40);
         std::this_thread::sleep_for(150ms);
         s.SetBalance(-100);
         std::this_thread::sleep_for(150ms);
         s.SetFrequency(30000);
         std::this_thread::sleep_for(150ms);
         s.SetBalance(0);
         s.SetVolume(100);
         s.SetFrequency(44100);
     }},
    {"LoadWhilePlaying",
     [](TSonStream& s, const std::string& other) {
         s.LoadFile(other);
         s.SetPositionBytes(BytesAt(3.33));
         s.Play(false);
     }},
};

INSTANTIATE_TEST_SUITE_P(Transitions, NoClick, ::testing::ValuesIn(kTransitions),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- nothing stale ----

struct AfterTheEnd {
    const char* name;
    // Acts on a stream that has played its file to the end; other is the same file again.
    std::function<void(TSonStream&, const std::string& other)> act;
};

void PrintTo(const AfterTheEnd& t, std::ostream* out) { *out << t.name; }

class NothingStale : public SoundTransitions, public ::testing::WithParamInterface<AfterTheEnd> {};

// A file that starts with half a second of silence, played to its end; then the row's action, and
// Start. Nothing may be heard before the file's own sound comes back, half a second after Start:
// what the server held when the file ended is never played again.
TEST_P(NothingStale, AfterTheEnd) {
    const std::string tone = Sine("tone.wav", 1.0);
    const std::string file = dir_.file("late.wav");
    testsupport::run("sox -n -r 44100 -c 2 -b 16 '" + dir_.file("silence.wav") + "' trim 0 0.5");
    testsupport::run("sox '" + dir_.file("silence.wav") + "' '" + tone + "' '" + file + "'");
    double quietFor = 0;  // from the end being heard to the start of the file's sound after Start
    const std::vector<float> heard = Record([&] {
        TSonStream son;
        StartPlaying(son, file);
        const auto started = Clock::now();
        while (son.IsPlaying() && Since(started) < 5) std::this_thread::sleep_for(5ms);
        const auto ended = Clock::now();
        std::this_thread::sleep_for(300ms);
        GetParam().act(son, file);
        std::this_thread::sleep_for(400ms);
        quietFor = Since(ended) + 0.5;
        son.Play(true);
        std::this_thread::sleep_for(1000ms);
        son.Stop();
        std::this_thread::sleep_for(300ms);
    });
    const size_t first = testsupport::firstSoundFrame(heard, kQuiet);
    ASSERT_LT(first, testsupport::frameCount(heard)) << "nothing was heard";
    const size_t end = testsupport::firstSilentFrame(heard, Frames(0.2), kQuiet, first);
    EXPECT_NEAR(Seconds(end - first), 1.0, 0.03) << "the file's sound was not heard whole";
    const size_t again = testsupport::firstSoundFrame(heard, kQuiet, end);
    ASSERT_LT(again, testsupport::frameCount(heard)) << "Start was not heard";
    std::printf("%s: quiet for %.3f s after the end, %.3f s expected\n", GetParam().name, Seconds(again - end),
                quietFor);
    // The end is seen a poll after it is heard: the quiet may come out a little shorter than timed.
    EXPECT_GT(Seconds(again - end), quietFor - 0.08) << "sound heard before the file's own";
    const size_t afterStart = testsupport::firstSilentFrame(heard, Frames(0.2), kQuiet, again);
    EXPECT_GT(Seconds(afterStart - again), 0.45) << "the sound after Start was cut short";
}

const AfterTheEnd kAfterTheEnd[] = {
    {"ResumeThenStart", [](TSonStream& s, const std::string&) { s.Play(false); }},
    {"LoadThenStart", [](TSonStream& s, const std::string& again) { s.LoadFile(again); }},
};

INSTANTIATE_TEST_SUITE_P(Actions, NothingStale, ::testing::ValuesIn(kAfterTheEnd),
                         [](const auto& info) { return std::string(info.param.name); });

// Stop and Start at random moments on a stream that has played a while: every Start is heard from the
// file's start (a sine that starts at its zero), never from where it was stopped, and nothing clicks.
TEST_F(SoundTransitions, StopAndStartAtRandomMoments) {
    // 3 s at 100 Hz, then 200 Hz (at half the level, so that it steps no more): a Start heard from
    // where the stream stood would be heard at 200 Hz first.
    const std::string low = Sine("low.wav", 3.0), high = Sine("high.wav", 30.0, 200.0, 0.4);
    const std::string file = dir_.file("two.wav");
    testsupport::run("sox '" + low + "' '" + high + "' '" + file + "'");
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> playMs(150, 900), stopMs(60, 400);
    const std::vector<float> heard = Record([&] {
        TSonStream son;
        StartPlaying(son, file);
        std::this_thread::sleep_for(4000ms);  // into the 200 Hz part
        for (int i = 0; i < 12; ++i) {
            son.Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(stopMs(random)));
            son.Play(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(playMs(random)));
        }
        son.Stop();
        std::this_thread::sleep_for(300ms);
    });
    const size_t first = testsupport::firstSoundFrame(heard, kQuiet);
    ASSERT_LT(first, testsupport::frameCount(heard)) << "nothing was heard";
    const testsupport::Step step = testsupport::largestStep(heard);
    EXPECT_LE(step.size, kClick) << Describe(heard, step, first);
    // Each stretch of sound after the first starts at the file's start: 100 Hz over its first 50 ms.
    size_t at = testsupport::firstSilentFrame(heard, Frames(0.04), kQuiet, first);
    int starts = 0;
    while ((at = testsupport::firstSoundFrame(heard, kQuiet, at)) < testsupport::frameCount(heard)) {
        const size_t end = testsupport::firstSilentFrame(heard, Frames(0.04), kQuiet, at);
        if (end - at > Frames(0.12)) {
            ++starts;
            const double hz = testsupport::pitchHz(heard, kRate, 0, at, Frames(0.05), 0.05f);
            EXPECT_NEAR(hz, 100.0, 15.0) << "Start " << starts << " at " << Seconds(at - first)
                                         << " s was heard from elsewhere than the file's start";
        }
        at = end;
    }
    EXPECT_GE(starts, 10) << "fewer Starts heard than made";
}

}  // namespace
