// The window as a desktop program sees it, on the offscreen platform: what screen readers are told,
// the song label beside "...", starting an entry with a double click or Enter, files handed over
// from a command line, and drops of files and folders on the playlist.
#include <QAccessible>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

#include "command_line.h"
#include "drop_loader.h"
#include "drop_target.h"
#include "fixtures.h"
#include "launch_token.h"
#include "mpris.h"
#include "ui_test_support.h"

namespace {

QString Name(const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName(); }

QPoint CentreOfRow(const TForm1& form, int row) {
    return form.Bibliotheque->visualRect(form.Bibliotheque->model()->index(row, 0)).center();
}

void Add(TForm1& form, const QByteArrayList& entries) { form.GetPlayer().Append(entries); }

// A drop of urls on the playlist's viewport, as a file manager's drag ends.
bool Drop(TForm1& form, const QList<QUrl>& urls, const QString& text = {}) {
    QMimeData data;
    if (!urls.isEmpty()) data.setUrls(urls);
    if (!text.isEmpty()) data.setText(text);
    QWidget* target = form.Bibliotheque->viewport();
    const QPointF at(10, 10);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Never a move: the file manager would delete what it "moved" into the playlist.
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

void Touch(const QString& path) { uitest::WriteAll(path, QByteArray("x")); }

}  // namespace

class DesktopWindowTest : public QObject {
    Q_OBJECT

private slots:
    void accessibleControls();
    void menuSeparators();
    void songLabelBesideAddButton_data();
    void songLabelBesideAddButton();
    void doubleClickAndEnterStart();
    void commandLineArguments_data();
    void commandLineArguments();
    void commandLineOptions_data();
    void commandLineOptions();
    void openFiles_data();
    void openFiles();
    void dropFilesAndFolders();
    void dropOfOtherThingsIgnored();
    void largeDropInOrder();
    void dropKeepsNamesExactly();
    void dropNamesWhatItRefuses();
    void dragReadsItsListOnce();
    void launchTokenFromTheBus_data();
    void launchTokenFromTheBus();
};

// Every control of the form tells a screen reader its name and what it is for.
void DesktopWindowTest::accessibleControls() {
    uitest::Window w;
    TForm1& f = *w.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QList<QWidget*> controls = f.findChildren<QWidget*>();
    controls.prepend(&f);
    controls.append(f.PopupMenu1);
    int checked = 0;
    for (QWidget* control : controls) {
        // Qt's own inner parts (scroll areas' containers, viewports) are not controls of the form.
        if (control->objectName().isEmpty() || control->objectName().startsWith(QLatin1String("qt_"))) continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY2(accessible, qPrintable(control->objectName()));
        QVERIFY2(!accessible->text(QAccessible::Name).trimmed().isEmpty(),
                 qPrintable(control->objectName() + " has no accessible name"));
        QVERIFY2(!accessible->text(QAccessible::Description).trimmed().isEmpty(),
                 qPrintable(control->objectName() + " has no accessible description"));
        ++checked;
    }
    // The form's controls are there to be checked (the list is not empty by some mistake).
    for (QWidget* named : std::initializer_list<QWidget*>{f.Charger, f.Bibliotheque, f.TpsSon1, f.Lire, f.Volume,
                                                          f.Frequence, f.Balance, f.Label4})
        QVERIFY(controls.contains(named));
    QVERIFY(checked >= 20);
}

// The popup menu's separators are separators, with no text to draw, for the eye and the screen reader.
void DesktopWindowTest::menuSeparators() {
    uitest::Window w;
    TForm1& f = *w.form;
    f.PopupMenu1->popup(f.mapToGlobal(QPoint(20, 60)));
    QVERIFY(QTest::qWaitForWindowExposed(f.PopupMenu1));
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(f.PopupMenu1);
    QVERIFY(menu);
    QStringList roles;
    for (int i = 0; i < menu->childCount(); ++i) {
        QAccessibleInterface* item = menu->child(i);
        if (item->role() == QAccessible::Separator) {
            roles << QStringLiteral("separator");
            QVERIFY2(item->text(QAccessible::Name).isEmpty(), qPrintable(item->text(QAccessible::Name)));
        } else {
            roles << item->text(QAccessible::Name);
        }
    }
    QCOMPARE(roles,
             QStringList({"Save playlist", "Clear playlist", "separator", "Open playlist", "separator", "Delete"}));
    for (QAction* separator : {f.N1, f.N2}) {
        QVERIFY(separator->isSeparator());
        QVERIFY(separator->text().isEmpty());
    }
    f.PopupMenu1->close();
}

void DesktopWindowTest::songLabelBesideAddButton_data() {
    QTest::addColumn<int>("nameLength");  // characters in the file name, ".wav" included
    QTest::addColumn<bool>("elided");
    QTest::newRow("short name, shown whole") << 10 << false;
    QTest::newRow("120 characters") << 120 << true;
    QTest::newRow("200 characters") << 200 << true;
}

// The song label never reaches "Открыть" or "...": a long name is shortened in its middle (start and
// extension stay), the whole name is in the tooltip, and "..." still takes the click.
void DesktopWindowTest::songLabelBesideAddButton() {
    QFETCH(int, nameLength);
    QFETCH(bool, elided);
    testsupport::TempDir dir;
    const std::string name = std::string(size_t(nameLength - 4), 'n').replace(0, 5, "Start") + ".wav";
    const std::string tone = testsupport::makeTone(dir, name, 44100, 2, 0.5);
    uitest::Window w;
    TForm1& f = *w.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    Add(f, {QByteArray::fromStdString(tone)});
    QVERIFY(f.SelectEntry(0));

    const QString text = f.LabNomS1->text();
    QVERIFY2(text.startsWith(QStringLiteral("Song: Start")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral(".wav")), qPrintable(text));
    QCOMPARE(text == QStringLiteral("Song: ") + Name(tone), !elided);
    QCOMPARE(f.LabNomS1->toolTip(), Name(tone));
    QCOMPARE(f.LabNomS1->geometry().right() + 1, 298);
    QVERIFY2(f.LabNomS1->width() >= f.LabNomS1->fontMetrics().horizontalAdvance(text), "the label cuts its own text");
    for (QWidget* neighbour : std::initializer_list<QWidget*>{f.Charger, f.Label10})
        QVERIFY2(!f.LabNomS1->geometry().intersects(neighbour->geometry()),
                 qPrintable(neighbour->objectName() + " is covered by the song label"));

    // A click on "..." reaches it (not the label) and opens the add dialog.
    const QPoint centre = f.Charger->geometry().center();
    QCOMPARE(f.GroupBox3->childAt(centre), static_cast<QWidget*>(f.Charger));
    QTest::mouseClick(f.GroupBox3->childAt(centre), Qt::LeftButton);
    QCOMPARE(w.dialogs->requests.size(), size_t(1));
    QCOMPARE(w.dialogs->requests[0].filterIndex, 1);
    QVERIFY(w.reports->isEmpty());

    // A file that does not load takes the long name and its tooltip away.
    Add(f, {QByteArray::fromStdString(dir.file("missing.wav"))});
    QVERIFY(!f.SelectEntry(1));
    QCOMPARE(f.LabNomS1->text(), QStringLiteral("Song:"));
    QVERIFY(f.LabNomS1->toolTip().isEmpty());
}

// A single click only loads; a double click on the entry or Enter on the list starts it.
void DesktopWindowTest::doubleClickAndEnterStart() {
    testsupport::TempDir dir;
    const std::string a = testsupport::makeTone(dir, "a.wav", 44100, 2, 3.0);
    const std::string b = testsupport::makeTone(dir, "b.wav", 44100, 2, 3.0);
    uitest::Window w;
    TForm1& f = *w.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    Add(f, {QByteArray::fromStdString(a), QByteArray::fromStdString(b)});

    QTest::mouseClick(f.Bibliotheque->viewport(), Qt::LeftButton, {}, CentreOfRow(f, 1));
    QCOMPARE(f.LabNomS1->text(), QStringLiteral("Song: b.wav"));
    QCOMPARE(f.GetPlayer().State(), Player::Playback::Stopped);

    // A double click as the mouse makes one: a click, then the second press and its release.
    QWidget* rows = f.Bibliotheque->viewport();
    QTest::mouseClick(rows, Qt::LeftButton, {}, CentreOfRow(f, 0));
    QCOMPARE(f.LabNomS1->text(), QStringLiteral("Song: a.wav"));
    QCOMPARE(f.GetPlayer().State(), Player::Playback::Stopped);
    QTest::mouseDClick(rows, Qt::LeftButton, {}, CentreOfRow(f, 0));
    QTest::mouseRelease(rows, Qt::LeftButton, {}, CentreOfRow(f, 0));
    QCOMPARE(f.GetPlayer().State(), Player::Playback::Playing);

    f.Stopper->click();
    QCOMPARE(f.GetPlayer().State(), Player::Playback::Stopped);
    f.Bibliotheque->setFocus();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        f.Stopper->click();
        QTest::keyClick(f.Bibliotheque, key);
        QCOMPARE(f.GetPlayer().State(), Player::Playback::Playing);
        QCOMPARE(f.LabNomS1->text(), QStringLiteral("Song: a.wav"));
    }
    // Enter with nothing selected starts nothing.
    f.Stopper->click();
    f.Bibliotheque->clearSelection();
    QTest::keyClick(f.Bibliotheque, Qt::Key_Return);
    QVERIFY(f.GetPlayer().State() != Player::Playback::Playing);
    QVERIFY(w.reports->isEmpty());
}

