// The player on its own, with no window and no display (Qt Core only): what each action says, the
// transport state it leaves, and what it tells its followers. Its stream plays into a capture output
// the test renders by hand, so "playing" and "where" are exact.
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

#include "capture_output.h"
#include "fixtures.h"
#include "player.h"

namespace {

constexpr int kRate = 44100;

using Playback = Player::Playback;

// The player open on a capture output.
struct Rig {
    Rig() {
        player.Open([capture = capture] { return std::make_unique<TSonStream>(capture); });
    }
    // Renders what a device would pull in seconds.
    void Play(double seconds) { capture->render(std::llround(seconds * kRate)); }

    std::shared_ptr<audio::CaptureOutput> capture = std::make_shared<audio::CaptureOutput>();
    Player player;
};

}  // namespace

class PlayerTest : public QObject {
    Q_OBJECT

private:
    testsupport::TempDir dir_;
    QByteArray tone_, other_;

private slots:
    void initTestCase();
    void transport_data();
    void transport();
    void aFailedLoadSaysWhyAndLeavesNothingLoaded();
    void refusedEntriesAreNamedAndTheRestAdded();
    void changingTheListChoosesNoneAndPlaysOn();
    void seeksStayWithinTheFile_data();
    void seeksStayWithinTheFile();
    void settingsAreKeptWithinTheirRanges();
    void closedItDoesNothingAndSaysSo();
};

void PlayerTest::initTestCase() {
    tone_ = QByteArray::fromStdString(testsupport::makeTone(dir_, "tone.wav", kRate, 2, 3.0, 440.0));
    other_ = QByteArray::fromStdString(testsupport::makeTone(dir_, "other.wav", kRate, 2, 2.0, 880.0));
}

// A sequence of actions from a loaded file, and the state each one leaves.
void PlayerTest::transport_data() {
    // S start, T stop, R resume, E stop at the end, p and P: play 0.5 s and 1 s
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("states");  // after each action: s stopped, a paused, y playing
    QTest::newRow("loaded, not started") << ""
                                         << "";
    QTest::newRow("start") << "S"
                           << "y";
    QTest::newRow("stop past the start pauses") << "SpT"
                                                << "yya";
    QTest::newRow("stop at the start is stopped") << "ST"
                                                  << "ys";
    QTest::newRow("resume goes on") << "SpTR"
                                    << "yyay";
    QTest::newRow("start after a pause") << "SpTS"
                                         << "yyay";
    QTest::newRow("stop at the end is not a pause") << "SpTE"
                                                    << "yyas";
    QTest::newRow("resume at the end plays nothing") << "SpER"
                                                     << "yyss";
    QTest::newRow("played to its end") << "SpppppP"
                                       << "yyyyyys";
}

void PlayerTest::transport() {
    QFETCH(QString, actions);
    QFETCH(QString, states);
    Rig rig;
    QVERIFY(rig.player.Append({tone_}).ok());
    QSignalSpy seeks(&rig.player, &Player::Seeked);
    QVERIFY(rig.player.Choose(0).ok());
    QCOMPARE(rig.player.State(), Playback::Stopped);
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const QChar action = actions.at(i);
        Player::Outcome outcome;
        if (action == 'S') outcome = rig.player.Start();
        if (action == 'T') outcome = rig.player.Stop();
        if (action == 'R') outcome = rig.player.Resume();
        if (action == 'E') outcome = rig.player.StopAtEnd();
        if (action == 'p') rig.Play(0.5);
        if (action == 'P') rig.Play(1.0);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        // A stop's fade, or what a resume finds, is rendered: the state is what a listener hears then.
        if (action == 'T' || action == 'E' || action == 'R') rig.Play(0.05);
        const QChar want = states.at(i);
        const Playback expected = want == 'y' ? Playback::Playing : want == 'a' ? Playback::Paused : Playback::Stopped;
        QVERIFY2(rig.player.State() == expected, qPrintable(QStringLiteral("after action %1").arg(i + 1)));
    }
    // A start and a move to the end are jumps of the position; nothing else is.
    QCOMPARE(seeks.size(), actions.count('S') + actions.count('E'));
}

