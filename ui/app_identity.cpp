#include "app_identity.h"

#include <QApplication>
#include <QIcon>

void SetUpApplication() {
    QApplication::setApplicationName(kApplicationTitle);
    QApplication::setApplicationVersion(kApplicationVersion);
    QGuiApplication::setDesktopFileName(kDesktopFileName);
    QIcon icon;
    for (const int px : {16, 32, 48}) icon.addFile(QStringLiteral(":/icons/mp3player-%1.png").arg(px), QSize(px, px));
    QApplication::setWindowIcon(icon);
}
