// MPRIS2 over a real session bus (the test runs under its own dbus-launch): the window's controls
// follow every change made over D-Bus and the bus hears of every change made in the window; bad
// arguments come back as D-Bus errors and leave the window as it was. The window plays into a
// capture output that the test renders by hand, so positions are exact.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFileInfo>
#include <QTest>
#include <QUrl>
#include <cmath>

#include "fixtures.h"
#include "mpris.h"
#include "mpris_bus.h"
#include "test_playback_support.h"

namespace {

// A pause or stop fades out what sounds first: the peak of what plays after that fade.
double PeakAfterTheFade(const std::vector<float>& played) {
    const auto fade = 2 * static_cast<std::ptrdiff_t>(audio::kFadeFrames);
    return playtest::Peak(std::vector<float>(played.begin() + fade, played.end()));
}


using mpristest::AsMap;
using mpristest::Bus;
using mpristest::Ok;

}  // namespace

class MprisTest : public QObject {
    Q_OBJECT

private:
    testsupport::TempDir dir_;
    std::string a_, b_;

private slots:
    void initTestCase();
    void rootInterface();
    void transportFromTheBus();
    void settingsFromTheBus();
    void windowTellsTheBus();
    void openUri();
    void positionAtTheEnd();
    void badArguments_data();
    void badArguments();
};

void MprisTest::initTestCase() {
    a_ = testsupport::makeTone(dir_, "a.wav", playtest::kRate, 2, 4.0, 440.0);
    b_ = testsupport::makeTone(dir_, "b.wav", playtest::kRate, 2, 3.0, 880.0);
}

void MprisTest::rootInterface() {
    Bus bus;
    const QString root = QStringLiteral("org.mpris.MediaPlayer2");
    QCOMPARE(bus.Get("Identity", root).toString(), QStringLiteral("MP3 Player"));
    QCOMPARE(bus.Get("DesktopEntry", root).toString(), QStringLiteral("mp3player"));
    QCOMPARE(bus.Get("SupportedUriSchemes", root).toStringList(), QStringList{"file"});
    const QStringList types = bus.Get("SupportedMimeTypes", root).toStringList();
    for (const char* type : {"audio/mpeg", "audio/x-wav", "audio/flac", "audio/x-vorbis+ogg", "audio/x-opus+ogg"})
        QVERIFY2(types.contains(QLatin1String(type)), type);
    // The same types as the desktop entry offers the player for.
    const QByteArray entry = uitest::ReadAll(QStringLiteral(MP3PLAYER_DESKTOP_ENTRY));
    const qsizetype at = entry.indexOf("\nMimeType=");
    QVERIFY(at >= 0);
    const QByteArray line = entry.mid(at + 10, entry.indexOf('\n', at + 1) - at - 10);
    QStringList listed = QString::fromUtf8(line).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QStringList offered = types;
    listed.sort();
    offered.sort();
    QCOMPARE(offered, listed);
    QVERIFY(bus.Get("CanRaise", root).toBool());
    QVERIFY(bus.Get("CanQuit", root).toBool());
    bus.p.form->showMinimized();
    QVERIFY(Ok(bus.Call(root, "Raise")));
    QVERIFY(!bus.p.form->isMinimized());
    QVERIFY(bus.p.form->isVisible());
    // Nothing loaded yet: no track.
    QCOMPARE(bus.Status(), QStringLiteral("Stopped"));
    QCOMPARE(bus.Metadata().value("mpris:trackid").value<QDBusObjectPath>().path(), desktop::kNoTrack);
    for (const char* can : {"CanPlay", "CanPause", "CanSeek", "CanGoNext", "CanGoPrevious"})
        QVERIFY2(!bus.Get(can).toBool(), can);
}

