// The playlist file (".dat"): plain 8-bit text, one entry per line, every line ended by CR LF.
// Entries are raw bytes and come back from a file exactly as they went in. No widgets here.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>
#include <utility>
#include <vector>

#include "playlist_entry.h"

namespace playlist {

// A list of entries kept as one block of bytes and where each entry ends: a long playlist costs
// little more than its file, with no allocation per entry.
class EntryList {
public:
    qsizetype size() const { return static_cast<qsizetype>(ends_.size()); }
    bool empty() const { return ends_.empty(); }
    // The bytes of entry i (0 <= i < size()); valid until the list changes.
    QByteArrayView at(qsizetype i) const {
        const qsizetype begin = i == 0 ? 0 : ends_[static_cast<size_t>(i - 1)];
        return {bytes_.data() + begin, ends_[static_cast<size_t>(i)] - begin};
    }
    void append(QByteArrayView entry);
    // Adds part to an entry under way, which close() then ends (append is both at once).
    void extend(QByteArrayView part);
    void close();
    // Forgets what extend() added since the last entry ended.
    void dropOpen();
    void removeAt(qsizetype i);
    void clear();
    void reserve(qsizetype entries, qsizetype bytes);

    static EntryList fromList(const QByteArrayList& entries);
    QByteArrayList toList() const;

private:
    // 32 bits are plenty: a list read from a file is at most kMaxFileBytes long, and one grown
    // by hand never comes near 4 GB.
    using Offset = quint32;
    std::vector<char> bytes_;
    std::vector<Offset> ends_;
};

// The lines of a file that cannot be entries (EntryProblem): how many, and the first few with
// their 1-based line numbers and reasons.
struct LeftOutLines {
    static constexpr size_t kNamed = 5;
    qsizetype count = 0;
    std::vector<std::pair<qsizetype, QString>> first;
};

// The entries held in a file's bytes. Lines end at CR LF, a lone CR or a lone LF; a last line
// without a line end is still an entry, a line end at the very end adds no empty entry. A line that
// cannot be an entry (a zero byte in it, longer than kMaxEntryBytes) is left out, and the lines
// after it are read all the same; leftOut, when given, says which.
EntryList ParseEntries(const QByteArray& bytes, LeftOutLines* leftOut = nullptr);

// The message that tells about the lines of the playlist file at fullPath that were left out:
// Opened "<full path>" without N of its lines: line L (reason); ...
QString LeftOutMessage(const QString& fullPath, const LeftOutLines& leftOut);

// Throws std::runtime_error naming the first entry that cannot be an entry (EntryProblem): the
// file would not give it back as it is.
void CheckStorable(const EntryList& entries);

// The name a playlist is saved under: name with ".dat" appended, unless it already ends in
// ".dat" in any case.
QString WithDatSuffix(const QString& name);

// A playlist file is read only up to this size: no real playlist comes near it (a million
// entries of usual paths take about 90 MB).
constexpr qsizetype kMaxFileBytes = qsizetype{128} * 1024 * 1024;

// Writes entries to path, each followed by CR LF (no entries give no bytes), replacing the file's
// contents. An entry that would not come back as it went in means nothing is written
// (CheckStorable). The new contents go to a temporary file beside the old one and are renamed over
// it, so a failure at any point leaves an existing file as it was. A symlink is written through (it
// stays a link to the new file); a path that is, or links to, anything but a regular file (a
// device, a pipe, a folder) is refused and left as it is. Throws std::runtime_error with
// Cannot create file "<full path>". <system's description of the error, or "Not a regular file">
void SaveEntries(const QString& path, const EntryList& entries);

// The entries of the regular file at path (Parse's rules; leftOut, when given, says which lines
// were left out). Throws std::runtime_error with the message
// Cannot open file "<full path>". <reason>
// where the reason is the system's description of the error, "Not a regular file" for a pipe, a
// device or a socket (refused at once, never waited on), or the size limit above.
EntryList LoadEntries(const QString& path, LeftOutLines* leftOut = nullptr);

}  // namespace playlist
