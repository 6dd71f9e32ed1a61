// Files named on the command line, as a desktop's "Open with" passes them (paths, or file: URIs).
#pragma once

#include <QByteArrayList>
#include <QString>
#include <QStringList>

namespace desktop {

// What the command line asks for: playing its files (the window), or only the help or the version
// printed, or nothing but a word on an option it does not know. Options stand before a lone "--":
// "--help", "--version", and any other argument there that starts with "-" (but "-" itself), an
// unknown option, given back in unknown; the first option decides. After "--" every argument is a
// file.
enum class Request { Play, Help, Version, UnknownOption };
Request RequestIn(int argc, const char* const* argv, QByteArray* unknown = nullptr);
// What --help and --version print (ends with a line break).
QByteArray HelpText();
QByteArray VersionText();
// What an unknown option gets on stderr, the GNU way (ends with a line break); exit status 2.
QByteArray UnknownOptionText(const QByteArray& option);
constexpr int kUnknownOptionStatus = 2;

// The arguments after the program's name as playlist entries, in order: a relative path is made
// absolute against workingDir, a file: URI becomes its local path (PathFromFileUri), a lone "--" is
// skipped. The paths keep their bytes (names that are not UTF-8 stay as they are). Nothing checks
// that the files exist or are audio; an argument that cannot be a playlist entry (a line break in
// it, too long) is left out, and skipped, when given, says which and why.
QByteArrayList FilesFromArguments(int argc, const char* const* argv, const QByteArray& workingDir,
                                  QStringList* skipped = nullptr);

}  // namespace desktop
