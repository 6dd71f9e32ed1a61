#include "decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "mpg123_decoder.h"
#include "sndfile_decoder.h"

namespace audio {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

bool readAt(int fd, off_t offset, unsigned char* out, size_t bytes) {
    return ::pread(fd, out, bytes, offset) == static_cast<ssize_t>(bytes);
}

uint32_t littleEndian(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// The start of a RIFF/WAVE file's 'fmt ' chunk.
struct WavFormatChunk {
    uint32_t formatTag = 0;
    uint32_t channels = 0;
    uint32_t rateHz = 0;
    uint32_t channelMask = 0;   // WAVE_FORMAT_EXTENSIBLE only; 0 when absent
};

constexpr uint32_t kWaveFormatExtensible = 0xFFFE;

constexpr uint32_t kWaveFormatMpeg = 0x0050;
constexpr uint32_t kWaveFormatMpegLayer3 = 0x0055;

// Walks a bounded number of chunk headers looking for 'fmt '; nothing is allocated from their sizes.
std::optional<WavFormatChunk> wavFormatChunk(int fd) {
    unsigned char header[16];
    if (!readAt(fd, 0, header, 12) || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    off_t offset = 12;
    for (int chunk = 0; chunk < 64; ++chunk) {
        if (!readAt(fd, offset, header, 8)) return std::nullopt;
        const uint32_t size = littleEndian(header + 4, 4);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (size < 8 || !readAt(fd, offset + 8, header + 8, 8)) return std::nullopt;
            WavFormatChunk fmt{littleEndian(header + 8, 2), littleEndian(header + 10, 2), littleEndian(header + 12, 4), 0};
            // The extensible header's channel mask sits 20 bytes into the chunk.
            unsigned char mask[4];
            if (fmt.formatTag == kWaveFormatExtensible && size >= 24 && readAt(fd, offset + 8 + 20, mask, 4))
                fmt.channelMask = littleEndian(mask, 4);
            return fmt;
        }
        offset += 8 + static_cast<off_t>(size) + (size & 1);
    }
    return std::nullopt;
}

bool supportedShape(const WavFormatChunk& fmt) {
    return fmt.rateHz >= kMinRateHz && fmt.rateHz <= kMaxRateHz && fmt.channels >= kMinChannels &&
           fmt.channels <= kMaxChannels;
}

// The containers libsndfile reads start with a magic of their own; anything else goes to libmpg123,
// which finds MPEG frames after an ID3v2 tag or a little junk.
bool sndfileMagic(const unsigned char* head, size_t length) {
    static const char* const kMagics[] = {"RIFF", "RIFX", "RF64", "BW64", "riff", "FORM",
                                          "fLaC", "OggS", ".snd", "caff"};
    if (length < 4) return false;
    for (const char* magic : kMagics) {
        if (std::memcmp(head, magic, 4) == 0) return true;
    }
    return false;
}

bool mpegInWav(const std::optional<WavFormatChunk>& fmt) {
    return fmt && (fmt->formatTag == kWaveFormatMpeg || fmt->formatTag == kWaveFormatMpegLayer3);
}

std::unique_ptr<Decoder> openSndfileFamily(const std::string& path, int fd, OpenFailure& failure, LengthAtOpen length) {
    const std::optional<WavFormatChunk> fmt = wavFormatChunk(fd);
    // MP3 inside a WAV: libmpg123 skips the RIFF header. (libsndfile would decode it too, but through a
    // libmpg123 of its own that prints to stderr on damaged data.)
    if (mpegInWav(fmt)) return openMpg123Decoder(path, failure, length);
    const ChannelLayout layout =
        fmt ? layoutFromWaveMask(fmt->channelMask, static_cast<int>(std::min<uint32_t>(fmt->channels, kMaxChannels)))
            : ChannelLayout{};
    auto decoder = openSndfileDecoder(path, failure, layout, length);
    // libsndfile refuses some well-formed headers only for their numbers (no channels, thousands of them).
    if (!decoder && failure.error == OpenError::NotAudio && fmt && !supportedShape(*fmt))
        failure = OpenFailure::because(OpenError::UnsupportedFormat);
    return decoder;
}

}  // namespace

std::unique_ptr<Decoder> openDecoder(const std::string& path, OpenFailure& failure, LengthAtOpen length) {
    failure = {};
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        switch (errno) {
            case ENOENT:
            case ENOTDIR: failure = OpenFailure::because(OpenError::FileNotFound); break;
            case EISDIR: failure = OpenFailure::because(OpenError::IsDirectory); break;
            case EACCES:
            case EPERM: failure = OpenFailure::because(OpenError::PermissionDenied); break;
            // The system's own words for the rest: a symlink loop, a name too long, ...
            default: failure = OpenFailure::fromErrno(errno); break;
        }
        return nullptr;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        failure = OpenFailure::fromErrno(errno);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        failure = OpenFailure::because(OpenError::IsDirectory);
        return nullptr;
    }
    // Devices and pipes have no length and may never end.
    if (!S_ISREG(info.st_mode)) {
        failure = OpenFailure::because(OpenError::NotAudio);
        return nullptr;
    }
    if (info.st_size == 0) {
        failure = OpenFailure::because(OpenError::EmptyFile);
        return nullptr;
    }
    std::array<unsigned char, 4> head{};
    const ssize_t got = ::pread(file.get(), head.data(), head.size(), 0);
    if (got < 0) {
        failure = OpenFailure::fromErrno(errno);
        return nullptr;
    }
    if (sndfileMagic(head.data(), static_cast<size_t>(got))) return openSndfileFamily(path, file.get(), failure, length);
    return openMpg123Decoder(path, failure, length);
}

int64_t exactLengthFrames(const std::string& path, const std::atomic<bool>& cancel) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    std::array<unsigned char, 4> head{};
    if (file.get() < 0 || ::pread(file.get(), head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()))
        return -1;
    if (sndfileMagic(head.data(), head.size()) && !mpegInWav(wavFormatChunk(file.get())))
        return sndfileExactLengthFrames(path, cancel);
    return mpg123ExactLengthFrames(path, cancel);
}

}  // namespace audio
