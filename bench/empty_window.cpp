// An empty Qt Widgets window: one label, nothing else. bench/bench_ui.sh starts it beside the player
// to show what the toolkit alone costs on the machine (its libraries, the display connection, the
// fonts) before the player does anything of its own.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QLabel label(QStringLiteral("Empty window"));
    label.show();
    return QApplication::exec();
}