void DesktopWindowTest::commandLineArguments_data() {
    QTest::addColumn<QByteArrayList>("arguments");  // after the program's name
    QTest::addColumn<QByteArrayList>("files");
    QTest::addColumn<int>("skipped");  // arguments left out, each named with why
    QTest::newRow("none") << QByteArrayList{} << QByteArrayList{} << 0;
    QTest::newRow("absolute paths in order") << QByteArrayList{"/music/b.mp3", "/music/a.mp3", "/music/b.mp3"}
                                             << QByteArrayList{"/music/b.mp3", "/music/a.mp3", "/music/b.mp3"} << 0;
    QTest::newRow("relative to the working folder")
        << QByteArrayList{"song.wav", "sub/x.flac", "../up.ogg"}
        << QByteArrayList{"/home/me/song.wav", "/home/me/sub/x.flac", "/home/me/../up.ogg"} << 0;
    QTest::newRow("file URIs") << QByteArrayList{"file:///music/A%20B.mp3", "file:///music/%D0%9A.ogg"}
                               << QByteArrayList{"/music/A B.mp3", "/music/К.ogg"} << 0;
    QTest::newRow("end of options, then a dash name")
        << QByteArrayList{"--", "-x.mp3", "--"} << QByteArrayList{"/home/me/-x.mp3", "/home/me/--"} << 0;
    QTest::newRow("after the end of options, option names are files")
        << QByteArrayList{"--", "--help", "--version"} << QByteArrayList{"/home/me/--help", "/home/me/--version"} << 0;
    QTest::newRow("names that are not UTF-8 keep their bytes")
        << QByteArrayList{"/music/\xe9t\xe9.mp3"} << QByteArrayList{"/music/\xe9t\xe9.mp3"} << 0;
    QTest::newRow("file URI bytes that are not UTF-8")
        << QByteArrayList{"file:///music/bad%FF%FEname.wav", "file://localhost/music/a.mp3"}
        << QByteArrayList{"/music/bad\xff\xfename.wav", "/music/a.mp3"} << 0;
    // What no playlist entry can be is left out; the rest still comes.
    QTest::newRow("line break and too long left out")
        << QByteArrayList{"/m/a\nb.mp3", "/m/" + QByteArray(PATH_MAX, 'x'), "/m/ok.mp3", "file:///m/x%0Ay.mp3"}
        << QByteArrayList{"/m/ok.mp3", "/home/me/file:///m/x%0Ay.mp3"} << 2;
}