void PlayerTest::aFailedLoadSaysWhyAndLeavesNothingLoaded() {
    Rig rig;
    const QByteArray missing = QByteArray::fromStdString(dir_.file("missing.wav"));
    QVERIFY(rig.player.Append({tone_, missing, other_}).ok());
    QSignalSpy failed(&rig.player, &Player::Failed);
    QSignalSpy chosen(&rig.player, &Player::ChosenChanged);
    QVERIFY(rig.player.Choose(0).ok());
    QVERIFY(rig.player.Start().ok());
    const quint64 loads = rig.player.LoadCount();

    const Player::Outcome outcome = rig.player.Choose(1);
    QVERIFY(!outcome.ok());
    QVERIFY2(outcome.error.startsWith(QStringLiteral("Cannot play file \"") + QString::fromUtf8(missing) + "\". "),
             qPrintable(outcome.error));
    // Told once, with the same words, to whoever shows failures.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), outcome.error);
    // The row is chosen all the same; nothing is loaded, and what played is gone.
    QCOMPARE(rig.player.Chosen(), 1);
    QCOMPARE(chosen.size(), 2);
    QVERIFY(!rig.player.IsLoaded());
    QCOMPARE(rig.player.LoadedEntry(), QByteArray());
    QCOMPARE(rig.player.State(), Playback::Stopped);
    QCOMPARE(rig.player.LoadCount(), loads);
    QVERIFY(!rig.player.Start().ok());

    // The next good load is a new track.
    QVERIFY(rig.player.Choose(2).ok());
    QCOMPARE(rig.player.LoadedEntry(), other_);
    QCOMPARE(rig.player.LoadCount(), loads + 1);
    QCOMPARE(failed.size(), 1);
    // Loading the same entry again is a new track too.
    QVERIFY(rig.player.Choose(2).ok());
    QCOMPARE(rig.player.LoadCount(), loads + 2);
    // A row past the end is refused and changes nothing.
    QVERIFY(!rig.player.Choose(3).ok());
    QCOMPARE(rig.player.Chosen(), 2);
    QVERIFY(rig.player.IsLoaded());
}

void PlayerTest::refusedEntriesAreNamedAndTheRestAdded() {
    Rig rig;
    QSignalSpy failed(&rig.player, &Player::Failed);
    const QByteArray zero("a\0b", 3), lineBreak("one\ntwo");
    const Player::Outcome outcome = rig.player.Append({tone_, zero, other_, lineBreak});
    QVERIFY(!outcome.ok());
    QVERIFY2(outcome.error.startsWith(QStringLiteral("Cannot add 2 entries to the playlist: ")),
             qPrintable(outcome.error));
    QVERIFY2(outcome.error.contains(QStringLiteral("one\\ntwo")), qPrintable(outcome.error));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(rig.player.Entries().entries().toList(), QByteArrayList({tone_, other_}));
    // Adding chooses nothing and loads nothing.
    QCOMPARE(rig.player.Chosen(), -1);
    QVERIFY(!rig.player.IsLoaded());
}

// Removing an entry, clearing the list or replacing it leaves no row chosen, and the song that
// was loaded from it goes on playing.
void PlayerTest::changingTheListChoosesNoneAndPlaysOn() {
    const std::vector<std::function<void(Player&)>> changes = {
        [](Player& p) { p.Remove(0); },
        [](Player& p) { p.Clear(); },
        [this](Player& p) {
            playlist::EntryList opened;
            opened.append(other_);
            p.ReplaceEntries(std::move(opened));
        },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        Rig rig;
        QVERIFY(rig.player.Append({tone_, other_}).ok());
        QVERIFY(rig.player.Choose(0).ok());
        QVERIFY(rig.player.Start().ok());
        rig.Play(0.2);
        QSignalSpy chosen(&rig.player, &Player::ChosenChanged);
        changes[i](rig.player);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).at(0).toInt(), -1);
        QCOMPARE(rig.player.Chosen(), -1);
        QCOMPARE(rig.player.State(), Playback::Playing);
        QCOMPARE(rig.player.LoadedEntry(), tone_);
    }
}

