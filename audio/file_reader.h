// The file a decoder reads: opened once by the router, read-only, and checked to be a regular file;
// the one descriptor is shared by every reader of that file (the playing decoder, the length count on
// its own thread), and each reader keeps its own position, reading with pread. No reader opens the
// file's name again, so a name swapped for a pipe or a device after the check is never read.
// A reader may read the file through a view (header_view.h): the positions and the size are the view's.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "file_descriptor.h"
#include "header_view.h"

namespace audio {

using SharedFile = std::shared_ptr<const base::FileDescriptor>;

// Reads a shared file from a position of its own, through a read-ahead buffer (the decoders read a
// few hundred bytes at a time: one system call per buffer, not per read).
class FileReader {
public:
    explicit FileReader(SharedFile file, FileView view = {});

    // Reads up to bytes at the position and moves past them; the bytes read (0 at the end), or -1.
    ssize_t read(void* out, size_t bytes);
    // Moves to offset from the start, the position or the end (SEEK_SET, SEEK_CUR, SEEK_END); the new
    // position, or -1 (a position before the start, an unknown whence).
    off_t seek(off_t offset, int whence);
    off_t tell() const { return position_; }
    // The file's size now; -1 when it cannot be told.
    off_t size() const;

private:
    // Reads up to bytes of the file itself at offset, through the buffer; the bytes read, or -1.
    ssize_t readFile(off_t offset, char* out, size_t bytes);

    SharedFile file_;
    const FileView view_;
    off_t position_ = 0;
    std::vector<char> buffer_;
    off_t bufferAt_ = 0;      // the file offset of buffer_[0]
    size_t bufferBytes_ = 0;  // how much of buffer_ holds the file's bytes
};

// Reads exactly bytes at offset into out; false at the end of the file or on an error.
bool readExactlyAt(int fd, off_t offset, void* out, size_t bytes);

// The file's size in bytes; 0 when it cannot be told.
off_t fileSize(const base::FileDescriptor& file);

}  // namespace audio
