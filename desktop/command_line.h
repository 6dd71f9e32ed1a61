// Files named on the command line, as a desktop's "Open with" passes them (paths, or file: URIs).
#pragma once

#include <QByteArrayList>
#include <QString>
#include <QStringList>

namespace desktop {

// What the command line asks for: playing its files (the window), or only the help or the version
// printed. "--help" and "--version" are options anywhere before a lone "--"; after it, and any other
// argument, they are files.
enum class Request { Play, Help, Version };
Request RequestIn(int argc, const char* const* argv);
// What --help and --version print (ends with a line break).
QByteArray HelpText();
QByteArray VersionText();

// The arguments after the program's name as playlist entries, in order: a relative path is made
// absolute against workingDir, a file: URI becomes its local path (PathFromFileUri), a lone "--" is
// skipped. The paths keep their bytes (names that are not UTF-8 stay as they are). Nothing checks
// that the files exist or are audio; an argument that cannot be a playlist entry (a line break in
// it, too long) is left out, and skipped, when given, says which and why.
QByteArrayList FilesFromArguments(int argc, const char* const* argv, const QByteArray& workingDir,
                                  QStringList* skipped = nullptr);

}  // namespace desktop
