/*
 * Plays one file at a time through a Bass object that each instance owns, keeping one stream
 * handle and the current volume, frequency and balance. LoadFile replaces the handle, Play hands
 * the kept settings to the stream and starts it, and the position and length calls ask about
 * whichever handle is current.
 */
#include "son_stream.h"

#include <algorithm>

#include "bass.h"
#include "output.h"

namespace {

// The library reports failure as kBassError; a stream that is not there has no length or position.
uint64_t bytesOrZero(QWORD value) { return value == kBassError ? 0 : value; }

float secondsOrZero(double seconds) { return seconds < 0 ? 0.0f : static_cast<float>(seconds); }

}  // namespace

TSonStream::TSonStream() : FBass(std::make_unique<Bass>()) {
    FBass->Init(-1, audio::kReferenceRateHz, 0, nullptr, nullptr);
}

TSonStream::TSonStream(std::shared_ptr<audio::Output> output) : FBass(std::make_unique<Bass>()) {
    FBass->InitWithOutput(std::move(output), audio::kReferenceRateHz);
}

TSonStream::~TSonStream() {
    FBass->StreamFree(FHandle);
    FBass->Free();
}

void TSonStream::LoadFile(const std::string& path) {
    // The stream before goes first, so a failed load leaves the handle at 0 and nothing to play.
    if (FHandle != 0) FBass->StreamFree(FHandle);
    FHandle = FBass->StreamCreateFile(false, path.c_str(), 0, 0, 0);
    if (FHandle == 0) {
        FLastError = FBass->ErrorText();
        return;
    }
    FLastError.clear();
    const auto slash = path.find_last_of('/');
    // "/music/a.mp3" gives "a.mp3"; a path without a slash is kept whole.
    FFileName = slash == std::string::npos ? path : path.substr(slash + 1);
    FFilePath = path;
}

bool TSonStream::Play(bool restart) {
    // LoadFile does not pass the settings to the stream it creates, so they are applied here,
    // before the sound starts.
    ApplyAttributes(FVolume, FFrequency, FBalance);
    return FBass->ChannelPlay(FHandle, restart);
}

bool TSonStream::Stop() { return FBass->ChannelStop(FHandle); }

std::string TSonStream::GetFileName() const { return FFileName; }

std::string TSonStream::LastError() const { return FLastError; }

uint64_t TSonStream::GetLengthBytes() const { return bytesOrZero(FBass->ChannelGetLength(FHandle)); }

float TSonStream::GetLengthSeconds() const {
    // GetLengthBytes has already turned a failure into 0, so the error value is never converted as
    // if it were a length.
    return secondsOrZero(FBass->ChannelBytes2Seconds(FHandle, GetLengthBytes()));
}

float TSonStream::GetPositionSeconds() const {
    return secondsOrZero(FBass->ChannelBytes2Seconds(FHandle, GetPositionBytes()));
}

bool TSonStream::SetPositionBytes(uint64_t pos) { return FBass->ChannelSetPosition(FHandle, pos); }

uint64_t TSonStream::GetPositionBytes() const { return bytesOrZero(FBass->ChannelGetPosition(FHandle)); }

bool TSonStream::IsPlaying() const { return FBass->ChannelIsActive(FHandle); }

void TSonStream::SetVolume(int v) {
    // The clamped value is what is kept, so GetVolume reports the limit when v lies beyond it.
    FVolume = std::clamp(v, GetVolumeMin(), GetVolumeMax());
    ApplyAttributes(FVolume, FFrequency, FBalance);
}

int TSonStream::GetVolume() const { return FVolume; }

void TSonStream::SetBalance(int b) {
    FBalance = std::clamp(b, GetBalanceMin(), GetBalanceMax());
    ApplyAttributes(FVolume, FFrequency, FBalance);
}

void TSonStream::SetFrequency(int f) {
    FFrequency = std::clamp(f, GetFrequencyMin(), GetFrequencyMax());
    ApplyAttributes(FVolume, FFrequency, FBalance);
}

int TSonStream::GetFrequency() const { return FFrequency; }

bool TSonStream::ApplyAttributes(int volume, int frequency, int balance) {
    // The library takes frequency before volume, unlike this method; all three are ints, so the
    // compiler would not notice a swap.
    return FBass->ChannelSetAttributes(FHandle, frequency, volume, balance);
}
