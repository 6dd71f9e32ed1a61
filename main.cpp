// Program entry: the application and its title, the main window, the message loop.
#include <QApplication>

#include "app_identity.h"
#include "main.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    SetUpApplication();
    TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
