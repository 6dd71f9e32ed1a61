#include "playlist_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "file_descriptor.h"

namespace playlist {
namespace {

QString FullPath(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

QString SystemErrorText(int error) {
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));  // strerror may share its buffer
}

QString TooLargeText() {
    return QStringLiteral("The file is larger than %1 MB, which no playlist reaches")
        .arg(kMaxFileBytes / (1024 * 1024));
}

[[noreturn]] void ThrowOpenError(const QString& fullPath, const QString& why) {
    throw std::runtime_error(QStringLiteral("Cannot open file \"%1\". %2").arg(fullPath, why).toStdString());
}

[[noreturn]] void ThrowCreateError(const QString& fullPath, const QString& why) {
    throw std::runtime_error(QStringLiteral("Cannot create file \"%1\". %2").arg(fullPath, why).toStdString());
}

// One record of the file: the entry and its line end.
void AppendLine(QByteArray& bytes, QByteArrayView entry) {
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

void EntryList::extend(QByteArrayView part) { bytes_.insert(bytes_.end(), part.begin(), part.end()); }

void EntryList::close() { ends_.push_back(static_cast<Offset>(bytes_.size())); }

void EntryList::append(QByteArrayView entry) {
    extend(entry);
    close();
}

void EntryList::removeAt(qsizetype i) {
    const QByteArrayView entry = at(i);
    const qsizetype begin = entry.data() - bytes_.data();
    const qsizetype length = entry.size();
    bytes_.erase(bytes_.begin() + begin, bytes_.begin() + begin + length);
    ends_.erase(ends_.begin() + i);
    for (auto end = ends_.begin() + i; end != ends_.end(); ++end) *end -= static_cast<Offset>(length);
}

void EntryList::clear() {
    // Gives the memory back: a cleared long list should not keep its size.
    std::vector<char>().swap(bytes_);
    std::vector<Offset>().swap(ends_);
}

void EntryList::reserve(qsizetype entries, qsizetype bytes) {
    ends_.reserve(static_cast<size_t>(entries));
    bytes_.reserve(static_cast<size_t>(bytes));
}

EntryList EntryList::fromList(const QByteArrayList& entries) {
    EntryList list;
    qsizetype bytes = 0;
    for (const QByteArray& entry : entries) bytes += entry.size();
    list.reserve(entries.size(), bytes);
    for (const QByteArray& entry : entries) list.append(entry);
    return list;
}

QByteArrayList EntryList::toList() const {
    QByteArrayList entries;
    entries.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) entries.append(at(i).toByteArray());
    return entries;
}

namespace {

// Splits text handed over in pieces into entries, by the format's rules: lines end at CR LF, a
// lone CR or a lone LF, a last line without a line end is still an entry, and the text ends at
// the first zero byte. A line longer than maxEntryBytes is measured but not kept (see longLine()).
class LineSplitter {
public:
    LineSplitter(EntryList& entries, qsizetype maxEntryBytes) : entries_(entries), maxEntryBytes_(maxEntryBytes) {}

    // Takes the next piece of text; false once the text has ended (a zero byte) and nothing more
    // is wanted.
    bool Feed(QByteArrayView piece) {
        const char* data = piece.data();
        const qsizetype size = piece.size();
        qsizetype i = 0;
        if (afterCr_ && size > 0) {
            afterCr_ = false;
            if (data[0] == '\n') i = 1;
        }
        qsizetype lineStart = i;
        for (; i < size; ++i) {
            const char c = data[i];
            if (c != '\r' && c != '\n' && c != '\0') continue;
            Take(QByteArrayView(data + lineStart, i - lineStart));
            if (c == '\0') {
                ended_ = true;
                Finish();
                return false;
            }
            EndLine();
            if (c == '\r') {
                if (i + 1 == size)
                    afterCr_ = true;
                else if (data[i + 1] == '\n')
                    ++i;
            }
            lineStart = i + 1;
        }
        Take(QByteArrayView(data + lineStart, size - lineStart));
        return true;
    }

    // The end of the text: a last line without a line end is still an entry.
    void Finish() {
        if (lineBytes_ > 0) EndLine();
    }

