// The playlist as a drop target: files and folders dragged from a file manager are appended
// (through DropLoader, which reads the drag's URI list off the window's thread); a drag that carries
// no local file (text, remote URLs) is refused.
#pragma once

#include <QByteArray>
#include <QObject>

class QAbstractScrollArea;
class QMimeData;

namespace desktop {

class DropLoader;

class DropTarget : public QObject {
public:
    // Makes list (and its viewport) accept drops, handing the URI list of each drop to loader.
    // Lives as a child of list.
    DropTarget(QAbstractScrollArea* list, DropLoader* loader);

    // The drag's URI list (text/uri-list), as it came; empty when it has none.
    static QByteArray UriList(const QMimeData* data);
    // Whether a URI list names a local file or folder (a "file:" URI) among its lines.
    static bool NamesLocalFiles(const QByteArray& uriList);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DropLoader* loader_;
    // What the drag's entry decided, for its moves: its URI list is looked at once, not at every move.
    bool takesDrag_ = false;
};

}  // namespace desktop
