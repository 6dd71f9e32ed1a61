// The playlist file: bytes <-> entries by the format's rules, the ".dat" name, and files that cannot
// be read or written.
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "playlist_file.h"
#include "ui_test_support.h"

using uitest::ReadAll;
using uitest::SystemErrorText;
using uitest::WriteAll;

// QtTest runs each _data slot once and then the slot of the same name once for each row, so a row
// must hold whatever its test depends on. Tests that change something process-wide, such as the
// umask or the file size limit, put it back themselves, since the next test runs in the same
// process.
class PlaylistFileTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void savedBytes_data();
    void savedBytes();
    void datSuffix_data();
    void datSuffix();
    void lineBreaksCannotBeStored_data();
    void lineBreaksCannotBeStored();
    void saveAndLoad();
    void fileThatCannotBeOpened_data();
    void fileThatCannotBeOpened();
    void fileThatIsNoPlaylist_data();
    void fileThatIsNoPlaylist();
    void linesThatCannotBeEntries_data();
    void linesThatCannotBeEntries();
    void fileThatCannotBeCreated_data();
    void fileThatCannotBeCreated();
    void saveGoesOnlyToRegularFiles_data();
    void saveGoesOnlyToRegularFiles();
    void failedWriteKeepsOldFile();
};

namespace {

// The size is given by hand because a QByteArray made from a bare literal ends at its first zero
// byte. It counts the bytes wanted, without the zero the compiler adds: "a\r\nb\r\n" is 6.
QByteArray Bytes(const char* data, int size) { return QByteArray(data, size); }

// The reader and writer on plain lists of entries.
QByteArrayList Parse(const QByteArray& bytes) { return playlist::ParseEntries(bytes).toList(); }
void Save(const QString& path, const QByteArrayList& entries) {
    playlist::SaveEntries(path, playlist::EntryList::fromList(entries));
}
// No LeftOutLines is passed, so lines that are skipped go untold here; linesThatCannotBeEntries
// looks at them.
QByteArrayList Load(const QString& path) { return playlist::LoadEntries(path).toList(); }

}  // namespace

// CR LF, a lone CR and a lone LF each end one line. Bytes after the last line end are one more
// entry, but nothing after it adds none, so "a\n" and "a" would both give one entry.
void PlaylistFileTest::parse_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArrayList>("entries");
    QTest::newRow("empty file") << QByteArray() << QByteArrayList();
    QTest::newRow("two lines CR LF") << Bytes("a\r\nb\r\n", 6) << QByteArrayList({"a", "b"});
    QTest::newRow("LF, CR LF, no final end") << QByteArray("a\nb\r\nc") << QByteArrayList({"a", "b", "c"});
    // The first CR ends "a"; the second pairs with the LF and ends an empty line, so "b" is the
    // third entry.
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QByteArrayList({"a", "", "b"});
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << QByteArrayList({"a", "b"});
    // Only CR followed by LF is a pair. Here the LF ends "a" and the CR ends an empty line.
    QTest::newRow("LF then CR is two ends") << QByteArray("a\n\rb") << QByteArrayList({"a", "", "b"});
    // One line end makes one empty entry, which keeps this file apart from the empty one above,
    // with no entries.
    QTest::newRow("only a line end") << QByteArray("\r\n") << QByteArrayList({""});
    QTest::newRow("empty lines") << QByteArray("\n\n") << QByteArrayList({"", ""});
    QTest::newRow("empty line between") << QByteArray("a\r\n\r\nb\r\n") << QByteArrayList({"a", "", "b"});
    QTest::newRow("no line end at all") << QByteArray("a") << QByteArrayList({"a"});
    // A line holding a zero byte cannot be an entry: it alone is left out.
    QTest::newRow("zero byte leaves out its line") << Bytes("a\r\nb\0c\r\nd\r\n", 11) << QByteArrayList({"a", "d"});
    // The zero byte is in the only line, so the list comes out empty although the file is not.
    QTest::newRow("zero byte first") << Bytes("\0a\r\n", 4) << QByteArrayList();
    // The zero byte parts the CR from the LF, so they are two ends: the CR ends "a", the LF ends a
    // line holding just the zero byte, which is left out, and "b" remains.
    QTest::newRow("zero byte between line ends") << Bytes("a\r\0\nb", 5) << QByteArrayList({"a", "b"});
    // PATH_MAX counts the terminating zero of a path, so a name can have at most PATH_MAX - 1
    // bytes and this line is one byte over.
    QTest::newRow("line too long") << QByteArray("a\n" + QByteArray(PATH_MAX, 'y') + "\nb")
                                   << QByteArrayList({"a", "b"});
    // Spaces, tabs and quotes are legal in file names, so removing them would name another file.
    QTest::newRow("no trimming, no unquoting")
        << QByteArray(" a\t \r\n\"/m/b.mp3\"\r\n") << QByteArrayList({" a\t ", "\"/m/b.mp3\""});
    // A file name on Linux is a row of bytes in no fixed encoding. Decoding these as UTF-8 and
    // encoding them again would change them, and the file would not be found.
    QTest::newRow("not UTF-8") << QByteArray("/m/\xe9t\xe9.mp3\r\n\xff\r\n")
                               << QByteArrayList({"/m/\xe9t\xe9.mp3", "\xff"});
    QTest::newRow("UTF-8") << QByteArray("/m/Кино.mp3\r\n") << QByteArrayList({"/m/Кино.mp3"});
}

