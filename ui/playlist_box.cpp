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

// ---- the view ----

PlaylistBox::PlaylistBox(QWidget* parent) : QListView(parent), own_(this) {
    setModel(model_);
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideMiddle);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void PlaylistBox::showPlaylist(PlaylistModel* model) {
    model_ = model != nullptr ? model : &own_;
    setModel(model_);
}

int PlaylistBox::count() const { return model_->rowCount(); }

int PlaylistBox::currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }

int PlaylistBox::selectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void PlaylistBox::setCurrentRow(int row) {
    const QModelIndex index = model_->index(row, 0);
    if (!index.isValid()) {
        selectionModel()->clear();
        return;
    }
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

QString PlaylistBox::text(int row) const { return model_->data(model_->index(row, 0)).toString(); }

QRect PlaylistBox::rowRect(int row) const { return visualRect(model_->index(row, 0)); }

std::pair<int, int> PlaylistBox::shownRows() const {
    // Rows are as wide as the view and of one height: the rows at its top and bottom edges bound
    // what is in view (a view taller than its rows ends with the last one).
    const QRect area = viewport()->rect();
    if (area.isEmpty()) return {-1, -1};
    const QModelIndex top = indexAt(area.topLeft());
    if (!top.isValid()) return {-1, -1};
    const QModelIndex bottom = indexAt(area.bottomLeft());
    return {top.row(), bottom.isValid() ? bottom.row() : count() - 1};
}

void PlaylistBox::clear() { model_->clear(); }

void PlaylistBox::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QListView::selectionChanged(selected, deselected);
    emit itemSelectionChanged();
}

void PlaylistBox::updateGeometries() {
    // After every layout of the rows (added, removed, replaced) and every resize.
    QListView::updateGeometries();
    const auto [first, last] = shownRows();
    emit rowsShown(first, last);
}

void PlaylistBox::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    const auto [first, last] = shownRows();
    emit rowsShown(first, last);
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
