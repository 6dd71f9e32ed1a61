// The window's keys, pressed on the real window (active, the focus where a user leaves it) with the
// sound stream on a capture output: Space, Ctrl with the arrows, Ctrl+O, Ctrl+S, Ctrl+Shift+O and
// Delete do what their controls do, read back from the stream, the playlist and the dialogs; they
// work wherever the focus is, a focused bar keeps its arrows, and the tooltips name the keys.
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <cerrno>
#include <cmath>
#include <string>

#include "fixtures.h"
#include "playlist_box.h"
#include "position_scale.h"
#include "test_playback_support.h"

using playtest::kFadeSeconds;
using playtest::kRate;
using playtest::kStereoBytesPerSecond;
using playtest::Peak;
using playtest::StereoSeconds;

class WindowKeysTest : public QObject {
    Q_OBJECT

private slots:
    void space_data();
    void space();
    void seek_data();
    void seek();
    void volume_data();
    void volume();
    void playlistKeys_data();
    void playlistKeys();
    void nothingLoaded();
    void keysWhereverTheFocusIs_data();
    void keysWhereverTheFocusIs();
    void focusedBarKeepsItsArrows_data();
    void focusedBarKeepsItsArrows();
    void tooltipsNameTheKeys_data();
    void tooltipsNameTheKeys();
};

namespace {

constexpr double kSilence = 1e-3;

// The window of the playback tests, active, so that its keys reach it as a user's do.
struct KeyWindow : playtest::PlayingWindow {
    KeyWindow() {
        form->activateWindow();
        // Qt's own wait for an active window gives up on Wayland and waits only for the window to
        // show; the compositor's activation (its keyboard focus) comes a moment later.
        active = QTest::qWaitFor([this] { return QApplication::activeWindow() == form.get(); }, 10000);
    }

    // Presses key (as Qt writes it: "Space", "Ctrl+Right", "Del") on the widget with the focus, or on
    // the window when none has it.
    void Press(const QString& key) {
        const QKeySequence sequence = QKeySequence::fromString(key, QKeySequence::PortableText);
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr || target->window() != form.get()) target = form.get();
        QTest::keyClick(target, sequence[0].key(), sequence[0].keyboardModifiers());
    }

    bool active = false;
};

// A silent WAV of the given length, stereo at 44.1 kHz.
std::string SilentFile(const testsupport::TempDir& dir, uint32_t bytes) {
    const std::string path = dir.file("silence.wav");
    testsupport::writeSparseWav(path, kRate, 2, bytes);
    return path;
}

double Seconds() { return StereoSeconds(Son1->GetPositionBytes()); }

QString Text(double seconds) { return QString::number(seconds, 'f', 4); }

}  // namespace

// Steps: a key, or a number: renders that many seconds.
void WindowKeysTest::space_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<double>("position");     // seconds into the 10-second tone afterwards
    QTest::addColumn<bool>("soundAtTheEnd");  // whether the last rendered span was heard

    QTest::newRow("a fresh entry starts") << QStringList{"Space", "0.5"} << 0.5 << true;
    QTest::newRow("playing: stops") << QStringList{"Space", "1", "Space", "0.5"} << 1.0 + kFadeSeconds << false;
    QTest::newRow("stopped: goes on") << QStringList{"Space", "1", "Space", "0.5", "Space", "0.25"}
                                      << 1.25 + kFadeSeconds << true;
    QTest::newRow("stopped, sought back: goes on from there")
        << QStringList{"Space", "6", "Space", "0.5", "Ctrl+Left", "Space", "0.25"} << 1.25 + kFadeSeconds << true;
    QTest::newRow("moved before playing: plays from there") << QStringList{"Ctrl+Right", "Space", "0.5"} << 5.5 << true;
    QTest::newRow("played to the end: starts again")
        << QStringList{"Space", "10", "0.5", "Space", "0.25"} << 0.25 << true;
    // As a drag of the bar there does, a seek after the end plays on from there.
    QTest::newRow("played to the end, moved back: plays the rest")
        << QStringList{"Space", "10", "0.5", "Ctrl+Left", "1"} << 6.0 << true;
    QTest::newRow("played to the end, moved back, Space: stops")
        << QStringList{"Space", "10", "0.5", "Ctrl+Left", "1", "Space", "0.5"} << 6.0 + kFadeSeconds << false;
}