void PlaylistFileTest::parse() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, entries);
    QCOMPARE(Parse(bytes), entries);
}

// Each entry is followed by CR LF, the last one too. That is what lets an empty last entry
// survive: "a" and "" become a CR LF CR LF, which reads back as two entries.
void PlaylistFileTest::savedBytes_data() {
    QTest::addColumn<QByteArrayList>("entries");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty list") << QByteArrayList() << QByteArray();
    // The expected bytes are spelled as codes: 61 and 62 are the letters, 0d 0a the line end after
    // each.
    QTest::newRow("a and b") << QByteArrayList({"a", "b"}) << QByteArray("\x61\x0d\x0a\x62\x0d\x0a");
    QTest::newRow("one empty entry") << QByteArrayList({""}) << QByteArray("\r\n");
    QTest::newRow("empty last entry") << QByteArrayList({"a", ""}) << QByteArray("a\r\n\r\n");
    // A song may stand in the list twice; neither direction merges equal entries.
    QTest::newRow("duplicates") << QByteArrayList({"x", "x"}) << QByteArray("x\r\nx\r\n");
    QTest::newRow("not UTF-8") << QByteArrayList({"\xe9\xff"}) << QByteArray("\xe9\xff\r\n");
}

// Saved bytes are exactly the format's, and open again as the same entries.
void PlaylistFileTest::savedBytes() {
    QFETCH(QByteArrayList, entries);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath("list.dat");
    Save(path, entries);
    QCOMPARE(ReadAll(path), bytes);
    // The reader gets the row's literal bytes rather than the writer's output, so the two cannot
    // agree on a shared mistake.
    QCOMPARE(Parse(bytes), entries);
}

// The suffix is added unless the name already ends in ".dat" in upper, lower or mixed case, and a
// name that has it keeps its spelling.
void PlaylistFileTest::datSuffix_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("saved");
    QTest::newRow("no extension") << "/p/songs"
                                  << "/p/songs.dat";
    QTest::newRow(".dat") << "/p/songs.dat"
                          << "/p/songs.dat";
    QTest::newRow(".DAT") << "/p/songs.DAT"
                          << "/p/songs.DAT";
    QTest::newRow(".Dat") << "/p/songs.Dat"
                          << "/p/songs.Dat";
    // Another extension is kept and the suffix goes after it, so saving as songs.m3u does not
    // overwrite a songs.dat.
    QTest::newRow("other extension") << "/p/songs.m3u"
                                     << "/p/songs.m3u.dat";
    QTest::newRow(".dat inside") << "/p/songs.dat.bak"
                                 << "/p/songs.dat.bak.dat";
    QTest::newRow(".data") << "/p/songs.data"
                           << "/p/songs.data.dat";
    // The dot belongs to what is compared; the letters "dat" alone are not the suffix.
    QTest::newRow("dat without dot") << "/p/songsdat"
                                     << "/p/songsdat.dat";
    // Only the end of the whole path counts, not a folder on the way.
    QTest::newRow("folder named .dat") << "/p.dat/songs"
                                       << "/p.dat/songs.dat";
}