void DesktopWindowTest::commandLineArguments() {
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArrayList, files);
    QFETCH(int, skipped);
    std::vector<const char*> argv{"mp3player"};
    for (const QByteArray& argument : arguments) argv.push_back(argument.constData());
    QStringList told;
    QCOMPARE(desktop::FilesFromArguments(int(argv.size()), argv.data(), "/home/me", &told), files);
    QCOMPARE(told.size(), skipped);
    for (const QString& why : told) QVERIFY2(why.contains(QStringLiteral("\": it ")), qPrintable(why));
}

void DesktopWindowTest::commandLineOptions_data() {
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<int>("request");      // desktop::Request
    QTest::addColumn<QByteArray>("said");  // on stderr, for an unknown option
    using desktop::Request;
    const QByteArray tryHelp = "\nTry 'mp3player --help' for more information.\n";
    QTest::newRow("files") << QByteArrayList{"a.mp3", "-", "b.mp3"} << int(Request::Play) << QByteArray();
    QTest::newRow("nothing") << QByteArrayList{} << int(Request::Play) << QByteArray();
    QTest::newRow("help") << QByteArrayList{"--help"} << int(Request::Help) << QByteArray();
    QTest::newRow("version after a file")
        << QByteArrayList{"a.mp3", "--version"} << int(Request::Version) << QByteArray();
    QTest::newRow("the first option wins")
        << QByteArrayList{"--version", "--help"} << int(Request::Version) << QByteArray();
    QTest::newRow("after --, files") << QByteArrayList{"--", "--help", "-h", "--bogus"} << int(Request::Play)
                                     << QByteArray();
    QTest::newRow("long unknown") << QByteArrayList{"a.mp3", "--bogus", "--help"} << int(Request::UnknownOption)
                                  << "mp3player: unrecognized option '--bogus'" + tryHelp;
    QTest::newRow("not a prefix") << QByteArrayList{"--helpful.mp3"} << int(Request::UnknownOption)
                                  << "mp3player: unrecognized option '--helpful.mp3'" + tryHelp;
    QTest::newRow("with a value") << QByteArrayList{"--version=2"} << int(Request::UnknownOption)
                                  << "mp3player: unrecognized option '--version=2'" + tryHelp;
    QTest::newRow("short unknown") << QByteArrayList{"-hx"} << int(Request::UnknownOption)
                                   << "mp3player: invalid option -- 'h'" + tryHelp;
}

