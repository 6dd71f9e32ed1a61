// The sound stream's contract, checked on the sound it makes through the capture output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <sndfile.h>
#include <string>
#include <vector>

#include "capture_output.h"
#include "fade.h"
#include "fixtures.h"
#include "son_stream.h"
#include "sound_analysis.h"

using testsupport::levels;
using testsupport::pitchHz;

namespace {

constexpr int kRate = 44100;

// The 16-bit samples of a WAV file as floats (full scale 32768), converted to stereo.
std::vector<float> readStereo(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<float> raw(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, raw.data(), info.frames);
    sf_close(file);
    std::vector<float> stereo;
    for (sf_count_t i = 0; i < info.frames; ++i) {
        stereo.push_back(raw[static_cast<size_t>(i * info.channels)]);
        stereo.push_back(raw[static_cast<size_t>(i * info.channels + (info.channels > 1 ? 1 : 0))]);
    }
    return stereo;
}

constexpr size_t kFade = audio::kFadeFrames;

// Frames [from, from + frames) of stereo samples.
std::vector<float> slice(const std::vector<float>& stereo, size_t from, size_t frames) {
    return {stereo.begin() + static_cast<long>(2 * from), stereo.begin() + static_cast<long>(2 * (from + frames))};
}
// Frames [from, end) of stereo samples.
std::vector<float> from(const std::vector<float>& stereo, size_t frame) {
    return slice(stereo, frame, stereo.size() / 2 - frame);
}

// kFade frames of a file from frame `at` on as a fade plays them at full volume (gain exactly 1):
// each frame times the gain of its step on the curve, multiplied in float as the stream mixes.
std::vector<float> faded(const std::vector<float>& stereo, size_t at, bool in) {
    std::vector<float> out = slice(stereo, at, kFade);
    for (size_t i = 0; i < kFade; ++i) {
        const float gain = audio::fadeGain(in ? static_cast<int>(i) : static_cast<int>(kFade - i));
        out[2 * i] *= gain;
        out[2 * i + 1] *= gain;
    }
    return out;
}
std::vector<float> fadeIn(const std::vector<float>& stereo, size_t at) { return faded(stereo, at, true); }
std::vector<float> fadeOut(const std::vector<float>& stereo, size_t at) { return faded(stereo, at, false); }

std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Empty when got is want sample for sample; otherwise where they first part.
std::string difference(const std::vector<float>& got, const std::vector<float>& want) {
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        if (got[i] != want[i])
            return "frame " + std::to_string(i / 2) + (i % 2 ? " right: " : " left: ") + std::to_string(got[i]) +
                   " instead of " + std::to_string(want[i]);
    if (got.size() != want.size())
        return std::to_string(got.size() / 2) + " frames instead of " + std::to_string(want.size() / 2);
    return "";
}

class SonStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        capture = std::make_shared<audio::CaptureOutput>();
        son = std::make_unique<TSonStream>(capture);
    }
    void TearDown() override { son.reset(); }

    // Renders what one second of the device would pull.
    std::vector<float> renderSeconds(double seconds) {
        capture->clearFrames();
        capture->render(static_cast<int64_t>(seconds * kRate));
        return capture->frames();
    }
    std::vector<float> renderToEnd() {
        capture->clearFrames();
        capture->renderUntilIdle(static_cast<int64_t>(600) * kRate);
        return capture->frames();
    }

    testsupport::TempDir dir;
    std::shared_ptr<audio::CaptureOutput> capture;
    std::unique_ptr<TSonStream> son;
};

TEST_F(SonStreamTest, DefaultsAndRangesAfterCreate) {
    EXPECT_EQ(son->GetVolume(), 75);
    EXPECT_EQ(son->GetFrequency(), 44100);
    EXPECT_EQ(son->GetFileName(), "");
    EXPECT_EQ(son->GetVolumeMin(), 0);
    EXPECT_EQ(son->GetVolumeMax(), 100);
    EXPECT_EQ(son->GetBalanceMin(), -100);
    EXPECT_EQ(son->GetBalanceMax(), 100);
    EXPECT_EQ(son->GetBalanceDefault(), 0);
    EXPECT_EQ(son->GetFrequencyMin(), 100);
    EXPECT_EQ(son->GetFrequencyMax(), 100000);
    EXPECT_EQ(son->GetFrequencyDefault(), 44100);
}

