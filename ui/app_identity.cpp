#include "app_identity.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

namespace {

// Reads one of the program's own PNG files with Qt's built-in reader. Left to find out the format, the
// image reader loads every image plugin on the machine (and their libraries) first: a good part of the
// start-up time.
QPixmap ReadPng(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

}  // namespace

void SetUpApplication() {
    QApplication::setApplicationName(kApplicationTitle);
    QApplication::setApplicationVersion(kApplicationVersion);
    QGuiApplication::setDesktopFileName(kDesktopFileName);
    QIcon icon;
    for (const int px : {16, 32, 48}) icon.addPixmap(ReadPng(QStringLiteral(":/icons/mp3player-%1.png").arg(px)));
    QApplication::setWindowIcon(icon);
}
