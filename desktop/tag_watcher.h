// Reads the loaded song's tags off the window's thread, one file at a time, through the tag reader's
// process; only the newest request's answer is kept. A slow or huge tag delays nothing but its own
// answer, which is given up after a second (the file's name stands).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include "tag_reader.h"

namespace desktop {

class TagWatcher : public QObject {
    Q_OBJECT

public:
    explicit TagWatcher(QString coverCacheDir, QObject* parent = nullptr);
    // Ends a read under way at once, drops those not begun.
    ~TagWatcher() override;
    TagWatcher(const TagWatcher&) = delete;
    TagWatcher& operator=(const TagWatcher&) = delete;

    // Reads the tags of path for track (a number that grows with each load); an answer for an
    // earlier track that comes later is dropped.
    void Read(quint64 track, const QByteArray& path);
    // The tags of track, once read; nullptr before.
    const tags::TrackTags* Known(quint64 track) const { return track != 0 && track == knownTrack_ ? &known_ : nullptr; }

signals:
    // The tags of track are known (Known(track) gives them).
    void Found(quint64 track, const QByteArray& path);

private:
    tags::TagReader reader_;  // used on pool_'s thread only (Abort aside)
    QThreadPool pool_;
    quint64 wanted_ = 0;
    quint64 knownTrack_ = 0;
    tags::TrackTags known_;
};

}  // namespace desktop
