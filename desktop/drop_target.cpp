#include "drop_target.h"

#include <QAbstractScrollArea>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "drop_loader.h"

namespace desktop {
namespace {

// The playlist only names the files: a copy (never a move, which would make the source delete
// them), or a link where a copy is not offered. False when the drag offers neither.
bool AcceptAsCopy(QDropEvent* event) {
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event->possibleActions() & action) {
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

QStringList DropTarget::LocalPaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths.append(url.toLocalFile());
    return paths;
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (LocalPaths(drag->mimeData()).isEmpty())
                drag->ignore();
            else
                AcceptAsCopy(drag);
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList paths = LocalPaths(drop->mimeData());
            if (paths.isEmpty())
                drop->ignore();
            else if (AcceptAsCopy(drop))
                loader_->Load(paths);
            return true;
        }
        default: return QObject::eventFilter(watched, event);
    }
}

}  // namespace desktop
