// The window playing through the real device: the sound server output into the private server that the test command
// starts, whose null sink "capture" is recorded with parec. A 440 Hz tone is chosen through the
// playlist and played with the window's own buttons and bars; what reaches the sink is measured.
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <memory>

#include "app_identity.h"
#include "controlled_recording.h"
#include "fixtures.h"
#include "main.h"
#include "sink_recorder.h"
#include "sound_analysis.h"
#include "ui_test_support.h"

namespace {

constexpr int kRate = 44100;  // the recording's rate
constexpr float kQuiet = 0.01f;

size_t Frames(double seconds) { return static_cast<size_t>(std::llround(seconds * kRate)); }
double Seconds(size_t frames) { return static_cast<double>(frames) / kRate; }

std::vector<float> Channel(const std::vector<float>& stereo, int channel) {
    return testsupport::channelOnBothSides(stereo, channel);
}
double LongestGap(const std::vector<float>& stereo, size_t from, size_t to) {
    return Seconds(testsupport::longestQuietRun(stereo, from, to, kQuiet));
}

// The window on the default device, its dialogs answered and its reports collected by the test.
struct SoundWindow {
    SoundWindow() {
        TForm1::Seams seams;
        seams.dialogs = dialogs;
        seams.report = [reports = reports](QWidget*, const QString& text) { reports->append(text); };
        form = std::make_unique<TForm1>(std::move(seams));
        form->show();
    }
    // Adds the file through "..." and chooses it with a click, as the user does.
    void Choose(const std::string& path) {
        dialogs->answers.push_back(QString::fromStdString(path));
        form->Charger->click();
        PlaylistBox* box = form->Bibliotheque;
        const int row = box->count() - 1;
        QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->rowRect(row).center());
    }

    std::shared_ptr<uitest::ScriptedDialogs> dialogs = std::make_shared<uitest::ScriptedDialogs>();
    std::shared_ptr<QStringList> reports = std::make_shared<QStringList>();
    std::unique_ptr<TForm1> form;
};

// Where the tone starts in a recording and how long it then plays without a pause.
struct Run {
    size_t start, end;
    double seconds() const { return Seconds(end - start); }
};
Run NextRun(const std::vector<float>& heard, size_t from = 0) {
    const size_t start = testsupport::firstSoundFrame(heard, kQuiet, from);
    return {start, testsupport::firstSilentFrame(heard, Frames(0.1), kQuiet, start)};
}

}  // namespace

class WindowSoundTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void stopAndResume();
    void settingWhilePlaying_data();
    void settingWhilePlaying();
    void playsOnWhileTheWindowWorks_data();
    void playsOnWhileTheWindowWorks();
    void noClickAtAnyControl();

private:
    std::unique_ptr<testsupport::TempDir> dir_;
    std::string tone_;
};

void WindowSoundTest::initTestCase() {
    SetUpApplication();
    std::string why;
    QVERIFY2(testsupport::soundServerAvailable(why), why.c_str());
    dir_ = std::make_unique<testsupport::TempDir>();
    tone_ = testsupport::makeTone(*dir_, "tone.wav", kRate, 2, 30.0, 440.0, 0.5);
}

// Stop silences within 100 ms; Resume brings the tone back, going on from where it stopped.
void WindowSoundTest::stopAndResume() {
    testsupport::SinkRecorder recorder(dir_->file("stop.raw"));
    QVERIFY(recorder.start());
    QTest::qWait(300);
    SoundWindow w;
    TForm1& f = *w.form;
    w.Choose(tone_);
    QCOMPARE(f.LabNomS1->text(), QStringLiteral("Song: tone.wav"));

    QElapsedTimer clock;
    f.Lire->click();
    clock.start();
    QTest::qWait(1200);
    f.Stopper->click();
    const double stoppedAt = clock.nsecsElapsed() / 1e9;
    const double positionAtStop = Son1->GetPositionSeconds();
    QTest::qWait(800);
    f.Resumer->click();
    const double resumedAt = clock.nsecsElapsed() / 1e9;
    QTest::qWait(1000);
    f.Stopper->click();
    const double stoppedAgainAt = clock.nsecsElapsed() / 1e9;
    const double positionAtSecondStop = Son1->GetPositionSeconds();
    QTest::qWait(500);
    w.form.reset();
    const std::vector<float> heard = recorder.stop();

    const Run first = NextRun(heard);
    QVERIFY2(first.start < testsupport::frameCount(heard), "nothing reached the sink");
    const Run second = NextRun(heard, first.end);
    QVERIFY2(second.start < testsupport::frameCount(heard), "Resume brought nothing back");
    // Each run of the tone ends no later than 100 ms after its Stop, counted from its own start.
    QVERIFY2(first.seconds() <= stoppedAt + 0.1, qPrintable(QString::number(first.seconds())));
    QVERIFY2(first.seconds() >= stoppedAt - 0.3, qPrintable(QString::number(first.seconds())));
    const double secondPlayed = stoppedAgainAt - resumedAt;
    QVERIFY2(second.seconds() <= secondPlayed + 0.1, qPrintable(QString::number(second.seconds())));
    QVERIFY2(second.seconds() >= secondPlayed - 0.3, qPrintable(QString::number(second.seconds())));
    QVERIFY2(std::fabs(Seconds(second.start - first.end) - (resumedAt - stoppedAt)) < 0.3,
             qPrintable(QString::number(Seconds(second.start - first.end))));
    // After the second stop, silence to the end.
    QCOMPARE(testsupport::firstSoundFrame(heard, kQuiet, second.end), testsupport::frameCount(heard));
    for (const Run& run : {first, second}) {
        const size_t span = (run.end - run.start) / 2;
        QVERIFY(std::fabs(testsupport::steadyPitchHz(heard, kRate, 0, run.start + span / 2, span) - 440.0) < 3.0);
    }
    // Resume went on from the stop: the stream's position grew by the second run only.
    QVERIFY2(std::fabs(positionAtSecondStop - positionAtStop - secondPlayed) < 0.15,
             qPrintable(QStringLiteral("%1 then %2").arg(positionAtStop).arg(positionAtSecondStop)));
}