void DesktopWindowTest::commandLineOptions() {
    QFETCH(QByteArrayList, arguments);
    QFETCH(int, request);
    QFETCH(QByteArray, said);
    std::vector<const char*> argv{"mp3player"};
    for (const QByteArray& argument : arguments) argv.push_back(argument.constData());
    QByteArray unknown;
    QCOMPARE(int(desktop::RequestIn(int(argv.size()), argv.data(), &unknown)), request);
    if (request == int(desktop::Request::UnknownOption)) QCOMPARE(desktop::UnknownOptionText(unknown), said);
}

void DesktopWindowTest::openFiles_data() {
    QTest::addColumn<QStringList>("files");  // names in the test folder, handed over in this order
    QTest::addColumn<bool>("started");       // the first one plays
    QTest::addColumn<int>("reportsAtOnce");  // error reports when they are opened
    QTest::newRow("two good files") << QStringList{"a.wav", "b.wav"} << true << 0;
    QTest::newRow("a good file, then a missing one") << QStringList{"a.wav", "gone.wav"} << true << 0;
    QTest::newRow("a missing file first") << QStringList{"gone.wav", "a.wav"} << false << 1;
    QTest::newRow("not audio first") << QStringList{"text.mp3", "a.wav"} << false << 1;
}

// Files handed to the player join the end of the playlist in order; the first is selected (so
// loaded) and started. Paths that do not play are listed all the same and reported only once
// selected.
void DesktopWindowTest::openFiles() {
    QFETCH(QStringList, files);
    QFETCH(bool, started);
    QFETCH(int, reportsAtOnce);
    testsupport::TempDir dir;
    testsupport::makeTone(dir, "a.wav", 44100, 2, 3.0);
    testsupport::makeTone(dir, "b.wav", 44100, 2, 3.0);
    uitest::WriteAll(QString::fromStdString(dir.file("text.mp3")), "just text\n");
    QByteArrayList paths;
    for (const QString& file : files) paths << QByteArray::fromStdString(dir.file(file.toStdString()));

    uitest::Window w;
    TForm1& f = *w.form;
    Add(f, {"/earlier/entry.mp3"});
    desktop::OpenFiles(f, paths);
    QCOMPARE(uitest::Entries(f), QByteArrayList{"/earlier/entry.mp3"} + paths);
    QCOMPARE(f.SelectedRow(), 1);
    QCOMPARE(f.GetPlayer().State() == Player::Playback::Playing, started);
    QCOMPARE(w.reports->size(), reportsAtOnce);
    if (reportsAtOnce)
        QVERIFY2(w.reports->first().startsWith(QStringLiteral("Cannot play file \"%1\". ").arg(QString(paths[0]))),
                 qPrintable(w.reports->first()));
    if (started) QCOMPARE(f.LabNomS1->text(), QStringLiteral("Song: ") + files[0]);

    // The second one reports (if it must) only when the user selects it.
    f.SelectEntry(2);
    QCOMPARE(w.reports->size(), reportsAtOnce + (files[1] == "gone.wav" ? 1 : 0));

    // Nothing handed over: the window comes to the front and the playlist stays.
    desktop::OpenFiles(f, {});
    QCOMPARE(uitest::Entries(f).size(), 3);
    QVERIFY(f.isVisible());
}

