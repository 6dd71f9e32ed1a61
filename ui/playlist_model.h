// The playlist's entries, in order, as a model of one column: kept as their exact bytes
// (playlist::EntryList) and shown decoded as UTF-8 (bytes that are not UTF-8 as replacement
// characters), with the whole path as the tooltip below what is known of the song. A million entries
// cost little more than their bytes. The player owns it; the playlist box shows it.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <utility>

#include "playlist_file.h"

class PlaylistModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The role under which data() gives an entry's exact bytes.
    static constexpr int kEntryBytesRole = Qt::UserRole;

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const playlist::EntryList& entries() const { return entries_; }
    void append(QByteArrayView entry);
    void replaceAll(playlist::EntryList entries);
    void remove(int row);
    void clear();
    // Each description is shown in the tooltip of every row holding its entry, above the path
    // (empty: nothing); the view is told once.
    void describe(const QList<std::pair<QByteArray, QString>>& descriptions);
    // What the tooltip says of entry above its path; empty when nothing.
    QString description(const QByteArray& entry) const { return descriptions_.value(entry); }

private:
    playlist::EntryList entries_;
    QHash<QByteArray, QString> descriptions_;
};
