// Opening a file that is to be read whole (an audio file, a playlist): without blocking, so that a
// named pipe without a writer is refused at once instead of waiting, and saying what the path is,
// so that only a regular file is ever read (a device or a pipe may never end, or never start).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "file_descriptor.h"

namespace base {

struct OpenedFile {
    enum class Kind { Regular, Directory, Other, Failed };
    FileDescriptor fd{-1};  // open for reading when kind is Regular
    Kind kind = Kind::Failed;
    int error = 0;  // errno of the failed open or fstat (kind Failed)
    off_t size = 0;
};

inline OpenedFile openForReading(const char* path) {
    OpenedFile file;
    file.fd = FileDescriptor(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (!file.fd.valid()) {
        file.error = errno;
        // A socket cannot be opened at all (ENXIO): say what it is rather than why open failed.
        if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
            file.kind = OpenedFile::Kind::Other;
            file.error = 0;
        }
        return file;
    }
    if (::fstat(file.fd.get(), &info) != 0) {
        file.error = errno;
        file.fd = FileDescriptor(-1);
        return file;
    }
    file.kind = S_ISREG(info.st_mode)   ? OpenedFile::Kind::Regular
                : S_ISDIR(info.st_mode) ? OpenedFile::Kind::Directory
                                        : OpenedFile::Kind::Other;
    if (file.kind != OpenedFile::Kind::Regular) file.fd = FileDescriptor(-1);
    file.size = info.st_size;
    return file;
}

}  // namespace base
