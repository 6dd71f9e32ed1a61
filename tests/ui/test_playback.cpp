// Playing from the window: choosing an entry loads it, Start/Stop/Resume, the timer's bar and label,
// seeking with the bar, the three sound-setting bars and "Frequence"'s click, and files that cannot
// be played. The stream renders into a capture output, so every check is on the sound itself.
#include <QLabel>
#include <QLocale>
#include <QMap>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <algorithm>
#include <climits>
#include <limits>
#include <cmath>
#include <filesystem>
#include <functional>

#include "error_report.h"
#include "fixtures.h"
#include "position_scale.h"
#include "sound_analysis.h"
#include "test_playback_support.h"

using playtest::kFadeSeconds;
using playtest::kRate;
using playtest::Peak;
using playtest::PlayingWindow;
using playtest::StereoSeconds;

class PlaybackTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QLocale::setDefault(QLocale::c()); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void beforeAnyLoad();
    void choosingAnEntryWhilePlaying_data();
    void choosingAnEntryWhilePlaying();
    void transport_data();
    void transport();
    void timeLabel_data();
    void timeLabel();
    void timerTicksOnItsOwn();
    void longFileTakesItsExactLengthLater();
    void seek_data();
    void seek();
    void thumbStaysUnderTheMouse();
    void unplayableFile_data();
    void unplayableFile();
    void settingsSetUp();
    void settingTakesEffectAtOnce_data();
    void settingTakesEffectAtOnce();
    void frequenceClick_data();
    void frequenceClick();
    void settingsBeforeAnyFileReachTheNextOne();
};

namespace {

constexpr uint64_t kFourHoursBytes = 4ull * 3600 * playtest::kStereoBytesPerSecond;

// Frame at which a 440 Hz tone of the tests is judged audible or silent.
constexpr double kSilence = 1e-3;

double Seconds(const TSonStream& son) { return StereoSeconds(son.GetPositionBytes()); }

// The pixel at which the thumb's centre stands for value on bar.
QPoint ThumbCentre(QScrollBar* bar) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.subControls = QStyle::SC_All;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar).center();
}

// Presses the thumb and moves it by dx pixels, still held.
void GrabThumbAndMove(QScrollBar* bar, int dx) {
    const QPoint from = ThumbCentre(bar);
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    // Several steps, as a hand moves.
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(bar, from + QPoint(dx * step / 4, 0));
}

// Drags the thumb so that the bar's value lands as near to fraction of its range as a pixel allows.
void DragThumbTo(QScrollBar* bar, double fraction) {
    const QPoint from = ThumbCentre(bar);
    QPoint to;
    {
        // Where the thumb would stand, found by moving the bar there and back unseen.
        const QSignalBlocker quiet(bar);
        const int value = bar->value();
        bar->setValue(static_cast<int>(bar->maximum() * fraction));
        to = ThumbCentre(bar);
        bar->setValue(value);
    }
    GrabThumbAndMove(bar, to.x() - from.x());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
}

}  // namespace

// Before any file: "0", "Song:", the bar at 0 of 0..100, and the buttons do nothing, also while the
// timer ticks.
void PlaybackTest::beforeAnyLoad() {
    PlayingWindow p;
    TForm1& f = *p.form;
    f.Lire->click();
    f.Resumer->click();
    f.Stopper->click();
    p.Tick();
    p.Tick();
    QCOMPARE(f.TpsS1->text(), QStringLiteral("0"));
    QCOMPARE(f.LabNomS1->text(), QStringLiteral("Song:"));
    QCOMPARE(f.TpsSon1->minimum(), 0);
    QCOMPARE(f.TpsSon1->maximum(), 100);
    QCOMPARE(f.TpsSon1->value(), 0);
    QCOMPARE(Peak(p.Play(0.2)), 0.0);
    QVERIFY(p.reports->isEmpty());
}

void PlaybackTest::choosingAnEntryWhilePlaying_data() {
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("mouse") << false;
    QTest::newRow("keyboard") << true;
}