void PlaylistFileTest::datSuffix() {
    QFETCH(QString, chosen);
    QFETCH(QString, saved);
    QCOMPARE(playlist::WithDatSuffix(chosen), saved);
}

void PlaylistFileTest::lineBreaksCannotBeStored_data() {
    QTest::addColumn<QByteArrayList>("entries");
    QTest::addColumn<QString>("message");
    const QString breakWhy = QStringLiteral("it holds a line break, which a playlist file cannot hold");
    // Builds the full text expected from the save; entry counts from 1, as a user would count the
    // rows.
    const auto message = [](int entry, const QString& shown, const QString& why) {
        // The last two texts go in with one arg call, which fills both places at once, so a
        // percent sign with a digit in the entry would not be taken for a place to fill.
        return QStringLiteral("Cannot save the playlist: entry %1, \"%2\", cannot be saved: %3. Nothing was written")
            .arg(entry)
            .arg(shown, why);
    };
    // The break is shown as a backslash and an n, two characters, so the message itself stays on
    // one line.
    QTest::newRow("LF") << QByteArrayList({"/m/a.mp3", "/m/b\nc.mp3"}) << message(2, "/m/b\\nc.mp3", breakWhy);
    QTest::newRow("CR") << QByteArrayList({"/m/\rx.wav"}) << message(1, "/m/\\rx.wav", breakWhy);
    // Entries 2 and 3 both hold breaks; the message names the first of them and stops there.
    QTest::newRow("first of two") << QByteArrayList({"ok", "a\r\n", "b\n"}) << message(2, "a\\r\\n", breakWhy);
    // The 10 bytes include the zero in the middle; without the size the entry would be "/m/x",
    // which can be saved.
    QTest::newRow("zero byte") << QByteArrayList({QByteArray("/m/x\0y.mp3", 10)})
                               << message(1, "/m/x\\0y.mp3", "it holds a zero byte, which no file name can");
    // A long entry is shown by its first and last 100 characters with three dots between, 203 in
    // place of PATH_MAX, while the reason still gives the full length.
    QTest::newRow("longer than a path") << QByteArrayList({QByteArray(PATH_MAX, 'z')})
                                        << message(1, QString(100, 'z') + "..." + QString(100, 'z'),
                                                   QStringLiteral(
                                                       "it is %1 bytes long, longer than any path can be (%2 bytes)")
                                                       .arg(PATH_MAX)
                                                       .arg(PATH_MAX - 1));
}