// Play, Pause, Stop, Seek, SetPosition, Next and Previous move the window's controls as a person
// would, and PlaybackStatus, Position and Metadata read back what the window holds.
void MprisTest::transportFromTheBus() {
    Bus bus;
    TForm1& f = *bus.p.form;
    bus.p.Add(a_);
    bus.p.Add(b_);
    bus.p.Click(0);
    const QVariantMap loaded = bus.Metadata();
    QCOMPARE(loaded.value("xesam:title").toString(), QStringLiteral("a.wav"));
    QCOMPARE(loaded.value("xesam:url").toString(), QUrl::fromLocalFile(QString::fromStdString(a_)).toString());
    QCOMPARE(loaded.value("mpris:length").toLongLong(), 4000000LL);
    const QString trackA = loaded.value("mpris:trackid").value<QDBusObjectPath>().path();
    QVERIFY(trackA.startsWith(desktop::kTrackIdPrefix));
    QCOMPARE(bus.Status(), QStringLiteral("Stopped"));
    for (const char* can : {"CanPlay", "CanPause", "CanSeek", "CanGoNext"}) QVERIFY2(bus.Get(can).toBool(), can);
    QVERIFY(!bus.Get("CanGoPrevious").toBool());

    QVERIFY(Ok(bus.Player("Play")));
    QCOMPARE(f.GetPlayer().State(), Player::Playback::Playing);
    QCOMPARE(bus.Status(), QStringLiteral("Playing"));
    QVERIFY(playtest::Peak(bus.p.Play(1.0)) > 0.2);

    QVERIFY(Ok(bus.Player("Pause")));
    QCOMPARE(bus.Status(), QStringLiteral("Paused"));
    QCOMPARE(PeakAfterTheFade(bus.p.Play(0.2)), 0.0);
    QVERIFY(std::fabs(bus.PositionSeconds() - 1.0) < 0.01);

    QVERIFY(Ok(bus.Player("PlayPause")));
    QCOMPARE(bus.Status(), QStringLiteral("Playing"));
    bus.p.Play(0.5);
    QVERIFY(std::fabs(bus.PositionSeconds() - 1.5) < 0.01);  // went on from where it paused

    // Seek moves the position bar as a drag does; the time follows at the next tick.
    QVERIFY(Ok(bus.Player("Seek", {qlonglong(2000000)})));
    QVERIFY(std::fabs(bus.PositionSeconds() - 3.5) < 0.01);
    bus.p.Tick();
    // 2 s on from where it went on after the pause, which had played its fade out before it stood.
    const double sought = 3.5 + playtest::kFadeSeconds;
    QCOMPARE(f.TpsSon1->value(), int(std::llround(sought * playtest::kRate)) * 4);
    QVERIFY2(f.TpsS1->text().contains(QLocale().toString(sought, 'f', 2)), qPrintable(f.TpsS1->text()));
    QTRY_VERIFY(!bus.heard.seeks.isEmpty());
    QVERIFY(std::fabs(bus.heard.seeks.last() / 1e6 - 3.5) < 0.01);

    QVERIFY(Ok(bus.Player("SetPosition", {QVariant::fromValue(QDBusObjectPath(trackA)), qlonglong(500000)})));
    QVERIFY(std::fabs(bus.PositionSeconds() - 0.5) < 0.01);

    // Next selects the neighbour, which loads it, and starts it; Previous comes back.
    QVERIFY(Ok(bus.Player("Next")));
    QCOMPARE(f.SelectedRow(), 1);
    QCOMPARE(f.LabNomS1->text(), QStringLiteral("Song: b.wav"));
    QCOMPARE(bus.Status(), QStringLiteral("Playing"));
    const QVariantMap next = bus.Metadata();
    QCOMPARE(next.value("xesam:title").toString(), QStringLiteral("b.wav"));
    QVERIFY(next.value("mpris:trackid").value<QDBusObjectPath>().path() != trackA);
    QVERIFY(!bus.Get("CanGoNext").toBool());
    QVERIFY(Ok(bus.Player("Next")));  // at the end: nothing happens
    QCOMPARE(f.SelectedRow(), 1);
    QVERIFY(Ok(bus.Player("Previous")));
    QCOMPARE(f.SelectedRow(), 0);
    QCOMPARE(f.LabNomS1->text(), QStringLiteral("Song: a.wav"));
    QCOMPARE(bus.Status(), QStringLiteral("Playing"));

    // Stop: silent, back at the start; Play then starts from the beginning.
    bus.p.Play(1.0);
    QVERIFY(Ok(bus.Player("Stop")));
    QCOMPARE(bus.Status(), QStringLiteral("Stopped"));
    QCOMPARE(PeakAfterTheFade(bus.p.Play(0.2)), 0.0);
    QCOMPARE(bus.PositionSeconds(), 0.0);
    QVERIFY(Ok(bus.Player("Play")));
    QCOMPARE(bus.Status(), QStringLiteral("Playing"));
    QVERIFY(bus.PositionSeconds() < 0.01);

    // The bus heard each status as it changed.
    QTRY_COMPARE(bus.heard.Last("PlaybackStatus").toString(), QStringLiteral("Playing"));
    QStringList statuses;
    for (const QVariantMap& change : bus.heard.changes)
        if (change.contains("PlaybackStatus")) statuses << change.value("PlaybackStatus").toString();
    QVERIFY2(statuses.contains("Paused") && statuses.contains("Stopped"), qPrintable(statuses.join(' ')));
    QVERIFY(bus.p.reports->isEmpty());
}

