// The playlist through the window's own handlers: the "..." button, the popup menu's commands and
// the dialogs, answered here in place of a person.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QMenu>
#include <QScrollBar>
#include <QToolTip>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <cerrno>

#include "playlist_box.h"
#include "fixtures.h"
#include "ui_test_support.h"

using uitest::Entries;
using uitest::ReadAll;
using uitest::SystemErrorText;
using uitest::WriteAll;

class PlaylistHandlersTest : public QObject {
    Q_OBJECT

private slots:
    void addFiles();
    void saveAndOpenRoundTrip();
    void saveName_data();
    void saveName();
    void saveEmptyList();
    void cancelledDialogsDoNothing();
    void entryThatCannotBeAnEntryIsRefused();
    void openFailure_data();
    void openFailure();
    void openPipeRefusedAtOnce();
    void saveFailure_data();
    void saveFailure();
    void clearAndDelete();
    void rightClickKeepsSelection();
    void longEntryKeepsItsFileNameInSight();
    void playlistLeavesSoundAlone();
    void longPlaylist();
};

namespace {

// Fills the window's list through the "..." button.
void Add(uitest::Window& w, const QStringList& paths) {
    for (const QString& path : paths) {
        w.dialogs->answers.append(path);
        w.form->Charger->click();
    }
}

// Selects a row as a click would, but without loading it: these tests are about the list alone.
void Select(TForm1& f, int row) {
    const QSignalBlocker quiet(f.Bibliotheque);
    f.Bibliotheque->setCurrentRow(row);
}

QPoint CentreOfRow(const PlaylistBox* box, int row) { return box->rowRect(row).center(); }

}  // namespace

void PlaylistHandlersTest::addFiles() {
    uitest::Window w;
    TForm1& f = *w.form;
    Add(w, {"/music/a.mp3", "/music/Кино — Группа крови.mp3", "/music/a.mp3"});
    QCOMPARE(Entries(f), QByteArrayList({"/music/a.mp3", "/music/Кино — Группа крови.mp3", "/music/a.mp3"}));
    QCOMPARE(f.Bibliotheque->text(1), QStringLiteral("/music/Кино — Группа крови.mp3"));
    QVERIFY(f.Bibliotheque->selectedRow() == -1);
    QCOMPARE(w.dialogs->requests.size(), size_t(3));
    for (const auto& request : w.dialogs->requests) {
        QVERIFY(!request.save);
        QCOMPARE(request.filterIndex, 1);
        // The form's entries first, as they are; then all playable audio and all files.
        QVERIFY2(
            request.filter.startsWith(QStringLiteral("Fichier Audio (wav , mp3)|*.wav;*.mp3|Fichier Playlist|*.dat|")),
            qPrintable(request.filter));
        const QStringList names = QtNameFilters(request.filter);
        QCOMPARE(names.size(), 4);
        QVERIFY2(names[2].contains(QStringLiteral("*.flac")) && names[2].contains(QStringLiteral("*.opus")) &&
                     names[2].contains(QStringLiteral("*.ogg")) && names[2].contains(QStringLiteral("*.mp3")),
                 qPrintable(names[2]));
        QCOMPARE(names[3], QStringLiteral("All files (*)"));
    }
    // A new entry is appended without touching the selection.
    Select(f, 0);
    Add(w, {"/music/z.wav"});
    QCOMPARE(f.Bibliotheque->currentRow(), 0);
    QCOMPARE(f.Bibliotheque->selectedRow(), 0);
    QCOMPARE(f.Bibliotheque->count(), 4);
    QVERIFY(w.reports->isEmpty());
}

// Every entry comes back byte for byte, also bytes that are not UTF-8 (shown with replacement
// characters), empty entries, duplicates, spaces and quotes.
void PlaylistHandlersTest::saveAndOpenRoundTrip() {
    QTemporaryDir dir;
    const QString playlistFile = dir.filePath("mix.dat");
    const QByteArray written = "/m/a.mp3\r\n\r\n/m/\xe9t\xe9 \"live\".wav\r\n /m/a.mp3 \r\n/m/Кино.mp3\r\n/m/a.mp3\r\n";
    const QByteArrayList entries{"/m/a.mp3", "", "/m/\xe9t\xe9 \"live\".wav", " /m/a.mp3 ", "/m/Кино.mp3", "/m/a.mp3"};
    WriteAll(playlistFile, written);

    uitest::Window w;
    TForm1& f = *w.form;
    Add(w, {"/old/entry.mp3"});
    w.dialogs->answers = {playlistFile};
    f.Charge->trigger();
    QCOMPARE(Entries(f), entries);
    QCOMPARE(f.Bibliotheque->text(2), QString::fromUtf8("/m/\xe9t\xe9 \"live\".wav"));
    QVERIFY(f.Bibliotheque->text(2).contains(QChar::ReplacementCharacter));
    QVERIFY(f.Bibliotheque->selectedRow() == -1);
    QCOMPARE(w.dialogs->requests.back().filterIndex, 2);
    QVERIFY(!w.dialogs->requests.back().save);

    w.dialogs->answers = {dir.filePath("copy")};
    f.Sauver->trigger();
    QCOMPARE(w.dialogs->requests.back().save, true);
    QCOMPARE(w.dialogs->requests.back().filter, QStringLiteral("Playlist |*.dat"));
    QCOMPARE(ReadAll(dir.filePath("copy.dat")), written);
    QVERIFY(w.reports->isEmpty());

    // And through a second window, as a later run of the program would.
    uitest::Window later;
    later.dialogs->answers = {dir.filePath("copy.dat")};
    later.form->Charge->trigger();
    QCOMPARE(Entries(*later.form), entries);
}

