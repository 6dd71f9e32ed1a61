// Program entry: the application and its title, one player per desktop session, the main window with
// its place among the desktop's programs, the message loop.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

#include <malloc.h>

#include "ahead.h"
#include "app_identity.h"
#include "command_line.h"
#include "desktop_glue.h"
#include "font_configuration.h"
#include "hand_over.h"
#include "instance.h"
#include "launch_token.h"
#include "main.h"
#include "window_raise.h"

namespace {

// Prints text on stdout; the exit status says whether it got there (a full disk, a closed pipe).
int printAndEnd(const QByteArray& text) {
    const bool written = std::fputs(text.constData(), stdout) >= 0;
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // --help, --version and an unknown option need neither a display nor the bus.
    QByteArray unknown;
    switch (desktop::RequestIn(argc, argv, &unknown)) {
        case desktop::Request::Help: return printAndEnd(desktop::HelpText());
        case desktop::Request::Version: return printAndEnd(desktop::VersionText());
        case desktop::Request::UnknownOption:
            std::fputs(desktop::UnknownOptionText(unknown).constData(), stderr);
            return desktop::kUnknownOptionStatus;
        case desktop::Request::Play: break;
    }
    // One heap for every thread. The threads that allocate (the window's, the bus's, the decoder's)
    // take turns briefly, and the audio thread never allocates; with a heap per thread, memory that
    // a burst of bus calls took in the bus thread's heap stays there, out of reach of the window's.
    // No other thread runs yet, which is all mallopt asks.
    mallopt(M_ARENA_MAX, 1);  // NOLINT(concurrency-mt-unsafe)
    // The launcher's token leaves the environment while no other thread runs either: it goes to the
    // running player, or to this player's own window, and to no program started from here.
    const desktop::LaunchToken token = desktop::TakeLaunchToken();
    QStringList skipped;
    const QByteArrayList files = desktop::FilesFromArguments(argc, argv, QFile::encodeName(QDir::currentPath()),
                                                             &skipped);
    for (const QString& why : skipped) std::fprintf(stderr, "mp3player: skipped %s\n", qPrintable(why));
    // A player already running takes the files before this launch opens the display or the sound
    // server, or builds a window.
    const desktop::EarlyHandOver early = desktop::HandOverToRunningPlayer(files, token,
                                                                          desktop::Instance::kHandOverTimeoutMs);
    if (early.outcome == desktop::EarlyHandOver::Outcome::Taken) return 0;
    if (early.outcome == desktop::EarlyHandOver::Outcome::NotTaken)
        std::fprintf(stderr, "mp3player: the running player did not take the files (%s); playing here instead\n",
                     qPrintable(early.why));
    // Qt's X11 platform takes the startup id from the environment as it starts (and out of it), to
    // tell the launcher when the window shows; other platforms leave it, so it goes here.
    if (!token.startupId.isEmpty()) qputenv("DESKTOP_STARTUP_ID", token.startupId);
    // What needs neither the display nor the window runs beside the toolkit's start and the building
    // of the window, on the machine's other cores.
    Ahead fonts(LoadFontConfiguration);
    QApplication application(argc, argv);
    qunsetenv("DESKTOP_STARTUP_ID");
    Ahead bus(desktop::ConnectSessionBus);
    SetUpApplication();
    fonts.wait();
    TForm1 Form1;
    bus.wait();
    // Built but not yet shown: a player that started at the same moment as this one, and took the
    // name first, still gets the files, and this launch ends unseen.
    desktop::Instance instance(
        files, token,
        early.outcome == desktop::EarlyHandOver::Outcome::NotTaken ? 0 : desktop::Instance::kHandOverTimeoutMs);
    if (instance.HandedOver()) return 0;
    desktop::DesktopGlue glue(Form1, instance);
    Form1.show();
    // Shown at a launcher's request: its token lets the compositor give the new window the focus.
    if (!token.activation.isEmpty()) desktop::RaiseWindow(Form1, token);
    return QApplication::exec();
}
