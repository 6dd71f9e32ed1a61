// Reads songs' tags on a thread of its own, through the tag reader's process (tag_reader.h), newest
// request first: what was asked for last (the rows just scrolled to) is read before what was asked
// for earlier. At most kMostWaiting requests wait; past that the oldest are dropped and forgotten
// (asked for again, they are read). One request may go before all the others (the loaded song). A
// file that takes the reader past its time holds the next ones up for that time only, and gives no
// tags.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "tag_reader.h"
#include "track_tags.h"

namespace desktop {

class TagQueue : public QObject {
public:
    struct Answer {
        QByteArray path;
        tags::TrackTags found;  // empty: no tags, or no answer from the reader
    };
    // Answers reach told on the window's thread, a few at a time, in the order they were read.
    using Told = std::function<void(const std::vector<Answer>&)>;

    static constexpr qsizetype kMostWaiting = 256;

    TagQueue(QString coverCacheDir, Told told, QObject* parent = nullptr);
    // Ends the read under way at once and drops those waiting; no answer is told after.
    ~TagQueue() override;
    TagQueue(const TagQueue&) = delete;
    TagQueue& operator=(const TagQueue&) = delete;

    // Window's thread, as the rest. Asks for the tags of paths, all before every request waiting and
    // the first of them first (a request waiting for one of them moves up); a path being read, or
    // whose answer is on its way, is left as it is.
    void Ask(const QByteArrayList& paths);
    // Asks for path's tags before everything else, Ask's later requests included; the path asked for
    // so before goes back among the others, in front.
    void AskFirst(const QByteArray& path);
    // Whether path waits, is being read, or its answer is on its way.
    bool Asked(const QByteArray& path) const { return asked_.contains(path); }

private:
    void Work(const std::stop_token& stop);
    void Tell();

    const Told told_;
    tags::TagReader reader_;  // the worker's (Abort aside)
    QSet<QByteArray> asked_;  // window's thread only

    std::mutex mutex_;
    // Guarded by mutex_: what waits, newest in front, and where each path waits in it.
    std::list<QByteArray> waiting_;
    QHash<QByteArray, std::list<QByteArray>::iterator> places_;
    QByteArray first_;             // read before waiting_ (empty: none)
    std::vector<Answer> answers_;  // read, not yet told
    std::condition_variable_any wake_;

    std::jthread worker_;  // last: stopped and joined before the members above go
};

}  // namespace desktop