// The old sound stops at once, the new file stands idle, the bar's maximum is its length in bytes
// and the song label names it; Start then plays the new one.
void PlaybackTest::choosingAnEntryWhilePlaying() {
    QFETCH(bool, byKeyboard);
    testsupport::TempDir dir;
    PlayingWindow p;
    TForm1& f = *p.form;
    p.Add(testsupport::makeTone(dir, "a.wav", kRate, 2, 3.0, 440.0));
    p.Add(testsupport::makeTone(dir, "b.wav", kRate, 1, 2.0, 660.0));
    p.Click(0);
    QCOMPARE(f.LabNomS1->text(), QStringLiteral("Song: a.wav"));
    QCOMPARE(f.TpsSon1->maximum(), int(3 * playtest::kStereoBytesPerSecond));
    f.Lire->click();
    QVERIFY(Peak(p.Play(0.5)) > 0.1);
    p.Tick();
    QVERIFY(f.TpsSon1->value() > 0);

    if (byKeyboard)
        p.KeyDown();
    else
        p.Click(1);
    QCOMPARE(f.Bibliotheque->currentRow(), 1);
    QCOMPARE(Peak(p.Play(0.3)), 0.0);
    QVERIFY(!Son1->IsPlaying());
    QCOMPARE(f.LabNomS1->text(), QStringLiteral("Song: b.wav"));
    QCOMPARE(f.TpsSon1->maximum(), 2 * kRate * 2);  // mono: 2 bytes a frame
    QCOMPARE(f.TpsSon1->value(), 0);

    f.Lire->click();
    const std::vector<float> heard = p.Play(0.5);
    QVERIFY(Peak(heard) > 0.1);
    QVERIFY(std::fabs(testsupport::pitchHz(heard, kRate) - 660.0) < 3.0);
    QVERIFY(p.reports->isEmpty());
}

// Steps: "start", "stop", "resume" click the buttons; a number renders that many seconds.
void PlaybackTest::transport_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<double>("position");     // seconds into the 3-second tone afterwards
    QTest::addColumn<bool>("soundAtTheEnd");  // whether the last rendered span was heard

    QTest::newRow("start plays from the beginning") << QStringList{"start", "0.5"} << 0.5 << true;
    QTest::newRow("start twice restarts from 0")
        << QStringList{"start", "1", "start", "0.25"} << 0.25 - kFadeSeconds << true;
    QTest::newRow("stop halts at once") << QStringList{"start", "1", "stop", "0.5"} << 1.0 + kFadeSeconds << false;
    QTest::newRow("stop then resume goes on")
        << QStringList{"start", "1", "stop", "0.5", "resume", "0.25"} << 1.25 + kFadeSeconds << true;
    QTest::newRow("stop then start begins again")
        << QStringList{"start", "1", "stop", "0.5", "start", "0.25"} << 0.25 << true;
    QTest::newRow("resume on a fresh load plays from the start") << QStringList{"resume", "0.5"} << 0.5 << true;
    QTest::newRow("resume while playing goes on") << QStringList{"start", "1", "resume", "0.5"} << 1.5 << true;
    QTest::newRow("playback ends at the end of the file") << QStringList{"start", "3", "0.5"} << 3.0 << false;
}

void PlaybackTest::transport() {
    QFETCH(QStringList, steps);
    QFETCH(double, position);
    QFETCH(bool, soundAtTheEnd);
    testsupport::TempDir dir;
    PlayingWindow p;
    TForm1& f = *p.form;
    p.Add(testsupport::makeTone(dir, "tone.wav", kRate, 2, 3.0));
    p.Click(0);

    std::vector<float> last;
    for (const QString& step : steps) {
        if (step == "start")
            f.Lire->click();
        else if (step == "stop")
            f.Stopper->click();
        else if (step == "resume")
            f.Resumer->click();
        else
            last = p.Play(step.toDouble());
    }
    QVERIFY2(std::fabs(Seconds(*Son1) - position) < 0.002, qPrintable(QString::number(Seconds(*Son1))));
    // The tail of the last span: heard or silent throughout.
    const size_t tail = last.size() / 2;
    const std::vector<float> end(last.begin() + static_cast<std::ptrdiff_t>(tail), last.end());
    if (soundAtTheEnd)
        QVERIFY(Peak(end) > 0.1);
    else
        QVERIFY(Peak(end) < kSilence);
    // The timer shows where the stream stands.
    p.Tick();
    QCOMPARE(f.TpsSon1->value(), int(Son1->GetPositionBytes()));
    QCOMPARE(f.TpsS1->text(),
             QStringLiteral("Total time (in s): 3.00, current time: %1").arg(QString::number(position, 'f', 2)));
}

