// libFuzzer target: any bytes, opened as a file through the content router and whichever decoder
// it picks, read to the end, and sought about. Nothing may crash, hang, leak or leave -1..1.
// Built as fuzz_ffmpeg (FUZZ_FFMPEG_ONLY), the bytes go straight to the FFmpeg decoder, whatever they
// start with, so that every demuxer it may pick is reached.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decoder_router.h"
#ifdef FUZZ_FFMPEG_ONLY
#include "ffmpeg_decoder.h"
#include "regular_file.h"
#endif

namespace {

// The input as a file with a path, in memory only.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : fd_(::memfd_create("fuzz-input", MFD_CLOEXEC)) {
        for (size_t done = 0; fd_ >= 0 && done < size;) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }
    ~MemoryFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    bool ok() const { return fd_ >= 0; }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Reads up to maxFrames, checking every sample; returns the frames read.
int64_t readUpTo(audio::Decoder& decoder, int64_t maxFrames) {
    const int channels = decoder.format().channels;
    std::vector<float> buffer(static_cast<size_t>(4096) * static_cast<size_t>(channels));
    int64_t total = 0;
    while (total < maxFrames) {
        const int64_t got = decoder.readFrames(buffer.data(), 4096);
        check(got >= 0 && got <= 4096);
        if (got == 0) break;
        for (int64_t i = 0; i < got * channels; ++i) {
            const float v = buffer[static_cast<size_t>(i)];
            check(v >= -1.0f && v <= 1.0f);
        }
        total += got;
    }
    return total;
}

#ifdef FUZZ_FFMPEG_ONLY
audio::SharedFile openShared(const std::string& path) {
    base::OpenedFile opened = base::openForReading(path.c_str());
    if (opened.kind != base::OpenedFile::Kind::Regular) return nullptr;
    return std::make_shared<const base::FileDescriptor>(std::move(opened.fd));
}

std::unique_ptr<audio::Decoder> open(const std::string& path, audio::OpenFailure& failure, audio::LengthAtOpen mode) {
    const audio::SharedFile file = openShared(path);
    if (!file) {
        failure = audio::OpenFailure::because(audio::OpenError::ReadError);
        return nullptr;
    }
    return audio::openFfmpegDecoder(file, failure, mode);
}

int64_t exactLength(const std::string& path, const std::atomic<bool>& cancel) {
    const audio::SharedFile file = openShared(path);
    return file ? audio::ffmpegExactLengthFrames(file, cancel) : -1;
}
#else
std::unique_ptr<audio::Decoder> open(const std::string& path, audio::OpenFailure& failure, audio::LengthAtOpen mode) {
    return audio::openDecoder(path, failure, mode);
}

int64_t exactLength(const std::string& path, const std::atomic<bool>& cancel) {
    return audio::exactLengthFrames(path, cancel);
}
#endif

void exercise(const std::string& path, audio::LengthAtOpen mode) {
    audio::OpenFailure failure;
    const auto decoder = open(path, failure, mode);
    if (!decoder) {
        check(failure.error != audio::OpenError::None && !failure.text().empty());
        return;
    }
    const audio::AudioFormat format = decoder->format();
    check(format.rateHz >= audio::kMinRateHz && format.rateHz <= audio::kMaxRateHz);
    check(format.channels >= audio::kMinChannels && format.channels <= audio::kMaxChannels);
    const int64_t length = decoder->lengthFrames();
    check(length >= 0);
    // A small input decodes to little; a cap keeps a lying header from making a slow input.
    // A damaged file may end before its length (the stream then ends early and cleanly), but an
    // exact length is never overrun: the position shown could not stay within it.
    const int64_t read = readUpTo(*decoder, 2'000'000);
    if (!decoder->lengthIsEstimate()) check(read <= length);
    for (const int64_t to : {length / 2, int64_t{0}, length, length + 1}) {
        if (decoder->seekFrame(to)) readUpTo(*decoder, 2000);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const MemoryFile file(data, size);
    if (!file.ok()) return 0;
    exercise(file.path(), audio::LengthAtOpen::Exact);
    exercise(file.path(), audio::LengthAtOpen::EstimateLongFiles);
    std::atomic<bool> cancel{false};
    check(exactLength(file.path(), cancel) >= -1);
    return 0;
}