void PlaylistHandlersTest::saveName_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("without extension") << "songs"
                                       << "songs.dat";
    QTest::newRow("already .dat") << "songs.dat"
                                  << "songs.dat";
    QTest::newRow("already .DAT") << "songs.DAT"
                                  << "songs.DAT";
    QTest::newRow("another extension") << "songs.txt"
                                       << "songs.txt.dat";
}

// ".dat" is added only when the chosen name does not end in it already.
void PlaylistHandlersTest::saveName() {
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QTemporaryDir dir;
    uitest::Window w;
    Add(w, {"a", "b"});
    w.dialogs->answers = {dir.filePath(chosen)};
    w.form->Sauver->trigger();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({written}));
    QCOMPARE(ReadAll(dir.filePath(written)), QByteArray("\x61\x0d\x0a\x62\x0d\x0a"));
}

void PlaylistHandlersTest::saveEmptyList() {
    QTemporaryDir dir;
    WriteAll(dir.filePath("list.dat"), "old\r\n");
    uitest::Window w;
    w.dialogs->answers = {dir.filePath("list.dat")};
    w.form->Sauver->trigger();
    QVERIFY(QFile::exists(dir.filePath("list.dat")));
    QCOMPARE(QFileInfo(dir.filePath("list.dat")).size(), 0);
    Add(w, {"x"});
    w.dialogs->answers = {dir.filePath("list.dat")};
    w.form->Charge->trigger();
    QCOMPARE(w.form->Bibliotheque->count(), 0);
    QVERIFY(w.reports->isEmpty());
}

void PlaylistHandlersTest::cancelledDialogsDoNothing() {
    uitest::Window w;
    TForm1& f = *w.form;
    Add(w, {"a"});
    f.Charger->click();
    f.Charge->trigger();
    f.Sauver->trigger();
    QCOMPARE(w.dialogs->requests.size(), size_t(4));
    QCOMPARE(Entries(f), QByteArrayList({"a"}));
    QVERIFY(w.reports->isEmpty());
}

// A file name may hold a line break on Linux, but no playlist file can hold it: "..." refuses it
// with a report, and what the list holds is saved and opened again as it is. A playlist line that
// cannot be an entry is left out and told about; the lines after it are still read.
void PlaylistHandlersTest::entryThatCannotBeAnEntryIsRefused() {
    QTemporaryDir dir;
    uitest::Window w;
    Add(w, {"/m/a.mp3", "/m/two\nlines.mp3", "/m/" + QString(PATH_MAX, 'x') + ".mp3", "/m/b.mp3"});
    QCOMPARE(Entries(*w.form), QByteArrayList({"/m/a.mp3", "/m/b.mp3"}));
    QCOMPARE(w.reports->size(), 2);
    QCOMPARE(w.reports->at(0), QStringLiteral("Cannot add an entry to the playlist: \"/m/two\\nlines.mp3\": it holds a "
                                              "line break, which a playlist file cannot hold."));
    QVERIFY2(w.reports->at(1).contains(QStringLiteral("longer than any path can be")), qPrintable(w.reports->at(1)));

    w.dialogs->answers = {dir.filePath("list")};
    w.form->Sauver->trigger();
    QCOMPARE(ReadAll(dir.filePath("list.dat")), QByteArray("/m/a.mp3\r\n/m/b.mp3\r\n"));

    const QString withZero = dir.filePath("zero.dat");
    WriteAll(withZero, QByteArray("/m/c.mp3\r\n/m/d\0.mp3\r\n/m/e.mp3\r\n", 29));
    w.reports->clear();
    w.dialogs->answers = {withZero};
    w.form->Charge->trigger();
    QCOMPARE(Entries(*w.form), QByteArrayList({"/m/c.mp3", "/m/e.mp3"}));
    QCOMPARE(*w.reports, QStringList({QStringLiteral("Opened \"%1\" without 1 of its lines, which cannot be playlist "
                                                     "entries: line 2 (it holds a zero byte, which no file name can)")
                                          .arg(withZero)}));
}

