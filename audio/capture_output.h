// CaptureOutput: what would be heard, rendered untimed as fast as the caller asks, kept in memory
// and/or written as a 16-bit stereo WAV file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "output.h"
#include "stream_constants.h"

namespace audio {

class CaptureOutput : public Output {
public:
    // wavPath empty: keep the frames in memory only (see frames()); otherwise write them to wavPath.
    explicit CaptureOutput(std::string wavPath = {}, bool keepInMemory = true);
    ~CaptureOutput() override;

    bool open(int rateHz, RenderSource& source, std::string& error) override;
    void start() override;
    void close() override;
    bool realtime() const override { return false; }
    int64_t heardFrame() const override { return source_ != nullptr ? source_->renderedFrames() : 0; }

    // Pulls frames through the engine and records them; returns the frames recorded.
    int64_t render(int64_t frames);
    // Pulls until nothing plays any more (or maxFrames have passed); records only the frames in which
    // something played, so a file rendered alone comes out exactly as long as it plays.
    int64_t renderUntilIdle(int64_t maxFrames = INT64_MAX);

    int rateHz() const { return rateHz_; }
    // Everything recorded so far, interleaved left/right, -1..1 (empty when not kept in memory).
    const std::vector<float>& frames() const { return frames_; }
    void clearFrames() { frames_.clear(); }
    // False when writing the WAV file failed (disk full, ...); see error().
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

private:
    int64_t pull(int64_t frames, bool stopWhenIdle);
    void record(const float* data, int frames);
    void finishFile();

    // Used by the caller's thread only.
    std::string wavPath_;
    bool keepInMemory_;
    FILE* file_ = nullptr;
    uint64_t dataBytes_ = 0;
    int rateHz_ = kReferenceRateHz;
    RenderSource* source_ = nullptr;
    std::vector<float> frames_;
    std::vector<float> block_;
    std::vector<int16_t> pcm_;
    bool ok_ = true;
    std::string error_;
};

}  // namespace audio
