// The audio library's calls over the engine: one engine per Bass, used from one thread.
#include "bass.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "decoder_router.h"
#include "engine.h"
#include "length_scanner.h"
#include "output_choice.h"
#include "stream_constants.h"

namespace {

// Bytes of 16-bit PCM per frame at the file's own channel count.
QWORD frameBytes(const audio::PlaybackStream& stream) { return static_cast<QWORD>(stream.format().channels) * 2; }

}  // namespace

Bass::Bass() = default;

// With no engine, Free only records an error text, so destroying an instance that was never
// initialised or is already freed does nothing more.
Bass::~Bass() { Free(); }

// Returns false so that a caller can record the reason and leave in one statement. Calls that
// return a handle follow it with a comma and 0, which drops the bool.
bool Bass::fail(std::string why) {
    lastError_ = std::move(why);
    return false;
}

// A null result comes with lastError_ already set, so callers just return their own failure value.
// Success leaves the previous text in place.
audio::PlaybackStream* Bass::streamFor(DWORD handle) {
    if (!engine_) {
        fail("not initialised");
        return nullptr;
    }
    audio::PlaybackStream* stream = engine_->find(handle);
    if (stream == nullptr) fail("invalid handle");
    return stream;
}

bool Bass::InitWithOutput(std::shared_ptr<audio::Output> output, DWORD freq) {
    if (engine_) return fail("already initialised");
    if (!output) return fail("no output");
    // The engine is opened in a local and moved to engine_ only on success, so after a failure the
    // instance still counts as uninitialised and can be initialised again.
    auto fresh = std::make_unique<audio::Engine>();
    std::string error;
    if (!fresh->open(std::move(output), static_cast<int>(freq), error)) {
        lastError_ = error;
        return false;
    }
    engine_ = std::move(fresh);
    lastError_.clear();
    return true;
}

// Tries the default outputs in list order on one engine and keeps the first that opens. If none
// does, lastError_ holds the reason for each.
bool Bass::Init(int, DWORD freq, DWORD, void*, const void*) {
    if (engine_) return fail("already initialised");
    auto fresh = std::make_unique<audio::Engine>();
    std::string reasons;
    for (const audio::OutputBackend& backend : audio::defaultOutputs()) {
        std::string error;
        if (fresh->open(backend.make(), static_cast<int>(freq), error)) {
            // reasons is non-empty only when an earlier output failed, so nothing is printed when
            // the first one opens.
            if (!reasons.empty()) std::fprintf(stderr, "Playing through the %s (%s).\n", backend.name, reasons.c_str());
            engine_ = std::move(fresh);
            lastError_.clear();
            return true;
        }
        // Two failures are joined as "no A: x; no B: y".
        reasons += (reasons.empty() ? "" : "; ") + std::string("no ") + backend.name + ": " + error;
    }
    lastError_ = reasons;
    return false;
}

bool Bass::Free() {
    if (!engine_) return fail("not initialised");
    // Each scanner's callback holds a raw pointer to a stream the engine owns, so the scanners
    // must go before the engine.
    lengthScanners_.clear();
    engine_.reset();
    return true;
}

HSTREAM Bass::StreamCreateFile(bool mem, const void* file, QWORD, QWORD, DWORD) {
    if (!engine_) return fail("not initialised"), 0;
    if (mem || file == nullptr) return fail("no file"), 0;
    audio::OpenFailure failure;
    // Never waits for a long file to be read whole: its length starts as an estimate.
    audio::SharedFile opened;
    auto decoder = audio::openDecoder(static_cast<const char*>(file), failure, audio::LengthAtOpen::EstimateLongFiles,
                                      &opened);
    if (!decoder) return fail(failure.text()), 0;
    // Asked now because the decoder is moved into the stream on the next line.
    const bool estimated = decoder->lengthIsEstimate();
    const HSTREAM handle = engine_->add(std::make_unique<audio::PlaybackStream>(std::move(decoder), engine_->rateHz()));
    if (handle == 0) return fail("too many streams"), 0;
    if (estimated) {
        // The engine owns the stream by now, so its pointer is fetched back by handle for the
        // callback. StreamFree and Free keep that pointer valid by dropping the scanner before the
        // stream.
        audio::PlaybackStream* stream = engine_->find(handle);
        lengthScanners_[handle] = std::make_unique<audio::LengthScanner>(
            std::move(opened), [stream](int64_t frames) { stream->setLengthFrames(frames); });
    }
    lastError_.clear();
    return handle;
}