void PlaybackTest::timeLabel_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("fileSeconds");
    QTest::addColumn<QString>("expected");

    QTest::newRow("C") << "C" << 215.35 << "Total time (in s): 215.35, current time: 12.04";
    QTest::newRow("English, no grouping") << "en_US" << 1234.0 << "Total time (in s): 1234.00, current time: 12.04";
    QTest::newRow("French decimal comma") << "fr_FR" << 215.35 << "Total time (in s): 215,35, current time: 12,04";
    QTest::newRow("German, no grouping") << "de_DE" << 1234.0 << "Total time (in s): 1234,00, current time: 12,04";
}

// Two decimals, the locale's decimal separator, no digit grouping.
void PlaybackTest::timeLabel() {
    QFETCH(QString, locale);
    QFETCH(double, fileSeconds);
    QFETCH(QString, expected);
    QLocale::setDefault(QLocale(locale));
    testsupport::TempDir dir;
    const std::string path = dir.file("silence.wav");
    testsupport::writeSparseWav(path, kRate, 2, static_cast<uint32_t>(std::llround(fileSeconds * kRate)) * 4);
    PlayingWindow p;
    p.Add(path);
    p.Click(0);
    p.form->Lire->click();
    p.Play(12.04);
    p.Tick();
    QCOMPARE(p.form->TpsS1->text(), expected);
}

// Timer1 itself moves the bar and writes the label once a second.
void PlaybackTest::timerTicksOnItsOwn() {
    testsupport::TempDir dir;
    PlayingWindow p;
    TForm1& f = *p.form;
    // Before any load, ticks leave the label alone.
    QSignalSpy ticks(&f.Timer1, &QTimer::timeout);
    QVERIFY(ticks.wait(3000));
    QCOMPARE(f.TpsS1->text(), QStringLiteral("0"));

    p.Add(testsupport::makeTone(dir, "tone.wav", kRate, 2, 3.0));
    p.Click(0);
    f.Lire->click();
    p.Play(1.5);
    QTRY_COMPARE_WITH_TIMEOUT(f.TpsS1->text(), QStringLiteral("Total time (in s): 3.00, current time: 1.50"), 3000);
    QCOMPARE(f.TpsSon1->value(), int(1.5 * playtest::kStereoBytesPerSecond));
}

// Choosing a long file whose length only a count of the whole file gives: the window's thread
// does not read it whole (the window stays responsive), and once the count is done the next tick
// shows the exact length on the bar and in the label.
void PlaybackTest::longFileTakesItsExactLengthLater() {
    testsupport::TempDir dir;
    const std::string path = testsupport::makeFlacWithoutLength(dir, "long.wav", 120.0);
    PlayingWindow p;
    TForm1& f = *p.form;
    p.Add(path);
    const uint64_t before = testsupport::bytesReadByThisThread();
    p.Click(0);
    QVERIFY(testsupport::bytesReadByThisThread() - before < std::filesystem::file_size(path) / 8);
    QCOMPARE(f.LabNomS1->text(), QStringLiteral("Song: long.wav"));
    QVERIFY(p.reports->isEmpty());

    const uint64_t exactBytes = 120ull * playtest::kStereoBytesPerSecond;
    QTRY_COMPARE_WITH_TIMEOUT(Son1->GetLengthBytes(), exactBytes, 60000);
    p.Tick();
    QCOMPARE(f.TpsSon1->maximum(), positionscale::BarMaximum(exactBytes));
    QCOMPARE(f.TpsS1->text(), QStringLiteral("Total time (in s): 120.00, current time: 0.00"));
}

