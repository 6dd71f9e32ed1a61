// The playlist box: a list view over the playlist's entries (PlaylistModel, the player's), elided
// in the middle so the file name stays in sight, with the whole path as the tooltip (below what is
// known of the song, once its tags are read). It tells which rows are in view, so that what is shown
// can be read first.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QListView>
#include <utility>

#include "playlist_model.h"

class PlaylistBox : public QListView {
    Q_OBJECT
    Q_PROPERTY(int count READ count)

public:
    explicit PlaylistBox(QWidget* parent = nullptr);

    int count() const;
    // The current row (-1: none) and the selected one (-1: none); a row may be current without
    // being selected.
    int currentRow() const;
    int selectedRow() const;
    // Makes row current and selects it alone; -1 leaves nothing current or selected.
    void setCurrentRow(int row);
    // The text row is shown with, whole (before eliding).
    QString text(int row) const;
    // Where row is drawn, in viewport coordinates.
    QRect rowRect(int row) const;
    // The first and last rows in view, whole or in part; {-1, -1} when none is.
    std::pair<int, int> shownRows() const;
    void clear();

    // The entries shown: the box's own empty list until it is given the player's (null: its own
    // again). The model given must outlive the box or be taken back first.
    void showPlaylist(PlaylistModel* model);
    PlaylistModel& playlist() { return *model_; }
    const PlaylistModel& playlist() const { return *model_; }

signals:
    // The selection changed (by the user, or by the program unless the box's signals are blocked).
    void itemSelectionChanged();
    // The rows in view may be others (shownRows): after a scroll, a resize, or rows added, removed
    // or replaced. Costs the box nothing but the two rows at its edges.
    void rowsShown(int first, int last);

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

private:
    PlaylistModel own_;
    PlaylistModel* model_ = &own_;
};

namespace playlistbox {

// Rows of itemHeight pixels, and a right click that leaves selection and current row alone (it
// only opens the box's context menu).
void SetUp(PlaylistBox* box, int itemHeight);

// Adds entry as the new last row; selection and current row stay as they were.
void Append(PlaylistBox* box, const QByteArray& entry);
// Replaces every row by entries, in order; nothing is selected afterwards.
void ReplaceAll(PlaylistBox* box, playlist::EntryList entries);

// The exact bytes of the entry at row (0-based; empty for a row that does not exist).
QByteArray EntryAt(const PlaylistBox* box, int row);
QByteArrayList Entries(const PlaylistBox* box);

}  // namespace playlistbox