// Space on the playlist, where the focus is after choosing an entry with a click.
void WindowKeysTest::space() {
    QFETCH(QStringList, steps);
    QFETCH(double, position);
    QFETCH(bool, soundAtTheEnd);
    testsupport::TempDir dir;
    KeyWindow p;
    QVERIFY(p.active);
    p.Add(testsupport::makeTone(dir, "tone.wav", kRate, 2, 10.0));
    p.Click(0);
    QCOMPARE(QApplication::focusWidget(), p.form->Bibliotheque);

    std::vector<float> last;
    for (const QString& step : steps) {
        bool isNumber = false;
        const double seconds = step.toDouble(&isNumber);
        if (isNumber)
            last = p.Play(seconds);
        else
            p.Press(step);
    }
    QVERIFY2(std::fabs(Seconds() - position) < 0.002, qPrintable(Text(Seconds())));
    const std::vector<float> tail(last.begin() + static_cast<std::ptrdiff_t>(last.size() / 2), last.end());
    if (soundAtTheEnd)
        QVERIFY(Peak(tail) > 0.1);
    else
        QVERIFY(Peak(tail) < kSilence);
    // The list keeps its selection: the keys went to the window, not to the list.
    QCOMPARE(p.form->Bibliotheque->selectedRow(), 0);
    QVERIFY(p.reports->isEmpty());
}

void WindowKeysTest::seek_data() {
    QTest::addColumn<uint32_t>("fileBytes");
    QTest::addColumn<double>("from");  // seconds played from the start
    QTest::addColumn<bool>("paused");  // stopped there first
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<double>("to");  // where playback stands afterwards

    const auto minute = static_cast<uint32_t>(60 * kStereoBytesPerSecond);
    const auto fourHours = static_cast<uint32_t>(4ull * 3600 * kStereoBytesPerSecond);
    QTest::newRow("on") << minute << 2.0 << false << QStringList{"Ctrl+Right"} << 7.0;
    QTest::newRow("back") << minute << 12.0 << false << QStringList{"Ctrl+Left"} << 7.0;
    QTest::newRow("on twice") << minute << 2.0 << false << QStringList{"Ctrl+Right", "Ctrl+Right"} << 12.0;
    QTest::newRow("back past the start: the start") << minute << 3.0 << false << QStringList{"Ctrl+Left"} << 0.0;
    QTest::newRow("on past the end: the end") << minute << 57.0 << false << QStringList{"Ctrl+Right"} << 60.0;
    QTest::newRow("on while stopped") << minute << 2.0 << true << QStringList{"Ctrl+Right"} << 7.0;
    QTest::newRow("back while stopped") << minute << 12.0 << true << QStringList{"Ctrl+Left"} << 7.0;
    // The bar stands for more than one byte a step.
    QTest::newRow("4 hours: on") << fourHours << 2.0 << false << QStringList{"Ctrl+Right"} << 7.0;
    QTest::newRow("4 hours: on past the end") << fourHours << 14398.0 << false << QStringList{"Ctrl+Right"} << 14400.0;
}

// The bar shows the new place at once, as after a drag; a playing file plays on, a stopped one
// stays stopped.
void WindowKeysTest::seek() {
    QFETCH(uint32_t, fileBytes);
    QFETCH(double, from);
    QFETCH(bool, paused);
    QFETCH(QStringList, keys);
    QFETCH(double, to);
    testsupport::TempDir dir;
    KeyWindow p;
    QVERIFY(p.active);
    TForm1& f = *p.form;
    p.Add(SilentFile(dir, fileBytes));
    p.Click(0);
    f.Lire->click();
    p.Play(0.2);
    if (paused) {
        f.Stopper->click();
        p.Play(0.1);
    }
    QVERIFY(f.GetPlayer().SeekSeconds(from).ok());
    QVERIFY2(std::fabs(Seconds() - from) < 0.002, qPrintable(Text(Seconds())));

    for (const QString& key : keys) p.Press(key);
    // Where a drag of the thumb to that place lands: the bar's step, down to a whole frame.
    const int bar = positionscale::ToBar(static_cast<uint64_t>(std::llround(to * kStereoBytesPerSecond)), fileBytes);
    QCOMPARE(f.TpsSon1->maximum(), positionscale::BarMaximum(fileBytes));
    QCOMPARE(f.TpsSon1->value(), bar);
    QCOMPARE(Son1->GetPositionBytes(), positionscale::ToBytes(bar, fileBytes) / 4 * 4);
    QVERIFY2(std::fabs(Seconds() - to) < 0.001, qPrintable(Text(Seconds())));

    // A seek while playing first fades out what sounds (the file goes on meanwhile).
    p.Play(0.5);
    const bool atTheEnd = to * kStereoBytesPerSecond >= fileBytes;
    const double after = paused || atTheEnd ? to : to + 0.5 - kFadeSeconds;
    QVERIFY2(std::fabs(Seconds() - after) < 0.002, qPrintable(Text(Seconds())));
    QCOMPARE(Son1->IsPlaying(), !paused && !atTheEnd);
    QVERIFY(p.reports->isEmpty());
}

