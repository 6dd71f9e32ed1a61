// Every way an entry comes into the playlist follows one rule (no zero byte, no CR or LF, no longer
// than a path can be), and whatever the playlist then holds is saved and opened again byte for byte.
// Random entries (random bytes, lengths near the limit) go in through the add dialog, the window's
// append (drops and the command line end there), the command line's arguments, a second launch's
// Open, OpenUri, a drop of real files and an opened playlist file; the list must hold exactly the
// candidates the rule takes, in order, and a save and an open must give them back. What the rule
// takes is stated here again, on its own, so that a wrong rule in the player cannot agree with itself.
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <dirent.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

#include "command_line.h"
#include "drop_loader.h"
#include "drop_target.h"
#include "mpris.h"
#include "ui_test_support.h"

using uitest::Entries;
using uitest::ReadAll;
using uitest::WriteAll;

class EntryWaysInTest : public QObject {
    Q_OBJECT

private slots:
    void everyWayInKeepsTheRule();
};

namespace {

// The longest path Linux takes: PATH_MAX is 4096 bytes with the closing zero byte.
constexpr qsizetype kLongestPathBytes = 4095;

// Whether entry may be a playlist entry: a path the system could take (no zero byte, no longer than
// the longest path) that a playlist file keeps as one line (no CR, no LF).
bool MayBeAnEntry(QByteArrayView entry) {
    return !entry.contains('\0') && !entry.contains('\r') && !entry.contains('\n') && entry.size() <= kLongestPathBytes;
}

// Candidates: mostly short random bytes (zero bytes, CR and LF among them now and then), some
// printable paths, and lengths around the limit.
class Candidates {
public:
    explicit Candidates(unsigned seed) : random_(seed) {}

    QByteArray Next() {
        switch (Pick(6)) {
            case 0: return NearTheLimit();
            case 1: return "/music/" + Printable(Pick(40));
            default: return Bytes(Pick(48));
        }
    }
    // Without zero bytes: what a command line's argument can be.
    QByteArray NextArgument() {
        QByteArray bytes = Next();
        bytes.replace('\0', 'z');
        return bytes;
    }
    // A file name of exactly size bytes (at least 5) ending in ".wav": random UTF-8 characters of
    // one to four bytes, never '/' nor a zero byte, now and then a CR or an LF, and now and then a
    // byte that is no UTF-8 (a name as an old file system or a Latin-1 program wrote it).
    QByteArray FileName(int size) {
        const bool lineBreak = Pick(5) == 0;
        const bool notUtf8 = size - 4 - (lineBreak ? 1 : 0) >= 2 && Pick(4) == 0;
        const int text = size - 4 - (lineBreak ? 1 : 0) - (notUtf8 ? 1 : 0);
        QByteArray name;
        while (name.size() < text) {
            const QByteArray next = Character();
            name += next.size() <= text - name.size() ? next : QByteArray(1, char('a' + Pick(26)));
        }
        if (lineBreak) name.insert(Pick(int(name.size()) + 1), Pick(2) == 0 ? '\r' : '\n');
        if (notUtf8) name.insert(Pick(int(name.size()) + 1), char(0xF8 + Pick(8)));
        return name + ".wav";
    }
    // Whether the next file is made where its full path comes near the longest path.
    bool Deep() { return Pick(3) == 0; }
    // Full path lengths of a deep file: around the longest path, on both sides of it.
    qsizetype DeepPathBytes() { return kLongestPathBytes - 4 + Pick(9); }
    // Name lengths of a file near the root.
    int ShortNameBytes() { return 5 + Pick(56); }

private:
    int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }

    QByteArray Bytes(int size) {
        QByteArray bytes;
        for (int i = 0; i < size; ++i) {
            const int kind = Pick(40);
            bytes += kind == 0 ? '\0' : kind == 1 ? '\r' : kind == 2 ? '\n' : char(Pick(256));
        }
        return bytes;
    }
    QByteArray Printable(int size) {
        QByteArray bytes;
        for (int i = 0; i < size; ++i) bytes += char('a' + Pick(26));
        return bytes;
    }
    QByteArray NearTheLimit() {
        const int size = PATH_MAX - 3 + Pick(5);  // 4093 to 4097 bytes
        return "/" + Printable(size - 1);
    }
    // One character in UTF-8.
    QByteArray Character() {
        char32_t code = 0;
        switch (Pick(4)) {
            case 0: code = char32_t(1 + Pick(0x7F)); break;
            case 1: code = char32_t(0x80 + Pick(0x800 - 0x80)); break;
            case 2:
                code = char32_t(0x800 + Pick(0x10000 - 0x800 - 0x800));
                if (code >= 0xD800) code += 0x800;  // past the surrogates
                break;
            default: code = char32_t(0x10000 + Pick(0x110000 - 0x10000));
        }
        if (code == '/') code = '_';
        QByteArray bytes;
        if (code < 0x80) {
            bytes += char(code);
        } else if (code < 0x800) {
            bytes += char(0xC0 | (code >> 6));
            bytes += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            bytes += char(0xE0 | (code >> 12));
            bytes += char(0x80 | ((code >> 6) & 0x3F));
            bytes += char(0x80 | (code & 0x3F));
        } else {
            bytes += char(0xF0 | (code >> 18));
            bytes += char(0x80 | ((code >> 12) & 0x3F));
            bytes += char(0x80 | ((code >> 6) & 0x3F));
            bytes += char(0x80 | (code & 0x3F));
        }
        return bytes;
    }

