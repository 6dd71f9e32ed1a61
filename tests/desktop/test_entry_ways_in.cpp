// Every way an entry comes into the playlist follows one rule (no zero byte, no CR or LF, no longer
// than a path can be), and whatever the playlist then holds is saved and opened again byte for byte.
// Random entries (random bytes, lengths near the limit) go in through the add dialog, the window's
// append (drops and the command line end there), the command line's arguments, a second launch's
// Open, OpenUri and an opened playlist file; the list must hold exactly the candidates the rule
// takes, in order, and a save and an open must give them back.
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <cstdlib>
#include <random>

#include "command_line.h"
#include "mpris.h"
#include "playlist_entry.h"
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

    std::mt19937 random_;
};

// The candidates the rule takes, in order.
QByteArrayList Taken(const QByteArrayList& candidates) {
    QByteArrayList taken;
    for (const QByteArray& candidate : candidates)
        if (playlist::EntryProblem(candidate).isEmpty()) taken << candidate;
    return taken;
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
        f.AppendEntries(batch);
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
        f.AppendEntries(fromArguments);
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
            if (playlist::EntryProblem(path).isEmpty()) expected << path;
        }
        check("OpenUri");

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