// Volume (0..1) and Rate (1.0 = 44100 Hz) move the window's bars, whose labels show the new values.
void MprisTest::settingsFromTheBus() {
    Bus bus;
    TForm1& f = *bus.p.form;
    QCOMPARE(bus.Get("Volume").toDouble(), 0.75);
    QCOMPARE(bus.Get("Rate").toDouble(), 1.0);
    QCOMPARE(bus.Get("MinimumRate").toDouble(), 100 / 44100.0);
    QCOMPARE(bus.Get("MaximumRate").toDouble(), 100000 / 44100.0);

    struct Row {
        const char* property;
        double value;
        int bar;
        const char* label;
    };
    const Row rows[] = {
        {"Volume", 0.4, 40, "40"},   {"Volume", 1.0, 100, "100"},   {"Volume", -0.5, 0, "0"},
        {"Volume", 7.0, 100, "100"}, {"Rate", 0.5, 22050, "22050"}, {"Rate", 2.0, 88200, "88200"},
    };
    for (const Row& row : rows) {
        QVERIFY2(Ok(bus.Set(row.property, row.value)), row.property);
        const bool volume = QByteArray(row.property) == "Volume";
        QCOMPARE((volume ? f.Volume : f.Frequence)->value(), row.bar);
        QCOMPARE((volume ? f.LabVolS1 : f.LabFreqS1)->text(), QString::fromLatin1(row.label));
        QCOMPARE(bus.Get(row.property).toDouble(), volume ? row.bar / 100.0 : row.bar / 44100.0);
    }

    // Past the ends: the bar's end. Not a number, or a value of another type: nothing moves.
    QVERIFY(Ok(bus.Set("Rate", 50.0)));
    QCOMPARE(f.Frequence->value(), 100000);
    QVERIFY(Ok(bus.Set("Rate", 0.0001)));
    QCOMPARE(f.Frequence->value(), 100);
    QVERIFY(Ok(bus.Set("Rate", std::nan(""))));
    QCOMPARE(f.Frequence->value(), 100);
    QVERIFY(Ok(bus.Set("Volume", std::nan(""))));
    QCOMPARE(bus.Set("Volume", "loud").type(), QDBusMessage::ErrorMessage);
    QCOMPARE(f.Volume->value(), 100);
}

// What the person does in the window reaches the bus: PropertiesChanged and Seeked.
void MprisTest::windowTellsTheBus() {
    Bus bus;
    TForm1& f = *bus.p.form;
    bus.p.Add(a_);
    bus.p.Click(0);
    QTRY_COMPARE(AsMap(bus.heard.Last("Metadata")).value("xesam:title").toString(), QStringLiteral("a.wav"));
    f.Lire->click();
    QTRY_COMPARE(bus.heard.Last("PlaybackStatus").toString(), QStringLiteral("Playing"));
    bus.p.Play(0.5);
    f.Stopper->click();
    QTRY_COMPARE(bus.heard.Last("PlaybackStatus").toString(), QStringLiteral("Paused"));
    f.Volume->setValue(30);
    QTRY_COMPARE(bus.heard.Last("Volume").toDouble(), 0.3);
    f.Frequence->setValue(22050);
    QTRY_COMPARE(bus.heard.Last("Rate").toDouble(), 0.5);
    const int seeks = int(bus.heard.seeks.size());
    f.TpsSon1->setValue(int(2 * playtest::kStereoBytesPerSecond));  // as a drag of the thumb
    QTRY_VERIFY(bus.heard.seeks.size() > seeks);
    QVERIFY(std::fabs(bus.heard.seeks.last() / 1e6 - 2.0) < 0.01);
    // The end of the file, seen at a timer tick.
    f.Resumer->click();
    for (int second = 0; second < 5 && f.GetPlayer().State() == Player::Playback::Playing; ++second) bus.p.Play(1.0);
    QCOMPARE(f.GetPlayer().State(), Player::Playback::Stopped);
    bus.p.Tick();
    QTRY_COMPARE(bus.heard.Last("PlaybackStatus").toString(), QStringLiteral("Stopped"));
}

