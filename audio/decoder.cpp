#include "decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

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

enum class Family { Sndfile, Mpeg };

// The containers libsndfile reads start with a magic of their own; anything else goes to libmpg123,
// which finds MPEG frames after an ID3v2 tag or a little junk.
Family familyOf(const std::array<unsigned char, 12>& head, size_t length) {
    const auto starts = [&](const char* magic, size_t at = 0) {
        const size_t n = std::strlen(magic);
        return length >= at + n && std::memcmp(head.data() + at, magic, n) == 0;
    };
    if (starts("RIFF") || starts("RIFX") || starts("RF64") || starts("BW64") || starts("riff") ||
        starts("FORM") || starts("fLaC") || starts("OggS") || starts(".snd") || starts("caff")) {
        return Family::Sndfile;
    }
    return Family::Mpeg;
}

}  // namespace

std::unique_ptr<Decoder> openDecoder(const std::string& path, std::string& error) {
    error.clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        switch (errno) {
            case ENOENT:
            case ENOTDIR: error = "file not found"; break;
            case EISDIR: error = "is a directory"; break;
            case EACCES:
            case EPERM: error = "permission denied"; break;
            default: error = "read error"; break;
        }
        return nullptr;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        error = "read error";
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "is a directory";
        return nullptr;
    }
    // Devices and pipes have no length and may never end.
    if (!S_ISREG(info.st_mode)) {
        error = "not an audio file";
        return nullptr;
    }
    if (info.st_size == 0) {
        error = "empty file";
        return nullptr;
    }
    std::array<unsigned char, 12> head{};
    const ssize_t got = ::pread(file.get(), head.data(), head.size(), 0);
    if (got < 0) {
        error = "read error";
        return nullptr;
    }
    if (familyOf(head, static_cast<size_t>(got)) == Family::Sndfile) return openSndfileDecoder(path, error);
    return openMpg123Decoder(path, error);
}

}  // namespace audio
