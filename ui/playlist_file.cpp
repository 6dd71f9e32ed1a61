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

#include "error_text.h"
#include "regular_file.h"

namespace playlist {
namespace {

QString FullPath(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

QString SystemErrorText(int error) { return QString::fromLocal8Bit(base::errorText(error)); }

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

}  // namespace

void EntryList::extend(QByteArrayView part) { bytes_.insert(bytes_.end(), part.begin(), part.end()); }

void EntryList::close() { ends_.push_back(static_cast<Offset>(bytes_.size())); }

void EntryList::dropOpen() { bytes_.resize(ends_.empty() ? 0 : ends_.back()); }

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
// lone CR or a lone LF, and a last line without a line end is still an entry. A line that cannot be
// an entry (a zero byte, longer than maxEntryBytes) is measured but not kept, and told in leftOut.
class LineSplitter {
public:
    LineSplitter(EntryList& entries, qsizetype maxEntryBytes, LeftOutLines* leftOut)
        : entries_(entries), maxEntryBytes_(maxEntryBytes), leftOut_(leftOut) {}

    void Feed(QByteArrayView piece) {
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
            if (c != '\r' && c != '\n') continue;
            Take(QByteArrayView(data + lineStart, i - lineStart));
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
    }

    // The end of the text: a last line without a line end is still an entry.
    void Finish() {
        if (lineBytes_ > 0) EndLine();
    }

private:
    void Take(QByteArrayView part) {
        if (part.isEmpty()) return;
        lineBytes_ += part.size();
        zeroByte_ = zeroByte_ || part.contains('\0');
        if (!zeroByte_ && lineBytes_ <= maxEntryBytes_) entries_.extend(part);
    }

    void EndLine() {
        ++lines_;
        const QString problem = zeroByte_ || lineBytes_ > maxEntryBytes_ ? EntryProblem(zeroByte_, false, lineBytes_)
                                                                         : QString();
        if (problem.isEmpty()) {
            entries_.close();
        } else {
            entries_.dropOpen();
            if (leftOut_) {
                ++leftOut_->count;
                if (leftOut_->first.size() < LeftOutLines::kNamed) leftOut_->first.emplace_back(lines_, problem);
            }
        }
        lineBytes_ = 0;
        zeroByte_ = false;
    }

    EntryList& entries_;
    const qsizetype maxEntryBytes_;
    LeftOutLines* leftOut_;
    qsizetype lines_ = 0;
    qsizetype lineBytes_ = 0;
    bool zeroByte_ = false;
    bool afterCr_ = false;
};

}  // namespace

EntryList ParseEntries(const QByteArray& bytes, LeftOutLines* leftOut) {
    EntryList entries;
    LineSplitter splitter(entries, kMaxEntryBytes, leftOut);
    splitter.Feed(bytes);
    splitter.Finish();
    return entries;
}

QString LeftOutMessage(const QString& fullPath, const LeftOutLines& leftOut) {
    QStringList named;
    for (const auto& [line, why] : leftOut.first) named << QStringLiteral("line %1 (%2)").arg(line).arg(why);
    const qsizetype unnamed = leftOut.count - static_cast<qsizetype>(leftOut.first.size());
    if (unnamed > 0) named << QStringLiteral("and %1 more").arg(unnamed);
    return QStringLiteral("Opened \"%1\" without %2 of its lines, which cannot be playlist entries: %3")
        .arg(fullPath)
        .arg(leftOut.count)
        .arg(named.join(QStringLiteral("; ")));
}

void CheckStorable(const EntryList& entries) {
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString problem = EntryProblem(entries.at(i));
        if (problem.isEmpty()) continue;
        throw std::runtime_error(QStringLiteral("Cannot save the playlist: entry %1, \"%2\", cannot be saved: %3. "
                                                "Nothing was written")
                                     .arg(i + 1)
                                     .arg(PrintableEntry(entries.at(i)), problem)
                                     .toStdString());
    }
}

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
        // only a regular file is ever replaced: QSaveFile writes through symlinks and renames
        // over what they point at, which must never be a device or a pipe.
        CheckReplaceable();
        if (::faccessat(AT_FDCWD, nativePath.constData(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
            ThrowCreateError(fullPath_, SystemErrorText(errno));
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
        // Once more just before the rename: the path may have changed since it was opened.
        try {
            CheckReplaceable();
        } catch (...) {
            file_.cancelWriting();
            throw;
        }
        if (!file_.commit()) ThrowCreateError(fullPath_, file_.errorString());
    }

private:
    // Following symlinks: nothing there yet, or a regular file.
    void CheckReplaceable() const {
        struct stat info {};
        if (::stat(QFile::encodeName(fullPath_).constData(), &info) != 0) return;
        if (S_ISDIR(info.st_mode)) ThrowCreateError(fullPath_, SystemErrorText(EISDIR));
        if (!S_ISREG(info.st_mode)) ThrowCreateError(fullPath_, QStringLiteral("Not a regular file"));
    }

    QString fullPath_;
    QSaveFile file_;
};

}  // namespace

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

EntryList LoadEntries(const QString& path, LeftOutLines* leftOut) {
    const QString fullPath = FullPath(path);
    const QByteArray nativePath = QFile::encodeName(fullPath);
    const base::OpenedFile opened = base::openForReading(nativePath.constData());
    switch (opened.kind) {
        case base::OpenedFile::Kind::Failed: ThrowOpenError(fullPath, SystemErrorText(opened.error));
        case base::OpenedFile::Kind::Directory: ThrowOpenError(fullPath, SystemErrorText(EISDIR));
        // Pipes, devices and sockets may never end (/dev/zero) or never start.
        case base::OpenedFile::Kind::Other: ThrowOpenError(fullPath, QStringLiteral("Not a regular file"));
        case base::OpenedFile::Kind::Regular: break;
    }
    const base::FileDescriptor& fd = opened.fd;
    if (opened.size > kMaxFileBytes) ThrowOpenError(fullPath, TooLargeText());

    // Read in pieces straight into the list: the file is never held twice.
    EntryList entries;
    entries.reserve(0, static_cast<qsizetype>(opened.size));
    LineSplitter splitter(entries, kMaxEntryBytes, leftOut);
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
        splitter.Feed(QByteArrayView(buffer, n));
    }
    splitter.Finish();
    return entries;
}

}  // namespace playlist
