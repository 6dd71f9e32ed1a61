// Files named on the command line, as a desktop's "Open with" passes them (paths, or file: URIs).
#pragma once

#include <QByteArrayList>
#include <QString>

namespace desktop {

// The arguments after the program's name as playlist entries, in order: a relative path is made
// absolute against workingDir, a file: URI becomes its local path, a lone "--" is skipped. The
// paths keep their bytes (names that are not UTF-8 stay as they are). Nothing checks that the
// files exist or are audio.
QByteArrayList FilesFromArguments(int argc, const char* const* argv, const QByteArray& workingDir);

}  // namespace desktop
