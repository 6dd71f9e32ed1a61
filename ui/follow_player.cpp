// What the desktop asks of the window: each request goes through the controls and handlers a
// person would use, so the window shows what was done and errors reach the same report.
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "main.h"
#include "playlist_box.h"
#include "playlist_entry.h"
#include "position_scale.h"

void TForm1::AppendEntries(const QByteArrayList& entries) {
    if (closed_ || entries.isEmpty()) return;
    Guarded([this, &entries] { AppendTakenEntries(entries); });
}

void TForm1::AppendTakenEntries(const QByteArrayList& entries) {
    constexpr qsizetype kNamed = 3;
    QStringList refused;
    qsizetype refusedCount = 0;
    {
        const QSignalBlocker quiet(Bibliotheque);
        for (const QByteArray& entry : entries) {
            const QString problem = playlist::EntryProblem(entry);
            if (problem.isEmpty()) {
                playlistbox::Append(Bibliotheque, entry);
                continue;
            }
            if (++refusedCount <= kNamed)
                refused << QStringLiteral("\"%1\": %2").arg(playlist::PrintableEntry(entry), problem);
        }
    }
    if (refusedCount == 0) return;
    if (refusedCount > kNamed) refused << QStringLiteral("and %1 more").arg(refusedCount - kNamed);
    throw std::runtime_error(
        QStringLiteral("Cannot add %1 to the playlist: %2")
            .arg(refusedCount == 1 ? QStringLiteral("an entry") : QStringLiteral("%1 entries").arg(refusedCount),
                 refused.join(QStringLiteral("; ")))
            .toStdString());
}

quint64 TForm1::ReportCount() const { return reportCount_; }

QString TForm1::LastReport() const { return lastReport_; }

int TForm1::EntryCount() const { return Bibliotheque->model()->rowCount(); }

int TForm1::SelectedRow() const {
    const QModelIndexList selected = Bibliotheque->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

bool TForm1::SelectEntry(int row) {
    if (closed_ || row < 0 || row >= EntryCount()) return false;
    // As a click: the row becomes current and the only one selected; the selection change runs
    // BibliothequeClick, which loads it.
    const QModelIndex index = Bibliotheque->model()->index(row, 0);
    Bibliotheque->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    Bibliotheque->scrollTo(index);
    return IsLoaded() && loadedEntry_ == playlistbox::EntryAt(Bibliotheque, row);
}

bool TForm1::IsLoaded() const { return !closed_ && Son1 && !loadedEntry_.isEmpty(); }

QByteArray TForm1::LoadedEntry() const { return IsLoaded() ? loadedEntry_ : QByteArray(); }

quint64 TForm1::LoadCount() const { return loadCount_; }

TForm1::Playback TForm1::State() const {
    if (!IsLoaded()) return Playback::Stopped;
    if (Son1->IsPlaying()) return Playback::Playing;
    return stoppedByUser_ && Son1->GetPositionBytes() > 0 ? Playback::Paused : Playback::Stopped;
}

double TForm1::LengthSeconds() const { return IsLoaded() ? Son1->GetLengthSeconds() : 0.0; }

double TForm1::PositionSeconds() const { return IsLoaded() ? Son1->GetPositionSeconds() : 0.0; }

void TForm1::SeekSeconds(double seconds) {
    if (!IsLoaded()) return;
    const double length = Son1->GetLengthSeconds();
    const uint64_t lengthBytes = Son1->GetLengthBytes();
    if (length <= 0 || lengthBytes == 0) return;
    const double share = std::clamp(seconds / length, 0.0, 1.0);
    const auto bytes = static_cast<uint64_t>(std::llround(share * static_cast<double>(lengthBytes)));
    // As a drag of the thumb: the bar takes the place, and its move seeks (TpsSon1Scroll).
    const int bar = positionscale::ToBar(bytes, lengthBytes);
    if (TpsSon1->value() == bar)
        Run(&TForm1::TpsSon1Scroll);
    else
        TpsSon1->setValue(bar);
}

void TForm1::StopAtEnd() {
    if (!IsLoaded()) return;
    // As Stop, then the bar dragged to its end: stopped there, not paused.
    Stopper->click();
    SeekSeconds(LengthSeconds());
    stoppedByUser_ = false;
    emit Changed();
}

void TForm1::ReportProblem(const QString& message) {
    if (closed_ || message.isEmpty()) return;
    Guarded([&message] { throw std::runtime_error(message.toStdString()); });
}

void TForm1::DescribeEntry(const QByteArray& entry, const QString& description) {
    Bibliotheque->playlist().describe(entry, description);
}