void PlayerTest::seeksStayWithinTheFile_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("expected");  // -1: refused, the position stays
    QTest::newRow("inside") << 1.25 << 1.25;
    QTest::newRow("the start") << 0.0 << 0.0;
    QTest::newRow("before the start") << -4.0 << 0.0;
    QTest::newRow("past the end") << 50.0 << 3.0;
    QTest::newRow("largest") << std::numeric_limits<double>::max() << 3.0;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 3.0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << -1.0;
}

void PlayerTest::seeksStayWithinTheFile() {
    QFETCH(double, seconds);
    QFETCH(double, expected);
    Rig rig;
    QVERIFY(rig.player.Append({tone_}).ok());
    QVERIFY(rig.player.Choose(0).ok());
    QVERIFY(rig.player.SeekSeconds(0.5).ok());
    const Player::Outcome outcome = rig.player.SeekSeconds(seconds);
    QCOMPARE(outcome.ok(), expected >= 0);
    QCOMPARE(rig.player.PositionSeconds(), expected >= 0 ? expected : 0.5);
}

// The player passes each setting on as given; the stream keeps it within its range, and the player
// says what it took.
void PlayerTest::settingsAreKeptWithinTheirRanges() {
    Rig rig;
    QSignalSpy settings(&rig.player, &Player::SettingsChanged);
    struct Case {
        void (Player::*set)(int);
        int (Player::*get)() const;
        int given, kept;
    };
    const Case cases[] = {
        {&Player::SetVolume, &Player::Volume, 40, 40},
        {&Player::SetVolume, &Player::Volume, 101, 100},
        {&Player::SetVolume, &Player::Volume, std::numeric_limits<int>::min(), 0},
        {&Player::SetFrequency, &Player::Frequency, 30000, 30000},
        {&Player::SetFrequency, &Player::Frequency, 0, rig.player.FrequencyMin()},
        {&Player::SetFrequency, &Player::Frequency, std::numeric_limits<int>::max(), rig.player.FrequencyMax()},
        {&Player::SetBalance, &Player::Balance, -100, -100},
        {&Player::SetBalance, &Player::Balance, 250, 100},
    };
    for (const Case& c : cases) {
        (rig.player.*c.set)(c.given);
        QCOMPARE((rig.player.*c.get)(), c.kept);
    }
    QCOMPARE(settings.size(), int(std::size(cases)));
}

void PlayerTest::closedItDoesNothingAndSaysSo() {
    Rig rig;
    QVERIFY(rig.player.Append({tone_}).ok());
    QVERIFY(rig.player.Choose(0).ok());
    QVERIFY(rig.player.Start().ok());
    rig.player.Close();
    QVERIFY(Son1 == nullptr);
    QVERIFY(!rig.player.IsLoaded());
    QCOMPARE(rig.player.State(), Playback::Stopped);
    for (const Player::Outcome& outcome :
         {rig.player.Choose(0), rig.player.Start(), rig.player.Stop(), rig.player.Resume(), rig.player.SeekBytes(4),
          rig.player.SeekSeconds(1.0), rig.player.StopAtEnd()})
        QVERIFY(!outcome.ok());
    rig.player.SetVolume(10);
    QCOMPARE(rig.player.PositionSeconds(), 0.0);
    // The entries stay with the player.
    QCOMPARE(rig.player.EntryCount(), 1);
}

QTEST_GUILESS_MAIN(PlayerTest)
#include "test_player.moc"
