// The clock that outputs play by when nothing can be heard: the engine is pulled exactly as far as a
// device would have pulled it by each moment, however irregular the wake-ups, and a wake-up far too
// late does not turn into a burst of catching up.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "capture_output.h"
#include "engine.h"
#include "silent_clock.h"

namespace {

using namespace std::chrono_literals;
using Clock = audio::SilentClock::Clock;
constexpr int kRate = 44100;

int64_t FramesIn(std::chrono::microseconds span) { return span.count() * kRate / 1000000; }

class SilentClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(engine_.open(std::make_shared<audio::CaptureOutput>(), kRate, error)) << error;
    }
    // Wakes the clock at each of the given offsets from its start; returns the engine's frame count
    // after each.
    std::vector<int64_t> WakeAt(const std::vector<std::chrono::microseconds>& offsets, int capacity = 1024) {
        std::vector<float> buffer(static_cast<size_t>(capacity) * 2);
        audio::SilentClock clock;
        clock.start(kRate, start_);
        std::vector<int64_t> rendered;
        for (const auto offset : offsets) {
            clock.play(engine_, buffer.data(), capacity, start_ + offset);
            rendered.push_back(engine_.renderedFrames());
        }
        return rendered;
    }

    audio::Engine engine_;
    const Clock::time_point start_ = Clock::now();
};

TEST_F(SilentClockTest, KeepsTimeWhateverTheWakeUps) {
    // Wake-ups 10 ms apart but each a little late, as a busy machine's are, for a minute: a clock
    // that added a tick per wake-up would be more than a second behind.
    std::vector<std::chrono::microseconds> offsets;
    std::chrono::microseconds at{0};
    for (int i = 0; i < 6000; ++i) offsets.push_back(at += 10ms + std::chrono::microseconds(i % 7 * 300));
    const auto rendered = WakeAt(offsets);
    for (size_t i = 0; i < offsets.size(); ++i)
        ASSERT_EQ(rendered[i], FramesIn(offsets[i])) << "wake-up " << i << " at " << offsets[i].count() << " us";
}

TEST_F(SilentClockTest, OwesNothingBeforeItStartsOrForTheSameMoment) {
    const auto rendered = WakeAt({-5ms, 0ms, 0ms, 20ms, 20ms});
    EXPECT_EQ(rendered, (std::vector<int64_t>{0, 0, 0, FramesIn(20ms), FramesIn(20ms)}));
}

TEST_F(SilentClockTest, RendersWhatIsOwedInPiecesItsBufferHolds) {
    // 400 ms owed at once, through a buffer of 100 frames.
    const auto rendered = WakeAt({400ms}, 100);
    EXPECT_EQ(rendered.back(), FramesIn(400ms));
}

TEST_F(SilentClockTest, AWakeUpFarTooLateIsNotCaughtUp) {
    // Stopped for 3 s (SIGSTOP, a suspended machine): only the most a device would have held is
    // played then, and the clock goes on from there at its pace, without a burst.
    const auto most = std::chrono::milliseconds(audio::SilentClock::kMostOwedMs);
    const auto rendered = WakeAt({10ms, 3010ms, 3020ms, 3030ms});
    EXPECT_EQ(rendered[0], FramesIn(10ms));
    EXPECT_EQ(rendered[1] - rendered[0], FramesIn(most));
    EXPECT_EQ(rendered[2] - rendered[1], FramesIn(3020ms) - FramesIn(3010ms));
    EXPECT_EQ(rendered[3] - rendered[2], FramesIn(3030ms) - FramesIn(3020ms));
}

}  // namespace
