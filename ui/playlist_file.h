// The playlist file (".dat"): plain 8-bit text, one entry per line, every line ended by CR LF.
// Entries are raw bytes and come back from a file exactly as they went in. No widgets here.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <climits>

#include <QByteArrayView>
#include <vector>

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

// The entries held in a file's bytes. Lines end at CR LF, a lone CR or a lone LF; a last line
// without a line end is still an entry, a line end at the very end adds no empty entry, and the
// text ends at the first zero byte.
QByteArrayList Parse(const QByteArray& bytes);
EntryList ParseEntries(const QByteArray& bytes);

// Throws std::runtime_error naming the first entry that holds a CR or an LF: the format has no
// way to store it.
void CheckStorable(const QByteArrayList& entries);
void CheckStorable(const EntryList& entries);

// The name a playlist is saved under: name with ".dat" appended, unless it already ends in
// ".dat" in any case.
QString WithDatSuffix(const QString& name);

// A playlist file is read only up to this size: no real playlist comes near it (a million
// entries of usual paths take about 90 MB).
constexpr qsizetype kMaxFileBytes = qsizetype{128} * 1024 * 1024;
// The longest entry a playlist file may hold: the longest path the system accepts (PATH_MAX
// counts the closing zero byte).
constexpr qsizetype kMaxEntryBytes = PATH_MAX - 1;

// Writes entries to path, each followed by CR LF (no entries give no bytes), replacing the file's
// contents. An entry holding CR or LF would not come back as it went in, so then nothing is
// written (CheckStorable). The new contents go to a temporary file
// beside the old one and are renamed over it, so a failure at any point leaves an existing file as
// it was. Throws std::runtime_error with
// Cannot create file "<full path>". <system's description of the error>
void Save(const QString& path, const QByteArrayList& entries);
void SaveEntries(const QString& path, const EntryList& entries);

// The entries of the regular file at path (Parse's rules). Throws std::runtime_error with the
// message
// Cannot open file "<full path>". <reason>
// where the reason is the system's description of the error, "Not a regular file" for a pipe, a
// device or a socket (refused at once, never waited on), the size limit above, or the number and
// length of a line longer than kMaxEntryBytes with the system's words for a name too long.
QByteArrayList Load(const QString& path);
EntryList LoadEntries(const QString& path);

}  // namespace playlist