void WindowSoundTest::settingWhilePlaying_data() {
    QTest::addColumn<QString>("bar");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("leftSilenced");
    QTest::addColumn<bool>("rightSilenced");
    QTest::addColumn<double>("pitchAfter");

    QTest::newRow("volume 0 silences at once") << "Volume" << 0 << true << true << 0.0;
    QTest::newRow("balance -100 silences the right channel") << "Balance" << -100 << false << true << 440.0;
    QTest::newRow("Frequence 22050 drops the tone an octave") << "Frequence" << 22050 << false << false << 220.0;
}

// A bar moved while the tone plays: its label shows the value and the sink hears the change within
// 100 ms, counted from the tone's start.
void WindowSoundTest::settingWhilePlaying() {
    QFETCH(QString, bar);
    QFETCH(int, value);
    QFETCH(bool, leftSilenced);
    QFETCH(bool, rightSilenced);
    QFETCH(double, pitchAfter);

    testsupport::SinkRecorder recorder(dir_->file("setting.raw"));
    QVERIFY(recorder.start());
    QTest::qWait(300);
    SoundWindow w;
    TForm1& f = *w.form;
    w.Choose(tone_);
    QElapsedTimer clock;
    f.Lire->click();
    clock.start();
    QTest::qWait(1000);
    QSlider* slider = f.findChild<QSlider*>(bar);
    slider->setValue(value);
    const double changedAt = clock.nsecsElapsed() / 1e9;
    QTest::qWait(1200);
    const double stoppedAt = clock.nsecsElapsed() / 1e9;
    f.Stopper->click();
    QTest::qWait(400);
    QLabel* label = bar == "Volume" ? f.LabVolS1 : bar == "Balance" ? f.LabBalanceS1 : f.LabFreqS1;
    QCOMPARE(label->text(), QString::number(value));
    w.form.reset();
    const std::vector<float> heard = recorder.stop();

    const size_t start = testsupport::firstSoundFrame(heard, kQuiet);
    QVERIFY2(start < testsupport::frameCount(heard), "nothing reached the sink");
    const size_t change = start + Frames(changedAt);
    const size_t stop = start + Frames(stoppedAt);
    for (const int channel : {0, 1}) {
        const bool silenced = channel == 0 ? leftSilenced : rightSilenced;
        const std::vector<float> side = Channel(heard, channel);
        const size_t quietFrom = testsupport::firstSilentFrame(side, Frames(0.1), kQuiet, start);
        if (silenced) {
            QVERIFY2(quietFrom <= change + Frames(0.1), qPrintable(QString::number(Seconds(quietFrom - start))));
            QCOMPARE(testsupport::firstSoundFrame(side, kQuiet, quietFrom), testsupport::frameCount(heard));
        } else {
            // Plays on until the stop.
            QVERIFY2(quietFrom + Frames(0.2) >= stop, qPrintable(QString::number(Seconds(quietFrom - start))));
        }
    }
    if (pitchAfter > 0) {
        // From well after the change to just before the tone stops, as the sink heard them.
        const int louder = leftSilenced ? 1 : 0;
        const std::vector<float> side = Channel(heard, louder);
        const size_t from = change + Frames(0.3);
        const size_t to = testsupport::firstSilentFrame(side, Frames(0.1), kQuiet, from) - Frames(0.1);
        QVERIFY(to > from + Frames(0.5));
        const double pitch = testsupport::steadyPitchHz(heard, kRate, louder, from, to - from, kQuiet);
        QVERIFY2(std::fabs(pitch - pitchAfter) < 3.0,
                 qPrintable(QStringLiteral("%1 Hz; longest gap %2 s").arg(pitch).arg(LongestGap(side, from, to))));
    }
    QVERIFY(w.reports->isEmpty());
}

