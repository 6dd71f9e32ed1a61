/*
 * Runs a real TForm1 whose sound stream, dialogs and reports come in through its seams. The
 * constructor fills the seams before it shows the window; clicks, keys and timer ticks then go to
 * the window's own widgets. Frames, answers and report texts sit in shared objects that the test
 * can read too.
 */
#include "test_playback_support.h"

#include <QMetaObject>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace playtest {

PlayingWindow::PlayingWindow() {
    TForm1::Seams seams;
    seams.makeSon = [capture = capture] { return std::make_unique<TSonStream>(capture); };
    seams.dialogs = dialogs;
    seams.report = [reports = reports](QWidget*, const QString& text) { reports->append(text); };
    form = std::make_unique<TForm1>(std::move(seams));
    form->show();
    // Mouse and key events need a window that is on screen, so a failed wait ends the test here.
    if (!QTest::qWaitForWindowExposed(form.get())) throw std::runtime_error("the window never showed");
}

PlayingWindow::~PlayingWindow() = default;

void PlayingWindow::Add(const std::string& path) {
    // click() runs its handler before it returns, so the answer must already be queued.
    dialogs->answers.push_back(QString::fromStdString(path));
    form->Charger->click();
}

void PlayingWindow::Click(int row) {
    PlaylistBox* box = form->Bibliotheque;
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->rowRect(row).center());
}

void PlayingWindow::KeyDown() {
    form->Bibliotheque->setFocus();
    QTest::keyClick(form->Bibliotheque, Qt::Key_Down);
}

std::vector<float> PlayingWindow::Play(double seconds) {
    // Frames of earlier calls go first; Play(0.5) then renders 22050.
    capture->clearFrames();
    capture->render(std::llround(seconds * kRate));
    return capture->frames();
}

void PlayingWindow::Tick() {
    // QTimer::timeout is the timer's own signal; firing it runs whatever it is bound to.
    QMetaObject::invokeMethod(&form->Timer1, "timeout", Qt::DirectConnection);
}

double Peak(const std::vector<float>& stereo) {
    double peak = 0;
    for (const float sample : stereo) peak = std::max(peak, std::fabs(static_cast<double>(sample)));
    return peak;
}

double StereoSeconds(uint64_t bytes) { return static_cast<double>(bytes) / kStereoBytesPerSecond; }

}  // namespace playtest
