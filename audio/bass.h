// The audio library's calls: initialisation, file streams, play and stop, position, length, attributes.
// C-style: nothing here throws; failures return 0 / false / kBassError and leave a text for ErrorText.
// One Bass is one library instance with its own engine and output: nothing is shared between two of
// them. Every call on one instance is made from one thread (the GUI thread); playback runs on threads
// of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace audio {
class Engine;
class LengthScanner;
class Output;
class PlaybackStream;
}  // namespace audio

using DWORD = uint32_t;
using QWORD = uint64_t;
using HSTREAM = DWORD;

// What the calls that return a byte count or seconds give on failure.
constexpr QWORD kBassError = ~QWORD{0};

class Bass {
public:
    Bass();
    // Frees every stream and releases the output, as Free does.
    ~Bass();
    Bass(const Bass&) = delete;
    Bass& operator=(const Bass&) = delete;

    // Initialises output on device (-1: the default device) at freq Hz. Falls back to a silent output
    // clocked in real time when no device opens (one line on stderr). flags, win and clsid are unused.
    bool Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid);
    // Same, but with the output the caller hands over (tests and tools: the capture output).
    bool InitWithOutput(std::shared_ptr<audio::Output> output, DWORD freq);
    // Frees every stream and releases the output.
    bool Free();

    // Opens a file as a stream (mem must be false; offset and length are ignored and the whole file is
    // used). Returns a handle, or 0 when the file cannot be played (see ErrorText for why).
    HSTREAM StreamCreateFile(bool mem, const void* file, QWORD offset, QWORD length, DWORD flags);
    // Stops the stream and releases its handle; false for 0 or an unknown handle.
    bool StreamFree(HSTREAM handle);

    // Plays; restart true starts from the beginning, false continues from where the stream stands.
    bool ChannelPlay(DWORD handle, bool restart);
    // Halts output of the stream, keeping its position.
    bool ChannelStop(DWORD handle);
    // Length in bytes: frames x channels x 2, at the file's own rate and channel count.
    QWORD ChannelGetLength(DWORD handle);
    // Position of what is being heard, in the same bytes.
    QWORD ChannelGetPosition(DWORD handle);
    // Moves playback to pos bytes (rounded down to a whole frame, clamped to the length).
    bool ChannelSetPosition(DWORD handle, QWORD pos);
    // The span of pos bytes in seconds; negative on failure.
    double ChannelBytes2Seconds(DWORD handle, QWORD pos);
    // Sets speed (freq / audio::kReferenceRateHz of natural speed), volume 0..100 and pan -100..100 at once.
    bool ChannelSetAttributes(DWORD handle, int freq, int volume, int pan);

    // True while the stream is heard playing: started and not stopped, and its end not yet heard (the
    // output may hold its last frames for a few hundred ms after they were rendered).
    bool ChannelIsActive(DWORD handle);
    // Why the last failing call failed, in a few words ("file not found", "not an audio file", ...).
    const char* ErrorText();

private:
    bool fail(std::string why);
    audio::PlaybackStream* streamFor(DWORD handle);

    std::unique_ptr<audio::Engine> engine_;
    std::string lastError_;
    // The exact length of each stream opened on an estimate, being counted; each goes before its
    // stream.
    std::map<HSTREAM, std::unique_ptr<audio::LengthScanner>> lengthScanners_;
};