void WindowSoundTest::playsOnWhileTheWindowWorks_data() {
    QTest::addColumn<QString>("work");
    QTest::newRow("the timer ticks") << "ticks";
    QTest::newRow("a 100,000-entry playlist opens") << "playlist";
    QTest::newRow("the window moves and repaints without pause") << "repaint";
}

// Whatever keeps the window's thread busy, the tone plays on without a gap.
void WindowSoundTest::playsOnWhileTheWindowWorks() {
    QFETCH(QString, work);
    const QString playlist = QString::fromStdString(dir_->file("long.dat"));
    if (work == "playlist") {
        QByteArray text;
        for (int i = 0; i < 100000; ++i)
            text += "/music/album " + QByteArray::number(i / 12) + "/track " + QByteArray::number(i) + ".mp3\r\n";
        uitest::WriteAll(playlist, text);
    }
    testsupport::SinkRecorder recorder(dir_->file("busy.raw"));
    QVERIFY(recorder.start());
    QTest::qWait(300);
    SoundWindow w;
    TForm1& f = *w.form;
    w.Choose(tone_);
    f.Lire->click();
    QTest::qWait(800);
    if (work == "playlist") {
        w.dialogs->answers.push_back(playlist);
        f.Charge->trigger();
        QCOMPARE(f.Bibliotheque->count(), 100000);
    } else if (work == "repaint") {
        QElapsedTimer busy;
        busy.start();
        for (int step = 0; busy.elapsed() < 1500; ++step) {
            f.move(100 + step % 50, 100 + step % 30);
            (void)f.grab();
            QCoreApplication::processEvents();
        }
    }
    QTest::qWait(2500);  // at least two ticks of the timer
    f.Stopper->click();
    QTest::qWait(300);
    w.form.reset();
    const std::vector<float> heard = recorder.stop();

    const Run run = NextRun(heard);
    QVERIFY2(run.start < testsupport::frameCount(heard), "nothing reached the sink");
    QVERIFY2(run.seconds() > 3.0, qPrintable(QString::number(run.seconds())));
    // A stutter shows as a quiet run far longer than a 440 Hz tone's zero crossings.
    const double gap = LongestGap(heard, run.start, run.end);
    QVERIFY2(gap < 0.02, qPrintable(QStringLiteral("a gap of %1 s").arg(gap)));
}

// Every control that moves or stops the sound, used as a person uses it (media keys and the desktop's
// sound applet, through MPRIS, press the same buttons and seek the same way): a drag of the bar's
// thumb, twenty presses of an arrow key on the bar, a seek, Stop, Resume, Start while playing. A 100 Hz
// sine at 0.8 of full scale never steps more than 373 (16-bit) between two samples: no step may be
// more than twice that. Recorded beside paplay's control, which tells a server that lost samples.
void WindowSoundTest::noClickAtAnyControl() {
    constexpr double kClick = 2 * 373.0 / 32768.0;
    const std::string both = testsupport::makeTone(*dir_, "both.wav", kRate, 2, 30.0, 100.0, 0.8);
    const std::string sine = dir_->file("sine.wav");
    testsupport::run("sox '" + both + "' '" + sine + "' remix 1 0");
    std::string why;
    const std::vector<float> heard = testsupport::recordBesideControl(
        *dir_,
        [&] {
            SoundWindow w;
            TForm1& f = *w.form;
            f.Volume->setValue(100);
            w.Choose(sine);
            QTest::qWait(300);
            f.Lire->click();
            QTest::qWait(600);
            // The thumb dragged: the bar moves, and seeks, at each step of the mouse.
            const int from = f.TpsSon1->value();
            for (int i = 1; i <= 15; ++i) {
                f.TpsSon1->setValue(from + i * (f.TpsSon1->maximum() / 100));
                QTest::qWait(12);
            }
            QTest::qWait(400);
            f.TpsSon1->setFocus();
            for (int i = 0; i < 20; ++i) {
                QTest::keyClick(f.TpsSon1, Qt::Key_Right);
                QTest::qWait(35);
            }
            QTest::qWait(300);
            f.GetPlayer().SeekSeconds(12.5);  // MPRIS Seek and SetPosition
            QTest::qWait(400);
            f.Stopper->click();  // MPRIS Pause
            QTest::qWait(300);
            f.Resumer->click();  // MPRIS Play
            QTest::qWait(400);
            f.Lire->click();
            QTest::qWait(400);
            f.Stopper->click();
            QTest::qWait(300);
            w.form.reset();
        },
        kClick, why);
    QVERIFY2(!heard.empty(), why.c_str());
    const size_t first = testsupport::firstSoundFrame(heard, kQuiet);
    QVERIFY2(first < testsupport::frameCount(heard), "nothing reached the sink");
    const testsupport::Step step = testsupport::largestStep(heard);
    QVERIFY2(step.size <= kClick, qPrintable(QStringLiteral("a step of %1 at %2 s from the first sound")
                                                 .arg(std::lround(step.size * 32768))
                                                 .arg(Seconds(step.frame - std::min(step.frame, first)))));
}

QTEST_MAIN(WindowSoundTest)
#include "test_window_sound.moc"
