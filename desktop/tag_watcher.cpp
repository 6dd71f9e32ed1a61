#include "tag_watcher.h"

#include <utility>

namespace desktop {

TagWatcher::TagWatcher(QString coverCacheDir, QObject* parent) : QObject(parent), reader_(std::move(coverCacheDir)) {
    pool_.setMaxThreadCount(1);
}

TagWatcher::~TagWatcher() {
    reader_.Abort();
    pool_.clear();
    pool_.waitForDone();
}

void TagWatcher::Read(quint64 track, const QByteArray& path) {
    wanted_ = track;
    // Reads waiting behind the one under way are for tracks no longer loaded.
    pool_.clear();
    pool_.start([this, track, path] {
        // No answer (a file the reader could not finish in time, or it crashed on): no tags.
        tags::TrackTags found = reader_.Read(path).value_or(tags::TrackTags{});
        // Back on the window's thread; the destructor waits for this read, so this object is alive.
        QMetaObject::invokeMethod(
            this,
            [this, track, path, found = std::move(found)] {
                if (track != wanted_) return;
                knownTrack_ = track;
                known_ = found;
                emit Found(track, path);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace desktop