// An entry that would not come back as it is (CR or LF: as two; a zero byte; too long): the save
// refuses it and leaves the old file.
void PlaylistFileTest::lineBreaksCannotBeStored() {
    QFETCH(QByteArrayList, entries);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath("list.dat");
    // The old content is there to tell a refused save from one that emptied or replaced the file
    // before it found the bad entry.
    WriteAll(path, "old\r\n");
    try {
        Save(path, entries);
        // QFAIL records the failure and returns, so a save that throws nothing cannot slip through
        // to the checks below.
        QFAIL("saved a list the format cannot hold");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
    QCOMPARE(ReadAll(path), QByteArray("old\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"list.dat"}));
}

void PlaylistFileTest::saveAndLoad() {
    QTemporaryDir dir;
    const QString path = dir.filePath("list.dat");
    // An empty entry, bytes that are not UTF-8 and a repeated entry together: each would be lost
    // or changed by a reader that tidied up.
    const QByteArrayList entries{"/m/a.mp3", "", "/m/\xe9t\xe9.wav", "/m/a.mp3"};
    Save(path, entries);
    QCOMPARE(ReadAll(path), QByteArray("/m/a.mp3\r\n\r\n/m/\xe9t\xe9.wav\r\n/m/a.mp3\r\n"));
    QCOMPARE(Load(path), entries);

    // Replacing a longer file leaves nothing of it behind; an empty list gives 0 bytes.
    Save(path, {"b"});
    QCOMPARE(ReadAll(path), QByteArray("b\r\n"));
    Save(path, {});
    QCOMPARE(QFileInfo(path).size(), 0);
    // A file of 0 bytes is a valid playlist with no entries, not an error.
    QCOMPARE(Load(path), QByteArrayList());
    // A new file gets the usual permissions, not those of a private temporary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    Save(dir.filePath("new.dat"), {"x"});
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(dir.filePath("new.dat")).constData(), &info), 0);
    // With a umask of 022 this expects 0644, where a private temporary file renamed into place
    // would show 0600. The mask can be read only by setting it, so it was set to 0 for a moment
    // and put back before the save. The & 0777 drops the file type bits.
    QCOMPARE(info.st_mode & 0777, 0666 & ~mask);

    // The longest path the system accepts is a line like any other.
    const QByteArray longest(PATH_MAX - 1, 'z');
    // PATH_MAX - 1 bytes is the last length that is accepted; "b" after it shows that reading goes
    // on behind such a line.
    Save(path, {longest, "b"});
    QCOMPARE(Load(path), QByteArrayList({longest, "b"}));
}

void PlaylistFileTest::fileThatCannotBeOpened_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::newRow("missing") << "missing" << ENOENT;
    QTest::newRow("missing folder") << "missing folder" << ENOENT;
    // On Linux a folder can be opened for reading and only the read fails, with EISDIR, yet the
    // user is still to see the "Cannot open file" text.
    QTest::newRow("a folder") << "folder" << EISDIR;
    QTest::newRow("no permission") << "no permission" << EACCES;
}

void PlaylistFileTest::fileThatCannotBeOpened() {
    QFETCH(QString, kind);
    QFETCH(int, error);
    QTemporaryDir dir;
    const QString path = uitest::UnusablePath(dir, kind, "a\r\n", QFileDevice::Permissions());
    // Root may read a file whatever its permission bits say, so the row "no permission" needs an
    // ordinary user. Declared after dir, this object is destroyed before it, so the folder is
    // removed with the test's own rights again.
    const uitest::AsOrdinaryUser ordinary;
    try {
        Load(path);
        QFAIL("opened");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()),
                 QStringLiteral("Cannot open file \"%1\". %2").arg(path, SystemErrorText(error)));
    }
}

// The reason differs by case: the first rows and the size limit have texts of their own, while the
// last two pass on the system's error for a path that cannot be resolved.
void PlaylistFileTest::fileThatIsNoPlaylist_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    const QString notRegular = QStringLiteral("Not a regular file");
    const QString tooLarge = QStringLiteral("The file is larger than 128 MB, which no playlist reaches");
    // A plain open of a pipe for reading blocks until some process opens it for writing, which
    // here would hang the test.
    QTest::newRow("named pipe, no writer") << "fifo" << notRegular;
    QTest::newRow("endless device") << "/dev/zero" << notRegular;
    // Opening a socket file fails on Linux with ENXIO, whose text would say little; the expected
    // reason speaks of the kind of file instead.
    QTest::newRow("socket") << "socket" << notRegular;
    QTest::newRow("sparse 1 GB file") << "sparse 1 GB" << tooLarge;
    // 128 MB is 134217728 bytes, and this file has 134217729, so the refusal starts no later than
    // one byte over.
    QTest::newRow("one byte over 128 MB") << "sparse 128 MB + 1" << tooLarge;
    QTest::newRow("symlink loop") << "loop" << SystemErrorText(ELOOP);
    QTest::newRow("name too long") << "long name" << SystemErrorText(ENAMETOOLONG);
}

