/*
 * Tells whether bytes can be a playlist entry, an empty answer meaning they can, and makes them
 * readable for messages.
 */
#include "playlist_entry.h"

namespace playlist {

// Only the first reason that applies is told: an overlong entry with a zero byte is reported for
// the zero byte.
QString EntryProblem(bool zeroByte, bool lineBreak, qsizetype bytes) {
    if (zeroByte) return QStringLiteral("it holds a zero byte, which no file name can");
    if (lineBreak) return QStringLiteral("it holds a line break, which a playlist file cannot hold");
    if (bytes > kMaxEntryBytes)
        return QStringLiteral("it is %1 bytes long, longer than any path can be (%2 bytes)")
            .arg(bytes)
            .arg(kMaxEntryBytes);
    return {};
}

QString EntryProblem(QByteArrayView entry) {
    return EntryProblem(entry.contains('\0'), entry.contains('\r') || entry.contains('\n'), entry.size());
}

QString PrintableEntry(QByteArrayView entry) {
    constexpr qsizetype kLongest = 200;
    QString text = QString::fromUtf8(entry);
    text.replace(QLatin1Char('\0'), QLatin1String("\\0"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    // The escapes above count towards the length: 200 characters stay whole, 201 become the first
    // 100, three dots and the last 100.
    if (text.size() > kLongest) text = text.left(kLongest / 2) + QStringLiteral("...") + text.right(kLongest / 2);
    return text;
}

}  // namespace playlist
