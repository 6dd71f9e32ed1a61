// Program entry: the application and its title, one player per desktop session, the main window with
// its place among the desktop's programs, the message loop.
#include <QApplication>
#include <QDir>
#include <QFile>

#include "app_identity.h"
#include "command_line.h"
#include "desktop_glue.h"
#include "instance.h"
#include "main.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    SetUpApplication();
    desktop::Instance instance(desktop::FilesFromArguments(argc, argv, QFile::encodeName(QDir::currentPath())));
    if (instance.HandedOver()) return 0;
    TForm1 Form1;
    desktop::DesktopGlue glue(Form1, instance);
    Form1.show();
    return QApplication::exec();
}