TEST_F(SonStreamTest, SettersClampOutOfRangeValues) {
    son->SetVolume(150);
    EXPECT_EQ(son->GetVolume(), 100);
    son->SetVolume(-3);
    EXPECT_EQ(son->GetVolume(), 0);
    son->SetFrequency(5);
    EXPECT_EQ(son->GetFrequency(), 100);
    son->SetFrequency(1000000);
    EXPECT_EQ(son->GetFrequency(), 100000);
}

TEST_F(SonStreamTest, EveryCallWithoutAStreamIsHarmless) {
    EXPECT_FALSE(son->Play(true));
    EXPECT_FALSE(son->Play(false));
    EXPECT_FALSE(son->Stop());
    EXPECT_FALSE(son->SetPositionBytes(1000));
    EXPECT_EQ(son->GetLengthBytes(), 0u);
    EXPECT_EQ(son->GetPositionBytes(), 0u);
    EXPECT_EQ(son->GetLengthSeconds(), 0.0f);
    EXPECT_EQ(son->GetPositionSeconds(), 0.0f);
    EXPECT_FALSE(son->IsPlaying());
    son->SetVolume(50);
    son->SetBalance(-100);
    son->SetFrequency(22050);
    EXPECT_FALSE(son->ApplyAttributes(10, 20000, 10));
    EXPECT_EQ(capture->render(kRate / 10), kRate / 10);
    EXPECT_EQ(levels(capture->frames()).leftPeak, 0.0);
}

// Each stream has an engine of its own: a second one made and destroyed beside the first leaves it
// loaded and playing, and plays its own file on its own output meanwhile.
TEST_F(SonStreamTest, TwoStreamsShareNothing) {
    const std::string first = testsupport::makeTone(dir, "first.wav", kRate, 2, 2.0);
    const std::string second = testsupport::makeTone(dir, "second.wav", kRate, 2, 1.0);
    son->LoadFile(first);
    ASSERT_EQ(son->LastError(), "");
    son->SetVolume(100);
    ASSERT_TRUE(son->Play(true));
    {
        auto otherCapture = std::make_shared<audio::CaptureOutput>();
        TSonStream other(otherCapture);
        other.LoadFile(second);
        ASSERT_EQ(other.LastError(), "");
        EXPECT_EQ(other.GetLengthBytes(), 1u * kRate * 4);
        other.SetVolume(100);
        ASSERT_TRUE(other.Play(true));
        otherCapture->renderUntilIdle(static_cast<int64_t>(10) * kRate);
        EXPECT_EQ(otherCapture->frames(), readStereo(second));
        EXPECT_EQ(capture->frames().size(), 0u);  // the first output was not pulled by the second
    }
    EXPECT_EQ(son->GetLengthBytes(), 2u * kRate * 4);
    EXPECT_TRUE(son->IsPlaying());
    EXPECT_EQ(renderToEnd(), readStereo(first));
}

TEST_F(SonStreamTest, PlainPlaybackIsBitExactAndExactlyAsLong) {
    const std::string path = testsupport::makeTone(dir, "tone.wav", kRate, 2, 2.0);
    son->LoadFile(path);
    ASSERT_EQ(son->LastError(), "");
    EXPECT_EQ(son->GetFileName(), "tone.wav");
    EXPECT_EQ(son->GetLengthBytes(), 2u * kRate * 4);
    EXPECT_FLOAT_EQ(son->GetLengthSeconds(), 2.0f);
    son->SetVolume(100);
    ASSERT_TRUE(son->Play(true));
    const std::vector<float> out = renderToEnd();
    EXPECT_EQ(out, readStereo(path));
    EXPECT_FALSE(son->IsPlaying());
    EXPECT_EQ(son->GetPositionBytes(), son->GetLengthBytes());
}

