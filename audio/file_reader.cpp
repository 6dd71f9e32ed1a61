/*
 * Reads a shared file at a position of the reader's own, through a read-ahead buffer. The view
 * presents the file edited: its first keptBytes bytes, then the inserted bytes, then the file
 * again from resumeAt. read and seek work in positions of that edited whole; read turns each into
 * a file offset, and readFile fetches it from the buffer or the disk. Reads use pread, which
 * leaves the descriptor's own offset alone, so readers of one file do not move each other.
 */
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

FileReader::FileReader(SharedFile file, FileView view)
    : file_(std::move(file)), view_(std::move(view)), buffer_(kReadAheadBytes) {}

ssize_t FileReader::read(void* out, size_t bytes) {
    auto* to = static_cast<char*>(out);
    // With 100 bytes kept, 20 inserted and resumeAt 150, position 110 is inserted byte 10, and
    // position 130 is file offset 150 + (130 - 120) = 160.
    const off_t insertedEnd = view_.keptBytes + static_cast<off_t>(view_.inserted.size());
    size_t done = 0;
    while (done < bytes) {
        size_t want = bytes - done;
        ssize_t got = 0;
        if (position_ < view_.keptBytes) {
            // Cut at the border of the part, so that the next turn of the loop picks the source
            // anew.
            want = std::min(want, static_cast<size_t>(view_.keptBytes - position_));
            got = readFile(position_, to + done, want);
        } else if (position_ < insertedEnd) {
            want = std::min(want, static_cast<size_t>(insertedEnd - position_));
            std::memcpy(to + done, view_.inserted.data() + (position_ - view_.keptBytes), want);
            got = static_cast<ssize_t>(want);
        } else {
            got = readFile(view_.resumeAt + (position_ - insertedEnd), to + done, want);
        }
        // Bytes already delivered are reported before the error; position_ stands just after them,
        // so the next call meets the failure itself.
        if (got < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
        position_ += got;
    }
    return static_cast<ssize_t>(done);
}

ssize_t FileReader::readFile(off_t offset, char* to, size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
        // What the buffer holds from the offset on.
        if (offset >= bufferAt_ && offset < bufferAt_ + static_cast<off_t>(bufferBytes_)) {
            const auto from = static_cast<size_t>(offset - bufferAt_);
            const size_t take = std::min(bytes - done, bufferBytes_ - from);
            std::memcpy(to + done, buffer_.data() + from, take);
            done += take;
            offset += static_cast<off_t>(take);
            continue;
        }
        // A large read goes straight to the caller; a small one fills the buffer first.
        const bool direct = bytes - done >= buffer_.size();
        // A direct read leaves the buffer and its range as they were, still good for later small
        // reads.
        char* into = direct ? to + done : buffer_.data();
        const size_t want = direct ? bytes - done : buffer_.size();
        ssize_t got = -1;
        do {
            got = ::pread(file_->get(), into, want, offset);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
        if (got == 0) break;
        if (direct) {
            done += static_cast<size_t>(got);
            offset += got;
        } else {
            // Nothing is copied here: the next turn finds offset inside the buffer and takes its
            // bytes from there.
            bufferAt_ = offset;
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
    // The sum is tested before it is made, since signed overflow is undefined. A refused seek
    // leaves position_ unchanged; one past the end is accepted.
    if ((offset > 0 && base > std::numeric_limits<off_t>::max() - offset) || base + offset < 0) return -1;
    position_ = base + offset;
    return position_;
}

namespace {
off_t sizeOrFailure(const base::FileDescriptor& file) {
    struct stat info {};
    return ::fstat(file.get(), &info) == 0 ? info.st_size : -1;
}
}  // namespace

off_t FileReader::size() const {
    const off_t bytes = sizeOrFailure(*file_);
    if (bytes < 0 || view_.plain()) return bytes;
    // A 1000-byte file with 100 bytes kept, 20 inserted and resumeAt 150 measures 100 + 20 + 850 =
    // 970. The max keeps a file that ends before resumeAt from taking bytes off the sum.
    return view_.keptBytes + static_cast<off_t>(view_.inserted.size()) + std::max<off_t>(0, bytes - view_.resumeAt);
}

// All or nothing for the caller: an early end of file gives false, though out may then be partly
// written.
bool readExactlyAt(int fd, off_t offset, void* out, size_t bytes) {
    auto* to = static_cast<char*>(out);
    while (bytes > 0) {
        const ssize_t got = ::pread(fd, to, bytes, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        to += got;
        offset += got;
        bytes -= static_cast<size_t>(got);
    }
    return true;
}

// A failed fstat counts as an empty file here, whereas FileReader::size returns -1.
off_t fileSize(const base::FileDescriptor& file) { return std::max<off_t>(0, sizeOrFailure(file)); }

}  // namespace audio