    // The first line that was too long (1-based) and its length; 0 when none was.
    qsizetype longLine() const { return longLine_; }
    qsizetype longLineBytes() const { return longLineBytes_; }
    bool ended() const { return ended_; }

private:
    void Take(QByteArrayView part) {
        if (part.isEmpty()) return;
        lineBytes_ += part.size();
        if (longLine_ == 0 && lineBytes_ <= maxEntryBytes_) entries_.extend(part);
    }

    void EndLine() {
        ++lines_;
        if (longLine_ == 0 && lineBytes_ > maxEntryBytes_) {
            longLine_ = lines_;
            longLineBytes_ = lineBytes_;
        }
        if (longLine_ == 0) entries_.close();
        lineBytes_ = 0;
    }

    EntryList& entries_;
    const qsizetype maxEntryBytes_;
    qsizetype lines_ = 0;
    qsizetype lineBytes_ = 0;
    qsizetype longLine_ = 0;
    qsizetype longLineBytes_ = 0;
    bool afterCr_ = false;
    bool ended_ = false;
};

}  // namespace

EntryList ParseEntries(const QByteArray& bytes) {
    EntryList entries;
    LineSplitter splitter(entries, std::numeric_limits<qsizetype>::max());
    if (splitter.Feed(bytes)) splitter.Finish();
    return entries;
}

QByteArrayList Parse(const QByteArray& bytes) { return ParseEntries(bytes).toList(); }

void CheckStorable(const EntryList& entries) {
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QByteArrayView entry = entries.at(i);
        if (!entry.contains('\r') && !entry.contains('\n')) continue;
        throw std::runtime_error(QStringLiteral("Cannot save the playlist: entry %1, \"%2\", contains a line break, "
                                                "which a playlist file cannot hold. Nothing was written")
                                     .arg(i + 1)
                                     .arg(Printable(entry.toByteArray()))
                                     .toStdString());
    }
}

void CheckStorable(const QByteArrayList& entries) { CheckStorable(EntryList::fromList(entries)); }

QString WithDatSuffix(const QString& name) {
    if (name.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive)) return name;
    return name + QLatin1String(".dat");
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
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) ThrowCreateError(fullPath_, file_.errorString());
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

void Save(const QString& path, const QByteArrayList& entries) { SaveEntries(path, EntryList::fromList(entries)); }

void SaveEntries(const QString& path, const EntryList& entries) {
    CheckStorable(entries);
    // Written in pieces, so a long list never needs a second copy of itself in memory.
    constexpr qsizetype kPieceBytes = 256 * 1024;
    ReplacingWriter writer(path);
    QByteArray piece;
    piece.reserve(kPieceBytes + 4096);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        AppendLine(piece, entries.at(i));
        if (piece.size() >= kPieceBytes) {
            writer.Write(piece.constData(), piece.size());
            piece.resize(0);
        }
    }
    writer.Write(piece.constData(), piece.size());
    writer.Commit();
}

QByteArrayList Load(const QString& path) { return LoadEntries(path).toList(); }

EntryList LoadEntries(const QString& path) {
    const QString fullPath = FullPath(path);
    const QByteArray nativePath = QFile::encodeName(fullPath);
    // Non-blocking, so that a named pipe without a writer is refused at once instead of waiting.
    const base::FileDescriptor fd(::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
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

    // Read in pieces straight into the list: the file is never held twice.
    EntryList entries;
    entries.reserve(0, static_cast<qsizetype>(info.st_size));
    LineSplitter splitter(entries, kMaxEntryBytes);
    qsizetype total = 0;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowOpenError(fullPath, SystemErrorText(errno));
        }
        // A file that grows while it is read stops at the same limit.
        total += n;
        if (total > kMaxFileBytes) ThrowOpenError(fullPath, TooLargeText());
        if (!splitter.Feed(QByteArrayView(buffer, n))) break;
    }
    if (!splitter.ended()) splitter.Finish();
    if (splitter.longLine() > 0) {
        // An entry no path can be: refused here, before it fills the list and reaches the player.
        ThrowOpenError(fullPath, QStringLiteral("Line %1 is %2 bytes long, longer than any path can be (%3 bytes): %4")
                                     .arg(splitter.longLine())
                                     .arg(splitter.longLineBytes())
                                     .arg(kMaxEntryBytes)
                                     .arg(SystemErrorText(ENAMETOOLONG)));
    }
    return entries;
}

}  // namespace playlist