struct SettingCase {
    const char* name;
    int sourceRate;
    int channels;
    int volume, frequency, balance;
    double pitch;    // expected pitch of the output, Hz
    double seconds;  // expected length of the output
    double leftGain, rightGain;
};

class SettingsTest : public SonStreamTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(SettingsTest, SoundFollowsTheSettings) {
    const SettingCase& c = GetParam();
    const std::string path = testsupport::makeTone(dir, "tone.wav", c.sourceRate, c.channels, 2.0, 440.0, 0.5);
    son->LoadFile(path);
    ASSERT_EQ(son->LastError(), "");
    son->SetVolume(c.volume);
    son->SetFrequency(c.frequency);
    son->SetBalance(c.balance);
    ASSERT_TRUE(son->Play(true));
    const std::vector<float> out = renderToEnd();
    const double seconds = static_cast<double>(testsupport::frameCount(out)) / kRate;
    EXPECT_NEAR(seconds, c.seconds, 0.01 * c.seconds + 0.005);
    // Measure the middle, away from the converter's edges.
    const size_t frames = testsupport::frameCount(out);
    const auto measured = levels(out, frames / 4, frames / 2);
    const double fullRms = 0.5 / std::sqrt(2.0);
    EXPECT_NEAR(measured.leftRms, fullRms * c.leftGain, 0.01);
    EXPECT_NEAR(measured.rightRms, fullRms * c.rightGain, 0.01);
    if (c.leftGain > 0) {
        EXPECT_NEAR(pitchHz(out, kRate, 0, frames / 4, frames / 2), c.pitch, c.pitch * 0.005);
    }
}

