// libFuzzer target: any bytes as a playlist file, read through the same reader "Open playlist"
// uses, and the format's promises checked: what is read saves and reads back unchanged, every entry
// is one the rule for entries takes (no zero byte, no line break, no longer than a path can be).
#include <sys/mman.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "playlist_file.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // The pure parser: every entry is a piece of the text that can be an entry, and the file
    // written from them reads back as the same entries.
    const QByteArrayList entries = playlist::ParseEntries(bytes).toList();
    qsizetype total = 0;
    for (const QByteArray& entry : entries) {
        check(!entry.contains('\r') && !entry.contains('\n') && !entry.contains('\0'));
        check(entry.size() <= playlist::kMaxEntryBytes && playlist::EntryProblem(entry).isEmpty());
        total += entry.size();
    }
    check(total <= bytes.size());
    QByteArray saved;  // the file Save writes: each entry and CR LF
    for (const QByteArray& entry : entries) saved.append(entry).append("\r\n");
    check(playlist::ParseEntries(saved).toList() == entries);
    check(playlist::ParseEntries(bytes).toList() == entries);

    // The file reader, from a file in memory: the same entries.
    const int fd = ::memfd_create("fuzz-playlist", MFD_CLOEXEC);
    if (fd < 0) return 0;
    bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    if (written) {
        try {
            check(playlist::LoadEntries(path).toList() == entries);
        } catch (const std::runtime_error&) {
            check(false);
        }
    }
    ::close(fd);
    return 0;
}
