// The playlist as a drop target: files and folders dragged from a file manager are appended
// (through DropLoader); a drag of anything else (text, remote URLs) is refused.
#pragma once

#include <QObject>
#include <QStringList>

class QAbstractScrollArea;
class QMimeData;

namespace desktop {

class DropLoader;

class DropTarget : public QObject {
public:
    // Makes list (and its viewport) accept drops, handing the local paths of each drop to loader.
    // Lives as a child of list.
    DropTarget(QAbstractScrollArea* list, DropLoader* loader);

    // The local files and folders a drag carries, in order; empty when it carries none.
    static QStringList LocalPaths(const QMimeData* data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DropLoader* loader_;
};

}  // namespace desktop
