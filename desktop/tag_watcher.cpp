#include "tag_watcher.h"

#include <utility>

namespace desktop {

TagWatcher::TagWatcher(QString coverCacheDir, QObject* parent)
    : QObject(parent), coverCacheDir_(std::move(coverCacheDir)) {
    pool_.setMaxThreadCount(1);
}

TagWatcher::~TagWatcher() {
    pool_.clear();
    pool_.waitForDone();
}

void TagWatcher::Read(quint64 track, const QByteArray& path) {
    wanted_ = track;
    // Reads waiting behind the one under way are for tracks no longer loaded.
    pool_.clear();
    pool_.start([this, track, path, dir = coverCacheDir_] {
        tags::TrackTags found = tags::ReadTrackTags(path, dir);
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
