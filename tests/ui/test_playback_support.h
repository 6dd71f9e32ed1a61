// What the playback tests share: the window with its sound stream on a capture output that the test
// renders by hand, so "what was heard" is exact and untimed; the user's ways of choosing an entry,
// moving a bar and clicking; and measures of the rendered sound.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "capture_output.h"
#include "fade.h"
#include "main.h"
#include "ui_test_support.h"

namespace playtest {

constexpr int kRate = 44100;
// Bytes per second of a 16-bit stereo file at 44.1 kHz.
constexpr uint64_t kStereoBytesPerSecond = 4 * kRate;
// A stop, or a start again while playing, first fades out what sounds over this long (the file goes
// on meanwhile), so that it does not click.
constexpr double kFadeSeconds = static_cast<double>(audio::kFadeFrames) / kRate;

struct PlayingWindow {
    PlayingWindow();
    ~PlayingWindow();

    // Adds path to the playlist through the "..." button, the dialog answered with it.
    void Add(const std::string& path);
    // Chooses a playlist entry as the user does: a left click on its row, or the Down key from the
    // entry above (the list has the focus).
    void Click(int row);
    void KeyDown();
    // Renders what the device would pull in seconds; returns those frames (stereo, interleaved).
    std::vector<float> Play(double seconds);
    // One tick of Timer1, delivered the way the timer delivers it.
    void Tick();

    std::shared_ptr<audio::CaptureOutput> capture = std::make_shared<audio::CaptureOutput>();
    std::shared_ptr<uitest::ScriptedDialogs> dialogs = std::make_shared<uitest::ScriptedDialogs>();
    std::shared_ptr<QStringList> reports = std::make_shared<QStringList>();
    std::unique_ptr<TForm1> form;
};

// Highest absolute sample of either channel.
double Peak(const std::vector<float>& stereo);
// Stream position in seconds of a 16-bit stereo 44.1 kHz file.
double StereoSeconds(uint64_t bytes);

}  // namespace playtest
