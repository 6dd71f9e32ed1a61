#include "tag_queue.h"

#include <utility>

namespace desktop {

TagQueue::TagQueue(QString coverCacheDir, Told told, QObject* parent)
    : QObject(parent), told_(std::move(told)), reader_(std::move(coverCacheDir)) {
    worker_ = std::jthread([this](const std::stop_token& stop) { Work(stop); });
}

TagQueue::~TagQueue() {
    worker_.request_stop();
    reader_.Abort();
    if (worker_.joinable()) worker_.join();
}

void TagQueue::Ask(const QByteArrayList& paths) {
    if (paths.isEmpty()) return;
    {
        // All at once: the worker takes none of them before the first.
        const std::lock_guard lock(mutex_);
        for (auto path = paths.crbegin(); path != paths.crend(); ++path) {
            if (path->isEmpty()) continue;
            const auto place = places_.constFind(*path);
            if (place != places_.constEnd()) {
                waiting_.splice(waiting_.begin(), waiting_, place.value());
                continue;
            }
            if (asked_.contains(*path)) continue;  // being read, first, or answered
            waiting_.push_front(*path);
            places_.insert(*path, waiting_.begin());
            asked_.insert(*path);
            if (waiting_.size() <= size_t{kMostWaiting}) continue;
            // The oldest request is forgotten: asked for again, it is read.
            asked_.remove(waiting_.back());
            places_.remove(waiting_.back());
            waiting_.pop_back();
        }
    }
    wake_.notify_one();
}

void TagQueue::AskFirst(const QByteArray& path) {
    if (path.isEmpty()) return;
    {
        const std::lock_guard lock(mutex_);
        const auto place = places_.constFind(path);
        if (place != places_.constEnd()) {
            waiting_.erase(place.value());
            places_.erase(place);
        } else if (asked_.contains(path)) {
            return;  // being read, first already, or answered
        }
        if (!first_.isEmpty()) {
            waiting_.push_front(std::exchange(first_, {}));
            places_.insert(waiting_.front(), waiting_.begin());
        }
        first_ = path;
    }
    asked_.insert(path);
    wake_.notify_one();
}

void TagQueue::Work(const std::stop_token& stop) {
    for (;;) {
        QByteArray path;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return !first_.isEmpty() || !waiting_.empty(); })) return;
            if (!first_.isEmpty()) {
                path = std::exchange(first_, {});
            } else {
                path = std::move(waiting_.front());
                places_.remove(path);
                waiting_.pop_front();
            }
        }
        // No answer (a file the reader could not finish in time, or crashed on): no tags.
        tags::TrackTags found = reader_.Read(path).value_or(tags::TrackTags{});
        if (stop.stop_requested()) return;
        bool first;
        {
            const std::lock_guard lock(mutex_);
            first = answers_.empty();
            answers_.push_back({std::move(path), std::move(found)});
        }
        // One call on the window's thread takes whatever was answered until it runs. The destructor
        // joins this thread, so this object is alive; a call left when it goes is dropped with it.
        if (first)
            QMetaObject::invokeMethod(
                this, [this] { Tell(); }, Qt::QueuedConnection);
    }
}

void TagQueue::Tell() {
    std::vector<Answer> answers;
    {
        const std::lock_guard lock(mutex_);
        answers.swap(answers_);
    }
    for (const Answer& answer : answers) asked_.remove(answer.path);
    if (!answers.empty() && told_) told_(answers);
}

}  // namespace desktop
