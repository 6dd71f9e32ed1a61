// The playlist file (".dat"): plain 8-bit text, one entry per line, every line ended by CR LF.
// Entries are raw bytes and come back from a file exactly as they went in. No widgets here.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <climits>

namespace playlist {

// The entries held in a file's bytes. Lines end at CR LF, a lone CR or a lone LF; a last line
// without a line end is still an entry, a line end at the very end adds no empty entry, and the
// text ends at the first zero byte.
QByteArrayList Parse(const QByteArray& bytes);

// The file's bytes for entries: each entry followed by CR LF; no entries give no bytes.
// An entry holding CR or LF would not come back as it went in (see CheckStorable).
QByteArray Serialize(const QByteArrayList& entries);

// Throws std::runtime_error naming the first entry that holds a CR or an LF: the format has no
// way to store it.
void CheckStorable(const QByteArrayList& entries);

// The name a playlist is saved under: name with ".dat" appended, unless it already ends in
// ".dat" in any case.
QString WithDatSuffix(const QString& name);

// A playlist file is read whole only up to this size; no real playlist comes near it.
constexpr qsizetype kMaxFileBytes = qsizetype{64} * 1024 * 1024;
// The longest entry a playlist file may hold: the longest path the system accepts (PATH_MAX
// counts the closing zero byte).
constexpr qsizetype kMaxEntryBytes = PATH_MAX - 1;

// The whole content of the regular file at path. Throws std::runtime_error with the message
// Cannot open file "<full path>". <reason>
// where the reason is the system's description of the error, "Not a regular file" for a pipe, a
// device or a socket (refused at once, never waited on), or the size limit above.
QByteArray ReadFile(const QString& path);

// Writes entries to path as Serialize gives them, replacing the file's contents. Nothing is
// written when an entry holds CR or LF (CheckStorable). The new contents go to a temporary file
// beside the old one and are renamed over it, so a failure at any point leaves an existing file as
// it was. Throws std::runtime_error with
// Cannot create file "<full path>". <system's description of the error>
void Save(const QString& path, const QByteArrayList& entries);

// ReadFile and Parse; a line longer than kMaxEntryBytes is refused with the same "Cannot open
// file" message, its line number and the system's words for a name too long.
QByteArrayList Load(const QString& path);

}  // namespace playlist
