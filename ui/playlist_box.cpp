#include "playlist_box.h"

#include <QEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QStringList>
#include <memory>

namespace playlistbox {
namespace {

// Item role that holds an entry's bytes when its text does not encode back to them.
constexpr int kEntryBytesRole = Qt::UserRole;

class FixedHeightDelegate : public QStyledItemDelegate {
public:
    FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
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
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The text an entry is shown with, and whether that text gives the entry's bytes back.
QString ShownText(const QByteArray& entry, bool* exact) {
    QString text = QString::fromUtf8(entry);
    *exact = text.toUtf8() == entry;
    return text;
}

}  // namespace

void SetUp(QListWidget* box, int itemHeight) {
    // Both helpers are children of box, which owns them from here on.
    if (itemHeight > 0)
        box->setItemDelegate(std::make_unique<FixedHeightDelegate>(itemHeight, box).release());
    box->viewport()->installEventFilter(std::make_unique<RightButtonFilter>(box).release());
}

void Append(QListWidget* box, const QByteArray& entry) {
    bool exact = true;
    auto item = std::make_unique<QListWidgetItem>(ShownText(entry, &exact));
    if (!exact) item->setData(kEntryBytesRole, entry);
    box->addItem(item.release());
}

void ReplaceAll(QListWidget* box, const QByteArrayList& entries) {
    box->clear();
    // Adding all rows in one go keeps opening a long playlist fast; only entries whose text does
    // not give their bytes back (rare) carry them separately.
    QStringList texts;
    texts.reserve(entries.size());
    QList<int> inexactRows;
    for (qsizetype row = 0; row < entries.size(); ++row) {
        bool exact = true;
        texts.append(ShownText(entries[row], &exact));
        if (!exact) inexactRows.append(static_cast<int>(row));
    }
    box->addItems(texts);
    for (const int row : inexactRows) box->item(row)->setData(kEntryBytesRole, entries[row]);
}

QByteArray EntryAt(const QListWidget* box, int row) {
    const QListWidgetItem* item = box->item(row);
    if (!item) return {};
    const QVariant bytes = item->data(kEntryBytesRole);
    return bytes.isValid() ? bytes.toByteArray() : item->text().toUtf8();
}

QByteArrayList Entries(const QListWidget* box) {
    QByteArrayList entries;
    entries.reserve(box->count());
    for (int row = 0; row < box->count(); ++row) entries.append(EntryAt(box, row));
    return entries;
}

}  // namespace playlistbox