void PlaybackTest::seek_data() {
    QTest::addColumn<uint32_t>("fileBytes");
    QTest::addColumn<QString>("how");         // "drag", "trough", or keys pressed on the bar
    QTest::addColumn<double>("barFraction");  // where the bar ends: this share of its range...
    QTest::addColumn<int>("barOffset");       // ...plus this many units

    const uint32_t minute = 60 * playtest::kStereoBytesPerSecond;
    const auto fourHours = static_cast<uint32_t>(kFourHoursBytes);
    for (const auto& [name, bytes] : {std::pair{"1 minute", minute}, std::pair{"4 hours", fourHours}}) {
        QTest::addRow("%s: thumb dragged to three quarters", name) << bytes << "drag" << 0.75 << 0;
        QTest::addRow("%s: End", name) << bytes << "End" << 1.0 << 0;
        QTest::addRow("%s: End, Home", name) << bytes << "End Home" << 0.0 << 0;
        QTest::addRow("%s: End, Left", name) << bytes << "End Left" << 1.0 << -1;
    }
    // Steps of one unit, forward from 0 or back from the end.
    QTest::newRow("Right") << minute << "Right" << 0.0 << 1;
    QTest::newRow("Down") << minute << "Down" << 0.0 << 1;
    QTest::newRow("Page Down") << minute << "PgDown" << 0.0 << 1;
    QTest::newRow("End, Up") << minute << "End Up" << 1.0 << -1;
    QTest::newRow("End, Page Up") << minute << "End PgUp" << 1.0 << -1;
    QTest::newRow("click on the trough") << minute << "trough" << 0.0 << 1;
}

// When the user lets go, playback is where the bar stands; the next tick shows the same place.
void PlaybackTest::seek() {
    QFETCH(uint32_t, fileBytes);
    QFETCH(QString, how);
    QFETCH(double, barFraction);
    QFETCH(int, barOffset);
    testsupport::TempDir dir;
    const std::string path = dir.file("long.wav");
    testsupport::writeSparseWav(path, kRate, 2, fileBytes);
    PlayingWindow p;
    TForm1& f = *p.form;
    QScrollBar* bar = f.TpsSon1;
    p.Add(path);
    p.Click(0);
    f.Lire->click();
    // Playback is 2 s in; the bar still shows 0, as before the next tick.
    p.Play(2.0);
    QCOMPARE(bar->value(), 0);

    bar->setFocus();
    if (how == "drag") {
        DragThumbTo(bar, barFraction);
    } else if (how == "trough") {
        const QPoint thumb = ThumbCentre(bar);
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint((thumb.x() + bar->width()) / 2, thumb.y()));
    } else {
        const QMap<QString, Qt::Key> keys{{"End", Qt::Key_End},     {"Home", Qt::Key_Home},      {"Left", Qt::Key_Left},
                                          {"Right", Qt::Key_Right}, {"Up", Qt::Key_Up},          {"Down", Qt::Key_Down},
                                          {"PgUp", Qt::Key_PageUp}, {"PgDown", Qt::Key_PageDown}};
        for (const QString& key : how.split(' ')) QTest::keyClick(bar, keys.value(key));
    }

    const double maximum = bar->maximum();
    const int expectedBar = static_cast<int>(std::llround(barFraction * maximum)) + barOffset;
    if (how == "drag")
        QVERIFY2(std::fabs(bar->value() / maximum - barFraction) < 0.01, qPrintable(QString::number(bar->value())));
    else
        QCOMPARE(bar->value(), expectedBar);
    // Playback stands at the same share of the file's bytes (to the whole frame below).
    const uint64_t expected = positionscale::ToBytes(bar->value(), fileBytes) / 4 * 4;
    QCOMPARE(Son1->GetPositionBytes(), expected);
    QVERIFY(std::fabs(static_cast<double>(expected) / fileBytes - bar->value() / maximum) < 1e-6);
    p.Play(0.5);
    p.Tick();
    QCOMPARE(bar->value(), positionscale::ToBar(Son1->GetPositionBytes(), fileBytes));
    QVERIFY(p.reports->isEmpty());
}