const double kCube50 = 0.125;
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsTest,
    ::testing::Values(SettingCase{"natural", 44100, 2, 100, 44100, 0, 440, 2.0, 1, 1},
                      SettingCase{"half_speed", 44100, 2, 100, 22050, 0, 220, 4.0, 1, 1},
                      SettingCase{"top_frequency_sent_at_once", 44100, 2, 100, 100000, 0, 440 * 100000.0 / 44100,
                                  2.0 * 44100 / 100000, 1, 1},
                      SettingCase{"volume_zero_is_silence", 44100, 2, 0, 44100, 0, 440, 2.0, 0, 0},
                      SettingCase{"volume_half_follows_cubic_curve", 44100, 2, 50, 44100, 0, 440, 2.0, kCube50,
                                  kCube50},
                      SettingCase{"balance_left_silences_right", 44100, 2, 100, 44100, -100, 440, 2.0, 1, 0},
                      SettingCase{"balance_right_silences_left", 44100, 2, 100, 44100, 100, 440, 2.0, 0, 1},
                      SettingCase{"balance_half_left", 44100, 2, 100, 44100, -50, 440, 2.0, 1, 0.5},
                      SettingCase{"mono_on_both_sides", 44100, 1, 100, 44100, 0, 440, 2.0, 1, 1},
                      SettingCase{"file_at_48k_plays_at_natural_speed", 48000, 2, 100, 44100, 0, 440, 2.0, 1, 1},
                      SettingCase{"file_at_22k_plays_at_natural_speed", 22050, 2, 100, 44100, 0, 440, 2.0, 1, 1},
                      SettingCase{"file_at_48k_half_speed", 48000, 2, 100, 22050, 0, 220, 4.0, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SonStreamTest, SettingsChangedWhilePlayingAreHeardAtOnce) {
    son->LoadFile(testsupport::makeTone(dir, "tone.wav", kRate, 2, 3.0));
    son->SetVolume(100);
    son->Play(true);
    renderSeconds(0.5);
    son->SetVolume(0);
    std::vector<float> out = renderSeconds(0.2);
    // Within 50 ms the sound is gone.
    EXPECT_LT(levels(out, kRate / 20).leftPeak, 1e-6);
    son->SetVolume(100);
    son->SetBalance(-100);
    out = renderSeconds(0.2);
    EXPECT_LT(levels(out, kRate / 20).rightPeak, 1e-6);
    EXPECT_GT(levels(out, kRate / 20).leftPeak, 0.45);
    son->SetBalance(0);
    son->SetFrequency(22050);
    out = renderSeconds(0.5);
    EXPECT_NEAR(pitchHz(out, kRate, 0, kRate / 10), 220.0, 2.0);
}

TEST_F(SonStreamTest, PositionFollowsWhatIsHeardAtAnySpeed) {
    son->LoadFile(testsupport::makeTone(dir, "tone.wav", kRate, 2, 20.0));
    son->SetFrequency(22050);
    son->Play(true);
    renderSeconds(1.0);
    EXPECT_NEAR(son->GetPositionSeconds(), 0.5, 0.01);
    renderSeconds(1.0);
    EXPECT_NEAR(son->GetPositionSeconds(), 1.0, 0.01);
    // Changed while playing: the variable converter takes over and the position keeps pace.
    son->SetFrequency(88200);
    renderSeconds(1.0);
    EXPECT_NEAR(son->GetPositionSeconds(), 3.0, 0.03);
    son->SetFrequency(11025);
    renderSeconds(2.0);
    EXPECT_NEAR(son->GetPositionSeconds(), 3.5, 0.03);
}

// A stop fades out what plays, then is silent with the position standing where the fade ended; a
// resume fades in from there. Apart from the two fades, the file comes out sample for sample.
TEST_F(SonStreamTest, StopAndResumeContinueWhereTheyLeftOff) {
    const std::string path = testsupport::makeTone(dir, "tone.wav", kRate, 2, 2.0);
    const std::vector<float> file = readStereo(path);
    son->LoadFile(path);
    son->SetVolume(100);
    son->Play(true);
    const std::vector<float> played = renderSeconds(0.7);
    const size_t stopFrame = testsupport::frameCount(played);
    ASSERT_TRUE(son->Stop());
    EXPECT_FALSE(son->IsPlaying());
    EXPECT_EQ(son->GetPositionBytes(), stopFrame * 4);
    const std::vector<float> gap = renderSeconds(0.3);
    EXPECT_EQ(difference(slice(gap, 0, kFade), fadeOut(file, stopFrame)), "");
    EXPECT_EQ(levels(gap, kFade).leftPeak, 0.0);
    EXPECT_EQ(levels(gap, kFade).rightPeak, 0.0);
    const size_t resumeFrame = stopFrame + kFade;
    EXPECT_EQ(son->GetPositionBytes(), resumeFrame * 4);
    ASSERT_TRUE(son->Play(false));
    const std::vector<float> rest = renderToEnd();
    EXPECT_EQ(difference(rest, joined({fadeIn(file, resumeFrame), from(file, resumeFrame + kFade)})), "");
    EXPECT_EQ(difference(played, slice(file, 0, stopFrame)), "");
    EXPECT_EQ(son->GetPositionBytes(), son->GetLengthBytes());
}

// Sequences around the end of a file played through a rate converter: the end drains what the
// converter holds, and whatever comes next (a speed back to natural, a stop, a start, a seek) must
// find the stream in a sound state. (These once crashed: the drain went on with no converter.)
struct EndSequence {
    const char* name;
    void (*after)(TSonStream&);  // what is done once the file has played to its end
    bool playsAgain;             // whether sound comes out after it
};

void PrintTo(const EndSequence& sequence, std::ostream* out) { *out << sequence.name; }

class EndSequenceTest : public SonStreamTest, public ::testing::WithParamInterface<EndSequence> {};

TEST_P(EndSequenceTest, IsSafeAndPlaysAsAsked) {
    son->LoadFile(testsupport::makeTone(dir, "tone.wav", kRate, 2, 1.0));
    son->SetVolume(100);
    son->SetFrequency(100000);
    son->Play(true);
    renderToEnd();
    EXPECT_FALSE(son->IsPlaying());
    GetParam().after(*son);
    const std::vector<float> after = renderSeconds(1.5);
    if (GetParam().playsAgain)
        EXPECT_GT(levels(after).leftPeak, 0.4);
    else
        EXPECT_EQ(levels(after).leftPeak, 0.0);
    EXPECT_LE(son->GetPositionBytes(), son->GetLengthBytes());
}

const EndSequence kEndSequences[] = {
    {"NaturalSpeedThenResume",
     [](TSonStream& s) {
         s.SetFrequency(44100);
         s.Play(false);
     },
     false},
    {"NaturalSpeedThenStart",
     [](TSonStream& s) {
         s.SetFrequency(44100);
         s.Play(true);
     },
     true},
    {"StopThenStart",
     [](TSonStream& s) {
         s.Stop();
         s.Play(true);
     },
     true},
    {"SeekBackThenResume",
     [](TSonStream& s) {
         s.SetPositionBytes(0);
         s.SetFrequency(30000);
         s.Play(false);
     },
     true},
    {"ResumeAtTheEnd", [](TSonStream& s) { s.Play(false); }, false},
};

INSTANTIATE_TEST_SUITE_P(AtTheEnd, EndSequenceTest, ::testing::ValuesIn(kEndSequences),
                         [](const auto& info) { return std::string(info.param.name); });

// Stopped while the converter drains the end, then started again: what was left of the end (less
// than a fade) plays out, and the file follows at once from its first sample.
TEST_F(SonStreamTest, StopWhileTheEndDrainsThenStart) {
    const std::string path = testsupport::makeTone(dir, "tone.wav", kRate, 2, 1.0);
    son->LoadFile(path);
    son->SetVolume(100);
    son->SetFrequency(100000);
    son->Play(true);
    // 1 s at 100000/44100 lasts about 0.44 s: stop in its last few ms, while the tail drains.
    capture->clearFrames();
    capture->render(static_cast<int64_t>(0.440 * kRate));
    son->Stop();
    son->SetFrequency(44100);
    son->Play(true);
    const std::vector<float> out = renderToEnd();
    const std::vector<float> file = readStereo(path);
    ASSERT_GE(out.size(), file.size());
    const size_t tail = testsupport::frameCount(out) - testsupport::frameCount(file);
    EXPECT_LT(tail, kFade);
    EXPECT_EQ(difference(from(out, tail), file), "");
}

// A change of volume ramps over about 10 ms however the device pulls its frames (one at a time
// here), so it never jumps in one step.
TEST_F(SonStreamTest, VolumeChangesRampWhateverTheDevicePulls) {
    const std::string path = dir.file("dc.wav");
    testsupport::run("sox -n -r 44100 -c 2 -b 16 '" + path + "' synth 2 sine 0 vol 0 dcshift 0.5");
    son->LoadFile(path);
    son->SetVolume(100);
    son->Play(true);
    renderSeconds(0.2);
    son->SetVolume(50);  // gain 0.125: the level goes from 0.5 to 0.0625
    capture->clearFrames();
    for (int i = 0; i < kRate / 20; ++i) capture->render(1);
    const std::vector<float>& out = capture->frames();
    double biggestStep = 0;
    for (size_t i = 2; i < out.size(); i += 2)
        biggestStep = std::max(biggestStep, std::fabs(double(out[i]) - out[i - 2]));
    EXPECT_LT(biggestStep, 0.01) << "a step of " << biggestStep;
    EXPECT_NEAR(out[out.size() - 2], 0.0625, 1e-3);
}

// Started again while it plays: what plays fades out, then the file plays from its first sample as
// it is (no fade in at the start of a file); after the end, at once.
TEST_F(SonStreamTest, PlayWithRestartStartsFromTheBeginning) {
    const std::string path = testsupport::makeTone(dir, "tone.wav", kRate, 2, 1.0, 440.0, 0.5);
    const std::vector<float> file = readStereo(path);
    son->LoadFile(path);
    son->SetVolume(100);
    son->Play(true);
    const size_t stopFrame = testsupport::frameCount(renderSeconds(0.6));
    son->Stop();
    son->Play(true);
    EXPECT_EQ(difference(renderToEnd(), joined({fadeOut(file, stopFrame), file})), "");
    son->Play(true);  // also after the end
    EXPECT_EQ(difference(renderToEnd(), file), "");
}

// A start in the middle of a file fades in; the rest is the file sample for sample.
TEST_F(SonStreamTest, SeekToThreeQuartersResumesThere) {
    const std::string path = testsupport::makeTone(dir, "tone.wav", kRate, 2, 2.0);
    son->LoadFile(path);
    son->SetVolume(100);
    const uint64_t target = son->GetLengthBytes() * 3 / 4;
    ASSERT_TRUE(son->SetPositionBytes(target));
    EXPECT_EQ(son->GetPositionBytes(), target);
    son->Play(false);
    const std::vector<float> out = renderToEnd();
    const std::vector<float> file = readStereo(path);
    const size_t at = target / 4;
    EXPECT_EQ(difference(out, joined({fadeIn(file, at), from(file, at + kFade)})), "");
}

// A seek while playing: what plays fades out, the new place fades in, and from there on it is the
// file sample for sample.
TEST_F(SonStreamTest, SeekWhilePlayingIsHeardAtOnce) {
    // A tone whose second half is at a different pitch shows where playback stands.
    const std::string low = testsupport::makeTone(dir, "low.wav", kRate, 2, 2.0, 300.0);
    const std::string high = testsupport::makeTone(dir, "high.wav", kRate, 2, 2.0, 1200.0);
    const std::string both = dir.file("both.wav");
    testsupport::run("sox '" + low + "' '" + high + "' '" + both + "'");
    const std::vector<float> file = readStereo(both);
    son->LoadFile(both);
    son->SetVolume(100);
    son->Play(true);
    const size_t seekFrom = testsupport::frameCount(renderSeconds(0.5));
    const size_t seekTo = son->GetLengthBytes() * 3 / 4 / 4;
    son->SetPositionBytes(seekTo * 4);
    const std::vector<float> out = renderSeconds(0.5);
    const size_t rest = testsupport::frameCount(out) - 2 * kFade;
    EXPECT_EQ(
        difference(out, joined({fadeOut(file, seekFrom), fadeIn(file, seekTo), slice(file, seekTo + kFade, rest)})),
        "");
    EXPECT_NEAR(pitchHz(out, kRate, 0, 2 * kFade, kRate / 20), 1200.0, 30.0);
    EXPECT_EQ(son->GetPositionBytes(), (seekTo + kFade + rest) * 4);
}

TEST_F(SonStreamTest, LoadingASecondFileStopsTheFirst) {
    son->LoadFile(testsupport::makeTone(dir, "first.wav", kRate, 2, 3.0));
    son->SetVolume(100);
    son->Play(true);
    renderSeconds(0.3);
    son->LoadFile(testsupport::makeTone(dir, "second.wav", kRate, 1, 1.0));
    EXPECT_EQ(son->GetFileName(), "second.wav");
    EXPECT_EQ(son->GetLengthBytes(), static_cast<uint64_t>(kRate) * 2);
    EXPECT_FALSE(son->IsPlaying());
    EXPECT_EQ(levels(renderSeconds(0.2)).leftPeak, 0.0);
    son->Play(false);
    EXPECT_GT(levels(renderSeconds(0.2)).leftPeak, 0.45);
}

TEST_F(SonStreamTest, AFailedLoadAfterAGoodOneKeepsTheNameAndSaysWhy) {
    son->LoadFile(testsupport::makeTone(dir, "good.wav", kRate, 2, 1.0));
    son->Play(true);
    renderSeconds(0.1);
    son->LoadFile(dir.file("missing.mp3"));
    EXPECT_EQ(son->GetFileName(), "good.wav");
    EXPECT_EQ(son->LastError(), "file not found");
    EXPECT_EQ(son->GetLengthBytes(), 0u);
    EXPECT_EQ(son->GetPositionBytes(), 0u);
    EXPECT_FALSE(son->Play(false));
    EXPECT_EQ(levels(renderSeconds(0.2)).leftPeak, 0.0);
}

TEST_F(SonStreamTest, LengthsAndPositionsAreSixtyFourBit) {
    // 3 h 40 min of 44.1 kHz stereo silence: more than 2^31 bytes, kept sparse on disk.
    const uint32_t dataBytes = 13200u * 44100u * 4u;
    const std::string path = dir.file("long.wav");
    testsupport::writeSparseWav(path, 44100, 2, dataBytes);
    son->LoadFile(path);
    ASSERT_EQ(son->LastError(), "");
    const uint64_t expected = dataBytes;
    ASSERT_GT(expected, 0x7FFFFFFFull);
    EXPECT_EQ(son->GetLengthBytes(), expected);
    EXPECT_NEAR(son->GetLengthSeconds(), 13200.0f, 0.01f);
    ASSERT_TRUE(son->SetPositionBytes(expected - 44100 * 4));
    EXPECT_EQ(son->GetPositionBytes(), expected - 44100 * 4);
    EXPECT_NEAR(son->GetPositionSeconds(), 13199.0f, 0.01f);
    son->Play(false);
    EXPECT_EQ(renderToEnd().size(), 44100u * 2);
}

// A file cut short or deleted while it plays. Deleted, it is still open and still whole: it plays on to
// its very end, sample for sample (nothing in this test fades). Cut short, it ends early and cleanly,
// with no more than the file held.
struct ChangeWhilePlaying {
    const char* name;
    void (*change)(const std::string& path);
    bool wholeFileHeard;
};

const ChangeWhilePlaying kChangesWhilePlaying[] = {
    {"truncate", [](const std::string& path) { std::filesystem::resize_file(path, 44 + kRate * 4); }, false},
    {"delete", [](const std::string& path) { std::filesystem::remove(path); }, true},
};

TEST_F(SonStreamTest, AFileTruncatedOrDeletedWhilePlayingEndsCleanly) {
    for (const ChangeWhilePlaying& c : kChangesWhilePlaying) {
        SCOPED_TRACE(c.name);
        // 20 s: far more than the stream decodes ahead, so most of it is read after the change.
        const std::string path = testsupport::makeTone(dir, std::string(c.name) + ".wav", kRate, 2, 20.0);
        const std::vector<float> file = readStereo(path);
        son->LoadFile(path);
        ASSERT_EQ(son->LastError(), "");
        son->SetVolume(100);
        ASSERT_TRUE(son->Play(true));
        const std::vector<float> before = renderSeconds(0.2);
        c.change(path);
        const std::vector<float> heard = joined({before, renderToEnd()});
        EXPECT_FALSE(son->IsPlaying());
        EXPECT_LE(testsupport::frameCount(heard), testsupport::frameCount(file));
        if (c.wholeFileHeard) {
            EXPECT_EQ(difference(heard, file), "");
            EXPECT_EQ(son->GetPositionBytes(), son->GetLengthBytes());
        }
    }
}

}  // namespace

