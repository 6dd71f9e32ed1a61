// What a playlist entry may be, checked wherever an entry comes in (the add dialog, drops, the
// command line, a second launch, OpenUri, an opened playlist file): whatever the list holds can be
// saved and opened again byte for byte, and could name a file.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <climits>

namespace playlist {

// The longest entry: the longest path the system accepts (PATH_MAX counts the closing zero byte).
constexpr qsizetype kMaxEntryBytes = PATH_MAX - 1;

// Why entry cannot be a playlist entry: it holds a zero byte (no path can), a CR or an LF (a
// playlist file would split it into two entries), or is longer than kMaxEntryBytes. Empty when it
// can be one.
QString EntryProblem(QByteArrayView entry);
// The same from what is known of an entry: whether it holds a zero byte or a line break, its length.
QString EntryProblem(bool zeroByte, bool lineBreak, qsizetype bytes);

// An entry as the user would read it in a message: UTF-8 (other bytes as replacement characters),
// zero bytes and line breaks written as \0, \r and \n, cut in the middle past 200 characters.
QString PrintableEntry(QByteArrayView entry);

}  // namespace playlist