// Refused at once with the real cause; nothing waits for a writer or grows without end.
void PlaylistFileTest::fileThatIsNoPlaylist() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path = dir.filePath("list.dat");
    const QByteArray native = QFile::encodeName(path);
    int socketFd = -1;
    if (kind == "fifo") QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    // A kind that starts with a slash is itself the path to load; the temporary folder is then not
    // used.
    if (kind.startsWith('/')) path = kind;
    if (kind == "socket") {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The struct was zeroed and one byte less than the field is copied, so the name stays
        // terminated even if it had to be cut.
        std::strncpy(address.sun_path, native.constData(), sizeof address.sun_path - 1);
        // It is bind that makes the socket file at this path; no listener is needed.
        QCOMPARE(::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    if (kind.startsWith("sparse")) {
        const qint64 size = kind == "sparse 1 GB" ? qint64{1} << 30 : (qint64{128} << 20) + 1;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Growing an empty file this way leaves a hole, so on usual file systems even the 1 GB
        // case takes hardly any disk space or time.
        QVERIFY(file.resize(size));
    }
    // A relative target is looked up in the link's own folder, so list.dat points at itself and
    // resolving it never ends.
    if (kind == "loop") QCOMPARE(::symlink("list.dat", native.constData()), 0);
    // NAME_MAX + 1 letters and the suffix make a single name too long, although the whole path may
    // be well within PATH_MAX.
    if (kind == "long name") path = dir.filePath(QString(NAME_MAX + 1, 'x') + ".dat");

    // Stays empty if the load throws nothing, and the comparison at the end then fails.
    QString message;
    try {
        Load(path);
    } catch (const std::runtime_error& e) {
        message = QString::fromUtf8(e.what());
    }
    // Closed before the comparison, since a failing QCOMPARE returns at once and would leave the
    // descriptor open.
    if (socketFd >= 0) ::close(socketFd);
    QCOMPARE(message, QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
}

// Here the bad lines are also reported: how many there are, which line each one is, counted from 1
// over all lines of the file, and why.
void PlaylistFileTest::linesThatCannotBeEntries_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArrayList>("entries");
    QTest::addColumn<QString>("told");
    const QString zero = QStringLiteral("it holds a zero byte, which no file name can");
    const auto tooLong = [](qsizetype bytes) {
        return QStringLiteral("it is %1 bytes long, longer than any path can be (%2 bytes)")
            .arg(bytes)
            .arg(PATH_MAX - 1);
    };
    QTest::newRow("none") << QByteArray("a\r\nb\r\n") << QByteArrayList({"a", "b"}) << QString();
    // The 29 bytes are 10, 11 and 8: they stop right after the last name, before its line end, and
    // that line is still read.
    QTest::newRow("zero byte, the rest still read")
        << Bytes("/m/a.mp3\r\n/m/x\0.mp3\r\n/m/b.mp3\r\n", 29) << QByteArrayList({"/m/a.mp3", "/m/b.mp3"})
        << QStringLiteral("1 of its lines, which cannot be playlist entries: line 2 (%1)").arg(zero);
    // The middle line is 10485760 bytes long. The message gives that length and not the line's
    // text, so it stays short.
    QTest::newRow("10 MB line")
        << QByteArray("/m/a.mp3\r\n" + QByteArray(10 << 20, 'x') + "\r\n/m/b.mp3\r\n")
        << QByteArrayList({"/m/a.mp3", "/m/b.mp3"})
        << QStringLiteral("1 of its lines, which cannot be playlist entries: line 2 (%1)").arg(tooLong(10 << 20));
    // A bad line at the end of the file counts even with no line end after it.
    QTest::newRow("one byte too long, last line without end")
        << QByteArray("a\n" + QByteArray(PATH_MAX, 'y')) << QByteArrayList({"a"})
        << QStringLiteral("1 of its lines, which cannot be playlist entries: line 2 (%1)").arg(tooLong(PATH_MAX));
    QByteArray many;
    // Each round adds two lines, a good one and one holding just a zero byte, so the bad lines are
    // 2, 4, 6 and so on up to 14.
    for (int i = 0; i < 7; ++i) many += Bytes("ok\n\0\n", 5);
    // Five lines are named and the rest only counted: 12 and 14 become "and 2 more". One arg call
    // fills each %1 with the same reason.
    QTest::newRow("seven, five named")
        << many << QByteArrayList(7, "ok")
        << QStringLiteral(
               "7 of its lines, which cannot be playlist entries: line 2 (%1); line 4 (%1); line 6 (%1); "
               "line 8 (%1); line 10 (%1); and 2 more")
               .arg(zero);
}

// Lines that cannot be entries are left out and told about; every other line is read, before and
// after them.
void PlaylistFileTest::linesThatCannotBeEntries() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, entries);
    QFETCH(QString, told);
    QTemporaryDir dir;
    const QString path = dir.filePath("list.dat");
    WriteAll(path, bytes);
    playlist::LeftOutLines leftOut;
    QCOMPARE(playlist::LoadEntries(path, &leftOut).toList(), entries);
    // ParseEntries must skip the same lines as the load from a file, even with nobody asking what
    // was left out.
    QCOMPARE(Parse(bytes), entries);
    // With nothing left out there is no message to compare, so the count alone is checked.
    if (told.isEmpty()) {
        QCOMPARE(leftOut.count, 0);
    } else {
        QCOMPARE(playlist::LeftOutMessage(path, leftOut), QStringLiteral("Opened \"%1\" without ").arg(path) + told);
    }
}

