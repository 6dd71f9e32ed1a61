// The engine through the real device: the sound server output into a private server whose null sink is recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fixtures.h"
#include "sink_recorder.h"
#include "son_stream.h"
#include "sound_analysis.h"

namespace {

using namespace std::chrono_literals;

TEST(EngineThroughSoundServer, ToneArrivesAtItsPitchAndStopsAtOnce) {
    std::string why;
    ASSERT_TRUE(testsupport::soundServerAvailable(why)) << why;
    testsupport::TempDir dir;
    const std::string tone = testsupport::makeTone(dir, "tone.wav", 44100, 2, 4.0, 440.0, 0.5);

    testsupport::SinkRecorder recorder(dir.file("heard.raw"));
    ASSERT_TRUE(recorder.start());
    std::vector<float> heard;
    {
        TSonStream son;  // the real device
        son.LoadFile(tone);
        ASSERT_EQ(son.LastError(), "");
        son.SetVolume(100);
        ASSERT_TRUE(son.Play(true));
        std::this_thread::sleep_for(1500ms);
        EXPECT_TRUE(son.IsPlaying());
        // What is reported as heard has advanced with the clock.
        EXPECT_GT(son.GetPositionSeconds(), 0.9f);
        EXPECT_LT(son.GetPositionSeconds(), 1.8f);
        son.Stop();
        std::this_thread::sleep_for(700ms);
    }
    heard = recorder.stop();

    const size_t start = testsupport::firstSoundFrame(heard);
    ASSERT_LT(start, testsupport::frameCount(heard)) << "nothing arrived at the sink";
    const size_t end = testsupport::firstSilentFrame(heard, 44100 / 5, 0.01f, start);
    const double playedSeconds = static_cast<double>(end - start) / 44100;
    EXPECT_GT(playedSeconds, 1.0);
    EXPECT_LT(playedSeconds, 2.2);
    const size_t middle = start + (end - start) / 4;
    const size_t span = (end - start) / 2;
    EXPECT_NEAR(testsupport::pitchHz(heard, 44100, 0, middle, span), 440.0, 3.0);
    EXPECT_NEAR(testsupport::pitchHz(heard, 44100, 1, middle, span), 440.0, 3.0);
    const auto level = testsupport::levels(heard, middle, span);
    EXPECT_NEAR(level.leftPeak, 0.5, 0.05);
    // After the stop the sink stays silent.
    EXPECT_EQ(testsupport::firstSoundFrame(heard, 0.01f, end), testsupport::frameCount(heard));
}

}  // namespace
