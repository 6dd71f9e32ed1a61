// NullOutput: plays nothing, but pulls frames in real time (by the silent clock) so positions advance
// as on a device. While nothing plays it rests until told of a change.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "output.h"
#include "silent_clock.h"
#include "stream_constants.h"

namespace audio {

class NullOutput : public Output {
public:
    NullOutput() = default;
    ~NullOutput() override;

    bool open(int rateHz, RenderSource& source, std::string& error) override;
    void start() override;
    void close() override;
    void changed(bool jump) override;
    bool realtime() const override { return true; }
    int64_t heardFrame() const override { return source_ != nullptr ? source_->renderedFrames() : 0; }

private:
    void run();

    // Fixed after open.
    int rateHz_ = kReferenceRateHz;
    RenderSource* source_ = nullptr;
    // Clock thread only.
    std::vector<float> block_;
    SilentClock clock_;
    // Guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;
    bool quit_ = false;
    bool poked_ = false;  // a change came since the clock thread last looked
    std::thread thread_;
};

}  // namespace audio