void WindowKeysTest::volume_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("to");

    QTest::newRow("up") << 75 << QStringList{"Ctrl+Up"} << 80;
    QTest::newRow("down") << 75 << QStringList{"Ctrl+Down"} << 70;
    QTest::newRow("up twice") << 75 << QStringList{"Ctrl+Up", "Ctrl+Up"} << 85;
    QTest::newRow("up to the top") << 98 << QStringList{"Ctrl+Up"} << 100;
    QTest::newRow("down to the bottom") << 3 << QStringList{"Ctrl+Down"} << 0;
    QTest::newRow("up at the top") << 100 << QStringList{"Ctrl+Up"} << 100;
    QTest::newRow("down at the bottom") << 0 << QStringList{"Ctrl+Down"} << 0;
    QTest::newRow("down from the top") << 100 << QStringList{"Ctrl+Down"} << 95;
}

// The Volume bar moves, its label and the playing stream follow; at an end the bar stands still
// and nothing happens.
void WindowKeysTest::volume() {
    QFETCH(int, from);
    QFETCH(QStringList, keys);
    QFETCH(int, to);
    testsupport::TempDir dir;
    KeyWindow p;
    QVERIFY(p.active);
    TForm1& f = *p.form;
    p.Add(testsupport::makeTone(dir, "tone.wav", kRate, 2, 10.0, 440.0, 1.0));
    p.Click(0);
    f.Lire->click();
    f.Volume->setValue(from);
    p.Play(0.2);
    QSignalSpy moves(f.Volume, &QSlider::valueChanged);

    for (const QString& key : keys) p.Press(key);
    QCOMPARE(f.Volume->value(), to);
    QCOMPARE(f.LabVolS1->text(), QString::number(to));
    QCOMPARE(Son1->GetVolume(), to);
    QCOMPARE(moves.size(), from == to ? 0 : static_cast<int>(keys.size()));
    // Heard: the gain glides over a few milliseconds; judge what follows.
    p.Play(0.1);
    const double heard = Peak(p.Play(0.5));
    if (to == 0)
        QVERIFY2(heard < kSilence, qPrintable(QString::number(heard)));
    else
        QVERIFY2(heard > 0.01, qPrintable(QString::number(heard)));
    QVERIFY(p.reports->isEmpty());
}

void WindowKeysTest::playlistKeys_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("answer");   // the dialog's answer, a file in the test's folder; "": cancel
    QTest::addColumn<QString>("request");  // the dialog asked for: "open 1", "open 2" (filter), "save", ""
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("report");  // "%1": the answer's full path, "%2": the system's word for ENOENT

    QTest::newRow("Ctrl+O adds a file") << QStringList{"Ctrl+O"} << "c.wav"
                                        << "open 1" << QStringList{"a.wav", "b.wav", "c.wav"} << "";
    QTest::newRow("Ctrl+O, cancelled") << QStringList{"Ctrl+O"} << ""
                                       << "open 1" << QStringList{"a.wav", "b.wav"} << "";
    QTest::newRow("Ctrl+S saves") << QStringList{"Ctrl+S"} << "saved"
                                  << "save" << QStringList{"a.wav", "b.wav"} << "";
    QTest::newRow("Ctrl+Shift+O opens") << QStringList{"Ctrl+Shift+O"} << "other.dat"
                                        << "open 2" << QStringList{"x.wav", "y.wav"} << "";
    QTest::newRow("Ctrl+Shift+O, a missing file")
        << QStringList{"Ctrl+Shift+O"} << "missing.dat"
        << "open 2" << QStringList{"a.wav", "b.wav"} << "Cannot open file \"%1\". %2.";
    QTest::newRow("Delete removes the selected entry") << QStringList{"Del"} << ""
                                                       << "" << QStringList{"a.wav"} << "";
    QTest::newRow("Delete twice removes one") << QStringList{"Del", "Del"} << ""
                                              << "" << QStringList{"a.wav"} << "";
}

