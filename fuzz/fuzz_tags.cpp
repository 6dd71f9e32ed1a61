// libFuzzer target: any bytes as a song, its tags read as the tag reader process reads them, and
// what the player is promised checked: texts no longer than the cut and valid UTF-16, no more artists
// than the bound, a cached cover no larger than the cap. (TagLib itself runs unbounded here; the
// player bounds it by its process. The inputs stay small: -max_len in scripts/fuzz.sh.)
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "track_tags.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void checkText(const QString& text) {
    check(text.toUcs4().size() <= tags::kMostTagChars + 1);  // and the ellipsis
    check(text.isValidUtf16());
}

// A cover cache of this run's own, made once.
const QString& CacheDir() {
    static const QString dir = [] {
        char name[] = "/tmp/fuzz-tags-XXXXXX";
        check(::mkdtemp(name) != nullptr);
        return QDir(QString::fromLatin1(name)).filePath(QStringLiteral("covers"));
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = ::memfd_create("fuzz-tags", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
        const QByteArray path = QByteArray("/proc/self/fd/") + QByteArray::number(fd);
        const tags::TrackTags found = tags::ReadTrackTags(path, CacheDir());
        checkText(found.title);
        checkText(found.album);
        check(found.artists.size() <= tags::kMostArtists);
        for (const QString& artist : found.artists) checkText(artist);
        if (found.coverFile.startsWith(QFile::encodeName(CacheDir()))) {
            struct stat info {};
            check(::lstat(found.coverFile.constData(), &info) == 0 && S_ISREG(info.st_mode));
            check(info.st_size <= static_cast<off_t>(tags::kMostCoverBytes));
            check((info.st_mode & 077) == 0);
        }
    }
    ::close(fd);
    return 0;
}