// A tick while the user holds the thumb leaves it under the mouse; letting go seeks to it.
void PlaybackTest::thumbStaysUnderTheMouse() {
    testsupport::TempDir dir;
    const std::string path = dir.file("long.wav");
    testsupport::writeSparseWav(path, kRate, 2, 60 * playtest::kStereoBytesPerSecond);
    PlayingWindow p;
    QScrollBar* bar = p.form->TpsSon1;
    p.Add(path);
    p.Click(0);
    p.form->Lire->click();
    GrabThumbAndMove(bar, bar->width() / 2);
    const int held = bar->value();
    QVERIFY(held > bar->maximum() / 4);
    p.Play(1.0);
    p.Tick();
    QCOMPARE(bar->value(), held);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, ThumbCentre(bar));
    QCOMPARE(bar->value(), held);
    QCOMPARE(Son1->GetPositionBytes(), uint64_t(held) / 4 * 4);
}

void PlaybackTest::unplayableFile_data() {
    QTest::addColumn<QString>("entry");       // a file name in the test's folder
    QTest::addColumn<QByteArray>("content");  // its bytes; null: the file does not exist
    QTest::addColumn<bool>("afterAPlayingFile");

    // An MP4 head (a kind FFmpeg's libraries read) with nothing of MP4 after it; bytes of no kind.
    QByteArray damagedM4a = QByteArray::fromHex("0000001c667479704d344120000000004d34412069736f6d");
    damagedM4a += QByteArray(4000, 'Z');
    QByteArray noise(64 * 1024, '\0');
    quint32 state = 7;
    for (char& c : noise) c = char((state = state * 1664525U + 1013904223U) >> 24);
    for (const bool playing : {false, true}) {
        const char* when = playing ? "while another plays" : "as the first load";
        QTest::addRow("missing file, %s", when) << "gone.mp3" << QByteArray() << playing;
        QTest::addRow("not audio, %s", when) << "notes.wav" << QByteArray("just some text\n") << playing;
        QTest::addRow("empty file, %s", when) << "empty.mp3" << QByteArray("") << playing;
        QTest::addRow("damaged m4a, %s", when) << "song.m4a" << damagedM4a << playing;
        QTest::addRow("random bytes, %s", when) << "noise.mp3" << noise << playing;
    }
}

// The report names the file and the engine's reason; the window then shows nothing loaded, and keeps
// showing it through the ticks until the next good file loads.
void PlaybackTest::unplayableFile() {
    QFETCH(QString, entry);
    QFETCH(QByteArray, content);
    QFETCH(bool, afterAPlayingFile);
    testsupport::TempDir dir;
    const std::string bad = dir.file(entry.toStdString());
    if (!content.isNull()) uitest::WriteAll(QString::fromStdString(bad), content);
    PlayingWindow p;
    TForm1& f = *p.form;
    p.Add(testsupport::makeTone(dir, "good.wav", kRate, 2, 3.0));
    p.Add(bad);
    if (afterAPlayingFile) {
        p.Click(0);
        f.Lire->click();
        p.Play(1.0);
        p.Tick();
    }

    p.Click(1);
    QCOMPARE(p.reports->size(), 1);
    // The engine's reason, as a sentence: its first letter a capital.
    QString reason = QString::fromStdString(Son1->LastError());
    QVERIFY(!reason.isEmpty());
    reason[0] = reason[0].toUpper();
    QCOMPARE(p.reports->first(),
             WithReportPeriod(QStringLiteral("Cannot play file \"%1\". %2").arg(QString::fromStdString(bad), reason)));
    for (int tick = 0; tick < 3; ++tick) {
        QCOMPARE(f.LabNomS1->text(), QStringLiteral("Song:"));
        QCOMPARE(f.TpsS1->text(), QStringLiteral("0"));
        QCOMPARE(f.TpsSon1->maximum(), 0);
        QCOMPARE(f.TpsSon1->value(), 0);
        f.Lire->click();
        QCOMPARE(Peak(p.Play(0.2)), 0.0);
        p.Tick();
    }
    QCOMPARE(p.reports->size(), 1);

    p.Click(0);
    QCOMPARE(f.LabNomS1->text(), QStringLiteral("Song: good.wav"));
    QCOMPARE(f.TpsSon1->maximum(), int(3 * playtest::kStereoBytesPerSecond));
    f.Lire->click();
    QVERIFY(Peak(p.Play(0.5)) > 0.1);
    p.Tick();
    QCOMPARE(f.TpsS1->text(), QStringLiteral("Total time (in s): 3.00, current time: 0.50"));
    QCOMPARE(p.reports->size(), 1);
}