namespace {

// The playlist window with drops wired as the player wires them.
struct DropWindow {
    uitest::Window w;
    desktop::DropLoader loader{[this](const QByteArrayList& entries) { w.form->GetPlayer().Append(entries); },
                               [this](const QString& message) { w.form->ReportProblem(message); }};
    DropWindow() { std::make_unique<desktop::DropTarget>(w.form->Bibliotheque, &loader).release(); }
    bool Settled() {
        return QTest::qWaitFor([this] { return loader.Idle(); }, 20000);
    }
};

}  // namespace

// Two files and a folder dropped at once: the files as they are, then every playable file of the
// folder and its subfolders, sorted by path; other files and hidden ones are left out. A second
// drop goes after it.
void DesktopWindowTest::dropFilesAndFolders() {
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir(root).mkpath("album/CD 2/deep");
    QDir(root).mkpath("album/empty");
    QDir(root).mkpath("album/.trash");
    for (const char* name : {"one.mp3", "two.FLAC", "notes.txt", "album/b.ogg", "album/a.wav", "album/cover.jpg",
                             "album/CD 2/c.opus", "album/CD 2/deep/d.mp3", "album/.hidden.wav", "album/z.dat",
                             "album/.trash/x.mp3", "album/ä.wav", "later.wav"})
        Touch(root + "/" + name);

    DropWindow d;
    TForm1& f = *d.w.form;
    Add(f, {"/earlier.mp3"});
    const QList<QUrl> urls{QUrl::fromLocalFile(root + "/two.FLAC"), QUrl::fromLocalFile(root + "/notes.txt"),
                           QUrl::fromLocalFile(root + "/album"), QUrl::fromLocalFile(root + "/one.mp3")};
    QVERIFY(Drop(f, urls));
    QVERIFY(Drop(f, {QUrl::fromLocalFile(root + "/later.wav")}));
    QVERIFY(d.Settled());

    QByteArrayList expected{"/earlier.mp3"};
    for (const char* name : {"two.FLAC", "album/CD 2/c.opus", "album/CD 2/deep/d.mp3", "album/a.wav", "album/b.ogg",
                             "album/ä.wav", "one.mp3", "later.wav"})
        expected << QFile::encodeName(root + "/" + name);
    QCOMPARE(uitest::Entries(f), expected);
    // A drop only lists: nothing selected, nothing loaded, nothing reported.
    QCOMPARE(f.SelectedRow(), -1);
    QVERIFY(!f.GetPlayer().IsLoaded());
    QVERIFY(d.w.reports->isEmpty());
}

// What is not a local file or folder is refused at the door and adds nothing.
void DesktopWindowTest::dropOfOtherThingsIgnored() {
    QTemporaryDir dir;
    DropWindow d;
    TForm1& f = *d.w.form;
    QVERIFY(!Drop(f, {}, QStringLiteral("/some/file.mp3")));
    QVERIFY(!Drop(f, {QUrl(QStringLiteral("https://example.org/a.mp3"))}));
    // Local things that hold nothing playable are taken and give nothing.
    Touch(dir.path() + "/readme.txt");
    QVERIFY(Drop(f, {QUrl::fromLocalFile(dir.path() + "/readme.txt"), QUrl::fromLocalFile(dir.path() + "/gone")}));
    QVERIFY(d.Settled());
    QCOMPARE(f.GetPlayer().EntryCount(), 0);
}

