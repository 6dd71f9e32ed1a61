// Program entry: the application and its title, one player per desktop session, the main window with
// its place among the desktop's programs, the message loop.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <cstdlib>

#include "app_identity.h"
#include "command_line.h"
#include "desktop_glue.h"
#include "instance.h"
#include "main.h"

int main(int argc, char** argv) {
    // SIGTERM and SIGINT belong to the window (desktop::SignalQuit), not to the sound library.
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread has started yet.
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
    QApplication application(argc, argv);
    SetUpApplication();
    desktop::Instance instance(desktop::FilesFromArguments(argc, argv, QFile::encodeName(QDir::currentPath())));
    if (instance.HandedOver()) return 0;
    TForm1 Form1;
    desktop::DesktopGlue glue(Form1, instance);
    Form1.show();
    return QApplication::exec();
}
