#include "file_uri.h"

#include <QUrl>

#include "playlist_entry.h"

namespace desktop {

QByteArray PathFromFileUri(const QString& uri, QString* why) {
    const auto refuse = [why](const QString& text) {
        if (why) *why = text;
        return QByteArray();
    };
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file"))
        return refuse(QStringLiteral("only file: URIs are taken"));
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return refuse(QStringLiteral("the file is on another machine (%1)").arg(host));
    // The path's own bytes, whatever they are: %FF stays the byte FF, not a replacement character.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!path.startsWith('/')) return refuse(QStringLiteral("the URI names no file"));
    const QString problem = playlist::EntryProblem(path);
    if (!problem.isEmpty()) return refuse(problem);
    return path;
}

QString FileUrl(const QByteArray& path) {
    // Every byte but the unreserved characters and the slashes percent-encoded, so the URL carries
    // the file's exact bytes, UTF-8 or not.
    return QStringLiteral("file://") + QString::fromLatin1(path.toPercentEncoding("/"));
}

}  // namespace desktop