void PlaylistHandlersTest::openFailure_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::newRow("missing") << "missing" << ENOENT;
    QTest::newRow("a folder") << "folder" << EISDIR;
    QTest::newRow("no permission") << "no permission" << EACCES;
}

// The exact report; the list keeps its entries and the window goes on working.
void PlaylistHandlersTest::openFailure() {
    QFETCH(QString, kind);
    QFETCH(int, error);
    QTemporaryDir dir;
    const QString path = uitest::UnusablePath(dir, kind, "x\r\n", QFileDevice::Permissions());
    uitest::Window w;
    TForm1& f = *w.form;
    Add(w, {"a", "b"});
    Select(f, 1);
    w.dialogs->answers = {path};
    {
        const uitest::AsOrdinaryUser ordinary;
        f.Charge->trigger();
    }
    QCOMPARE(*w.reports,
             QStringList({QStringLiteral("Cannot open file \"%1\". %2.").arg(path, SystemErrorText(error))}));
    QCOMPARE(Entries(f), QByteArrayList({"a", "b"}));
    QCOMPARE(f.Bibliotheque->currentRow(), 1);
    Add(w, {"c"});
    QCOMPARE(f.Bibliotheque->count(), 3);
}

// A named pipe with no writer: refused at once, and the window goes on.
void PlaylistHandlersTest::openPipeRefusedAtOnce() {
    QTemporaryDir dir;
    const QString path = dir.filePath("pipe.dat");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    uitest::Window w;
    Add(w, {"a"});
    w.dialogs->answers = {path};
    w.form->Charge->trigger();
    QCOMPARE(*w.reports, QStringList({QStringLiteral("Cannot open file \"%1\". Not a regular file.").arg(path)}));
    QCOMPARE(Entries(*w.form), QByteArrayList({"a"}));
}

void PlaylistHandlersTest::saveFailure_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::newRow("missing folder") << "missing folder" << ENOENT;
    QTest::newRow("a folder") << "folder" << EISDIR;
    QTest::newRow("no permission") << "no permission" << EACCES;
}

void PlaylistHandlersTest::saveFailure() {
    QFETCH(QString, kind);
    QFETCH(int, error);
    QTemporaryDir dir;
    const QString path = uitest::UnusablePath(dir, kind, "old\r\n", QFileDevice::ReadOwner);
    uitest::Window w;
    Add(w, {"a", "b"});
    w.dialogs->answers = {path};
    {
        const uitest::AsOrdinaryUser ordinary;
        w.form->Sauver->trigger();
    }
    QCOMPARE(*w.reports,
             QStringList({QStringLiteral("Cannot create file \"%1\". %2.").arg(path, SystemErrorText(error))}));
    QCOMPARE(Entries(*w.form), QByteArrayList({"a", "b"}));
    if (kind == "no permission") QCOMPARE(ReadAll(path), QByteArray("old\r\n"));
    if (kind == "folder") QVERIFY(QFileInfo(path).isDir());
}

void PlaylistHandlersTest::clearAndDelete() {
    uitest::Window w;
    TForm1& f = *w.form;
    Add(w, {"a", "b", "c"});

    // Nothing selected: "Delete" removes nothing, also when a row is current but not selected.
    f.Effacer1->trigger();
    f.Bibliotheque->selectionModel()->setCurrentIndex(f.Bibliotheque->model()->index(1, 0),
                                                      QItemSelectionModel::NoUpdate);
    f.Effacer1->trigger();
    QCOMPARE(Entries(f), QByteArrayList({"a", "b", "c"}));

    Select(f, 1);
    f.Effacer1->trigger();
    QCOMPARE(Entries(f), QByteArrayList({"a", "c"}));
    // Afterwards nothing is selected, so a second "Delete" removes nothing.
    QVERIFY(f.Bibliotheque->selectedRow() == -1);
    f.Effacer1->trigger();
    QCOMPARE(Entries(f), QByteArrayList({"a", "c"}));

    Select(f, 1);
    f.Effacer1->trigger();
    QCOMPARE(Entries(f), QByteArrayList({"a"}));

    f.Effacer->trigger();
    QCOMPARE(f.Bibliotheque->count(), 0);
    f.Effacer->trigger();
    f.Effacer1->trigger();
    QCOMPARE(f.Bibliotheque->count(), 0);
    QVERIFY(w.reports->isEmpty());
}

