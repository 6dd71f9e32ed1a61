/*
 * Takes the place of a sound device: the caller's own thread pulls blocks from the render source,
 * and each block goes to memory, to a WAV file, or to both. render and renderUntilIdle share pull,
 * which passes what it keeps to record. The WAV header is written with a zero length at open and
 * rewritten with the real one at close, so the file is complete only after close or destruction.
 * The first write error is remembered and stops further samples going to the file, while recording
 * in memory goes on.
 */
#include "capture_output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "error_text.h"

namespace audio {

namespace {

constexpr int kRenderFrames = 1024;

// Writes the lowest byte first whatever the machine's byte order: 44100 (0xAC44) in 4 bytes
// becomes 44 AC 00 00.
void putLe(unsigned char* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The 44-byte header of a 16-bit stereo PCM WAV file holding dataBytes of samples.
void wavHeader(unsigned char* h, int rateHz, uint64_t dataBytes) {
    // Capped so that 36 + data, the RIFF size below, still fits in 32 bits.
    const uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(dataBytes, 0xFFFFFFFFu - 36));
    std::memcpy(h, "RIFF", 4);
    putLe(h + 4, 36 + data, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe(h + 16, 16, 4);
    putLe(h + 20, 1, 2);  // PCM
    putLe(h + 22, 2, 2);  // channels
    putLe(h + 24, static_cast<uint32_t>(rateHz), 4);
    // Bytes per second: 44100 Hz gives 176400.
    putLe(h + 28, static_cast<uint32_t>(rateHz) * 4, 4);
    putLe(h + 32, 4, 2);  // bytes per frame
    putLe(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    putLe(h + 40, data, 4);
}

// Full scale is 32768, as decoders scale 16-bit input, so 16-bit sources come back bit for bit.
// Written to vectorise: NaN becomes 0, the rest is clamped and rounded half away from zero.
void toPcm16(const float* in, int16_t* out, int count) {
    for (int i = 0; i < count; ++i) {
        float v = in[i] * 32768.0f;
        // Only NaN differs from itself. It has to go before the clamps, whose comparisons are
        // false for NaN and would let it through to the integer cast.
        v = v == v ? v : 0.0f;
        v = v < -32768.0f ? -32768.0f : v;
        v = v > 32767.0f ? 32767.0f : v;
        // The cast truncates toward zero, so adding half away from zero first rounds: 2.5 becomes
        // 3 and -2.5 becomes -3. An input of 1.0 was clamped to 32767 and stays there.
        out[i] = static_cast<int16_t>(static_cast<int>(v + (v >= 0.0f ? 0.5f : -0.5f)));
    }
}

}  // namespace

CaptureOutput::CaptureOutput(std::string wavPath, bool keepInMemory)
    : wavPath_(std::move(wavPath)), keepInMemory_(keepInMemory) {}

CaptureOutput::~CaptureOutput() { close(); }

bool CaptureOutput::open(int rateHz, RenderSource& source, std::string& error) {
    // Finishes the file of an earlier open before its state is reset. Frames kept in memory are
    // not cleared here.
    close();
    rateHz_ = rateHz;
    source_ = &source;
    block_.assign(kRenderFrames * 2, 0.0f);
    pcm_.assign(kRenderFrames * 2, 0);
    dataBytes_ = 0;
    ok_ = true;
    error_.clear();
    if (wavPath_.empty()) return true;
    file_ = std::fopen(wavPath_.c_str(), "wb");
    if (file_ == nullptr) {
        error = error_ = base::errorText(errno);
        ok_ = false;
        return false;
    }
    // setvbuf has to come before any other operation on the file.
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 18);
    unsigned char header[44];
    wavHeader(header, rateHz_, 0);
    if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) {
        error_ = base::errorText(errno);
        ok_ = false;
    }
    return true;
}

void CaptureOutput::start() {}

void CaptureOutput::close() {
    finishFile();
    source_ = nullptr;
}

void CaptureOutput::finishFile() {
    if (file_ == nullptr) return;
    unsigned char header[44];
    wavHeader(header, rateHz_, dataBytes_);
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, file_) != sizeof header) {
        error_ = base::errorText(errno);
        ok_ = false;
    }
    // fclose flushes what is still buffered, so a full disk may show up only here.
    if (std::fclose(file_) != 0) {
        error_ = base::errorText(errno);
        ok_ = false;
    }
    file_ = nullptr;
}

int64_t CaptureOutput::render(int64_t frames) { return pull(frames, false); }

int64_t CaptureOutput::renderUntilIdle(int64_t maxFrames) { return pull(maxFrames, true); }

// With stopWhenIdle, blocks of 1024, 1024 and then 300 busy frames record 2348 frames. The source
// is rewound by the other 724, so its count matches what was recorded.
int64_t CaptureOutput::pull(int64_t frames, bool stopWhenIdle) {
    if (source_ == nullptr) return 0;
    int64_t done = 0;
    while (done < frames) {
        const int want = static_cast<int>(std::min<int64_t>(kRenderFrames, frames - done));
        // Nothing is buffered after this output, so the frames rendered so far are also the frames
        // heard.
        const int busy = source_->render(block_.data(), want, source_->renderedFrames());
        const int keep = stopWhenIdle ? busy : want;
        record(block_.data(), keep);
        if (keep < want) source_->rewind(source_->renderedFrames() - (want - keep));
        done += keep;
        if (stopWhenIdle && busy < want) break;
    }
    return done;
}

void CaptureOutput::record(const float* data, int frames) {
    if (frames <= 0) return;
    if (keepInMemory_) frames_.insert(frames_.end(), data, data + static_cast<size_t>(frames) * 2);
    if (file_ == nullptr || !ok_) return;
    toPcm16(data, pcm_.data(), frames * 2);
    const size_t bytes = static_cast<size_t>(frames) * 4;
    if (std::fwrite(pcm_.data(), 1, bytes, file_) != bytes) {
        error_ = base::errorText(errno);
        ok_ = false;
        return;
    }
    // Counts only blocks written in full, so the final header never claims a partly written one.
    dataBytes_ += bytes;
}

}  // namespace audio
