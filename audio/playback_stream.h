// PlaybackStream: one open file being played. A decoder thread of its own reads and decodes ahead
// into a BlockRing; the render side (the output's thread) turns blocks into output frames at the
// chosen speed, volume and balance.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "block_ring.h"
#include "decoder.h"
#include "rate_converter.h"

namespace audio {

class PlaybackStream {
public:
    // Takes an open decoder; outputRateHz is the rate the render side produces.
    PlaybackStream(std::unique_ptr<Decoder> decoder, int outputRateHz);
    ~PlaybackStream();
    PlaybackStream(const PlaybackStream&) = delete;
    PlaybackStream& operator=(const PlaybackStream&) = delete;

    // Control side (GUI thread).
    AudioFormat format() const { return format_; }
    int64_t lengthFrames() const { return lengthFrames_.load(std::memory_order_acquire); }
    // The exact length, once counted off this thread when the decoder could only estimate it.
    void setLengthFrames(int64_t frames) { lengthFrames_.store(frames, std::memory_order_release); }
    int64_t positionFrames() const { return positionFrames_.load(std::memory_order_acquire); }
    void play(bool restart);
    void stop();
    void seek(int64_t frame);
    bool active() const { return playing_.load(std::memory_order_acquire); }
    // speed: 1 is natural speed; volume 0..100; pan -100..100.
    void setAttributes(double speed, int volume, int pan);

    // Render side (the output's thread). Adds up to frames stereo frames into out and returns how many
    // leading frames this stream played in. untimed: wait for the decoder instead of playing silence.
    int render(float* out, int frames, bool untimed);

private:
    void decodeLoop();
    void fillBlock(Block& block, int64_t startFrame, uint32_t generation);
    // Render helpers.
    const Block* currentBlock(bool untimed);
    void mix(const float* in, float* out, int frames);
    void finish();
    void wakeDecoder();
    void requestDecode();
    void prepareSteadyConverter();
    void chooseConverter(double ratio, bool starting);

    // Fixed after construction.
    const AudioFormat format_;
    std::atomic<int64_t> lengthFrames_;   // an estimate until setLengthFrames() gives the exact one
    const int outputRateHz_;
    BlockRing ring_;

    // Written by the control side, read by both others.
    std::atomic<uint32_t> generation_{0};   // bumped by every seek; older blocks are dropped
    std::atomic<int64_t> seekFrame_{0};     // where decoding restarts for generation_
    std::atomic<bool> playing_{false};
    std::atomic<bool> snapSettings_{true};  // set by play(): start at the settings, without a ramp
    std::atomic<double> speed_{1.0};
    std::atomic<float> targetLeft_{1.0f};
    std::atomic<float> targetRight_{1.0f};
    // Written by the render side (and by seek), read by the control side.
    std::atomic<int64_t> positionFrames_{0};

    // Decoder thread only.
    std::unique_ptr<Decoder> decoder_;
    std::vector<float> decodeBuffer_;

    // Guarded by wakeMutex_: wakes the decoder thread, and an untimed render waiting for data.
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::atomic<bool> wakeRequested_{false};   // set by the render side, cleared by the decoder thread

    // Guarded by converterMutex_: the render side holds it while it renders (a real-time render only
    // tries it, and plays that block silent if it is taken); play() holds it to put in a converter
    // made for the starting ratio.
    std::mutex converterMutex_;
    std::unique_ptr<RateConverter> steady_;   // fixed ratio, cheaper, used until the speed changes
    RateConverter* converter_ = nullptr;      // in the path: null (rates and speed match), steady_ or &variable_

    // Render side only.
    uint32_t renderGeneration_ = 0;
    int blockOffset_ = 0;
    bool draining_ = false;        // end of stream reached, the converter is being emptied
    float left_ = 1.0f;            // gains in force, ramped towards the targets
    float right_ = 1.0f;
    RateConverter variable_;       // follows every change of speed, gliding
    std::vector<float> converted_;

    std::thread thread_;           // started last, joined first
};

}  // namespace audio
