#include "cover_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <system_error>
#include <thread>

#include "file_descriptor.h"

namespace tags {

namespace {

constexpr std::time_t kSecondsPerDay = 24 * 60 * 60;
constexpr std::string_view kDigestSuffixes[] = {"jpg", "png", "gif", "webp"};
constexpr std::size_t kDigestHexChars = 64;
constexpr std::string_view kTemporaryPrefix = ".cover-";  // and six letters or digits (mkostemp)
constexpr std::size_t kTemporaryRandomChars = 6;

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

}  // namespace

bool IsCoverCacheName(std::string_view name) {
    if (name.starts_with(kTemporaryPrefix)) {
        const std::string_view random = name.substr(kTemporaryPrefix.size());
        return random.size() == kTemporaryRandomChars && std::all_of(random.begin(), random.end(), IsLetterOrDigit);
    }
    if (name.size() <= kDigestHexChars || name[kDigestHexChars] != '.') return false;
    const std::string_view digest = name.substr(0, kDigestHexChars);
    const std::string_view suffix = name.substr(kDigestHexChars + 1);
    return std::all_of(digest.begin(), digest.end(), IsLowerHex) &&
           std::find(std::begin(kDigestSuffixes), std::end(kDigestSuffixes), suffix) != std::end(kDigestSuffixes);
}

int TrimCoverCache(const std::string& path, const std::atomic<bool>& stop) {
    // Everything below is looked up in this folder by name, never through a link.
    const base::FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder.valid() || ::fstat(folder.get(), &info) != 0 || info.st_uid != ::getuid()) return 0;
    // The listing reads through a descriptor of its own, which closedir closes.
    const int listed = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
    const std::unique_ptr<DIR, DirectoryCloser> entries(listed >= 0 ? ::fdopendir(listed) : nullptr);
    if (!entries) {
        if (listed >= 0) ::close(listed);
        return 0;
    }
    const std::time_t oldest = std::time(nullptr) - std::time_t{kCoverUnusedDays} * kSecondsPerDay;
    int removed = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        // This stream is read by this thread alone.
        const dirent* entry = ::readdir(entries.get());  // NOLINT(concurrency-mt-unsafe)
        if (entry == nullptr) break;
        if (!IsCoverCacheName(entry->d_name)) continue;
        struct stat file {};
        if (::fstatat(folder.get(), entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode) ||
            file.st_mtime >= oldest)
            continue;
        // A cover the reader uses again between the look and the removal goes all the same: the next read
        // writes it again.
        if (::unlinkat(folder.get(), entry->d_name, 0) == 0) ++removed;
    }
    return removed;
}

CoverCacheTrim::CoverCacheTrim(std::string path) : stop_(std::make_shared<std::atomic<bool>>(false)) {
    try {
        std::thread([path = std::move(path), stop = stop_] { TrimCoverCache(path, *stop); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the cache is trimmed at a later start.
    }
}

CoverCacheTrim::~CoverCacheTrim() { stop_->store(true, std::memory_order_relaxed); }

}  // namespace tags
