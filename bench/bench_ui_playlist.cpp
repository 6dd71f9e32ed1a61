// Opening and saving a long playlist through the window's own handlers ("Open playlist" and
// "Save playlist" of the popup menu, their dialogs answered by this program), on the display the
// caller provides. Opening counts until the list has been painted again.
//
//   bench_ui_playlist [ENTRIES [RUNS]]   defaults: 100000 entries, best of 5 runs
// Prints "open SECONDS" and "save SECONDS" (best run each), then "rss_mb" (with the list loaded)
// and "peak_mb" (the most the process held), for bench/bench_ui.sh.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "app_identity.h"
#include "capture_output.h"
#include "file_dialogs.h"
#include "main.h"

namespace {

class AnsweredDialogs : public FileDialogs {
public:
    std::optional<QString> AskOpenFileName(QWidget*, const QString&, int) override { return answer; }
    std::optional<QString> AskSaveFileName(QWidget*, const QString&) override { return answer; }
    QString answer;
};

QByteArray PlaylistBytes(int first, int entries) {
    QByteArray bytes;
    for (int i = first; i < first + entries; ++i) {
        bytes += "/home/someone/Music/Artist " + QByteArray::number(i % 311) + "/Album " + QByteArray::number(i % 37) +
                 "/" + QByteArray::number(i % 20 + 1) + " - A song title of usual length " + QByteArray::number(i) +
                 ".mp3\r\n";
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    SetUpApplication();
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;

    QTemporaryDir dir;
    const QString source = dir.filePath("long.dat");
    const QString copy = dir.filePath("copy.dat");
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        // Written in pieces, so the program's peak memory is the list's, not the file's.
        for (int first = 0; first < entries; first += 10000)
            if (file.write(PlaylistBytes(first, std::min(10000, entries - first))) < 0) return 1;
    }

    auto dialogs = std::make_shared<AnsweredDialogs>();
    TForm1::Seams seams;
    seams.makeSon = [] { return std::make_unique<TSonStream>(std::make_shared<audio::CaptureOutput>()); };
    seams.dialogs = dialogs;
    seams.report = [](QWidget*, const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
    TForm1 form(seams);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;

    double bestOpen = 1e9, bestSave = 1e9;
    for (int run = 0; run < runs; ++run) {
        form.Effacer->trigger();
        QApplication::processEvents();

        QElapsedTimer clock;
        dialogs->answer = source;
        clock.start();
        form.Charge->trigger();
        form.Bibliotheque->viewport()->repaint();
        QApplication::processEvents();
        bestOpen = std::min(bestOpen, clock.nsecsElapsed() / 1e9);
        if (form.Bibliotheque->count() != entries) return 1;

        dialogs->answer = copy;
        clock.start();
        form.Sauver->trigger();
        bestSave = std::min(bestSave, clock.nsecsElapsed() / 1e9);
        if (QFile(copy).size() != QFile(source).size()) return 1;
    }
    std::printf("open %.4f\nsave %.4f\n", bestOpen, bestSave);
    // Memory with the list still loaded, and the most the process ever held.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:") || line.startsWith("VmHWM:")) {
                const QByteArray kb = line.mid(6).trimmed().split(' ').first();
                std::printf("%s %.1f\n", line.startsWith("VmRSS:") ? "rss_mb" : "peak_mb", kb.toDouble() / 1024);
            }
        }
    }
    form.close();
    return 0;
}
