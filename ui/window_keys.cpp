// The window's keys. Each stands for a control's action and runs that control's handler, so it does
// what the mouse does there, error reports included; each is named in its control's tooltip, and the
// popup menu shows the keys of its commands.
//
// They work wherever the focus is in the window: Qt offers a window's key to its shortcuts before the
// focused control sees it. A focused bar keeps its own keys (the arrows alone, Page Up and Down, Home,
// End); Ctrl with an arrow stays the window's there too, so that Ctrl+Right always seeks and Ctrl+Up
// always turns the volume up, whichever control has the focus.
#include <QAction>
#include <QKeySequence>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "main.h"
#include "position_scale.h"

namespace {

constexpr double kSeekSeconds = 5.0;
constexpr int kVolumeStep = 5;

QString KeyText(const QKeySequence& key) { return key.toString(QKeySequence::NativeText); }

// "What (Key, Key)".
QString Tip(const QString& what, std::initializer_list<QKeySequence> keys) {
    QStringList names;
    for (const QKeySequence& key : keys) names << KeyText(key);
    return QStringLiteral("%1 (%2)").arg(what, names.join(QStringLiteral(", ")));
}

}  // namespace

void TForm1::BindKeys() {
    const QKeySequence space(Qt::Key_Space);
    const QKeySequence seekOn(Qt::CTRL | Qt::Key_Right);
    const QKeySequence seekBack(Qt::CTRL | Qt::Key_Left);
    const QKeySequence volumeUp(Qt::CTRL | Qt::Key_Up);
    const QKeySequence volumeDown(Qt::CTRL | Qt::Key_Down);
    const QKeySequence add(Qt::CTRL | Qt::Key_O);

    // A key held down repeats only where a repeat means more of the same: seeking and the volume.
    const auto key = [this](const QKeySequence& sequence, Handler handler, bool repeats) {
        // The shortcut is a child of the window, which owns it from here on.
        QShortcut* shortcut = std::make_unique<QShortcut>(sequence, this).release();
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(repeats);
        bindings_.push_back(connect(shortcut, &QShortcut::activated, this, [this, handler] { Run(handler); }));
    };
    key(space, &TForm1::SpaceKey, false);
    key(seekOn, &TForm1::SeekOnKey, true);
    key(seekBack, &TForm1::SeekBackKey, true);
    key(volumeUp, &TForm1::VolumeUpKey, true);
    key(volumeDown, &TForm1::VolumeDownKey, true);
    key(add, &TForm1::ChargerClick, false);

    // The popup menu's commands keep their handlers (BindHandlers); the window holds their keys, as
    // the menu is there only while it is open.
    const auto command = [this](QAction* action, const QKeySequence& sequence, const QString& what) {
        action->setShortcut(sequence);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setAutoRepeat(false);
        action->setToolTip(Tip(what, {sequence}));
        addAction(action);
    };
    command(Sauver, QKeySequence(Qt::CTRL | Qt::Key_S), QStringLiteral("Save playlist"));
    command(Charge, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), QStringLiteral("Open playlist"));
    command(Effacer1, QKeySequence(Qt::Key_Delete), QStringLiteral("Delete the selected entry"));

    Lire->setToolTip(QStringLiteral("Start (%1 when stopped at the start or the end)").arg(KeyText(space)));
    Stopper->setToolTip(Tip(QStringLiteral("Stop"), {space}));
    Resumer->setToolTip(Tip(QStringLiteral("Resume"), {space}));
    TpsSon1->setToolTip(Tip(QStringLiteral("Position: 5 s back, on"), {seekBack, seekOn}));
    Volume->setToolTip(Tip(QStringLiteral("Volume: 5 down, up"), {volumeDown, volumeUp}));
    Charger->setToolTip(Tip(QStringLiteral("Add file"), {add}));
}

void TForm1::SpaceKey() {
    if (player_.State() == Player::Playback::Playing) {
        StopperClick();
        return;
    }
    // Resume goes on from where the song stands. At its start Start is the same thing, and at its
    // end nothing is left to go on with: Start plays it again from the beginning.
    const uint64_t at = player_.PositionBytes();
    if (!player_.IsLoaded() || at == 0 || at >= player_.LengthBytes())
        LireClick();
    else
        ResumerClick();
}

void TForm1::SeekOnKey() { SeekKey(kSeekSeconds); }

void TForm1::SeekBackKey() { SeekKey(-kSeekSeconds); }

void TForm1::SeekKey(double seconds) {
    // With nothing loaded there is no time to step through: the key does nothing.
    const uint64_t lengthBytes = player_.LengthBytes();
    const double lengthSeconds = player_.LengthSeconds();
    if (!player_.IsLoaded() || lengthBytes == 0 || !(lengthSeconds > 0)) return;
    // From what is heard now (the bar shows the last tick), kept within the file.
    const double target = std::clamp(player_.PositionSeconds() + seconds, 0.0, lengthSeconds);
    const auto bytes = static_cast<uint64_t>(std::llround(target / lengthSeconds * static_cast<double>(lengthBytes)));
    {
        // As a drag of the thumb to there: the bar stands at the spot, and letting go seeks to it.
        const QSignalBlocker quiet(TpsSon1);
        TpsSon1->setMaximum(positionscale::BarMaximum(lengthBytes));
        TpsSon1->setValue(positionscale::ToBar(bytes, lengthBytes));
    }
    TpsSon1Scroll();
}

void TForm1::VolumeUpKey() { VolumeKey(kVolumeStep); }

void TForm1::VolumeDownKey() { VolumeKey(-kVolumeStep); }

void TForm1::VolumeKey(int step) {
    // As a move of the bar: it stays within its range, and a move runs VolumeChange; at an end it
    // does not move, and nothing happens.
    Volume->setValue(Volume->value() + step);
}
