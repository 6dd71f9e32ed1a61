// The playlist's tooltips say "Title — Artist" for entries never loaded, read through the real tag
// reader process from files made here: entries added with "..." and handed over (a second launch's
// Open, OpenUri, a drop), also those out of view; the rows of a long playlist as they are scrolled
// into view, the newest view first; each file read once (the opens of the files are counted with
// inotify), the loaded song's tags shared with its row's; files made to break the reader keeping
// their paths without holding the others up; the queue's bound and order; closing while the reader
// is busy.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <chrono>
#include <memory>

#include "drop_loader.h"
#include "drop_target.h"
#include "fixtures.h"
#include "id3_tags.h"
#include "mpris_bus.h"
#include "playlist_tags.h"
#include "tag_queue.h"
#include "ui_test_support.h"

namespace {

using id3test::Id3Text;
using id3test::Id3v2;

// The files of one folder (not below it) as they are opened and closed, whoever does it: the tag
// reader's process, or the player's decoder when an entry is loaded. The kernel merges an event with
// the one before it when both are alike and not read yet, so two opens in a row may come as one; but
// each read of the reader is an open then a close (also when the reader is ended during it), and the
// decoder keeps its file open while it is loaded: the closes count the reads.
class FileWatch {
public:
    explicit FileWatch(const QString& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN | IN_CLOSE_NOWRITE) < 0)
            qFatal("inotify: %s", qPrintable(uitest::SystemErrorText(errno)));
    }
    ~FileWatch() { ::close(fd_); }
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // The names opened so far, in the order they were.
    QStringList Opened() {
        Drain();
        return opened_;
    }
    // How often the file called name was read (opened and closed).
    int Reads(const QString& name) {
        Drain();
        return static_cast<int>(closed_.count(name));
    }

