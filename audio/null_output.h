// NullOutput: plays nothing, but pulls frames in real time so positions advance as on a device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "output.h"

namespace audio {

class NullOutput : public Output {
public:
    NullOutput() = default;
    ~NullOutput() override;

    bool open(int rateHz, RenderFn render, std::string& error) override;
    void start() override;
    void pause() override;
    void close() override;
    bool realtime() const override { return true; }

private:
    void run();

    // Fixed after open.
    int rateHz_ = 44100;
    RenderFn render_;
    std::vector<float> block_;   // clock thread only
    // Guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;
    bool quit_ = false;
    bool rendering_ = false;     // the clock thread is inside render_
    std::thread thread_;
};

}  // namespace audio
