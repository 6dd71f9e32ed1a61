// What libsndfile is given to read of a file whose headers carry bulk that playing does not need.
// An Ogg Vorbis or Opus file may hold a comment packet of any size (libvorbis parses 90 MB of it bit by
// bit for 4 s), and a FLAC file any number of 16 MB metadata blocks (pictures, padding), all read
// before the first sample. Tags come from the tag reader, so the decoder's view of such a file leaves
// the bulk out: the comments become an empty comment packet, and FLAC keeps its stream information
// and a small seek table. Everything else is the file's own bytes, so what is heard is the same.
#pragma once

#include <sys/types.h>

#include <string>

#include "file_descriptor.h"

namespace audio {

// The file as the decoder sees it: the file's first keptBytes, then inserted, then the file from
// resumeAt to its end. The plain view (nothing inserted, resumeAt 0 after keptBytes 0) is the file.
struct FileView {
    off_t keptBytes = 0;
    std::string inserted;
    off_t resumeAt = 0;
    // Headers larger than anything real (past 4 GB of comments, 65,536 metadata blocks): not opened.
    bool refused = false;

    bool plain() const { return inserted.empty() && resumeAt == keptBytes; }
};

// The view a decoder reads of the file: the plain view unless its headers are Ogg Vorbis or Opus
// comments past one page, or FLAC metadata past 64 KiB besides the stream information and seek table.
FileView leanView(const base::FileDescriptor& file);

// One Ogg page holding the given lacing values and body, with its checksum.
std::string oggPage(uint32_t serial, uint32_t sequence, int64_t granule, uint8_t flags, const std::string& lacing,
                    const std::string& body);

}  // namespace audio