// The bars' ranges and positions come from the stream; the labels read 75, 44100 and 0 once the
// window shows, and the stream holds the same.
void PlaybackTest::settingsSetUp() {
    PlayingWindow p;
    TForm1& f = *p.form;
    QCOMPARE(f.Volume->minimum(), 0);
    QCOMPARE(f.Volume->maximum(), 100);
    QCOMPARE(f.Volume->value(), 75);
    QCOMPARE(f.Frequence->minimum(), 100);
    QCOMPARE(f.Frequence->maximum(), 100000);
    QCOMPARE(f.Frequence->value(), 44100);
    QCOMPARE(f.Balance->minimum(), -100);
    QCOMPARE(f.Balance->maximum(), 100);
    QCOMPARE(f.Balance->value(), 0);
    QCOMPARE(f.LabVolS1->text(), QStringLiteral("75"));
    QCOMPARE(f.LabFreqS1->text(), QStringLiteral("44100"));
    QCOMPARE(f.LabBalanceS1->text(), QStringLiteral("0"));
    QCOMPARE(Son1->GetVolume(), 75);
    QCOMPARE(Son1->GetFrequency(), 44100);
    QVERIFY(p.reports->isEmpty());
}

namespace {
// Expected peaks: "as before" keeps the level the channel had before the change; NaN: not judged.
constexpr double kAsBefore = -1;
constexpr double kNotJudged = std::numeric_limits<double>::quiet_NaN();
}  // namespace

void PlaybackTest::settingTakesEffectAtOnce_data() {
    QTest::addColumn<QString>("bar");
    QTest::addColumn<int>("value");
    QTest::addColumn<double>("leftPeak");  // of the tone at 0.5; a negative share: of the level before
    QTest::addColumn<double>("rightPeak");
    QTest::addColumn<double>("pitch");  // of the 440 Hz tone on the louder side; 0: silent

    QTest::newRow("volume 0") << "Volume" << 0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("volume 100") << "Volume" << 100 << 0.5 << 0.5 << 440.0;
    QTest::newRow("balance -100") << "Balance" << -100 << kAsBefore << 0.0 << 440.0;
    QTest::newRow("balance 100") << "Balance" << 100 << 0.0 << kAsBefore << 440.0;
    QTest::newRow("balance -50") << "Balance" << -50 << kAsBefore << -0.5 << 440.0;
    QTest::newRow("frequence 22050") << "Frequence" << 22050 << kAsBefore << kAsBefore << 220.0;
    QTest::newRow("frequence 100000") << "Frequence" << 100000 << kAsBefore << kAsBefore << 440.0 * 100000 / 44100;
    // About one cycle a second: the tone all but stands still.
    QTest::newRow("frequence 100") << "Frequence" << 100 << kNotJudged << kNotJudged << 440.0 * 100 / 44100;
}

