/*
 * Reads argv in two independent passes and builds the texts shown when the launch does not play.
 * RequestIn stops at the first option or at a lone "--" and says what the launch is for;
 * FilesFromArguments turns arguments into absolute byte paths and keeps those that
 * playlist::EntryProblem accepts. The second pass does not recognise options, so its result makes
 * sense only after RequestIn has returned Play. Nothing is printed or remembered here: texts and
 * lists go back to the caller.
 */
#include "command_line.h"

#include "mpris.h"
#include "playlist_entry.h"

namespace desktop {

Request RequestIn(int argc, const char* const* argv, QByteArray* unknown) {
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView argument(argv[i]);
        if (argument == "--") break;
        if (argument == "--help") return Request::Help;
        if (argument == "--version") return Request::Version;
        // The size test lets a lone "-" pass as a file name. A file does not end the scan, so
        // "a.mp3 -x" still gives UnknownOption.
        if (argument.size() > 1 && argument.startsWith('-')) {
            if (unknown != nullptr) *unknown = argument.toByteArray();
            return Request::UnknownOption;
        }
    }
    return Request::Play;
}

QByteArray HelpText() {
    return QByteArrayLiteral(
        "Usage: mp3player [--help | --version] [--] [FILE...]\n"
        "Plays MP3, WAV, FLAC, Ogg, Opus, AAC and other audio files from a playlist, in a window.\n"
        "\n"
        "Each FILE (a path, or a file: URI) is added to the playlist. When the player already runs in\n"
        "this desktop session, the files are added to its playlist instead, and this launch ends.\n"
        "\n"
        "  --help     print this help and exit\n"
        "  --version  print the version and exit\n"
        "  --         every argument after this one is a file, also one named --help or -x\n"
        "\n"
        "Playlists are saved and opened as .dat files: one path per line, lines ended by CR LF.\n"
        "On the session bus the player is org.mpris.MediaPlayer2.mp3player (MPRIS).\n"
        "See mp3player(1).\n");
}

QByteArray VersionText() {
    return QByteArrayLiteral("mp3player " MP3PLAYER_VERSION
                             "\n"
                             "Copyright (C) 2026 the mp3player developers.\n"
                             "License MIT: <https://opensource.org/license/mit>.\n"
                             "This is free software: you are free to change and redistribute it.\n"
                             "There is NO WARRANTY, to the extent permitted by law.\n");
}

// Expects an option as RequestIn gives it back, at least two bytes long: "--foo" is quoted whole,
// while "-xyz" is reported as 'x'.
QByteArray UnknownOptionText(const QByteArray& option) {
    // As getopt_long says it: a long option whole, a short one by its letter.
    const QByteArray what = option.startsWith("--") ? "unrecognized option '" + option + "'"
                                                    : "invalid option -- '" + option.mid(1, 1) + "'";
    return "mp3player: " + what + "\nTry 'mp3player --help' for more information.\n";
}

QByteArrayList FilesFromArguments(int argc, const char* const* argv, const QByteArray& workingDir,
                                  QStringList* skipped) {
    QByteArrayList files;
    bool skippedDashes = false;
    for (int i = 1; i < argc; ++i) {
        QByteArray argument(argv[i]);
        // Only the first "--" is dropped; in "-- a.mp3 --" the last one becomes a file of that
        // name in workingDir.
        if (argument == "--" && !skippedDashes) {
            skippedDashes = true;
            continue;
        }
        // An empty argument would otherwise turn into workingDir itself below.
        if (argument.isEmpty()) continue;
        // A URI of this machine's file; anything else is a name, also one that starts with "file:".
        if (argument.startsWith("file:")) {
            // A refused URI keeps its text and is then treated as a relative name under
            // workingDir.
            const QByteArray path = PathFromFileUri(QString::fromLocal8Bit(argument));
            if (!path.isEmpty()) argument = path;
        }
        if (!argument.startsWith('/')) {
            QByteArray base = workingDir;
            // Keeps a workingDir of "/" from giving "//a.mp3".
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