// Thousands of files in nested folders all arrive, in path order.
void DesktopWindowTest::largeDropInOrder() {
    QTemporaryDir dir;
    QStringList names;
    for (int folder = 0; folder < 20; ++folder) {
        const QString sub = QStringLiteral("f%1").arg(folder, 2, 10, QLatin1Char('0'));
        QDir(dir.path()).mkdir(sub);
        for (int i = 0; i < 150; ++i) {
            names << sub + QStringLiteral("/t%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
            Touch(dir.path() + "/" + names.last());
        }
    }
    std::sort(names.begin(), names.end());
    DropWindow d;
    TForm1& f = *d.w.form;
    QVERIFY(Drop(f, {QUrl::fromLocalFile(dir.path())}));
    QVERIFY(d.Settled());
    QCOMPARE(f.GetPlayer().EntryCount(), int(names.size()));
    QCOMPARE(uitest::Entries(f).first(), QFile::encodeName(dir.path() + "/" + names.first()));
    QCOMPARE(uitest::Entries(f).last(), QFile::encodeName(dir.path() + "/" + names.last()));
    QByteArrayList sorted = uitest::Entries(f);
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(uitest::Entries(f), sorted);
}

namespace {

// Drops a URI list as it comes from a file manager.
bool DropUris(TForm1& form, const QByteArray& uris) {
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uris);
    QWidget* target = form.Bibliotheque->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// A file at path's exact bytes.
void TouchBytes(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
}

// A drag's data that counts how often its URI list is read.
class CountingMimeData : public QMimeData {
public:
    explicit CountingMimeData(QByteArray uris) : uris_(std::move(uris)) {}
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    int reads = 0;

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (type != QLatin1String("text/uri-list")) return {};
        ++const_cast<CountingMimeData*>(this)->reads;
        return uris_;
    }

private:
    QByteArray uris_;
};

}  // namespace

// Names that are not UTF-8, dropped as files and found in a dropped folder, become entries byte for
// byte (a drop's URI carries them percent-encoded, as OpenUri's does).
void DesktopWindowTest::dropKeepsNamesExactly() {
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray file = root + "/caf\xe9.mp3";  // Latin-1
    QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/folder")));
    const QByteArray inFolder = root +
                                "/folder/\xff\xfe"
                                "name.wav";
    TouchBytes(file);
    TouchBytes(inFolder);
    DropWindow d;
    TForm1& f = *d.w.form;
    QVERIFY(DropUris(f, desktop::FileUrl(file).toLatin1() + "\r\n" + desktop::FileUrl(root + "/folder").toLatin1()));
    QVERIFY(d.Settled());
    QCOMPARE(uitest::Entries(f), (QByteArrayList{file, inFolder}));
    QVERIFY(d.w.reports->isEmpty());
    // QTemporaryDir cannot remove names it cannot decode.
    ::unlink(file.constData());
    ::unlink(inFolder.constData());
}

// A drop that also carries what the player cannot take (a web address, a file of another machine)
// adds its local files and names the rest in one report.
void DesktopWindowTest::dropNamesWhatItRefuses() {
    QTemporaryDir dir;
    Touch(dir.path() + QStringLiteral("/here.wav"));
    DropWindow d;
    TForm1& f = *d.w.form;
    const QByteArray uris = QUrl::fromLocalFile(dir.path() + QStringLiteral("/here.wav")).toEncoded() +
                            "\r\nhttps://example.org/a.mp3\r\nfile://otherhost/b.mp3\r\n";
    QVERIFY(DropUris(f, uris));
    QVERIFY(d.Settled());
    QCOMPARE(uitest::Entries(f), QByteArrayList{QFile::encodeName(dir.path() + QStringLiteral("/here.wav"))});
    QTRY_COMPARE(d.w.reports->size(), 1);
    const QString report = d.w.reports->first();
    QVERIFY2(report.startsWith(QStringLiteral("Not added from the drop: ")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("https://example.org/a.mp3")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("otherhost")), qPrintable(report));
}