// With a and b in the list and b chosen by a click (the list has the focus).
void WindowKeysTest::playlistKeys() {
    QFETCH(QStringList, keys);
    QFETCH(QString, answer);
    QFETCH(QString, request);
    QFETCH(QStringList, entries);
    QFETCH(QString, report);
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.path()) + '/';
    uitest::WriteAll(folder + "other.dat", (folder + "x.wav\r\n" + folder + "y.wav\r\n").toUtf8());
    KeyWindow p;
    QVERIFY(p.active);
    TForm1& f = *p.form;
    p.Add(testsupport::makeTone(dir, "a.wav", kRate, 2, 1.0));
    p.Add(testsupport::makeTone(dir, "b.wav", kRate, 2, 1.0));
    p.Click(1);
    const size_t asked = p.dialogs->requests.size();

    p.dialogs->answers.append(answer.isEmpty() ? QString() : folder + answer);
    for (const QString& key : keys) p.Press(key);
    const std::vector<uitest::ScriptedDialogs::Request>& requests = p.dialogs->requests;
    QCOMPARE(requests.size(), asked + (request.isEmpty() ? 0 : 1));
    if (!request.isEmpty()) {
        const uitest::ScriptedDialogs::Request& made = requests.back();
        QCOMPARE(made.save, request == "save");
        QCOMPARE(made.filterIndex, request == "open 1" ? 1 : request == "open 2" ? 2 : 0);
        // The same dialog as the control's own: "..." offers more than the form's filter.
        if (request == "open 1") QCOMPARE(made.filter, requests.front().filter);
    }
    QByteArrayList expected;
    for (const QString& entry : entries) expected << (folder + entry).toUtf8();
    QCOMPARE(uitest::Entries(f), expected);
    if (request == "save") QCOMPARE(uitest::ReadAll(folder + "saved.dat"), expected.join("\r\n") + "\r\n");
    if (report.isEmpty())
        QVERIFY(p.reports->isEmpty());
    else
        QCOMPARE(*p.reports, QStringList{report.arg(folder + answer, uitest::SystemErrorText(ENOENT))});
}

// With nothing loaded, Space and the seek keys do nothing, as Start and the bar do then; the volume
// key moves the bar, and the next file plays at that volume.
void WindowKeysTest::nothingLoaded() {
    KeyWindow p;
    QVERIFY(p.active);
    TForm1& f = *p.form;
    for (const char* key : {"Space", "Ctrl+Right", "Ctrl+Left", "Space", "Ctrl+Up"}) p.Press(key);
    p.Tick();
    QCOMPARE(Peak(p.Play(0.5)), 0.0);
    QCOMPARE(f.TpsSon1->maximum(), 100);
    QCOMPARE(f.TpsSon1->value(), 0);
    QCOMPARE(f.TpsS1->text(), QStringLiteral("0"));
    QCOMPARE(Son1->GetVolume(), 80);
    QVERIFY(p.reports->isEmpty());
}

void WindowKeysTest::keysWhereverTheFocusIs_data() {
    QTest::addColumn<QString>("focus");  // the control with the focus; "": none
    for (const char* control : {"Bibliotheque", "TpsSon1", "Volume", "Frequence", "Balance", ""})
        QTest::newRow(*control ? control : "no control") << control;
}

// Each key does what it does, whichever control has the focus, and the focus stays there. A
// focused bar takes no Ctrl+arrow for itself: Ctrl+Right seeks and Ctrl+Up turns the volume up there
// too, and the bar moves only as that does.
void WindowKeysTest::keysWhereverTheFocusIs() {
    QFETCH(QString, focus);
    testsupport::TempDir dir;
    KeyWindow p;
    QVERIFY(p.active);
    TForm1& f = *p.form;
    p.Add(SilentFile(dir, static_cast<uint32_t>(60 * kStereoBytesPerSecond)));
    p.Click(0);
    f.Lire->click();
    p.Play(10.0);
    QWidget* focused = focus.isEmpty() ? nullptr : f.findChild<QWidget*>(focus);
    if (focused != nullptr)
        focused->setFocus();
    else if (QApplication::focusWidget() != nullptr)
        QApplication::focusWidget()->clearFocus();
    QCOMPARE(QApplication::focusWidget(), focused);

    p.Press("Ctrl+Right");
    QVERIFY2(std::fabs(Seconds() - 15.0) < 0.001, qPrintable(Text(Seconds())));
    p.Press("Ctrl+Left");
    p.Press("Ctrl+Left");
    QVERIFY2(std::fabs(Seconds() - 5.0) < 0.001, qPrintable(Text(Seconds())));
    QCOMPARE(f.TpsSon1->value(), int(5 * kStereoBytesPerSecond));
    p.Press("Ctrl+Up");
    p.Press("Ctrl+Up");
    p.Press("Ctrl+Down");
    QCOMPARE(Son1->GetVolume(), 80);
    QCOMPARE(f.Volume->value(), 80);
    p.Press("Space");
    p.Play(0.1);
    QVERIFY(!Son1->IsPlaying());
    p.Press("Space");
    QVERIFY(Son1->IsPlaying());
    p.Press("Ctrl+O");
    QCOMPARE(p.dialogs->requests.size(), size_t(2));
    // The other bars stand where they stood.
    QCOMPARE(f.Frequence->value(), 44100);
    QCOMPARE(f.Balance->value(), 0);
    QCOMPARE(Son1->GetFrequency(), 44100);
    QCOMPARE(f.Bibliotheque->selectedRow(), 0);
    QCOMPARE(QApplication::focusWidget(), focused);
    QVERIFY(p.reports->isEmpty());
}