// A right click opens the menu over the list and leaves the selection alone, so "Delete" takes
// the entry last chosen with the left button.
void PlaylistHandlersTest::rightClickKeepsSelection() {
    uitest::Window w;
    TForm1& f = *w.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    Add(w, {"a", "b", "c"});
    // Clicks go through the window as the platform delivers them, which is also where Qt makes
    // the context menu request of a right click.
    const auto click = [&](Qt::MouseButton button, int row) {
        const QPoint at = f.Bibliotheque->viewport()->mapTo(&f, CentreOfRow(f.Bibliotheque, row));
        QTest::mouseClick(f.windowHandle(), button, {}, at);
    };
    click(Qt::LeftButton, 0);
    QCOMPARE(f.Bibliotheque->currentRow(), 0);

    click(Qt::RightButton, 2);
    QTRY_VERIFY(f.PopupMenu1->isVisible());
    QCOMPARE(f.Bibliotheque->currentRow(), 0);
    QCOMPARE(f.Bibliotheque->selectedRow(), 0);
    f.PopupMenu1->hide();

    f.Effacer1->trigger();
    QCOMPARE(Entries(f), QByteArrayList({"b", "c"}));
}

// A path longer than the box is shown elided in the middle, so its file name stays in sight, and
// the whole path is the row's tooltip.
void PlaylistHandlersTest::longEntryKeepsItsFileNameInSight() {
    uitest::Window w;
    TForm1& f = *w.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QString path = "/home/someone/Music/" + QString(20, 'F') + "/A very long folder name/" + QString(20, 'G') +
                         "/The file name.mp3";
    Add(w, {"/m/short.mp3", path});
    PlaylistBox* box = f.Bibliotheque;
    QVERIFY(box->fontMetrics().horizontalAdvance(path) > box->viewport()->width());
    // The row is as wide as the view and no wider: nothing scrolls sideways, the text is cut.
    QVERIFY(box->rowRect(1).width() <= box->viewport()->width());
    QVERIFY(!box->horizontalScrollBar()->isVisible());
    QCOMPARE(box->textElideMode(), Qt::ElideMiddle);

    QHelpEvent hover(QEvent::ToolTip, box->rowRect(1).center(), box->viewport()->mapToGlobal(box->rowRect(1).center()));
    QCoreApplication::sendEvent(box->viewport(), &hover);
    QTRY_COMPARE(QToolTip::text(), path);
    QToolTip::hideText();
}

// Changing the list neither stops nor replaces what the sound stream has loaded.
void PlaylistHandlersTest::playlistLeavesSoundAlone() {
    testsupport::TempDir audio;
    const std::string tone = testsupport::makeTone(audio, "tone.wav", 44100, 2, 2.0);
    QTemporaryDir dir;
    WriteAll(dir.filePath("list.dat"), "/m/x.mp3\r\n");

    uitest::Window w;
    TForm1& f = *w.form;
    Son1->LoadFile(tone);
    QCOMPARE(Son1->GetFileName(), std::string("tone.wav"));
    QVERIFY(Son1->Play(true));
    QVERIFY(Son1->IsPlaying());

    Add(w, {QString::fromStdString(tone), "/m/b.mp3"});
    Select(f, 0);
    f.Effacer1->trigger();
    w.dialogs->answers = {dir.filePath("list.dat"), dir.filePath("saved")};
    f.Charge->trigger();
    f.Sauver->trigger();
    f.Effacer->trigger();
    QVERIFY(Son1->IsPlaying());
    QCOMPARE(Son1->GetFileName(), std::string("tone.wav"));
    QVERIFY(w.reports->isEmpty());
}

// A long playlist opens and saves whole (speed is measured by bench/bench_ui.sh).
void PlaylistHandlersTest::longPlaylist() {
    QTemporaryDir dir;
    QByteArray bytes;
    for (int i = 0; i < 100000; ++i)
        bytes += "/home/user/Music/Artist " + QByteArray::number(i % 97) + "/track " + QByteArray::number(i) +
                 ".mp3\r\n";
    WriteAll(dir.filePath("big.dat"), bytes);
    uitest::Window w;
    w.dialogs->answers = {dir.filePath("big.dat"), dir.filePath("again.dat")};
    w.form->Charge->trigger();
    QCOMPARE(w.form->Bibliotheque->count(), 100000);
    QCOMPARE(w.form->Bibliotheque->text(99999), QStringLiteral("/home/user/Music/Artist 89/track 99999.mp3"));
    w.form->Sauver->trigger();
    QCOMPARE(ReadAll(dir.filePath("again.dat")), bytes);
}

QTEST_MAIN(PlaylistHandlersTest)
#include "test_playlist_handlers.moc"
