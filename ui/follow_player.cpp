// The window following the player, whoever asked it to act: the playlist's selection, what is loaded,
// the settings' bars and labels, the position bar after a seek, and the player's failures in the
// error report. And what the desktop asks of the window itself.
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <stdexcept>

#include "label_caption.h"
#include "main.h"
#include "playlist_box.h"
#include "position_scale.h"

void TForm1::FollowPlayer() {
    connect(&player_, &Player::ChosenChanged, this, [this](int row) { ShowChosen(row); });
    connect(&player_, &Player::LoadTried, this, [this] { ShowLoaded(); });
    connect(&player_, &Player::SettingsChanged, this, [this] { ShowSettings(); });
    connect(&player_, &Player::Seeked, this, [this] { ShowSeek(); });
    connect(&player_, &Player::Failed, this, [this](const QString& why) { Report(WithReportPeriod(why)); });
}

void TForm1::ShowChosen(int row) {
    if (Bibliotheque->selectedRow() == row) return;
    // The program's selection is not the user's: the list's signals are held back.
    const QSignalBlocker quiet(Bibliotheque);
    Bibliotheque->setCurrentRow(row);
    if (row >= 0) Bibliotheque->scrollTo(Bibliotheque->model()->index(row, 0));
}

void TForm1::ShowSettings() {
    const auto show = [](QSlider* bar, QLabel* label, int value) {
        if (bar->value() != value) {
            const QSignalBlocker quiet(bar);
            bar->setValue(value);
        }
        SetValueCaption(label, bar->accessibleName(), QString::number(value));
    };
    show(Volume, LabVolS1, player_.Volume());
    show(Frequence, LabFreqS1, player_.Frequency());
    show(Balance, LabBalanceS1, player_.Balance());
}

void TForm1::ShowSeek() {
    // The bar's own move stays where the user put it; the thumb held by the user stays under the
    // mouse; any other seek moves the thumb to where the stream is now.
    if (seekingFromBar_ || TpsSon1->isSliderDown()) return;
    const QSignalBlocker quiet(TpsSon1);
    TpsSon1->setValue(positionscale::ToBar(player_.PositionBytes(), player_.LengthBytes()));
}

void TForm1::Report(const QString& text) {
    ++reportCount_;
    lastReport_ = text;
    if (seams_.report)
        seams_.report(this, text);
    else
        ShowErrorReport(this, text);
}

quint64 TForm1::ReportCount() const { return reportCount_; }

QString TForm1::LastReport() const { return lastReport_; }

int TForm1::SelectedRow() const { return Bibliotheque->selectedRow(); }

bool TForm1::SelectEntry(int row) {
    if (closed_ || row < 0 || row >= player_.EntryCount()) return false;
    // As a click: the row becomes current and the only one selected; the selection change runs
    // BibliothequeClick, which has the player load it.
    const QModelIndex index = Bibliotheque->model()->index(row, 0);
    Bibliotheque->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    Bibliotheque->scrollTo(index);
    return player_.IsLoaded() && player_.Chosen() == row;
}

void TForm1::ReportProblem(const QString& message) {
    if (closed_ || message.isEmpty()) return;
    Guarded([&message] { throw std::runtime_error(message.toStdString()); });
}