// Moving a bar while a file plays: its label shows the value and the sound follows at once, the end
// values of each range included.
void PlaybackTest::settingTakesEffectAtOnce() {
    QFETCH(QString, bar);
    QFETCH(int, value);
    QFETCH(double, leftPeak);
    QFETCH(double, rightPeak);
    QFETCH(double, pitch);
    testsupport::TempDir dir;
    PlayingWindow p;
    TForm1& f = *p.form;
    p.Add(testsupport::makeTone(dir, "tone.wav", kRate, 2, 60.0, 440.0, 0.5));
    p.Click(0);
    f.Lire->click();
    const testsupport::ChannelLevels before = testsupport::levels(p.Play(0.5));
    QVERIFY(before.leftPeak > 0.1);

    QSlider* slider = f.findChild<QSlider*>(bar);
    QLabel* label = bar == "Volume" ? f.LabVolS1 : bar == "Balance" ? f.LabBalanceS1 : f.LabFreqS1;
    slider->setFocus();
    slider->setValue(value);  // as a drag ending there does
    QCOMPARE(label->text(), QString::number(value));

    // Gains and speed glide over a few milliseconds; judge what follows.
    p.Play(0.1);
    const std::vector<float> after = p.Play(pitch < 10 && pitch > 0 ? 3.0 : 1.0);
    const testsupport::ChannelLevels level = testsupport::levels(after);
    const auto judge = [](double heard, double expected, double previous) {
        if (std::isnan(expected)) return true;
        if (expected == kAsBefore)
            expected = previous;
        else if (expected < 0)
            expected = -expected * previous;
        return std::fabs(heard - expected) < 0.01;
    };
    QVERIFY2(judge(level.leftPeak, leftPeak, before.leftPeak), qPrintable(QString::number(level.leftPeak)));
    QVERIFY2(judge(level.rightPeak, rightPeak, before.rightPeak), qPrintable(QString::number(level.rightPeak)));
    const int louder = level.leftPeak >= level.rightPeak ? 0 : 1;
    const double heard = pitch > 0 ? testsupport::pitchHz(after, kRate, louder) : 0.0;
    QVERIFY2(std::fabs(heard - pitch) <= std::max(0.01 * pitch, 0.5), qPrintable(QString::number(heard)));
    QVERIFY(p.reports->isEmpty());
}

void PlaybackTest::frequenceClick_data() {
    QTest::addColumn<int>("start");
    QTest::newRow("after a move down") << 22050;
    QTest::newRow("after a move to the top") << 100000;
    QTest::newRow("already at 44100") << 44100;
}

// A click on "Frequence" brings the bar, its label and the playing stream back to 44100 at once.
void PlaybackTest::frequenceClick() {
    QFETCH(int, start);
    testsupport::TempDir dir;
    PlayingWindow p;
    TForm1& f = *p.form;
    QCOMPARE(f.Label4->toolTip(), QStringLiteral("Click pour retrouver la valeur initial "));
    p.Add(testsupport::makeTone(dir, "tone.wav", kRate, 2, 60.0, 440.0, 0.5));
    p.Click(0);
    f.Lire->click();
    f.Frequence->setValue(start);
    p.Play(0.5);
    QSignalSpy moves(f.Frequence, &QSlider::valueChanged);

    QTest::mouseClick(f.Label4, Qt::LeftButton);
    QCOMPARE(f.Frequence->value(), 44100);
    QCOMPARE(f.LabFreqS1->text(), QStringLiteral("44100"));
    QCOMPARE(Son1->GetFrequency(), 44100);
    // A bar already at 44100 does not move, so nothing else happens.
    QCOMPARE(moves.count(), start == 44100 ? 0 : 1);
    p.Play(0.1);
    const std::vector<float> heard = p.Play(0.5);
    QVERIFY(std::fabs(testsupport::pitchHz(heard, kRate) - 440.0) < 3.0);
}

// Settings changed with no file loaded: labels follow, and the next file plays with them.
void PlaybackTest::settingsBeforeAnyFileReachTheNextOne() {
    testsupport::TempDir dir;
    PlayingWindow p;
    TForm1& f = *p.form;
    f.Volume->setValue(100);
    f.Balance->setValue(100);
    f.Frequence->setValue(22050);
    QCOMPARE(f.LabVolS1->text(), QStringLiteral("100"));
    QCOMPARE(f.LabBalanceS1->text(), QStringLiteral("100"));
    QCOMPARE(f.LabFreqS1->text(), QStringLiteral("22050"));

    p.Add(testsupport::makeTone(dir, "tone.wav", kRate, 2, 10.0, 440.0, 0.5));
    p.Click(0);
    f.Lire->click();
    // From the very first frame.
    const std::vector<float> heard = p.Play(1.0);
    const testsupport::ChannelLevels level = testsupport::levels(heard);
    QVERIFY2(level.leftPeak < kSilence, qPrintable(QString::number(level.leftPeak)));
    QVERIFY2(std::fabs(level.rightPeak - 0.5) < 0.01, qPrintable(QString::number(level.rightPeak)));
    QVERIFY(std::fabs(testsupport::pitchHz(heard, kRate, 1) - 220.0) < 3.0);
}

QTEST_MAIN(PlaybackTest)
#include "test_playback.moc"
