// The cover cache's upkeep: covers that no song has used for kCoverUnusedDays leave the cache folder
// (CoverCacheDir(), tag_reader.h). A cover's modification time is when it was last used: ReadTrackTags
// writes a new one, and sets the time of one it finds there already (track_tags.h). No Qt.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace tags {

constexpr int kCoverUnusedDays = 90;

// Whether name is one the cache gives its files: the picture's SHA-256 digest in lower-case hex with
// .jpg, .png, .gif or .webp, or the temporary .cover-XXXXXX of a write that never finished.
bool IsCoverCacheName(std::string_view name);

// Removes from the folder at path each regular file with a cache's name that is older than
// kCoverUnusedDays; leaves alone everything else (links, folders, other names) and never follows a
// link, the folder's own name included. A missing folder, or one not the user's, loses nothing. Stops
// at the next file once stop is set. Gives the number of files removed.
int TrimCoverCache(const std::string& path, const std::atomic<bool>& stop);

// Trims the cover cache at path once, on a thread of its own, so that the window's thread never waits
// for the folder: not at the start, and not at the end either. The thread owns everything it uses,
// so it is not waited for: the destructor asks it to stop and returns at once.
class CoverCacheTrim {
public:
    explicit CoverCacheTrim(std::string path);
    ~CoverCacheTrim();
    CoverCacheTrim(const CoverCacheTrim&) = delete;
    CoverCacheTrim& operator=(const CoverCacheTrim&) = delete;

private:
    std::shared_ptr<std::atomic<bool>> stop_;  // shared with the thread
};

}  // namespace tags