// OpenUri appends the file, selects and starts it, as a second launch does.
// A file played to its end: Position says what the window's label says, the whole length.
void MprisTest::positionAtTheEnd() {
    Bus bus;
    TForm1& f = *bus.p.form;
    bus.p.Add(b_);
    bus.p.Click(0);
    QVERIFY(Ok(bus.Player("Play")));
    bus.p.Play(4.0);
    QTRY_COMPARE(f.GetPlayer().State(), Player::Playback::Stopped);
    QTRY_VERIFY(f.TpsS1->text().endsWith(QStringLiteral("current time: 3.00")));
    QCOMPARE(bus.Get("Position").toLongLong(), bus.Metadata().value("mpris:length").toLongLong());
}

void MprisTest::openUri() {
    Bus bus;
    TForm1& f = *bus.p.form;
    bus.p.Add(a_);
    QVERIFY(Ok(bus.Player("OpenUri", {QUrl::fromLocalFile(QString::fromStdString(b_)).toString()})));
    QTRY_COMPARE(f.GetPlayer().EntryCount(), 2);
    QCOMPARE(f.SelectedRow(), 1);
    QCOMPARE(f.LabNomS1->text(), QStringLiteral("Song: b.wav"));
    QCOMPARE(f.GetPlayer().State(), Player::Playback::Playing);
}

void MprisTest::badArguments_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");  // "TRACK" stands for the current track id
    QTest::addColumn<QString>("error");
    const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    QTest::newRow("seek before the start") << "Seek" << QVariantList{qlonglong(-1500000)} << invalid;
    QTest::newRow("seek far before the start") << "Seek" << QVariantList{qlonglong(-9000000000000LL)} << invalid;
    QTest::newRow("position of an unknown track")
        << "SetPosition" << QVariantList{QVariant::fromValue(QDBusObjectPath("/org/mp3player/track/999")), qlonglong(0)}
        << invalid;
    QTest::newRow("position of no track")
        << "SetPosition" << QVariantList{QVariant::fromValue(QDBusObjectPath(desktop::kNoTrack)), qlonglong(0)}
        << invalid;
    QTest::newRow("negative position") << "SetPosition" << QVariantList{"TRACK", qlonglong(-1)} << invalid;
    QTest::newRow("position past the end") << "SetPosition" << QVariantList{"TRACK", qlonglong(4000001)} << invalid;
    QTest::newRow("web URI") << "OpenUri" << QVariantList{"https://example.org/a.mp3"} << invalid;
    QTest::newRow("not a URI") << "OpenUri" << QVariantList{"::: no"} << invalid;
    QTest::newRow("empty URI") << "OpenUri" << QVariantList{""} << invalid;
    QTest::newRow("wrong argument type") << "Seek" << QVariantList{"ten"} << "org.freedesktop.DBus.Error.UnknownMethod";
}

// A refused call changes nothing: same entries, same track, same place, still playing.
void MprisTest::badArguments() {
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, error);
    Bus bus;
    TForm1& f = *bus.p.form;
    bus.p.Add(a_);
    bus.p.Click(0);
    f.Lire->click();
    bus.p.Play(1.0);
    const QVariantMap before = bus.Metadata();
    for (QVariant& argument : arguments)
        if (argument == QVariant("TRACK")) argument = before.value("mpris:trackid");

    const QDBusMessage reply = bus.Player(method, arguments);
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), error);
    QVERIFY(!reply.errorMessage().isEmpty());

    QCOMPARE(f.GetPlayer().EntryCount(), 1);
    QCOMPARE(bus.Metadata(), before);
    QVERIFY(std::fabs(bus.PositionSeconds() - 1.0) < 0.01);
    QCOMPARE(bus.Status(), QStringLiteral("Playing"));
    QVERIFY(bus.p.reports->isEmpty());
}

QTEST_MAIN(MprisTest)
#include "test_mpris.moc"