#include <chrono>
#include <thread>

#include "null_output.h"

namespace {

// The silent output pulls in real time on a thread of its own, as a device does: positions advance
// with the clock, and control calls made meanwhile from this thread are taken safely.
TEST(SonStreamRealTime, SilentOutputAdvancesWithTheClockAndTakesControlCalls) {
    using namespace std::chrono_literals;
    testsupport::TempDir dir;
    TSonStream son(std::make_shared<audio::NullOutput>());
    son.LoadFile(testsupport::makeTone(dir, "tone.wav", 44100, 2, 10.0));
    ASSERT_EQ(son.LastError(), "");
    son.Play(true);
    std::this_thread::sleep_for(400ms);
    const float early = son.GetPositionSeconds();
    EXPECT_GT(early, 0.1f);
    EXPECT_LT(early, 2.0f);
    for (int i = 0; i < 20; ++i) {
        son.SetVolume(i * 5);
        son.SetFrequency(22050 + i * 1000);
        son.SetBalance(i * 10 - 100);
        son.SetPositionBytes(son.GetLengthBytes() / 2);
        std::this_thread::sleep_for(5ms);
    }
    son.Stop();
    const uint64_t stopped = son.GetPositionBytes();
    EXPECT_GE(stopped, son.GetLengthBytes() / 2);
    std::this_thread::sleep_for(100ms);
    // The stop's fade out moves it on a little (at this speed, less than one file frame an output
    // frame), and so does a piece of the clock's rendering under way when Stop was called; then it stands.
    const uint64_t faded = son.GetPositionBytes();
    EXPECT_GE(faded, stopped);
    EXPECT_LE(faded, stopped + (audio::kFadeFrames + 44100 / 100) * 4);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(son.GetPositionBytes(), faded);
    // The clock renders what it owes once a tick: a position moves on within a tick or two.
    const auto ticks = std::chrono::milliseconds(3 * audio::SilentClock::kTickMs);
    son.Play(false);
    std::this_thread::sleep_for(ticks);
    EXPECT_GT(son.GetPositionBytes(), stopped);
    // A seek is heard at its next tick, while playing and from a stop, although the decoder had
    // filled its buffer for the old place.
    for (const bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "while playing" : "from a stop");
        std::this_thread::sleep_for(200ms);
        if (!playing) son.Stop();
        const uint64_t target = son.GetLengthBytes() / (playing ? 4 : 5);
        son.SetPositionBytes(target);
        if (!playing) son.Play(false);
        std::this_thread::sleep_for(ticks);
        EXPECT_GT(son.GetPositionBytes(), target);
    }
    // A file loaded while another plays is taken at once; started, it moves on with the clock within
    // a few ticks and ends by itself at its length. The speed set above (41050 Hz of 44100) still
    // applies: its second lasts about 1.07 s.
    son.LoadFile(testsupport::makeTone(dir, "other.wav", 48000, 1, 1.0));
    ASSERT_EQ(son.LastError(), "");
    EXPECT_EQ(son.GetFileName(), "other.wav");
    const uint64_t length = son.GetLengthBytes();
    EXPECT_EQ(length, 48000u * 2);  // one second of 16-bit mono at its own rate
    const std::chrono::duration<double> lasts(double(TSonStream::GetFrequencyDefault()) / son.GetFrequency());
    const auto started = std::chrono::steady_clock::now();
    const auto since = [&] { return std::chrono::steady_clock::now() - started; };
    ASSERT_TRUE(son.Play(true));
    EXPECT_TRUE(son.IsPlaying());
    while (son.GetPositionBytes() == 0 && since() < ticks) std::this_thread::sleep_for(5ms);
    EXPECT_GT(son.GetPositionBytes(), 0u);
    // From there on it never goes back nor past its end, until its end is heard.
    uint64_t last = 0;
    while (son.IsPlaying() && since() < lasts + 4s) {
        const uint64_t now = son.GetPositionBytes();
        if (now < last || now > length) {
            ADD_FAILURE() << "the position went from " << last << " to " << now << " of " << length;
            break;
        }
        last = now;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(son.IsPlaying());
    EXPECT_EQ(son.GetPositionBytes(), length);
    // Not before the clock allows it, either: when the file starts, the clock owes at most kMostOwedMs.
    EXPECT_GE(since(), lasts - std::chrono::milliseconds(audio::SilentClock::kMostOwedMs));
}

}  // namespace
