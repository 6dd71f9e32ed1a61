// PlaybackStream: one open file being played. Three sides share it:
// - the control side (GUI thread): play, stop, seek, settings, position;
// - the decoder side (a thread of its own, playback_stream_decode.cpp): reads and decodes ahead into
//   a BlockRing, and cleans used rate converters;
// - the render side (the output's thread, playback_stream_render.cpp): turns blocks into output
//   frames at the chosen speed, volume and balance, never blocking, allocating or touching files.
//
// The render side keeps a log of which file frame each output frame came from (HeardLog). The
// position shown is the file frame behind the output frame being heard, and an output that holds
// frames back can have the render side step back to any frame not yet heard and render it again.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "block_ring.h"
#include "converter_bank.h"
#include "decoder.h"
#include "fade.h"
#include "heard_log.h"
#include "rate_converter.h"
#include "wake_word.h"

namespace audio {

class PlaybackStream {
public:
    // What the render side is doing. Every transition is made by the render side; the control side
    // only asks (playing_, startSerial_, generation_).
    enum class State : uint8_t {
        Stopped,   // not asked to play: renders nothing, the position stands
        Playing,   // rendering file frames (or waiting for them: an underrun)
        Draining,  // the file has ended; the rate converter is giving out what it still holds
        Ended,     // everything was rendered; renders nothing until the next start or seek
    };

    // Takes an open decoder; outputRateHz is the rate the render side produces.
    PlaybackStream(std::unique_ptr<Decoder> decoder, int outputRateHz);
    ~PlaybackStream();
    PlaybackStream(const PlaybackStream&) = delete;
    PlaybackStream& operator=(const PlaybackStream&) = delete;

    // ---- control side (GUI thread) ----
    AudioFormat format() const { return format_; }
    int64_t lengthFrames() const { return lengthFrames_.load(std::memory_order_acquire); }
    // The exact length, once counted when the decoder could only estimate it: from the length
    // scanner's thread (LengthScanner), while the control side may read lengthFrames().
    void setLengthFrames(int64_t frames) { lengthFrames_.store(frames, std::memory_order_release); }
    void play(bool restart);
    void stop();
    void seek(int64_t frame);
    // Started, not stopped, and not yet at its end (as far as the render side has got).
    bool active() const;
    // Started, not stopped, and its end not yet heard at output frame heardOutFrame (the one being
    // heard): what a listener calls playing. The end is rendered a server buffer before it is heard.
    bool activeAt(int64_t heardOutFrame) const;
    // Stopped, and silent from output frame heardOutFrame on (its fade out heard).
    bool silentAt(int64_t heardOutFrame) const;
    // speed: 1 is natural speed, kMinSpeed..kMaxSpeed; volume 0..100; pan -100..100. The values come
    // within these ranges: TSonStream, which takes the settings, keeps them there (its converters are
    // sized for kMaxSpeed).
    void setAttributes(double speed, int volume, int pan);
    // The file frame behind output frame heardOutFrame (the one being heard).
    int64_t positionAt(int64_t heardOutFrame) const;

    // ---- render side ----
    // Before the stream is live: the output frame its first render call will start at.
    void startAt(int64_t outFrame) { outFrame_ = outFrame; }
    // Adds up to frames stereo frames, for output frames from outFrame on, into out; returns how many
    // leading frames this stream played in. heardOutFrame: the output frame being heard now.
    // untimed: wait for the decoder instead of playing silence.
    int render(float* out, int frames, int64_t outFrame, int64_t heardOutFrame, bool untimed);
    // Takes back everything rendered from outFrame on: the next render continues from the file frame
    // that was behind outFrame, with the settings of now.
    void rewind(int64_t outFrame);
    // True while it plays, drains or fades out (so more frames are wanted); render side.
    bool wantsFrames() const { return active() || state_ == State::Draining || sounding(); }
    // False while it plays but cannot render frames output frames yet without waiting for the
    // decoder (just after a seek).
    bool readyToRender(int frames);
    // The earliest output frame a rewind may go back to: the end of the last fade out of a place
    // left behind by a seek (its blocks are gone, so it could not be rendered again).
    int64_t rewindFloor() const { return rewindFloor_; }

private:
    static constexpr int kMaxFixedBanks = 8;

    // Decoder side.
    void decodeLoop();
    void fillBlock(Block& block, int64_t startFrame, uint32_t generation);
    void cleanConverters();

