// Transport, position display and sound settings: the handlers that connect the controls to Son1.
#include <QFontMetrics>
#include <QLocale>
#include <QSignalBlocker>
#include <stdexcept>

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

// The engine's reasons are lower-case phrases; the message shows them as a sentence.
std::string Sentence(std::string reason) {
    if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z') reason[0] = char(reason[0] - 'a' + 'A');
    return reason;
}

// A file is loaded when the last load succeeded (a failed one leaves the earlier name behind).
bool FileLoaded(const TSonStream& son) { return !son.GetFileName().empty() && son.LastError().empty(); }

// The program moves the position bar with its signals held back: only the user's moves seek.
void ShowPosition(QScrollBar* bar, int maximum, int value) {
    const QSignalBlocker quiet(bar);
    bar->setMaximum(maximum);
    bar->setValue(value);
}

void ShowPosition(QScrollBar* bar, int value) {
    const QSignalBlocker quiet(bar);
    bar->setValue(value);
}

}  // namespace

void TForm1::SetUpSoundSettings() {
    Frequence->setValue(Son1->GetFrequencyDefault());
    Son1->SetFrequency(Frequence->value());
    SetCaption(LabFreqS1, QString::number(Son1->GetFrequency()));
    Volume->setMinimum(Son1->GetVolumeMin());
    Volume->setMaximum(Son1->GetVolumeMax());
    Volume->setValue(Son1->GetVolume());
    Frequence->setMaximum(Son1->GetFrequencyMax());
    Frequence->setValue(Son1->GetFrequency());
    Frequence->setMinimum(Son1->GetFrequencyMin());
    Balance->setMinimum(Son1->GetBalanceMin());
    Balance->setMaximum(Son1->GetBalanceMax());
    Balance->setValue(Son1->GetBalanceDefault());
}

void TForm1::BibliothequeClick() {
    const int row = Bibliotheque->selectedRow();
    if (row < 0) return;
    const QByteArray path = playlistbox::EntryAt(Bibliotheque, row);
    stoppedByUser_ = false;
    Son1->LoadFile(path.toStdString());
    if (!FileLoaded(*Son1)) {
        // Nothing is loaded now: the window says so until the next file loads.
        loadedEntry_.clear();
        ShowPosition(TpsSon1, 0, 0);
        ShowSongName({});
        SetCaption(TpsS1, QStringLiteral("0"));
        throw std::runtime_error("Cannot play file \"" + path.toStdString() + "\". " + Sentence(Son1->LastError()));
    }
    loadedEntry_ = path;
    ++loadCount_;
    ShowPosition(TpsSon1, positionscale::BarMaximum(Son1->GetLengthBytes()), 0);
    ShowSongName(QString::fromStdString(Son1->GetFileName()));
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

void TForm1::LireClick() {
    stoppedByUser_ = false;
    Son1->Play(true);
    emit Seeked();
}

void TForm1::BibliothequeDblClick() {
    if (SelectedRow() >= 0) LireClick();
}

void TForm1::StopperClick() {
    Son1->Stop();
    stoppedByUser_ = true;
}

void TForm1::ResumerClick() {
    stoppedByUser_ = false;
    Son1->Play(false);
}

void TForm1::Timer1Timer() {
    // While the user holds the thumb, it stays under the mouse.
    if (!TpsSon1->isSliderDown()) {
        const uint64_t length = Son1->GetLengthBytes();
        const int bar = positionscale::ToBar(Son1->GetPositionBytes(), length);
        // A long file starts on an estimated length; the bar takes the exact one once it is counted.
        if (FileLoaded(*Son1))
            ShowPosition(TpsSon1, positionscale::BarMaximum(length), bar);
        else
            ShowPosition(TpsSon1, bar);
    }
    if (!FileLoaded(*Son1)) return;
    SetCaption(TpsS1, QStringLiteral("Total time (in s): %1, current time: %2")
                          .arg(Seconds(Son1->GetLengthSeconds()), Seconds(Son1->GetPositionSeconds())));
}

void TForm1::TpsSon1Scroll() {
    Son1->SetPositionBytes(positionscale::ToBytes(TpsSon1->value(), Son1->GetLengthBytes()));
    emit Seeked();
}

void TForm1::VolumeChange() {
    Son1->SetVolume(Volume->value());
    SetCaption(LabVolS1, QString::number(Son1->GetVolume()));
}

void TForm1::FrequenceChange() {
    Son1->SetFrequency(Frequence->value());
    SetCaption(LabFreqS1, QString::number(Son1->GetFrequency()));
}

void TForm1::BalanceChange() {
    Son1->SetBalance(Balance->value());
    SetCaption(LabBalanceS1, QString::number(Balance->value()));
}

void TForm1::Label4Click() { Frequence->setValue(Son1->GetFrequencyDefault()); }
