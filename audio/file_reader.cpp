#include "file_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace audio {

namespace {
constexpr size_t kReadAheadBytes = 1 << 16;
}  // namespace

FileReader::FileReader(SharedFile file) : file_(std::move(file)), buffer_(kReadAheadBytes) {}

ssize_t FileReader::read(void* out, size_t bytes) {
    auto* to = static_cast<char*>(out);
    size_t done = 0;
    while (done < bytes) {
        // What the buffer holds from the position on.
        if (position_ >= bufferAt_ && position_ < bufferAt_ + static_cast<off_t>(bufferBytes_)) {
            const auto from = static_cast<size_t>(position_ - bufferAt_);
            const size_t take = std::min(bytes - done, bufferBytes_ - from);
            std::memcpy(to + done, buffer_.data() + from, take);
            done += take;
            position_ += static_cast<off_t>(take);
            continue;
        }
        // A large read goes straight to the caller; a small one fills the buffer first.
        const bool direct = bytes - done >= buffer_.size();
        char* into = direct ? to + done : buffer_.data();
        const size_t want = direct ? bytes - done : buffer_.size();
        ssize_t got = -1;
        do {
            got = ::pread(file_->get(), into, want, position_);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
        if (got == 0) break;
        if (direct) {
            done += static_cast<size_t>(got);
            position_ += got;
        } else {
            bufferAt_ = position_;
            bufferBytes_ = static_cast<size_t>(got);
        }
    }
    return static_cast<ssize_t>(done);
}

off_t FileReader::seek(off_t offset, int whence) {
    off_t base = 0;
    switch (whence) {
        case SEEK_SET: break;
        case SEEK_CUR: base = position_; break;
        case SEEK_END:
            base = size();
            if (base < 0) return -1;
            break;
        default: return -1;
    }
    if ((offset > 0 && base > std::numeric_limits<off_t>::max() - offset) || base + offset < 0) return -1;
    position_ = base + offset;
    return position_;
}

off_t FileReader::size() const {
    struct stat info {};
    return ::fstat(file_->get(), &info) == 0 ? info.st_size : -1;
}

off_t fileSize(const base::FileDescriptor& file) {
    struct stat info {};
    return ::fstat(file.get(), &info) == 0 ? info.st_size : 0;
}

}  // namespace audio
