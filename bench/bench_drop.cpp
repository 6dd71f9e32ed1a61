// How long the window stops answering while a big drop of files comes in. A folder tree of FILES
// audio files (and as many other files, left out) is dropped on the playlist of a shown window; a
// 5 ms timer measures the longest gap between two turns of the event loop until every entry is
// listed. The playlist's rows are described by their tags as in the player (the rows in view and
// the entries dropped are read in the background). For reference the same files are then appended
// the direct way: all at once, in the event that brings them, as a drop handler without a worker
// would.
//
//   bench_drop [FILES]      default 20000
// Prints "files N", "walk_gap_ms MS", "walk_total_s S", "direct_gap_ms MS" for bench/bench_drop.sh.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "app_identity.h"
#include "capture_output.h"
#include "drop_loader.h"
#include "drop_target.h"
#include "main.h"
#include "playlist_tags.h"

namespace {

// The longest time between two ticks of a fast timer while it runs.
class GapMeter {
public:
    GapMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() {
        longestMs_ = 0;
        clock_.start();
        timer_.start();
    }
    double Stop() {
        Tick();
        timer_.stop();
        return longestMs_;
    }

private:
    void Tick() {
        longestMs_ = std::max(longestMs_, clock_.nsecsElapsed() / 1e6);
        clock_.restart();
    }
    QTimer timer_;
    QElapsedTimer clock_;
    double longestMs_ = 0;
};

void MakeTree(const QString& root, int files) {
    for (int i = 0; i < files; ++i) {
        const QString folder = QStringLiteral("%1/Artist %2/Album %3").arg(root).arg(i % 97).arg(i % 13);
        if (i < 97 * 13) QDir().mkpath(folder);
        for (const char* suffix : {".mp3", ".jpg"}) {
            QFile file(QStringLiteral("%1/%2 - Song%3").arg(folder).arg(i).arg(QLatin1String(suffix)));
            if (!file.open(QIODevice::WriteOnly)) std::exit(2);
        }
    }
}

std::unique_ptr<TForm1> ShownWindow() {
    TForm1::Seams seams;
    seams.makeSon = [] { return std::make_unique<TSonStream>(std::make_shared<audio::CaptureOutput>()); };
    auto form = std::make_unique<TForm1>(std::move(seams));
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) std::exit(3);
    return form;
}

void Drop(QWidget* target, const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    SetUpApplication();
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    QTemporaryDir dir;
    MakeTree(dir.path(), files);
    GapMeter meter;

    // Through the drop, as the player takes it.
    double walkGapMs = 0, walkTotalS = 0;
    {
        std::unique_ptr<TForm1> form = ShownWindow();
        desktop::DropLoader loader([&form](const QByteArrayList& entries) { form->GetPlayer().Append(entries); });
        std::make_unique<desktop::DropTarget>(form->Bibliotheque, &loader).release();
        desktop::PlaylistTags tags(dir.path() + QStringLiteral("/covers"));
        tags.Follow(form->Bibliotheque);
        QElapsedTimer total;
        meter.Start();
        total.start();
        // From inside the event loop, as a real drop arrives.
        QTimer::singleShot(0, [&form, &dir] { Drop(form->Bibliotheque->viewport(), dir.path()); });
        QTest::qWait(1);
        while (!(loader.Idle() && form->GetPlayer().EntryCount() == files))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        walkTotalS = total.nsecsElapsed() / 1e9;
        walkGapMs = meter.Stop();
    }

    // All at once in one event: what a drop handler without the worker would do.
    double directGapMs = 0;
    {
        std::unique_ptr<TForm1> form = ShownWindow();
        meter.Start();
        QTimer::singleShot(0, [&form, &dir] {
            QByteArrayList entries;
            QDirIterator walk(dir.path(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            QStringList paths;
            while (walk.hasNext()) {
                const QString path = walk.next();
                if (path.endsWith(QLatin1String(".mp3"))) paths << path;
            }
            std::sort(paths.begin(), paths.end());
            for (const QString& path : paths) entries << QFile::encodeName(path);
            form->GetPlayer().Append(entries);
        });
        while (form->GetPlayer().EntryCount() < files) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(20);
        directGapMs = meter.Stop();
    }

    std::printf("files %d\nwalk_gap_ms %.1f\nwalk_total_s %.2f\ndirect_gap_ms %.1f\n", files, walkGapMs, walkTotalS,
                directGapMs);
    return 0;
}
