#include "audio_formats.h"

namespace audioformats {

const QStringList& PlayableSuffixes() {
    static const QStringList suffixes{
        QStringLiteral("mp3"),  QStringLiteral("mp2"),  QStringLiteral("mp1"),  QStringLiteral("mpga"),
        QStringLiteral("wav"),  QStringLiteral("wave"), QStringLiteral("flac"), QStringLiteral("ogg"),
        QStringLiteral("oga"),  QStringLiteral("opus"), QStringLiteral("aif"),  QStringLiteral("aiff"),
        QStringLiteral("aifc"), QStringLiteral("au"),   QStringLiteral("snd"),  QStringLiteral("caf"),
        QStringLiteral("w64"),  QStringLiteral("rf64"), QStringLiteral("voc"),
    };
    return suffixes;
}

bool IsPlayable(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || path.indexOf(QLatin1Char('/'), dot) >= 0) return false;
    return PlayableSuffixes().contains(path.mid(dot + 1).toLower());
}

QString ExtraDialogFilter() {
    QStringList patterns;
    for (const QString& suffix : PlayableSuffixes()) patterns << QStringLiteral("*.") + suffix;
    return QStringLiteral("All playable audio|%1|All files|*").arg(patterns.join(QLatin1Char(';')));
}

}  // namespace audioformats
