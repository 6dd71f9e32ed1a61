/*
 * Turns row ranges into tag requests and answers into row descriptions. Rows in view go to Want at
 * once, while inserted rows are merged into one range until a zero timer fires. Want sends unread
 * paths to the queue and describes rows from what is already known. Answers come back through
 * Told, which stores them, describes the rows and then emits Found.
 */
#include "playlist_tags.h"

#include <algorithm>

namespace desktop {

PlaylistTags::PlaylistTags(QString coverCacheDir, QObject* parent)
    : QObject(parent),
      queue_(std::move(coverCacheDir), [this](const std::vector<TagQueue::Answer>& answers) { Told(answers); }) {
    added_.setSingleShot(true);
    added_.setInterval(0);
    connect(&added_, &QTimer::timeout, this, &PlaylistTags::AskAdded);
}

void PlaylistTags::Follow(PlaylistBox* box) {
    for (const QMetaObject::Connection& connection : following_) disconnect(connection);
    following_.clear();
    box_ = box;
    entries_ = box != nullptr ? &box->playlist() : nullptr;
    // Row numbers kept for the former playlist mean nothing in the next one.
    shownFirst_ = shownLast_ = addedFirst_ = addedLast_ = -1;
    added_.stop();
    if (box == nullptr) return;
    following_ << connect(box, &PlaylistBox::rowsShown, this, &PlaylistTags::Shown)
               << connect(entries_, &QAbstractItemModel::rowsInserted, this,
                          [this](const QModelIndex&, int first, int last) { Added(first, last); })
               // The rows added are gone with the others.
               << connect(entries_, &QAbstractItemModel::modelReset, this, [this] { addedFirst_ = addedLast_ = -1; });
    // The signals tell only of later changes, so the rows already in view are asked for here.
    const auto [first, last] = box->shownRows();
    Shown(first, last);
}

void PlaylistTags::ReadFirst(const QByteArray& path) { queue_.AskFirst(path); }

void PlaylistTags::Shown(int first, int last) {
    // Kept even when nothing can be asked now: AskAdded passes them in again.
    shownFirst_ = first;
    shownLast_ = last;
    if (entries_ && first >= 0) Want(first, std::min(last, entries_->rowCount() - 1));
}

void PlaylistTags::Added(int first, int last) {
    // -1 stands for none and would win std::min, so the first insertion sets the start itself.
    addedFirst_ = addedFirst_ < 0 ? first : std::min(addedFirst_, first);
    addedLast_ = std::max(addedLast_, last);
    if (!added_.isActive()) added_.start();
}

void PlaylistTags::AskAdded() {
    if (!entries_ || addedFirst_ < 0) return;
    // Rows may have been removed since their insertion. With rows 0 to 999 added and still there,
    // 744 to 999 are asked for.
    const int last = std::min(addedLast_, entries_->rowCount() - 1);
    // Requests beyond the queue's bound would drop one another at once: the last rows added are asked.
    const int first = std::max(addedFirst_, last - static_cast<int>(TagQueue::kMostWaiting) + 1);
    addedFirst_ = addedLast_ = -1;
    Want(first, last);
    // What is in view stays ahead of them.
    Shown(shownFirst_, shownLast_);
}

void PlaylistTags::Want(int first, int last) {
    QByteArrayList asked;
    Descriptions described;
    for (int row = first; row <= last; ++row) {
        const QByteArray path = entries_->entries().at(row).toByteArray();
        if (known_.Knows(path)) {
            const QString line = known_.Description(path);
            // Only a line that differs is given again, so scrolling over described rows changes
            // nothing in the model.
            if (!line.isEmpty() && entries_->description(path) != line) described.append({path, line});
        } else if (entries_->description(path).isEmpty()) {
            // (Read before and forgotten here since, it is still described: not read again.)
            asked << path;
        }
    }
    queue_.Ask(asked);
    if (!described.isEmpty()) entries_->describe(described);
}

void PlaylistTags::Told(const std::vector<TagQueue::Answer>& answers) {
    Descriptions described;
    for (const TagQueue::Answer& answer : answers) {
        known_.Learn(answer.path, answer.found);
        const QString line = known_.Description(answer.path);
        if (!line.isEmpty()) described.append({answer.path, line});
    }
    if (entries_ && !described.isEmpty()) entries_->describe(described);
    // Emitted last, for paths without a line too, so that a listener finds the whole batch in
    // Known().
    for (const TagQueue::Answer& answer : answers) emit Found(answer.path);
}

}  // namespace desktop
