#include "playlist_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace playlist {
namespace {

// Owns one file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

QString FullPath(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

QString SystemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString TooLargeText() {
    return QStringLiteral("The file is larger than %1 MB, which no playlist reaches")
        .arg(kMaxFileBytes / (1024 * 1024));
}

[[noreturn]] void ThrowOpenError(const QString& fullPath, const QString& why) {
    throw std::runtime_error(
        QStringLiteral("Cannot open file \"%1\". %2").arg(fullPath, why).toStdString());
}

[[noreturn]] void ThrowCreateError(const QString& fullPath, const QString& why) {
    throw std::runtime_error(
        QStringLiteral("Cannot create file \"%1\". %2").arg(fullPath, why).toStdString());
}

// One record of the file: the entry and its line end.
void AppendLine(QByteArray& bytes, const QByteArray& entry) {
    bytes.append(entry);
    bytes.append("\r\n", 2);
}

// An entry as the user would read it in a message: line breaks written as \r and \n.
QString Printable(const QByteArray& entry) {
    QString text = QString::fromUtf8(entry);
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return text;
}

}  // namespace

QByteArrayList Parse(const QByteArray& bytes) {
    QByteArrayList entries;
    const char* data = bytes.constData();
    const qsizetype zero = bytes.indexOf('\0');
    const qsizetype end = zero < 0 ? bytes.size() : zero;
    qsizetype lineStart = 0;
    qsizetype i = 0;
    while (i < end) {
        const char c = data[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        entries.append(QByteArray(data + lineStart, i - lineStart));
        if (c == '\r' && i + 1 < end && data[i + 1] == '\n') ++i;
        lineStart = ++i;
    }
    if (lineStart < end) entries.append(QByteArray(data + lineStart, end - lineStart));
    return entries;
}

QByteArray Serialize(const QByteArrayList& entries) {
    qsizetype size = 0;
    for (const QByteArray& entry : entries) size += entry.size() + 2;
    QByteArray bytes;
    bytes.reserve(size);
    for (const QByteArray& entry : entries) AppendLine(bytes, entry);
    return bytes;
}

void CheckStorable(const QByteArrayList& entries) {
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!entries[i].contains('\r') && !entries[i].contains('\n')) continue;
        throw std::runtime_error(
            QStringLiteral("Cannot save the playlist: entry %1, \"%2\", contains a line break, "
                           "which a playlist file cannot hold. Nothing was written")
                .arg(i + 1)
                .arg(Printable(entries[i]))
                .toStdString());
    }
}

QString WithDatSuffix(const QString& name) {
    if (name.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive)) return name;
    return name + QLatin1String(".dat");
}

QByteArray ReadFile(const QString& path) {
    const QString fullPath = FullPath(path);
    // Non-blocking, so that a named pipe without a writer is refused at once instead of waiting.
    const QByteArray nativePath = QFile::encodeName(fullPath);
    const FileDescriptor fd(::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (fd.get() < 0) {
        const int error = errno;
        // A socket cannot be opened at all (ENXIO); say what it is rather than why open failed.
        if (::stat(nativePath.constData(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
            ThrowOpenError(fullPath, QStringLiteral("Not a regular file"));
        ThrowOpenError(fullPath, SystemErrorText(error));
    }
    if (::fstat(fd.get(), &info) != 0) ThrowOpenError(fullPath, SystemErrorText(errno));
    if (S_ISDIR(info.st_mode)) ThrowOpenError(fullPath, SystemErrorText(EISDIR));
    // Pipes, devices and sockets may never end (/dev/zero) or never start.
    if (!S_ISREG(info.st_mode)) ThrowOpenError(fullPath, QStringLiteral("Not a regular file"));
    if (info.st_size > kMaxFileBytes) ThrowOpenError(fullPath, TooLargeText());

    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowOpenError(fullPath, SystemErrorText(errno));
        }
        // A file that grows while it is read stops at the same limit.
        if (bytes.size() + n > kMaxFileBytes) ThrowOpenError(fullPath, TooLargeText());
        bytes.append(buffer, n);
    }
    return bytes;
}

namespace {

// Replaces a file through a temporary file beside it (QSaveFile), reporting every failure as
// "Cannot create file" with the system's reason.
class ReplacingWriter {
public:
    explicit ReplacingWriter(const QString& path) : fullPath_(FullPath(path)), file_(fullPath_) {
        const QByteArray nativePath = QFile::encodeName(fullPath_);
        // An existing file that may not be written is not replaced behind its owner's back, and
        // a directory is never a playlist; say so in the system's words.
        struct stat info {};
        if (::stat(nativePath.constData(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) ThrowCreateError(fullPath_, SystemErrorText(EISDIR));
            if (::faccessat(AT_FDCWD, nativePath.constData(), W_OK, AT_EACCESS) != 0)
                ThrowCreateError(fullPath_, SystemErrorText(errno));
        }
        // Unbuffered, so a failing write reports the system's reason here; commit() closes the
        // file first and would forget it.
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            ThrowCreateError(fullPath_, file_.errorString());
    }

    // A short write is followed by another, which then names the reason (a full disk, the file
    // size limit). On failure the temporary file goes and the old file stays.
    void Write(const char* data, qsizetype size) {
        for (qsizetype done = 0; done < size;) {
            const qint64 written = file_.write(data + done, size - done);
            if (written <= 0) {
                const QString why = file_.errorString();
                file_.cancelWriting();
                ThrowCreateError(fullPath_, why);
            }
            done += written;
        }
    }

    void Commit() {
        if (!file_.commit()) ThrowCreateError(fullPath_, file_.errorString());
    }

private:
    QString fullPath_;
    QSaveFile file_;
};

}  // namespace

void Save(const QString& path, const QByteArrayList& entries) {
    CheckStorable(entries);
    // Written in pieces, so a long list never needs a second copy of itself in memory.
    constexpr qsizetype kPieceBytes = 256 * 1024;
    ReplacingWriter writer(path);
    QByteArray piece;
    piece.reserve(kPieceBytes + 4096);
    for (const QByteArray& entry : entries) {
        AppendLine(piece, entry);
        if (piece.size() >= kPieceBytes) {
            writer.Write(piece.constData(), piece.size());
            piece.resize(0);
        }
    }
    writer.Write(piece.constData(), piece.size());
    writer.Commit();
}

QByteArrayList Load(const QString& path) {
    QByteArrayList entries = Parse(ReadFile(path));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].size() <= kMaxEntryBytes) continue;
        // An entry no path can be: refused here, before it fills the list and reaches the player.
        ThrowOpenError(FullPath(path),
                       QStringLiteral("Line %1 is %2 bytes long, longer than any path can be (%3 bytes): %4")
                           .arg(i + 1)
                           .arg(entries[i].size())
                           .arg(kMaxEntryBytes)
                           .arg(SystemErrorText(ENAMETOOLONG)));
    }
    return entries;
}

}  // namespace playlist
