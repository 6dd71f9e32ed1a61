/*
 * Flattens the table's word lists into Qt strings, each list built on first use and then kept, and
 * derives the suffix test and the dialog filter from the same suffixes.
 */
#include "audio_formats.h"

#include "format_table.h"

namespace audioformats {

namespace {

// The member pointer picks the table column, so one loop serves both suffixes and MIME types.
QStringList Words(std::string_view base::AudioFormat::*list) {
    QStringList words;
    for (const base::AudioFormat& format : base::kAudioFormats)
        base::forEachWord(format.*list, [&words](std::string_view word) {
            words << QString::fromLatin1(word.data(), qsizetype(word.size()));
        });
    return words;
}

}  // namespace

const QStringList& PlayableSuffixes() {
    static const QStringList suffixes = Words(&base::AudioFormat::suffixes);
    return suffixes;
}

const QStringList& MimeTypes() {
    static const QStringList types = Words(&base::AudioFormat::mimeTypes);
    return types;
}

bool IsPlayable(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A slash after the last dot puts that dot in a folder name: "/a.mp3/song" has no suffix.
    if (dot < 0 || path.indexOf(QLatin1Char('/'), dot) >= 0) return false;
    return PlayableSuffixes().contains(path.mid(dot + 1).toLower());
}

QString ExtraDialogFilter() {
    QStringList patterns;
    for (const QString& suffix : PlayableSuffixes()) patterns << QStringLiteral("*.") + suffix;
    return QStringLiteral("All playable audio|%1|All files|*").arg(patterns.join(QLatin1Char(';')));
}

}  // namespace audioformats
