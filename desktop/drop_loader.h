// Files and folders dropped on the playlist become entries without stalling the window: a worker
// thread walks the folders (recursively, each folder's files sorted by path, only playable audio),
// and the GUI thread appends what it found a slice at a time, between other events.
#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace desktop {

class DropLoader : public QObject {
public:
    // Entries reach append on the GUI thread, in the order of the drops and of each drop's paths.
    using Append = std::function<void(const QByteArrayList&)>;

    explicit DropLoader(Append append, QObject* parent = nullptr);
    // Stops the walk and drops what was not appended yet.
    ~DropLoader() override;
    DropLoader(const DropLoader&) = delete;
    DropLoader& operator=(const DropLoader&) = delete;

    // Queues one drop: local paths of files and folders. A playable file is taken as it is, a folder
    // gives every playable file below it; anything else is left out.
    void Load(const QStringList& paths);
    // Whether every queued drop is in the playlist.
    bool Idle() const;

    // Entries handed to append in one go; small enough that one slice never holds up the window.
    static constexpr int kSliceEntries = 256;

private:
    void Walk(std::stop_token stop);
    void AppendSlice();

    Append append_;
    QTimer slices_;  // GUI thread: appends one slice per tick while entries wait

    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::deque<QStringList> drops_;  // waiting for the worker
    std::deque<QByteArray> found_;   // found by the worker, waiting for the GUI thread
    bool walking_ = false;           // the worker is on a drop
    std::condition_variable_any wake_;

    std::jthread worker_;  // last: stopped and joined before the members above go
};

}  // namespace desktop