private:
    void Drain() {
        alignas(inotify_event) char events[64 * 1024];
        for (ssize_t got; (got = ::read(fd_, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->mask & IN_Q_OVERFLOW) qFatal("inotify lost events");
                // The folder itself is opened too, by a look for a cover beside the songs.
                if (event->len > 0 && !(event->mask & IN_ISDIR)) {
                    const QString name = QString::fromUtf8(event->name);
                    if (event->mask & IN_OPEN) opened_ << name;
                    if (event->mask & IN_CLOSE_NOWRITE) closed_ << name;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    int fd_;
    QStringList opened_;
    QStringList closed_;
};

QString Title(int i) { return QStringLiteral("Title %1").arg(i); }
QString Artist(int i) { return QStringLiteral("Artist %1").arg(i); }

// What the tooltip of a row holding path says once song i's tags are read (only the path before).
QString Described(int i, const QString& path) {
    return Title(i) + QStringLiteral(" \u2014 ") + Artist(i) + '\n' + path;
}

QString Tooltip(TForm1& form, int row) {
    return form.Bibliotheque->model()->index(row, 0).data(Qt::ToolTipRole).toString();
}

// What the person sees when the mouse rests on row (in view); empty when no tooltip shows.
QString Hover(TForm1& form, int row) {
    PlaylistBox* box = form.Bibliotheque;
    const QPoint at = box->rowRect(row).center();
    QToolTip::hideText();
    QHelpEvent hover(QEvent::ToolTip, at, box->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(box->viewport(), &hover);
    if (!QTest::qWaitFor([] { return QToolTip::isVisible(); })) return {};
    const QString text = QToolTip::text();
    QToolTip::hideText();
    return text;
}

// The window on the session bus, with what the player does of drops.
struct Window {
    mpristest::Bus bus;
    TForm1& form = *bus.p.form;
    desktop::DropLoader drops{[this](const QByteArrayList& entries) { form.GetPlayer().Append(entries); }};
    Window() {
        // A child of the playlist, which owns it from here on.
        std::make_unique<desktop::DropTarget>(form.Bibliotheque, &drops).release();
    }
    void ScrollTo(int row) {
        form.Bibliotheque->scrollTo(form.Bibliotheque->model()->index(row, 0), QAbstractItemView::PositionAtTop);
    }
};

}  // namespace

class PlaylistTagsTest : public QObject {
    Q_OBJECT

private:
    testsupport::TempDir dir_;
    QByteArray mp3_;  // a short tone, to be tagged
    int made_ = 0;    // folders made so far, one per case
    // A new folder for one case, where only its own files are opened.
    QString Folder() {
        const QString folder = QString::fromStdString(dir_.file("case-" + std::to_string(++made_)));
        if (!QDir().mkpath(folder)) qFatal("cannot make %s", qPrintable(folder));
        return folder;
    }
    // Song i in folder, tagged with Title(i) and Artist(i).
    QString Song(const QString& folder, int i) const {
        const QString path = QStringLiteral("%1/song-%2.mp3").arg(folder).arg(i, 4, 10, QLatin1Char('0'));
        uitest::WriteAll(path, Id3v2(4, {{"TIT2", Id3Text(3, Title(i))}, {"TPE1", Id3Text(3, Artist(i))}}) + mp3_);
        return path;
    }
    QString Blocker(const QString& folder) const {
        const QString path = folder + QStringLiteral("/blocker.mp3");
        uitest::WriteAll(path, id3test::ManyFrames(1000000) + mp3_);
        return path;
    }

private slots:
    void initTestCase();
    void entriesNeverLoadedAreDescribed_data();
    void entriesNeverLoadedAreDescribed();
    void scrolledRowsReadNewestFirstAndOnce();
    void hostileFilesKeepTheirPaths();
    void queueKeepsTheNewestRequests();
    void closingDoesNotWaitForTheReader();
};

void PlaylistTagsTest::initTestCase() {
    mp3_ = uitest::ReadAll(QString::fromStdString(testsupport::makeMp3Tone(dir_, "tone.mp3", 44100, 2, 0.2, "-b 64")));
    QVERIFY(!mp3_.isEmpty());
    // Embedded covers would go to the user's cache.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(QString::fromStdString(dir_.file("xdg-cache"))));
}

// Entries come in through each way; none is loaded but the one a hand-over starts. Every row, in view
// or not, comes to say its song's title and artist above its path; each file is opened once for its
// tags (the loaded one once more, by the decoder: its tags are its row's). Loading another entry
// then opens it only for its sound, and MPRIS says its title at once.
void PlaylistTagsTest::entriesNeverLoadedAreDescribed_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("songs");
    QTest::addColumn<bool>("firstLoaded");
    QTest::newRow("added with ...") << "add" << 1 << false;
    QTest::newRow("second launch's Open") << "open" << 30 << true;
    QTest::newRow("OpenUri") << "uri" << 1 << true;
    QTest::newRow("drop of a folder") << "drop" << 30 << false;
}

void PlaylistTagsTest::entriesNeverLoadedAreDescribed() {
    QFETCH(QString, way);
    QFETCH(int, songs);
    QFETCH(bool, firstLoaded);
    const QString folder = Folder();
    QStringList paths;
    for (int i = 0; i < songs; ++i) paths << Song(folder, i);
    FileWatch watch(folder);
    Window w;
    Player& player = w.form.GetPlayer();

    if (way == QLatin1String("add")) {
        w.bus.p.Add(paths[0].toStdString());
    } else if (way == QLatin1String("open")) {
        QByteArrayList files;
        for (const QString& path : paths) files << QFile::encodeName(path);
        QVERIFY(mpristest::Ok(w.bus.Call(desktop::kInstanceInterface, "Open", {QVariant::fromValue(files)})));
    } else if (way == QLatin1String("uri")) {
        QVERIFY(mpristest::Ok(w.bus.Player("OpenUri", {QUrl::fromLocalFile(paths[0]).toString()})));
    } else {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(folder)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.form.Bibliotheque->viewport(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.form.Bibliotheque->viewport(), &drop);
    }
    QTRY_COMPARE(player.EntryCount(), songs);
    if (songs > 1) QVERIFY2(w.form.Bibliotheque->shownRows().second < songs - 1, "every row is in view");
    QCOMPARE(player.LoadCount(), quint64(firstLoaded ? 1 : 0));

    for (int row = 0; row < songs; ++row)
        QTRY_COMPARE_WITH_TIMEOUT(Tooltip(w.form, row), Described(row, paths[row]), 20000);
    QCOMPARE(Hover(w.form, 0), Described(0, paths[0]));
    // The loaded song's tags came with its row's, in one read.
    if (firstLoaded) QTRY_COMPARE(w.bus.Metadata().value("xesam:title").toString(), Title(0));
    for (int row = 0; row < songs; ++row) QCOMPARE(watch.Reads(QFileInfo(paths[row]).fileName()), 1);

    const int last = songs - 1;
    if (!(firstLoaded && last == 0)) {
        QVERIFY(w.form.SelectEntry(last));
        QCOMPARE(w.bus.Metadata().value("xesam:title").toString(), Title(last));
        QCOMPARE(w.bus.Metadata().value("xesam:artist").toStringList(), QStringList{Artist(last)});
        QTest::qWait(200);
        // Opened again for its sound, and kept open; not read for its tags.
        QCOMPARE(watch.Opened().count(QFileInfo(paths[last]).fileName()), 2);
        QCOMPARE(watch.Reads(QFileInfo(paths[last]).fileName()), 1);
    }
    QCOMPARE(w.form.ReportCount(), quint64(0));
}

// A long playlist opened: only the rows in view are read. Scrolled away while the reader is busy on
// its first row, the rows come into view are read before those that were in view earlier; scrolled
// back and down again, nothing is read twice; a row far down shows its song when hovered.
void PlaylistTagsTest::scrolledRowsReadNewestFirstAndOnce() {
    constexpr int kRows = 2000;
    const QString folder = Folder();
    playlist::EntryList entries;
    QStringList paths{Blocker(folder)};
    for (int i = 1; i < kRows; ++i) paths << Song(folder, i);
    for (const QString& path : paths) entries.append(QFile::encodeName(path));
    const auto name = [&paths](int row) { return QFileInfo(paths[row]).fileName(); };
    FileWatch watch(folder);
    Window w;
    w.form.GetPlayer().ReplaceEntries(std::move(entries));
    PlaylistBox* box = w.form.Bibliotheque;

    QTRY_VERIFY(watch.Opened().contains(name(0)));
    const auto [top, topLast] = box->shownRows();
    QCOMPARE(top, 0);
    w.ScrollTo(1000);
    const auto [middle, middleLast] = box->shownRows();
    QCOMPARE(middle, 1000);
    for (int row = middle; row <= middleLast; ++row)
        QTRY_COMPARE_WITH_TIMEOUT(Tooltip(w.form, row), Described(row, paths[row]), 20000);
    for (int row = 1; row <= topLast; ++row)
        QTRY_COMPARE_WITH_TIMEOUT(Tooltip(w.form, row), Described(row, paths[row]), 20000);
    const QStringList order = watch.Opened();
    QCOMPARE(order.first(), name(0));
    for (int row = middle; row <= middleLast; ++row)
        for (int earlier = 1; earlier <= topLast; ++earlier)
            QVERIFY2(order.indexOf(name(row)) < order.indexOf(name(earlier)),
                     qPrintable(name(earlier) + " was read before " + name(row)));
    QCOMPARE(order.size(), 1 + topLast + (middleLast - middle + 1));

    w.ScrollTo(0);
    w.ScrollTo(1500);
    const auto [low, lowLast] = box->shownRows();
    for (int row = low; row <= lowLast; ++row)
        QTRY_COMPARE_WITH_TIMEOUT(Tooltip(w.form, row), Described(row, paths[row]), 20000);
    QCOMPARE(Hover(w.form, low + 1), Described(low + 1, paths[low + 1]));
    w.ScrollTo(1000);
    w.form.resize(w.form.width(), w.form.height() + 40);
    QTest::qWait(300);
    for (const QString& opened : watch.Opened()) QVERIFY2(watch.Reads(opened) == 1, qPrintable(opened));
    // Never in view: never read.
    for (int row : {topLast + 1, 500, middle - 1, kRows - 1}) QVERIFY(!watch.Opened().contains(name(row)));
}

// Files made to break the reader, handed over among ordinary songs: each keeps its path alone as its
// tooltip (a title of a megabyte comes cut), every song around them is described, nothing is read
// twice nor reported.
void PlaylistTagsTest::hostileFilesKeepTheirPaths() {
    const QString folder = Folder();
    const auto at = [&folder](const char* name) { return folder + '/' + QLatin1String(name); };
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 131 + 7) % 251);
    uitest::WriteAll(at("noise.mp3"), noise);
    uitest::WriteAll(at("lying.mp3"), QByteArray("ID3\x04\x00\x00\x7f\x7f\x7f\x7f", 10) + mp3_);
    QVERIFY(QDir().mkpath(at("folder.mp3")));
    QCOMPARE(::mkfifo(QFile::encodeName(at("pipe.mp3")).constData(), 0600), 0);
    const QString huge = at("huge-title.mp3");
    uitest::WriteAll(huge, Id3v2(4, {{"TIT2", Id3Text(3, QString(1 << 20, QLatin1Char('t')))}}) + mp3_);
    const QStringList hostile{at("missing.mp3"), at("noise.mp3"), at("lying.mp3"),
                              at("folder.mp3"),  at("pipe.mp3"),  Blocker(folder)};
    // Songs first (the first is loaded), then each hostile file followed by a song.
    QStringList paths{Song(folder, 0)};
    for (int i = 0; i < hostile.size(); ++i) paths << hostile[i] << Song(folder, i + 1);
    paths << huge;
    FileWatch watch(folder);
    Window w;
    QByteArrayList files;
    for (const QString& path : paths) files << QFile::encodeName(path);
    QVERIFY(mpristest::Ok(w.bus.Call(desktop::kInstanceInterface, "Open", {QVariant::fromValue(files)})));
    QTRY_COMPARE(w.form.GetPlayer().EntryCount(), paths.size());

    for (int row = 0; row < paths.size(); row += 2)
        QTRY_COMPARE_WITH_TIMEOUT(Tooltip(w.form, row), Described(row / 2, paths[row]), 20000);
    const QString cut = QString(tags::kMostTagChars, QLatin1Char('t')) + QChar(0x2026) + '\n' + huge;
    QTRY_COMPARE_WITH_TIMEOUT(Tooltip(w.form, int(paths.size()) - 1), cut, 20000);
    // The blocker's read is over once the song after it is read.
    for (int row = 1; row < paths.size() - 1; row += 2) {
        if (paths[row] == hostile.last()) continue;  // may be answered in time on a quick machine
        QCOMPARE(Tooltip(w.form, row), paths[row]);
    }
    // Shown again: nothing is read again, what failed included.
    w.form.resize(w.form.width(), w.form.height() + 40);
    w.ScrollTo(int(paths.size()) - 1);
    w.ScrollTo(0);
    QTest::qWait(300);
    // The first song is read once too: the decoder holds it open.
    for (const QString& opened : watch.Opened()) QVERIFY2(watch.Reads(opened) == 1, qPrintable(opened));
    QCOMPARE(w.form.ReportCount(), quint64(0));
}

