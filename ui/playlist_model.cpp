/*
 * Keeps the entries and, apart from them, a table of descriptions keyed by an entry's bytes, so
 * rows with equal bytes share one description. Rows change only between the begin and end calls
 * Qt's models require, which keeps attached views in step. data() joins the two stores when a view
 * asks for a tooltip.
 */
#include "playlist_model.h"

int PlaylistModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant PlaylistModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= entries_.size()) return {};
    const QByteArrayView entry = entries_.at(index.row());
    switch (role) {
        case Qt::DisplayRole: return QString::fromUtf8(entry);
        case Qt::ToolTipRole: {
            const QString path = QString::fromUtf8(entry);
            const QString description = descriptions_.value(entry.toByteArray());
            return description.isEmpty() ? path : description + QLatin1Char('\n') + path;
        }
        case kEntryBytesRole: return entry.toByteArray();
        default: return {};
    }
}

void PlaylistModel::append(QByteArrayView entry) {
    const int row = static_cast<int>(entries_.size());
    beginInsertRows({}, row, row);
    entries_.append(entry);
    endInsertRows();
}

void PlaylistModel::replaceAll(playlist::EntryList entries) {
    beginResetModel();
    entries_ = std::move(entries);
    // What was known of the entries goes with them.
    descriptions_.clear();
    descriptions_.squeeze();
    endResetModel();
}

void PlaylistModel::describe(const QList<std::pair<QByteArray, QString>>& descriptions) {
    for (const auto& [entry, description] : descriptions) {
        if (description.isEmpty())
            descriptions_.remove(entry);
        else
            descriptions_.insert(entry, description);
    }
    // Which rows hold the entries is not looked up: the view repaints what it shows.
    if (!descriptions.isEmpty() && !entries_.empty())
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::ToolTipRole});
}

void PlaylistModel::remove(int row) {
    // A row of -1, which stands for no selection, changes nothing.
    if (row < 0 || row >= entries_.size()) return;
    // A copy, since the view at() gives is invalid once removeAt() has changed the list, and the
    // bytes are still needed as the key.
    const QByteArray entry = entries_.at(row).toByteArray();
    beginRemoveRows({}, row, row);
    entries_.removeAt(row);
    endRemoveRows();
    // With rows A, B, A, removing row 0 keeps A's description for the A that is left; removing
    // that one too drops it. An entry without a description spares the search.
    if (!descriptions_.contains(entry)) return;
    for (qsizetype i = 0; i < entries_.size(); ++i)
        if (entries_.at(i) == entry) return;  // another row holds it still
    descriptions_.remove(entry);
}

void PlaylistModel::clear() {
    beginResetModel();
    entries_.clear();
    descriptions_.clear();
    descriptions_.squeeze();
    endResetModel();
}
