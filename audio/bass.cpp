// The audio library's calls over the engine. One engine per process, used from one thread.
#include "bass.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "decoder_router.h"
#include "engine.h"
#include "length_scanner.h"
#include "output_choice.h"
#include "stream_constants.h"

namespace {

// Control thread only.
std::unique_ptr<audio::Engine> engine;
std::string lastError;
// The exact length of each stream opened on an estimate, being counted; each goes before its stream.
std::map<HSTREAM, std::unique_ptr<audio::LengthScanner>> lengthScanners;

bool fail(std::string why) {
    lastError = std::move(why);
    return false;
}

audio::PlaybackStream* streamFor(DWORD handle) {
    if (!engine) {
        fail("not initialised");
        return nullptr;
    }
    audio::PlaybackStream* stream = engine->find(handle);
    if (stream == nullptr) fail("invalid handle");
    return stream;
}

// Bytes of 16-bit PCM per frame at the file's own channel count.
QWORD frameBytes(const audio::PlaybackStream& stream) { return static_cast<QWORD>(stream.format().channels) * 2; }

}  // namespace

bool BASS_InitWithOutput(std::shared_ptr<audio::Output> output, DWORD freq) {
    if (engine) return fail("already initialised");
    if (!output) return fail("no output");
    auto fresh = std::make_unique<audio::Engine>();
    std::string error;
    if (!fresh->open(std::move(output), static_cast<int>(freq), error)) {
        lastError = error;
        return false;
    }
    engine = std::move(fresh);
    lastError.clear();
    return true;
}

bool BASS_Init(int, DWORD freq, DWORD, void*, const void*) {
    if (engine) return fail("already initialised");
    auto fresh = std::make_unique<audio::Engine>();
    std::string reasons;
    for (const audio::OutputBackend& backend : audio::defaultOutputs()) {
        std::string error;
        if (fresh->open(backend.make(), static_cast<int>(freq), error)) {
            if (!reasons.empty()) std::fprintf(stderr, "Playing through the %s (%s).\n", backend.name, reasons.c_str());
            engine = std::move(fresh);
            lastError.clear();
            return true;
        }
        reasons += (reasons.empty() ? "" : "; ") + std::string("no ") + backend.name + ": " + error;
    }
    lastError = reasons;
    return false;
}

bool BASS_Free() {
    if (!engine) return fail("not initialised");
    lengthScanners.clear();
    engine.reset();
    return true;
}

HSTREAM BASS_StreamCreateFile(bool mem, const void* file, QWORD, QWORD, DWORD) {
    if (!engine) return fail("not initialised"), 0;
    if (mem || file == nullptr) return fail("no file"), 0;
    audio::OpenFailure failure;
    // Never waits for a long file to be read whole: its length starts as an estimate.
    auto decoder = audio::openDecoder(static_cast<const char*>(file), failure, audio::LengthAtOpen::EstimateLongFiles);
    if (!decoder) return fail(failure.text()), 0;
    const bool estimated = decoder->lengthIsEstimate();
    const HSTREAM handle = engine->add(std::make_unique<audio::PlaybackStream>(std::move(decoder), engine->rateHz()));
    if (handle == 0) return fail("too many streams"), 0;
    if (estimated) {
        audio::PlaybackStream* stream = engine->find(handle);
        lengthScanners[handle] = std::make_unique<audio::LengthScanner>(
            static_cast<const char*>(file), [stream](int64_t frames) { stream->setLengthFrames(frames); });
    }
    lastError.clear();
    return handle;
}

bool BASS_StreamFree(HSTREAM handle) {
    if (!engine) return fail("not initialised");
    lengthScanners.erase(handle);
    if (!engine->remove(handle)) return fail("invalid handle");
    return true;
}

bool BASS_ChannelPlay(DWORD handle, bool restart) {
    audio::PlaybackStream* stream = streamFor(handle);
    if (stream == nullptr) return false;
    stream->play(restart);
    engine->changed(true);
    return true;
}

bool BASS_ChannelStop(DWORD handle) {
    audio::PlaybackStream* stream = streamFor(handle);
    if (stream == nullptr) return false;
    stream->stop();
    engine->changed(true);
    return true;
}

bool BASS_ChannelIsActive(DWORD handle) { return streamFor(handle) != nullptr && engine->activeHeard(handle); }

QWORD BASS_ChannelGetLength(DWORD handle) {
    const audio::PlaybackStream* stream = streamFor(handle);
    if (stream == nullptr) return kBassError;
    return static_cast<QWORD>(stream->lengthFrames()) * frameBytes(*stream);
}

QWORD BASS_ChannelGetPosition(DWORD handle) {
    const audio::PlaybackStream* stream = streamFor(handle);
    if (stream == nullptr) return kBassError;
    return static_cast<QWORD>(engine->positionFrames(handle)) * frameBytes(*stream);
}

bool BASS_ChannelSetPosition(DWORD handle, QWORD pos) {
    audio::PlaybackStream* stream = streamFor(handle);
    if (stream == nullptr) return false;
    const QWORD frame = pos / frameBytes(*stream);
    const auto length = static_cast<QWORD>(stream->lengthFrames());
    stream->seek(static_cast<int64_t>(frame < length ? frame : length));
    engine->changed(true);
    return true;
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    const audio::PlaybackStream* stream = streamFor(handle);
    if (stream == nullptr) return -1.0;
    const QWORD frames = pos / frameBytes(*stream);  // whole frames
    return static_cast<double>(frames) / stream->format().rateHz;
}

bool BASS_ChannelSetAttributes(DWORD handle, int freq, int volume, int pan) {
    audio::PlaybackStream* stream = streamFor(handle);
    if (stream == nullptr) return false;
    stream->setAttributes(static_cast<double>(freq) / audio::kReferenceRateHz, volume, pan);  // clamped there
    engine->changed(false);
    return true;
}

const char* BASS_ErrorText() { return lastError.c_str(); }
