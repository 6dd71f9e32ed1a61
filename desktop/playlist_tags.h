// The playlist's rows described by their songs' tags ("Title — Artist" above the path in a row's
// tooltip): the rows in view (the playlist box says which, after each scroll, resize or change of the
// rows) and the entries added to the playlist (handed over by a second launch, the command line, a
// drop or OpenUri, or added with "...") are read off the window's thread, newest request first, and
// each path once. What is in view goes before what was added. MPRIS asks here for the loaded song's
// tags too, so that one reader reads every file, once. The window's thread does work for the rows in
// view and for the last TagQueue::kMostWaiting rows of an addition, never for the whole playlist.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <utility>
#include <vector>

#include "known_tags.h"
#include "playlist_box.h"
#include "tag_queue.h"

namespace desktop {

class PlaylistTags : public QObject {
    Q_OBJECT

public:
    explicit PlaylistTags(QString coverCacheDir, QObject* parent = nullptr);

    // Follows box (null: none): the rows it shows and the entries added to the playlist it shows
    // (its playlist now, which must stay the one it shows) are read and described.
    void Follow(PlaylistBox* box);
    // Reads path (the loaded song) before anything else, also when only its tooltip's line is
    // known; Found tells when it is read.
    void ReadFirst(const QByteArray& path);
    const KnownTags& Known() const { return known_; }

signals:
    // What path's tags say is known now (Known()).
    void Found(const QByteArray& path);

private:
    using Descriptions = QList<std::pair<QByteArray, QString>>;

    void Shown(int first, int last);
    // Rows added one at a time (a thousand entries handed over come as a thousand insertions) are
    // asked for together, once the event that added them is over.
    void Added(int first, int last);
    void AskAdded();
    // Asks for the tags of the entries at rows first to last, the first read first, but for those
    // read already: what those say is given to their rows again when the playlist lost it (it was
    // replaced since, for one).
    void Want(int first, int last);
    void Told(const std::vector<TagQueue::Answer>& answers);

    KnownTags known_;
    QPointer<PlaylistBox> box_;
    QPointer<PlaylistModel> entries_;
    QList<QMetaObject::Connection> following_;
    int shownFirst_ = -1;
    int shownLast_ = -1;
    int addedFirst_ = -1;  // rows added since the last AskAdded (-1: none)
    int addedLast_ = -1;
    QTimer added_;    // runs out once the additions of an event are over
    TagQueue queue_;  // last: its thread is joined first
};

}  // namespace desktop