void PlaylistFileTest::fileThatCannotBeCreated_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::newRow("missing folder") << "missing folder" << ENOENT;
    QTest::newRow("a folder") << "folder" << EISDIR;
    // Replacing a file by renaming another over it needs write permission on the folder only, so
    // the refusal has to come from looking at the old file's own permissions.
    QTest::newRow("read-only file") << "read-only file" << EACCES;
    QTest::newRow("read-only folder") << "read-only folder" << EACCES;
}

// The exact message, and nothing changed on disk: no file made, an existing one untouched.
void PlaylistFileTest::fileThatCannotBeCreated() {
    QFETCH(QString, kind);
    QFETCH(int, error);
    QTemporaryDir dir;
    // QTemporaryDir makes its folder with mode 0700. It is opened to 0755 so that a user other
    // than its owner can look inside; otherwise "missing folder" would give EACCES instead of
    // ENOENT.
    const QByteArray nativeDir = QFile::encodeName(dir.path());
    ::chmod(nativeDir.constData(), 0755);
    QString path = dir.filePath("list.dat");
    if (kind == "missing folder") path = dir.filePath("nowhere/list.dat");
    if (kind == "folder") QVERIFY(QDir(dir.path()).mkdir("list.dat"));
    if (kind == "read-only file") {
        WriteAll(path, "old\r\n");
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    if (kind == "read-only folder") ::chmod(nativeDir.constData(), 0555);
    // Taken after the set-up, so the file or folder made for this row is part of what must be
    // found again.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    {
        // The inner block ends the ordinary user's rights before the chmod that follows, which
        // only the folder's owner or root may do. That chmod makes the folder writable again, so
        // its contents can be removed.
        const uitest::AsOrdinaryUser ordinary;
        try {
            Save(path, {"a", "b"});
            QFAIL("saved");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("Cannot create file \"%1\". %2").arg(path, SystemErrorText(error)));
        }
    }
    ::chmod(nativeDir.constData(), 0755);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    if (kind == "read-only file") QCOMPARE(ReadAll(path), QByteArray("old\r\n"));
}

// What decides is the file at the end of the chain of links, however many links lead there.
void PlaylistFileTest::saveGoesOnlyToRegularFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("saved");
    QTest::newRow("named pipe") << "fifo" << false;
    QTest::newRow("symlink to a named pipe") << "link to fifo" << false;
    QTest::newRow("symlink to a device node") << "link to device" << false;
    QTest::newRow("symlink to a symlink to a device node") << "link to link to device" << false;
    QTest::newRow("symlink to a regular file") << "link to file" << true;
    QTest::newRow("symlink to a symlink to a regular file") << "link to link to file" << true;
}