    std::mt19937 random_;
};

// The candidates the rule takes, in order.
QByteArrayList Taken(const QByteArrayList& candidates) {
    QByteArrayList taken;
    for (const QByteArray& candidate : candidates)
        if (MayBeAnEntry(candidate)) taken << candidate;
    return taken;
}

// Two folders to make dropped files in: one near the root, and one so deep (kDeepBytes) that the
// full paths of the files made in it lie around the longest path. Files are made relative to an
// open folder, so that a full path longer than the system takes can still be made.
// Removes everything inside the folder open as fd, by names relative to it: the full paths made here
// may be longer than the system takes, and names that are no UTF-8 are beyond QDir.
void RemoveContents(int fd) {
    const int copy = ::dup(fd);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (dir == nullptr) {
        if (copy >= 0) ::close(copy);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
        if (::unlinkat(fd, name.c_str(), 0) == 0 || errno != EISDIR) continue;
        const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        RemoveContents(sub);
        ::close(sub);
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
}

class DropFolders {
public:
    static constexpr qsizetype kDeepBytes = kLongestPathBytes - 150;

    explicit DropFolders(const QByteArray& root) : shallow_(root) {
        deep_ = root;
        while (kDeepBytes - deep_.size() > 255) deep_ += "/" + QByteArray(200, 'd');
        deep_ += "/" + QByteArray(kDeepBytes - deep_.size() - 1, 'e');
        QDir().mkpath(QFile::decodeName(deep_));
        shallowFd_ = ::open(shallow_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        deepFd_ = ::open(deep_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~DropFolders() {
        if (shallowFd_ >= 0) RemoveContents(shallowFd_);
        if (shallowFd_ >= 0) ::close(shallowFd_);
        if (deepFd_ >= 0) ::close(deepFd_);
    }
    DropFolders(const DropFolders&) = delete;
    DropFolders& operator=(const DropFolders&) = delete;

    bool Ready() const { return shallowFd_ >= 0 && deepFd_ >= 0 && deep_.size() == kDeepBytes; }
    // Makes an empty file named name in the deep folder or the shallow one; its full path, or an
    // empty one when it could not be made.
    QByteArray Make(bool deep, const QByteArray& name) const {
        const int fd = ::openat(deep ? deepFd_ : shallowFd_, name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                                0644);
        if (fd < 0) return {};
        ::close(fd);
        return (deep ? deep_ : shallow_) + "/" + name;
    }

private:
    QByteArray shallow_, deep_;
    int shallowFd_ = -1, deepFd_ = -1;
};

// A drop of urls on the playlist's viewport, as a file manager's drag ends; whether it was taken.
// Drops files on the playlist as a file manager does: a URI list of their file URLs (exact bytes).
bool Drop(TForm1& form, const QByteArrayList& paths) {
    QByteArray uris;
    for (const QByteArray& path : paths) uris += desktop::FileUrl(path).toLatin1() + "\r\n";
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uris);
    QWidget* target = form.Bibliotheque->viewport();
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

}  // namespace

void EntryWaysInTest::everyWayInKeepsTheRule() {
    unsigned seed = 20261213;
    if (const char* given = std::getenv("ENTRY_WAYS_SEED")) seed = unsigned(std::strtoul(given, nullptr, 10));
    qInfo("seed %u (ENTRY_WAYS_SEED replays it)", seed);
    Candidates candidates(seed);
    QTemporaryDir dir;
    constexpr int kRounds = 200;
    constexpr int kPerWay = 25;
    QDir(dir.path()).mkdir(QStringLiteral("drops"));
    const DropFolders folders(QFile::encodeName(dir.filePath(QStringLiteral("drops"))));
    QVERIFY(folders.Ready());
    // The longest path is the system's own: it finds a file by a full path that long, and refuses
    // one a byte longer as too long.
    const QByteArray longest = folders.Make(true, QByteArray(kLongestPathBytes - DropFolders::kDeepBytes - 1, 'x'));
    const QByteArray longer = folders.Make(true, QByteArray(kLongestPathBytes - DropFolders::kDeepBytes, 'x'));
    QCOMPARE(longest.size(), kLongestPathBytes);
    QCOMPARE(::access(longest.constData(), F_OK), 0);
    QCOMPARE(longer.size(), kLongestPathBytes + 1);
    const int longerFound = ::access(longer.constData(), F_OK);
    const int longerError = errno;
    QCOMPARE(longerFound, -1);
    QCOMPARE(longerError, ENAMETOOLONG);

    for (int round = 0; round < kRounds; ++round) {
        uitest::Window w;
        TForm1& f = *w.form;
        desktop::MprisService service;
        service.Attach(&f);
        QByteArrayList expected;
        const auto check = [&](const char* way) {
            QVERIFY2(Entries(f) == expected, qPrintable(QStringLiteral("round %1, after %2").arg(round).arg(way)));
        };

        // The window's append: what drops, the command line and a second launch end in.
        QByteArrayList batch;
        for (int i = 0; i < kPerWay; ++i) batch << candidates.Next();
        f.GetPlayer().Append(batch);
        expected << Taken(batch);
        check("the window's append");

        // The add dialog: a name as the dialog gives it (text), its bytes as the system spells it.
        batch.clear();
        for (int i = 0; i < kPerWay; ++i) {
            const QString name = QFile::decodeName(candidates.Next());
            if (name.isEmpty()) continue;  // a dialog never confirms an empty name
            batch << QFile::encodeName(name);
            w.dialogs->answers << name;
            f.Charger->click();
        }
        expected << Taken(batch);
        check("the add dialog");

        // The command line: absolute paths stay as they are.
        batch.clear();
        std::vector<QByteArray> arguments{"mp3player"};
        for (int i = 0; i < kPerWay; ++i) arguments.push_back("/" + candidates.NextArgument());
        std::vector<const char*> argv;
        for (const QByteArray& argument : arguments) argv.push_back(argument.constData());
        const QByteArrayList fromArguments = desktop::FilesFromArguments(int(argv.size()), argv.data(), "/");
        for (size_t i = 1; i < arguments.size(); ++i) batch << arguments[i];
        QCOMPARE(fromArguments, Taken(batch));
        f.GetPlayer().Append(fromArguments);
        expected << fromArguments;
        check("the command line");

        // A second launch's Open: refused whole when one of its files cannot be an entry.
        for (int i = 0; i < kPerWay; ++i) {
            const QByteArrayList files{"/" + candidates.Next(), "/" + candidates.Next()};
            service.Open(files);
            QCoreApplication::processEvents();
            if (Taken(files).size() == files.size()) expected << files;
        }
        check("a second launch");

        // OpenUri of the file URL of each candidate.
        for (int i = 0; i < kPerWay; ++i) {
            const QByteArray path = "/" + candidates.Next();
            service.OpenUri(desktop::FileUrl(path));
            if (MayBeAnEntry(path)) expected << path;
        }
        check("OpenUri");

        // A drop of real files, as a file manager drops them: their file URLs, names that are not
        // UTF-8 among them.
        {
            desktop::DropLoader loader([&f](const QByteArrayList& entries) { f.GetPlayer().Append(entries); });
            const auto target = std::make_unique<desktop::DropTarget>(f.Bibliotheque, &loader);
            batch.clear();
            for (int i = 0; i < kPerWay; ++i) {
                const bool deep = candidates.Deep();
                const qsizetype nameBytes = deep ? candidates.DeepPathBytes() - DropFolders::kDeepBytes - 1
                                                 : candidates.ShortNameBytes();
                const QByteArray path = folders.Make(deep, candidates.FileName(int(nameBytes)));
                QVERIFY(!path.isEmpty());
                batch << path;
            }
            QVERIFY(Drop(f, batch));
            QVERIFY(QTest::qWaitFor([&loader] { return loader.Idle(); }, 20000));
            QCoreApplication::processEvents();
            expected << Taken(batch);
            check("a drop");
        }

        // Save, then open in a new window: the same entries, byte for byte.
        const QString saved = dir.filePath(QStringLiteral("round%1").arg(round));
        w.dialogs->answers << saved;
        f.Sauver->trigger();
        QByteArray bytes;
        for (const QByteArray& entry : expected) bytes += entry + "\r\n";
        QVERIFY2(ReadAll(saved + ".dat") == bytes, qPrintable(QStringLiteral("round %1: saved bytes").arg(round)));
        uitest::Window later;
        later.dialogs->answers << saved + ".dat";
        later.form->Charge->trigger();
        QVERIFY2(Entries(*later.form) == expected, qPrintable(QStringLiteral("round %1: opened again").arg(round)));
        QVERIFY(later.reports->isEmpty());

        // An opened playlist file of random lines: the lines the rule takes, in order.
        QByteArrayList lines;
        for (int i = 0; i < kPerWay; ++i) lines << candidates.Next();
        const QString random = dir.filePath(QStringLiteral("random%1.dat").arg(round));
        const QByteArray text = lines.join("\n") + "\n";
        WriteAll(random, text);
        later.dialogs->answers << random;
        later.form->Charge->trigger();
        // The file's own line ends (CR LF, lone CR, lone LF) split the candidates that hold CR or
        // LF: the rule applies to the lines as the file has them.
        QByteArray unified = text;
        unified.replace("\r\n", "\n").replace('\r', '\n');
        QByteArrayList fileLines = unified.split('\n');
        fileLines.removeLast();
        QVERIFY2(Entries(*later.form) == Taken(fileLines),
                 qPrintable(QStringLiteral("round %1: a random playlist file").arg(round)));
    }
}

QTEST_MAIN(EntryWaysInTest)
#include "test_entry_ways_in.moc"
