/*
 * An event filter on the playlist and its viewport turns drags into work for the loader. DragEnter
 * decides from the URI list, DragMove repeats that answer from takesDrag_, and Drop tests its own
 * data afresh before passing the bytes to DropLoader::Load. The test here is only a quick look for
 * a "file:" prefix; parsing and refusing single URIs is left to the loader's thread.
 */
#include "drop_target.h"

#include <QAbstractScrollArea>
#include <QDropEvent>
#include <QMimeData>

#include "drop_loader.h"

namespace desktop {
namespace {

// The playlist only names the files: a copy (never a move, which would make the source delete
// them), or a link where a copy is not offered. False when the drag offers neither.
bool AcceptAsCopy(QDropEvent* event) {
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event->possibleActions() & action) {
            // Set explicitly because the action the drag proposes may be a move.
            event->setDropAction(action);
            event->accept();
            return true;
        }
    }
    event->ignore();
    return false;
}

}  // namespace

DropTarget::DropTarget(QAbstractScrollArea* list, DropLoader* loader) : QObject(list), loader_(loader) {
    list->setAcceptDrops(true);
    list->viewport()->setAcceptDrops(true);
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
}

QByteArray DropTarget::UriList(const QMimeData* data) {
    static const QString kUriList = QStringLiteral("text/uri-list");
    return data != nullptr && data->hasFormat(kUriList) ? data->data(kUriList) : QByteArray();
}

bool DropTarget::NamesLocalFiles(const QByteArray& uriList) {
    for (qsizetype at = 0; at < uriList.size();) {
        const qsizetype newline = uriList.indexOf('\n', at);
        const qsizetype end = newline < 0 ? uriList.size() : newline;
        // Trimming also removes the CR of a CR LF line end.
        const QByteArrayView line = QByteArrayView(uriList).sliced(at, end - at).trimmed();
        // first(5) needs at least five bytes, so the size is tested before it.
        if (line.size() >= 5 && line.first(5).compare("file:", Qt::CaseInsensitive) == 0) return true;
        // Steps over the newline; after a last line without one, at passes the size and the loop
        // ends.
        at = end + 1;
    }
    return false;
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
            takesDrag_ = NamesLocalFiles(UriList(static_cast<QDragEnterEvent*>(event)->mimeData()));
            [[fallthrough]];
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (takesDrag_)
                AcceptAsCopy(drag);
            else
                drag->ignore();
            // Returning true keeps the list's own drag handling from changing the answer.
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            QByteArray uris = UriList(drop->mimeData());
            if (!NamesLocalFiles(uris))
                drop->ignore();
            else if (AcceptAsCopy(drop))
                loader_->Load(std::move(uris));
            return true;
        }
        default: return QObject::eventFilter(watched, event);
    }
}

}  // namespace desktop