void WindowKeysTest::focusedBarKeepsItsArrows_data() {
    QTest::addColumn<QString>("bar");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("step");  // of the bar's value

    QTest::newRow("Volume, Right") << "Volume"
                                   << "Right" << 1;
    QTest::newRow("Volume, Down") << "Volume"
                                  << "Down" << -1;
    QTest::newRow("Frequence, Left") << "Frequence"
                                     << "Left" << -1;
    QTest::newRow("Balance, Up") << "Balance"
                                 << "Up" << 1;
    QTest::newRow("position bar, Right") << "TpsSon1"
                                         << "Right" << 1;
    QTest::newRow("position bar, Left") << "TpsSon1"
                                        << "Left" << -1;
}

// The arrows alone move the focused bar one step, as before there were window keys; no other bar and
// no seek of 5 s follow.
void WindowKeysTest::focusedBarKeepsItsArrows() {
    QFETCH(QString, bar);
    QFETCH(QString, key);
    QFETCH(int, step);
    testsupport::TempDir dir;
    KeyWindow p;
    QVERIFY(p.active);
    TForm1& f = *p.form;
    const auto fileBytes = static_cast<uint32_t>(60 * kStereoBytesPerSecond);
    p.Add(SilentFile(dir, fileBytes));
    p.Click(0);
    f.Lire->click();
    p.Play(10.0);
    p.Tick();
    auto* focused = f.findChild<QAbstractSlider*>(bar);
    focused->setFocus();
    const int before = focused->value();
    const int volume = f.Volume->value();

    p.Press(key);
    QCOMPARE(focused->value(), before + step);
    if (bar == "TpsSon1") {
        QCOMPARE(Son1->GetPositionBytes(), positionscale::ToBytes(before + step, fileBytes) / 4 * 4);
    } else {
        QCOMPARE(Seconds(), 10.0);
        if (bar != "Volume") QCOMPARE(f.Volume->value(), volume);
    }
    QCOMPARE(Son1->GetVolume(), f.Volume->value());
    QCOMPARE(Son1->GetFrequency(), f.Frequence->value());
    QCOMPARE(Son1->GetBalance(), f.Balance->value());
}

void WindowKeysTest::tooltipsNameTheKeys_data() {
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QString>("shortcut");  // what the popup menu shows beside a command

    QTest::newRow("Lire") << "Start (Space when stopped at the start or the end)"
                          << "";
    QTest::newRow("Stopper") << "Stop (Space)"
                             << "";
    QTest::newRow("Resumer") << "Resume (Space)"
                             << "";
    QTest::newRow("TpsSon1") << "Position: 5 s back, on (Ctrl+Left, Ctrl+Right)"
                             << "";
    QTest::newRow("Volume") << "Volume: 5 down, up (Ctrl+Down, Ctrl+Up)"
                            << "";
    QTest::newRow("Charger") << "Add file (Ctrl+O)"
                             << "";
    QTest::newRow("Sauver") << "Save playlist (Ctrl+S)"
                            << "Ctrl+S";
    QTest::newRow("Charge") << "Open playlist (Ctrl+Shift+O)"
                            << "Ctrl+Shift+O";
    QTest::newRow("Effacer1") << "Delete the selected entry (Del)"
                              << "Del";
}

void WindowKeysTest::tooltipsNameTheKeys() {
    QFETCH(QString, tooltip);
    QFETCH(QString, shortcut);
    KeyWindow p;
    const QObject* control = p.form->findChild<QObject*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control != nullptr);
    QCOMPARE(control->property("toolTip").toString(), tooltip);
    if (const auto* command = qobject_cast<const QAction*>(control)) {
        QVERIFY(p.form->PopupMenu1->actions().contains(command));
        QCOMPARE(command->shortcut().toString(QKeySequence::NativeText), shortcut);
    }
}

QTEST_MAIN(WindowKeysTest)
#include "test_window_keys.moc"