bool Bass::StreamFree(HSTREAM handle) {
    if (!engine_) return fail("not initialised");
    // Must precede remove, or the scanner's callback could reach a destroyed stream. Erasing a
    // handle that has no scanner does nothing, so the handle need not be checked first.
    lengthScanners_.erase(handle);
    if (!engine_->remove(handle)) return fail("invalid handle");
    return true;
}

bool Bass::ChannelPlay(DWORD handle, bool restart) {
    audio::PlaybackStream* stream = streamFor(handle);
    if (stream == nullptr) return false;
    stream->play(restart);
    engine_->changed(true);
    return true;
}

bool Bass::ChannelStop(DWORD handle) {
    audio::PlaybackStream* stream = streamFor(handle);
    if (stream == nullptr) return false;
    stream->stop();
    engine_->changed(true);
    return true;
}

// streamFor also checks engine_, so the right-hand side runs only with an engine present. False
// with a valid handle sets no error text.
bool Bass::ChannelIsActive(DWORD handle) { return streamFor(handle) != nullptr && engine_->activeHeard(handle); }

// One second of 44100 Hz stereo gives 44100 x 4 = 176400 bytes. For a stream opened on an
// estimate, the result can change once its scanner reports the counted length.
QWORD Bass::ChannelGetLength(DWORD handle) {
    const audio::PlaybackStream* stream = streamFor(handle);
    if (stream == nullptr) return kBassError;
    return static_cast<QWORD>(stream->lengthFrames()) * frameBytes(*stream);
}

QWORD Bass::ChannelGetPosition(DWORD handle) {
    const audio::PlaybackStream* stream = streamFor(handle);
    if (stream == nullptr) return kBassError;
    // The engine is asked, not the stream, because what is heard can lag behind what was rendered.
    return static_cast<QWORD>(engine_->positionFrames(handle)) * frameBytes(*stream);
}

// Integer division rounds down to a whole frame: in a stereo file, byte 10 is in frame 2, which
// starts at byte 8.
bool Bass::ChannelSetPosition(DWORD handle, QWORD pos) {
    audio::PlaybackStream* stream = streamFor(handle);
    if (stream == nullptr) return false;
    // The stream keeps the seek within the file; here only the unsigned count is brought into its type.
    const QWORD frame = pos / frameBytes(*stream);
    stream->seek(static_cast<int64_t>(std::min<QWORD>(frame, std::numeric_limits<int64_t>::max())));
    engine_->changed(true);
    return true;
}

double Bass::ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    const audio::PlaybackStream* stream = streamFor(handle);
    if (stream == nullptr) return -1.0;
    const QWORD frames = pos / frameBytes(*stream);  // whole frames
    return static_cast<double>(frames) / stream->format().rateHz;
}

bool Bass::ChannelSetAttributes(DWORD handle, int freq, int volume, int pan) {
    audio::PlaybackStream* stream = streamFor(handle);
    if (stream == nullptr) return false;
    // The cast comes before the division to keep the fraction: a freq of half the reference rate
    // gives speed 0.5.
    stream->setAttributes(static_cast<double>(freq) / audio::kReferenceRateHz, volume, pan);
    engine_->changed(false);
    return true;
}

// The pointer belongs to lastError_ and may dangle after the next call that changes the text, so
// copy it to keep it.
const char* Bass::ErrorText() { return lastError_.c_str(); }
