// The one rule for a file URI, wherever one comes in (OpenUri, the command line, a drop): a file of
// this machine, named by its exact bytes.
#pragma once

#include <QByteArray>
#include <QString>

namespace desktop {

// The path a file URI names, as its exact bytes: only "file:" URIs of this machine (no host, or
// "localhost"), percent-encoded bytes decoded as they are, and a path that can be a playlist entry.
// Empty when uri is refused; why then says the reason.
QByteArray PathFromFileUri(const QString& uri, QString* why = nullptr);
// The file URL of path's exact bytes (its inverse for any absolute path).
QString FileUrl(const QByteArray& path);

}  // namespace desktop
