// TSonStream: the player's one sound stream. Initialises an audio library instance of its own on
// construction (its own engine and output: two TSonStreams never share one), releases it on
// destruction, holds at most one file stream and the three sound settings applied to it.
// Used from the GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class Bass;

#include "sound_rates.h"

namespace audio {
class Output;
}  // namespace audio

class TSonStream {
public:
    // Create: initialises the audio library on the default device; volume 75, frequency kReferenceRateHz,
    // balance 0.
    TSonStream();
    // Same, with the output the caller hands over (tests and tools use the capture output).
    explicit TSonStream(std::shared_ptr<audio::Output> output);
    // Destroy: frees the stream (also when there is none), then releases the audio library.
    ~TSonStream();
    TSonStream(const TSonStream&) = delete;
    TSonStream& operator=(const TSonStream&) = delete;

    // Frees the current stream and opens path; on failure the stream stays empty, the earlier name
    // is kept and LastError() says why. Does not play and does not send the settings.
    void LoadFile(const std::string& path);
    // Sends volume, frequency and balance, then plays (restart: from the beginning).
    bool Play(bool restart);
    bool Stop();

    std::string GetFileName() const;
    // Why the last LoadFile failed; empty after a successful one.
    std::string LastError() const;

    // Lengths and positions in bytes of 16-bit PCM at the file's own rate and channels; 0 with no stream.
    uint64_t GetLengthBytes() const;
    float GetLengthSeconds() const;
    float GetPositionSeconds() const;
    bool SetPositionBytes(uint64_t pos);
    uint64_t GetPositionBytes() const;
    // True while the stream is heard playing (started, not stopped, its end not heard yet).
    bool IsPlaying() const;

    // Each setter clamps into its range, stores, and sends all three settings at once.
    void SetVolume(int v);
    int GetVolume() const;
    static constexpr int GetVolumeMax() { return 100; }
    static constexpr int GetVolumeMin() { return 0; }

    void SetBalance(int b);
    int GetBalance() const { return FBalance; }
    static constexpr int GetBalanceMax() { return 100; }
    static constexpr int GetBalanceMin() { return -100; }
    static constexpr int GetBalanceDefault() { return 0; }

    void SetFrequency(int f);
    int GetFrequency() const;
    static constexpr int GetFrequencyMax() { return audio::kFrequencyMaxHz; }
    static constexpr int GetFrequencyDefault() { return audio::kReferenceRateHz; }
    static constexpr int GetFrequencyMin() { return audio::kFrequencyMinHz; }

    // Sends the three values to the stream (the library takes frequency, volume, pan in that order).
    bool ApplyAttributes(int volume, int frequency, int balance);

private:
    std::unique_ptr<Bass> FBass;  // this stream's library instance
    std::string FFileName;        // file-name part of the last path loaded successfully
    std::string FFilePath;        // that path as it was passed
    int FVolume = 75;
    int FFrequency = GetFrequencyDefault();
    int FBalance = GetBalanceDefault();
    uint32_t FHandle = 0;  // 0: no stream
    std::string FLastError;
};
