#include "command_line.h"

#include <QFile>
#include <QUrl>

namespace desktop {

QByteArrayList FilesFromArguments(int argc, const char* const* argv, const QByteArray& workingDir) {
    QByteArrayList files;
    bool skippedDashes = false;
    for (int i = 1; i < argc; ++i) {
        QByteArray argument(argv[i]);
        if (argument == "--" && !skippedDashes) {
            skippedDashes = true;
            continue;
        }
        if (argument.isEmpty()) continue;
        if (argument.startsWith("file:")) {
            const QUrl url = QUrl::fromEncoded(argument);
            if (url.isLocalFile()) argument = QFile::encodeName(url.toLocalFile());
        }
        if (!argument.startsWith('/')) {
            QByteArray base = workingDir;
            if (!base.endsWith('/')) base += '/';
            argument.prepend(base);
        }
        files.append(argument);
    }
    return files;
}

}  // namespace desktop