// The queue on its own, with the reader held up by a file that takes it long: the requests beyond
// its bound are dropped, the oldest first; the rest are read newest first, one asked again moving up;
// one dropped is read when asked again.
void PlaylistTagsTest::queueKeepsTheNewestRequests() {
    constexpr int kAsked = desktop::TagQueue::kMostWaiting + 44;
    const QString folder = Folder();
    QStringList songs;
    for (int i = 0; i < kAsked; ++i) songs << Song(folder, i);
    const QString blocker = Blocker(folder);
    FileWatch watch(folder);
    QStringList told;
    desktop::TagQueue queue(QString::fromStdString(dir_.file("covers")),
                            [&told](const std::vector<desktop::TagQueue::Answer>& answers) {
                                for (const auto& answer : answers) told << QFile::decodeName(answer.path);
                            });
    queue.AskFirst(QFile::encodeName(blocker));
    for (const QString& song : songs) queue.Ask({QFile::encodeName(song)});
    queue.Ask({QFile::encodeName(songs[100])});

    QStringList expected{blocker, songs[100]};
    for (int i = kAsked - 1; i >= kAsked - desktop::TagQueue::kMostWaiting; --i)
        if (i != 100) expected << songs[i];
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), expected.size(), 30000);
    QTest::qWait(300);
    QCOMPARE(told, expected);
    for (int i = 0; i < kAsked - desktop::TagQueue::kMostWaiting; ++i) {
        QVERIFY(!queue.Asked(QFile::encodeName(songs[i])));
        QVERIFY(!watch.Opened().contains(QFileInfo(songs[i]).fileName()));
    }
    queue.Ask({QFile::encodeName(songs[0])});
    QTRY_COMPARE(told.last(), songs[0]);
}

// The window closed while the reader is deep in a file that takes it seconds: it goes at once, and
// nothing comes of the reads afterwards.
void PlaylistTagsTest::closingDoesNotWaitForTheReader() {
    const QString folder = Folder();
    const QString blocker = Blocker(folder);
    const QByteArrayList files{QFile::encodeName(blocker), QFile::encodeName(Song(folder, 1))};
    FileWatch watch(folder);
    auto w = std::make_unique<Window>();
    w->form.GetPlayer().Append(files);
    QTRY_VERIFY(watch.Opened().contains(QFileInfo(blocker).fileName()));
    const auto start = std::chrono::steady_clock::now();
    w.reset();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    qInfo("closed in %.3f s", seconds);
    QVERIFY2(seconds < 1.0, "the close waited for the reader");
    QTest::qWait(200);
}

QTEST_MAIN(PlaylistTagsTest)
#include "test_playlist_tags.moc"
