#include "playlist_box.h"

#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <memory>

namespace {

// Rows of a fixed height and no width of their own: each row is as wide as the view, so a long
// entry is elided rather than widening the list.
class FixedHeightDelegate : public QStyledItemDelegate {
public:
    FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {1, height_ > 0 ? height_ : QStyledItemDelegate::sizeHint(option, index).height()};
    }

private:
    int height_;
};

// Swallows right-button presses, releases and double clicks on the box, so they neither select
// nor move the current row; the context menu request still follows.
class RightButtonFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) return true;
                break;
            default: break;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

// ---- the model ----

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

void PlaylistModel::describe(const QByteArray& entry, const QString& description) {
    if (description.isEmpty())
        descriptions_.remove(entry);
    else
        descriptions_.insert(entry, description);
    if (!entries_.empty()) emit dataChanged(index(0), index(rowCount() - 1), {Qt::ToolTipRole});
}

void PlaylistModel::remove(int row) {
    if (row < 0 || row >= entries_.size()) return;
    const QByteArray entry = entries_.at(row).toByteArray();
    beginRemoveRows({}, row, row);
    entries_.removeAt(row);
    endRemoveRows();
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

// ---- the view ----

PlaylistBox::PlaylistBox(QWidget* parent) : QListView(parent), model_(this) {
    setModel(&model_);
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideMiddle);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

int PlaylistBox::count() const { return model_.rowCount(); }

int PlaylistBox::currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }

int PlaylistBox::selectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void PlaylistBox::setCurrentRow(int row) {
    const QModelIndex index = model_.index(row, 0);
    if (!index.isValid()) {
        selectionModel()->clear();
        return;
    }
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

QString PlaylistBox::text(int row) const { return model_.data(model_.index(row, 0)).toString(); }

QRect PlaylistBox::rowRect(int row) const { return visualRect(model_.index(row, 0)); }

void PlaylistBox::clear() { model_.clear(); }

void PlaylistBox::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QListView::selectionChanged(selected, deselected);
    emit itemSelectionChanged();
}

// ---- the playlist's helpers ----

namespace playlistbox {

void SetUp(PlaylistBox* box, int itemHeight) {
    // Both helpers are children of box, which owns them from here on.
    box->setItemDelegate(std::make_unique<FixedHeightDelegate>(itemHeight, box).release());
    box->viewport()->installEventFilter(std::make_unique<RightButtonFilter>(box).release());
}

void Append(PlaylistBox* box, const QByteArray& entry) { box->playlist().append(entry); }

void ReplaceAll(PlaylistBox* box, playlist::EntryList entries) { box->playlist().replaceAll(std::move(entries)); }

QByteArray EntryAt(const PlaylistBox* box, int row) {
    const playlist::EntryList& entries = box->playlist().entries();
    if (row < 0 || row >= entries.size()) return {};
    return entries.at(row).toByteArray();
}

QByteArrayList Entries(const PlaylistBox* box) { return box->playlist().entries().toList(); }

}  // namespace playlistbox
