#include "decoder_router.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "ffmpeg_decoder.h"
#include "id3v2_tag.h"
#include "mpg123_decoder.h"
#include "regular_file.h"
#include "sndfile_decoder.h"
#include "wav_header.h"

namespace audio {
namespace {

// What a probe sees of a file: its first bytes, the first bytes after a leading ID3v2 tag when it has
// one, and its WAV format chunk when it is a WAV file.
struct FileHead {
    std::array<unsigned char, 16> bytes{};
    size_t length = 0;  // bytes read (a file may be shorter than bytes)
    std::array<unsigned char, 16> afterTag{};
    size_t afterTagLength = 0;
    std::optional<WavFormatChunk> wavFormat;
};

// One decoder's entry: recognises its content by the head, opens it, counts its exact length.
struct Probe {
    bool (*recognises)(const FileHead& head);
    std::unique_ptr<Decoder> (*open)(const SharedFile& file, const FileHead& head, OpenFailure& failure,
                                     LengthAtOpen length);
    int64_t (*exactLength)(const SharedFile& file, const std::atomic<bool>& cancel);
};

bool mpegInWav(const FileHead& head) { return head.wavFormat && holdsMpeg(*head.wavFormat); }

// The containers libsndfile reads start with a magic of their own.
bool sndfileMagic(const FileHead& head) {
    static const char* const kMagics[] = {"RIFF", "RIFX", "RF64", "BW64", "riff", "FORM",
                                          "fLaC", "OggS", ".snd", "caff", "Crea"};  // "Creative Voice File"
    if (head.length < 4) return false;
    return std::any_of(std::begin(kMagics), std::end(kMagics),
                       [&head](const char* magic) { return std::memcmp(head.bytes.data(), magic, 4) == 0; });
}

// Containers and streams only FFmpeg reads, also behind an ID3v2 tag (raw AAC, True Audio, ...).
bool ffmpegContent(const FileHead& head) {
    return ffmpegRecognises(head.bytes.data(), head.length) ||
           ffmpegRecognises(head.afterTag.data(), head.afterTagLength);
}

bool anyContent(const FileHead&) { return true; }

std::unique_ptr<Decoder> openFfmpeg(const SharedFile& file, const FileHead&, OpenFailure& failure,
                                    LengthAtOpen length) {
    return openFfmpegDecoder(file, failure, length);
}

std::unique_ptr<Decoder> openMpeg(const SharedFile& file, const FileHead&, OpenFailure& failure, LengthAtOpen length) {
    return openMpg123Decoder(file, failure, length);
}

bool supportedShape(const WavFormatChunk& fmt) { return audio::supportedShape(fmt.rateHz, fmt.channels); }

std::unique_ptr<Decoder> openSndfile(const SharedFile& file, const FileHead& head, OpenFailure& failure,
                                     LengthAtOpen length) {
    const std::optional<WavFormatChunk>& fmt = head.wavFormat;
    const ChannelLayout layout =
        fmt ? layoutFromWaveMask(fmt->channelMask, static_cast<int>(std::min<uint32_t>(fmt->channels, kMaxChannels)))
            : ChannelLayout{};
    auto decoder = openSndfileDecoder(file, failure, layout, length);
    // libsndfile refuses some well-formed headers only for their numbers (no channels, thousands of them).
    if (!decoder && failure.error == OpenError::NotAudio && fmt && !supportedShape(*fmt))
        failure = OpenFailure::because(OpenError::UnsupportedFormat);
    return decoder;
}

// Asked in this order; the first that recognises the head opens the file.
constexpr Probe kProbes[] = {
    // MP3 inside a WAV: libmpg123 skips the RIFF header. (libsndfile would decode it too, but
    // through a libmpg123 of its own that prints to stderr on damaged data.)
    {mpegInWav, openMpeg, mpg123ExactLengthFrames},
    // WAV, AIFF, FLAC, Ogg, AU, CAF, W64, RF64, VOC: whatever starts with a magic libsndfile knows.
    {sndfileMagic, openSndfile, sndfileExactLengthFrames},
    // MP4 (AAC, ALAC), WMA, WavPack, Monkey's Audio, Matroska, raw AAC and AC-3, ...: FFmpeg's
    // libraries, loaded only now.
    {ffmpegContent, openFfmpeg, ffmpegExactLengthFrames},
    // Everything else: libmpg123 finds MPEG frames after an ID3v2 tag or a little junk, and says
    // "not an audio file" when there are none. Last, as it takes anything.
    {anyContent, openMpeg, mpg123ExactLengthFrames},
};

// Reads the head of the file open as fd; false with errno set when the read fails.
bool readHead(int fd, FileHead& head) {
    const ssize_t got = ::pread(fd, head.bytes.data(), head.bytes.size(), 0);
    if (got < 0) return false;
    head.length = static_cast<size_t>(got);
    if (head.length >= 4 && std::memcmp(head.bytes.data(), "RIFF", 4) == 0) head.wavFormat = wavFormatChunk(fd);
    if (const int64_t after = head.length >= 10 ? id3v2TagEnd(head.bytes.data()) : 0; after > 0) {
        const ssize_t gotAfter = ::pread(fd, head.afterTag.data(), head.afterTag.size(), static_cast<off_t>(after));
        head.afterTagLength = gotAfter > 0 ? static_cast<size_t>(gotAfter) : 0;
    }
    return true;
}

const Probe& probeFor(const FileHead& head) {
    return *std::find_if(std::begin(kProbes), std::end(kProbes),
                         [&head](const Probe& probe) { return probe.recognises(head); });
}

OpenFailure openFailure(int errnoValue) {
    switch (errnoValue) {
        case ENOENT:
        case ENOTDIR: return OpenFailure::because(OpenError::FileNotFound);
        case EISDIR: return OpenFailure::because(OpenError::IsDirectory);
        case EACCES:
        case EPERM: return OpenFailure::because(OpenError::PermissionDenied);
        // The system's own words for the rest: a symlink loop, a name too long, ...
        default: return OpenFailure::fromErrno(errnoValue);
    }
}

// The file at path opened once, read-only, if it is a regular file with something in it: the
// descriptor every decoder of the file reads (its name is not opened again). Null, with the reason
// in failure, when it is not.
SharedFile openChecked(const std::string& path, OpenFailure& failure) {
    base::OpenedFile checked = base::openForReading(path.c_str());
    switch (checked.kind) {
        case base::OpenedFile::Kind::Failed: failure = openFailure(checked.error); return nullptr;
        case base::OpenedFile::Kind::Directory: failure = OpenFailure::because(OpenError::IsDirectory); return nullptr;
        // Devices, pipes and sockets have no length and may never end.
        case base::OpenedFile::Kind::Other: failure = OpenFailure::because(OpenError::NotAudio); return nullptr;
        case base::OpenedFile::Kind::Regular: break;
    }
    if (checked.size == 0) {
        failure = OpenFailure::because(OpenError::EmptyFile);
        return nullptr;
    }
    return std::make_shared<const base::FileDescriptor>(std::move(checked.fd));
}

}  // namespace

std::unique_ptr<Decoder> openDecoder(const std::string& path, OpenFailure& failure, LengthAtOpen length,
                                     SharedFile* opened) {
    failure = {};
    const SharedFile file = openChecked(path, failure);
    if (!file) return nullptr;
    FileHead head;
    if (!readHead(file->get(), head)) {
        failure = OpenFailure::fromErrno(errno);
        return nullptr;
    }
    auto decoder = probeFor(head).open(file, head, failure, length);
    if (decoder && opened != nullptr) *opened = file;
    return decoder;
}

int64_t exactLengthFrames(const SharedFile& file, const std::atomic<bool>& cancel) {
    FileHead head;
    if (!file || !file->valid() || !readHead(file->get(), head) || head.length < 4) return -1;
    return probeFor(head).exactLength(file, cancel);
}

int64_t exactLengthFrames(const std::string& path, const std::atomic<bool>& cancel) {
    OpenFailure failure;
    const SharedFile file = openChecked(path, failure);
    return file ? exactLengthFrames(file, cancel) : -1;
}

}  // namespace audio