    // Render side.
    void followControl();
    bool sounding() const;
    void beginFadeIn();
    void freeHeard(int64_t heardOutFrame);
    Block* currentBlock(bool untimed);
    bool locate(double sourceFrame);
    void restartGeneration();
    bool takeFreshConverter();
    int64_t primeConverter();  // returns the file frame the converter is fed from
    void followSpeed();
    size_t takeDiscard(size_t made);
    void followGains();
    void rampGains();
    void mix(const float* in, float* out, int frames);
    double ratioWanted() const;
    double heardSource() const;
    void advanceConverterSource(size_t frames);
    // Notes in the log where outFrame_ stands (standing: it does not move on from there, though it
    // still plays).
    void mark(bool standing = false);
    void end();
    // Asks the decoder thread for work without ever waiting (safe on the render side).
    void requestDecodeNoWait() { decoderWake_.wake(); }
    uint64_t controlKey() const;  // the start and seek the control side asked for last
    uint64_t renderKey() const;   // the start and seek the render side follows

    // Fixed after construction.
    const AudioFormat format_;
    const int outputRateHz_;
    // Made here, then shared through their own hand-over: the decoder side fills blocks and the
    // render side takes them (block_ring.h); converters are cleaned on the decoder side and taken
    // clean by the render side (converter_bank.h).
    BlockRing ring_;
    ConverterBank variableBank_;

    // Written by the length scanner's thread (setLengthFrames), read by the control side.
    std::atomic<int64_t> lengthFrames_;  // an estimate until setLengthFrames() gives the exact one

    // Written by the control side, read by the others.
    std::atomic<uint32_t> generation_{0};  // bumped by every seek; older blocks are dropped
    std::atomic<int64_t> seekFrame_{0};    // where decoding restarts for generation_
    std::atomic<bool> playing_{false};
    std::atomic<uint32_t> startSerial_{0};  // bumped by each start from silence
    std::atomic<double> speed_{1.0};
    std::atomic<float> targetLeft_{1.0f};
    std::atomic<float> targetRight_{1.0f};
    // Fixed-ratio converter banks, published by play() (never taken out before destruction).
    std::array<std::atomic<ConverterBank*>, kMaxFixedBanks> fixedBanks_{};

    // Control side only.
    std::vector<std::unique_ptr<ConverterBank>> ownedBanks_;

    // Written by the render side, read by the control side.
    HeardLog log_;
    std::atomic<uint64_t> endedKey_{~uint64_t{0}};  // controlKey() at which the end was reached

    // Decoder side only.
    std::unique_ptr<Decoder> decoder_;
    std::vector<float> decodeBuffer_;

    // Wakes the decoder thread: a seek, quitting, freed blocks, converters to clean, a render
    // waiting for data.
    WakeWord decoderWake_;
    // Guarded by wakeMutex_: wakes an untimed render waiting for the decoder's next block.
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::atomic<bool> quit_{false};

    // Render side only.
    State state_ = State::Stopped;
    int64_t outFrame_ = 0;  // output frame of the next frame rendered
    uint32_t renderGeneration_ = 0;
    uint32_t renderSerial_ = 0;
    bool generationStarted_ = false;      // a block of renderGeneration_ has been reached
    int blockOffset_ = 0;                 // frames of the block at the ring's read cursor already used
    int64_t consumedSource_ = 0;          // file frame of the next frame to render (or feed the converter)
    bool needFresh_ = true;               // take a clean converter before the next frame
    RateConverter* converter_ = nullptr;  // null: no rate conversion
    ConverterBank* converterBank_ = nullptr;
    int64_t discardFrames_ = 0;   // converter output still to throw away (priming)
    double convSource_ = 0;       // file frame of the converter's next output frame
    double locatedFraction_ = 0;  // how far between two file frames the last locate() aimed
    double curRatio_ = 1;         // the converter's ratio now (it glides after a change)
    double glideStep_ = 0;
    size_t glideLeft_ = 0;              // output frames left in a glide
    float left_ = 1.0f, right_ = 1.0f;  // gains in force
    float rampToLeft_ = 1.0f, rampToRight_ = 1.0f;
    float rampFromLeft_ = 1.0f, rampFromRight_ = 1.0f;
    int rampLeft_ = 0;  // frames left in the current gain ramp
    // Every jump is faded (fade.h): a stop, a seek or a start again while it sounds first fades out
    // what plays, then takes what was asked; a start in the middle of the file fades in.
    int fadeStep_ = 0;         // where on the fade curve the next frame is (0: silent, kFadeFrames: whole)
    int fadeDir_ = 0;          // +1 fading in, -1 fading out, 0 steady
    int64_t rewindFloor_ = 0;  // see rewindFloor()
    bool stoppedMarked_ = false;
    std::vector<float> converted_;

    std::thread thread_;  // started last, joined first
};

}  // namespace audio