// Hovering is cheap whatever the drag carries: its URI list is read when it enters and when it is
// dropped, never at a move (a drag of 100,000 files used to parse them all at every move).
void DesktopWindowTest::dragReadsItsListOnce() {
    QTemporaryDir dir;
    Touch(dir.path() + QStringLiteral("/one.wav"));
    QByteArray uris = QUrl::fromLocalFile(dir.path() + QStringLiteral("/one.wav")).toEncoded() + "\r\n";
    DropWindow d;
    TForm1& f = *d.w.form;
    CountingMimeData data(uris);
    QWidget* target = f.Bibliotheque->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    for (int i = 0; i < 50; ++i) {
        QDragMoveEvent move(QPoint(10 + i % 20, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QVERIFY(move.isAccepted());
    }
    QCOMPARE(data.reads, 1);
    QDropEvent drop(QPointF(12, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(data.reads, 2);
    QVERIFY(d.Settled());
    QCOMPARE(f.GetPlayer().EntryCount(), 1);
}

void DesktopWindowTest::launchTokenFromTheBus_data() {
    QTest::addColumn<QVariantMap>("platformData");
    QTest::addColumn<QByteArray>("activation");  // the token taken for Wayland
    QTest::addColumn<QByteArray>("startupId");   // for X11

    const QString wlroots = QStringLiteral("7639ab2551485aa1ae5b0e1681ea4091");
    const QString x11 = QStringLiteral("openbox-1234-host-mp3player-0_TIME98765");
    const auto token = [](const QVariant& value) { return QVariantMap{{desktop::kActivationTokenKey, value}}; };
    QTest::newRow("a wlroots token") << token(wlroots) << wlroots.toLatin1() << QByteArray();
    QTest::newRow("both, and a key of no meaning")
        << QVariantMap{{desktop::kActivationTokenKey, wlroots}, {desktop::kStartupIdKey, x11}, {"other", "x"}}
        << wlroots.toLatin1() << x11.toLatin1();
    QTest::newRow("512 characters") << token(QString(512, 'a')) << QByteArray(512, 'a') << QByteArray();
    QTest::newRow("513 characters") << token(QString(513, 'a')) << QByteArray() << QByteArray();
    QTest::newRow("10 KB") << token(QString(10240, 'a')) << QByteArray() << QByteArray();
    QTest::newRow("empty") << token(QString()) << QByteArray() << QByteArray();
    QTest::newRow("a control character") << token(QStringLiteral("abc\u0001def")) << QByteArray() << QByteArray();
    QTest::newRow("a line break") << token(QStringLiteral("abc\ndef")) << QByteArray() << QByteArray();
    QTest::newRow("DEL") << token(QStringLiteral("abc\u007f")) << QByteArray() << QByteArray();
    QTest::newRow("a space") << token(QStringLiteral("abc def")) << QByteArray() << QByteArray();
    QTest::newRow("beyond ASCII") << token(QStringLiteral("t\u00f6ken")) << QByteArray() << QByteArray();
    QTest::newRow("bytes, not a string") << token(QByteArray("abc")) << QByteArray() << QByteArray();
    QTest::newRow("a number") << token(42) << QByteArray() << QByteArray();
    QTest::newRow("a bad startup id beside a good token")
        << QVariantMap{{desktop::kActivationTokenKey, wlroots}, {desktop::kStartupIdKey, QStringLiteral("a\tb")}}
        << wlroots.toLatin1() << QByteArray();
}

// What a Launch call's platform data gives the window: an acceptable token as it came, anything else
// nothing; and a token passed on comes back the same.
void DesktopWindowTest::launchTokenFromTheBus() {
    QFETCH(QVariantMap, platformData);
    QFETCH(QByteArray, activation);
    QFETCH(QByteArray, startupId);
    const desktop::LaunchToken taken = desktop::TokenFromPlatformData(platformData);
    QCOMPARE(taken.activation, activation);
    QCOMPARE(taken.startupId, startupId);
    QVERIFY(desktop::TokenFromPlatformData(desktop::PlatformData(taken)) == taken);
}

QTEST_MAIN(DesktopWindowTest)
#include "test_desktop_window.moc"
