// The playlist box: a QListWidget whose items are the playlist's entries, in order. An item shows
// its entry decoded as UTF-8 (bytes that are not UTF-8 as replacement characters) and keeps the
// entry's exact bytes whenever the shown text would not give them back.
#pragma once

#include <QByteArray>
#include <QByteArrayList>

class QListWidget;

namespace playlistbox {

// Rows of itemHeight pixels, and a right click that leaves selection and current row alone (it
// only opens the box's context menu).
void SetUp(QListWidget* box, int itemHeight);

// Adds entry as the new last item; selection and current row stay as they were.
void Append(QListWidget* box, const QByteArray& entry);
// Replaces every item by entries, in order; nothing is selected afterwards.
void ReplaceAll(QListWidget* box, const QByteArrayList& entries);

// The exact bytes of the entry at row (0-based; empty for a row that does not exist).
QByteArray EntryAt(const QListWidget* box, int row);
QByteArrayList Entries(const QListWidget* box);

}  // namespace playlistbox