// Save replaces a regular file only: never a device or a pipe, also through symlinks; a symlink to
// a regular file is saved through and stays a link.
void PlaylistFileTest::saveGoesOnlyToRegularFiles() {
    QFETCH(QString, kind);
    QFETCH(bool, saved);
    QTemporaryDir dir;
    // Gives a name in the folder as bytes for the system calls. The QByteArray it returns lives
    // until the end of the full expression, so constData() may be used within the same call but
    // must not be kept.
    const auto native = [&dir](const char* name) { return QFile::encodeName(dir.filePath(name)); };
    const QString path = dir.filePath("list.dat");
    if (kind.contains("device")) {
        // A node of its own in the temporary folder (the null device's numbers), never one in /dev.
        if (::mknod(native("node").constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("making a device node needs root");
        // For a double link this makes hop, which points to node, and the next step makes list.dat
        // point to hop. Otherwise list.dat points to node directly.
        QCOMPARE(::symlink("node",
                           kind.contains("link to link") ? native("hop").constData() : native("list.dat").constData()),
                 0);
        if (kind.contains("link to link")) QCOMPARE(::symlink("hop", native("list.dat").constData()), 0);
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(native("list.dat").constData(), 0600), 0);
    } else if (kind == "link to fifo") {
        QCOMPARE(::mkfifo(native("pipe").constData(), 0600), 0);
        QCOMPARE(::symlink("pipe", native("list.dat").constData()), 0);
    } else {
        // The remaining kinds end at this regular file, whose old content shows later whether the
        // save reached it.
        WriteAll(dir.filePath("real.dat"), "old\r\n");
        QCOMPARE(::symlink("real.dat",
                           kind.contains("link to link") ? native("hop").constData() : native("list.dat").constData()),
                 0);
        if (kind.contains("link to link")) QCOMPARE(::symlink("hop", native("list.dat").constData()), 0);
    }
    struct stat before {};
    // lstat looks at list.dat itself and does not follow it, so a link is recorded as a link.
    QCOMPARE(::lstat(native("list.dat").constData(), &before), 0);
    // QDir leaves pipes and device nodes out of a listing unless QDir::System is given.
    const QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

    QString message;
    try {
        Save(path, {"a", "b"});
    } catch (const std::runtime_error& e) {
        message = QString::fromUtf8(e.what());
    }
    struct stat after {};
    QCOMPARE(::lstat(native("list.dat").constData(), &after), 0);
    QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);  // a link stays a link, a pipe a pipe
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), names);
    if (saved) {
        QCOMPARE(message, QString());
        // The new bytes must be in the file the links lead to; had the save replaced the link,
        // real.dat would still hold the old line.
        QCOMPARE(ReadAll(dir.filePath("real.dat")), QByteArray("a\r\nb\r\n"));
        return;
    }
    QCOMPARE(message, QStringLiteral("Cannot create file \"%1\". Not a regular file").arg(path));
    if (kind.contains("device")) {
        struct stat node {};
        // stat on the node's own name shows that the save did not put a regular file in its place.
        QCOMPARE(::stat(native("node").constData(), &node), 0);
        QVERIFY(S_ISCHR(node.st_mode));
    }
}

// A write that fails half-way (here: the file size limit, as a full disk would) leaves the old
// playlist whole and no temporary file behind.
void PlaylistFileTest::failedWriteKeepsOldFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("list.dat");
    WriteAll(path, "old\r\n");
    QByteArrayList entries;
    // A saved line has 29 bytes of folder and prefix, 1 to 5 digits, ".mp3" and CR LF, so 36 to 40
    // bytes. The list comes to 788890 bytes, far over the limit set below, and the write must
    // break off part of the way.
    for (int i = 0; i < 20000; ++i)
        entries << QByteArray("/music/some/long/folder/song-") + QByteArray::number(i) + ".mp3";

    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which the save can report.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again without special rights.
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The text is kept and compared only after the limit and the signal action are back: a
    // QCOMPARE that failed in between would return and leave both changed for what runs next.
    QString message;
    try {
        Save(path, entries);
    } catch (const std::runtime_error& e) {
        message = QString::fromUtf8(e.what());
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    // The error of the failed write must reach the user, not one from the clean-up after it.
    QCOMPARE(message, QStringLiteral("Cannot create file \"%1\". %2").arg(path, SystemErrorText(EFBIG)));
    QCOMPARE(ReadAll(path), QByteArray("old\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"list.dat"}));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(PlaylistFileTest)
#include "test_playlist_file.moc"
