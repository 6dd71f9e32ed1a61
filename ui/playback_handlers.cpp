// Transport, position display and sound settings: the handlers that pass the controls' actions to
// the player. What the player then says is shown by the window's following of it (follow_player.cpp).
#include <QFontMetrics>
#include <QLocale>
#include <QSignalBlocker>
#include <stdexcept>
#include <utility>

#include "label_caption.h"
#include "main.h"
#include "playlist_box.h"
#include "position_scale.h"

namespace {

// "%f" of the time label: fixed point, two decimals, the locale's decimal separator, no grouping.
QString Seconds(float seconds) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<double>(seconds), 'f', 2);
}

void ShowPosition(QScrollBar* bar, int maximum, int value) {
    const QSignalBlocker quiet(bar);
    bar->setMaximum(maximum);
    bar->setValue(value);
}

}  // namespace

void TForm1::SetUpSoundSettings() {
    Frequence->setValue(player_.FrequencyDefault());
    player_.SetFrequency(Frequence->value());
    SetValueCaption(LabFreqS1, Frequence->accessibleName(), QString::number(player_.Frequency()));
    // The other values' labels show what the form gives them until their setting first changes: a
    // screen reader says that too.
    for (const auto& [label, bar] : {std::pair{LabVolS1, Volume}, std::pair{LabBalanceS1, Balance}})
        label->setAccessibleName(bar->accessibleName() + QLatin1Char(' ') + label->text());
    Volume->setMinimum(player_.VolumeMin());
    Volume->setMaximum(player_.VolumeMax());
    Volume->setValue(player_.Volume());
    Frequence->setMaximum(player_.FrequencyMax());
    Frequence->setValue(player_.Frequency());
    Frequence->setMinimum(player_.FrequencyMin());
    Balance->setMinimum(player_.BalanceMin());
    Balance->setMaximum(player_.BalanceMax());
    Balance->setValue(player_.BalanceDefault());
}

void TForm1::BibliothequeClick() {
    // A failed load reaches the error report through the player's Failed.
    const int row = Bibliotheque->selectedRow();
    if (row >= 0) player_.Choose(row);
}

void TForm1::ShowLoaded() {
    if (!player_.IsLoaded()) {
        // Nothing is loaded now: the window says so until the next file loads.
        ShowPosition(TpsSon1, 0, 0);
        ShowSongName({});
        SetCaption(TpsS1, QStringLiteral("0"));
        return;
    }
    ShowPosition(TpsSon1, positionscale::BarMaximum(player_.LengthBytes()), 0);
    ShowSongName(player_.FileName());
}

void TForm1::ShowSongName(const QString& name) {
    if (name.isEmpty()) {
        SetCaption(LabNomS1, QStringLiteral("Song:"));
        LabNomS1->setToolTip({});
        return;
    }
    // The label grows to the left from its right edge; it stops a few pixels short of "...".
    constexpr int kGapPx = 4;
    const QString prefix = QStringLiteral("Song: ");
    const QFontMetrics metrics = LabNomS1->fontMetrics();
    const int room = LabNomS1->geometry().right() + 1 - (Charger->geometry().right() + 1 + kGapPx);
    SetCaption(LabNomS1, prefix + metrics.elidedText(name, Qt::ElideMiddle, room - metrics.horizontalAdvance(prefix)));
    LabNomS1->setToolTip(name);
}

void TForm1::LireClick() { player_.Start(); }

void TForm1::BibliothequeDblClick() {
    if (SelectedRow() >= 0) LireClick();
}

void TForm1::StopperClick() { player_.Stop(); }

void TForm1::ResumerClick() { player_.Resume(); }

void TForm1::Timer1Timer() {
    // While the user holds the thumb, it stays under the mouse.
    if (!TpsSon1->isSliderDown()) {
        const uint64_t length = player_.LengthBytes();
        const int bar = positionscale::ToBar(player_.PositionBytes(), length);
        // A long file starts on an estimated length; the bar takes the exact one once it is counted.
        if (player_.IsLoaded())
            ShowPosition(TpsSon1, positionscale::BarMaximum(length), bar);
        else
            ShowPosition(TpsSon1, TpsSon1->maximum(), bar);
    }
    if (!player_.IsLoaded()) return;
    SetCaption(TpsS1, QStringLiteral("Total time (in s): %1, current time: %2")
                          .arg(Seconds(static_cast<float>(player_.LengthSeconds())),
                               Seconds(static_cast<float>(player_.PositionSeconds()))));
}

void TForm1::TpsSon1Scroll() {
    seekingFromBar_ = true;
    player_.SeekBytes(positionscale::ToBytes(TpsSon1->value(), player_.LengthBytes()));
    seekingFromBar_ = false;
}

// Each bar's value goes to the player; its label shows what the player took (ShowSettings).
void TForm1::VolumeChange() { player_.SetVolume(Volume->value()); }

void TForm1::FrequenceChange() { player_.SetFrequency(Frequence->value()); }

void TForm1::BalanceChange() { player_.SetBalance(Balance->value()); }

void TForm1::Label4Click() { Frequence->setValue(player_.FrequencyDefault()); }
