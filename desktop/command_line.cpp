#include "command_line.h"

#include "mpris.h"
#include "playlist_entry.h"

namespace desktop {

QByteArrayList FilesFromArguments(int argc, const char* const* argv, const QByteArray& workingDir,
                                  QStringList* skipped) {
    QByteArrayList files;
    bool skippedDashes = false;
    for (int i = 1; i < argc; ++i) {
        QByteArray argument(argv[i]);
        if (argument == "--" && !skippedDashes) {
            skippedDashes = true;
            continue;
        }
        if (argument.isEmpty()) continue;
        // A URI of this machine's file; anything else is a name, also one that starts with "file:".
        if (argument.startsWith("file:")) {
            const QByteArray path = PathFromFileUri(QString::fromLocal8Bit(argument));
            if (!path.isEmpty()) argument = path;
        }
        if (!argument.startsWith('/')) {
            QByteArray base = workingDir;
            if (!base.endsWith('/')) base += '/';
            argument.prepend(base);
        }
        const QString problem = playlist::EntryProblem(argument);
        if (problem.isEmpty()) {
            files.append(argument);
        } else if (skipped) {
            *skipped << QStringLiteral("\"%1\": %2").arg(playlist::PrintableEntry(argv[i]), problem);
        }
    }
    return files;
}

}  // namespace desktop
