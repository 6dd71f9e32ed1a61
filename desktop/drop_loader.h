// Files and folders dropped on the playlist become entries without stalling the window: a worker
// thread reads each drop's URI list (the rule of file_uri.h: a file of this machine, its exact
// bytes, UTF-8 or not), walks the folders (recursively, each folder's files sorted by path, only
// playable audio, hidden ones left out), and the GUI thread appends what it found a slice at a
// time, between other events. URIs the rule refuses are named in one report per drop.
#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QString>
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
    // Entries reach append on the GUI thread, in the order of the drops and of each drop's URIs.
    using Append = std::function<void(const QByteArrayList&)>;
    // What a drop could not take, on the GUI thread after its entries: a message for the error report.
    using Refused = std::function<void(const QString&)>;

    explicit DropLoader(Append append, Refused refused = {}, QObject* parent = nullptr);
    // Stops the walk and drops what was not appended yet.
    ~DropLoader() override;
    DropLoader(const DropLoader&) = delete;
    DropLoader& operator=(const DropLoader&) = delete;

    // Queues one drop: its URI list (text/uri-list). A playable file is taken as it is, a folder
    // gives every playable file below it; anything else that exists is left out.
    void Load(QByteArray uriList);
    // Whether every queued drop is in the playlist.
    bool Idle() const;

    // Entries handed to append in one go; small enough that one slice never holds up the window.
    static constexpr int kSliceEntries = 256;

private:
    void Walk(std::stop_token stop);
    void AppendSlice();

    Append append_;
    Refused refused_;
    QTimer slices_;  // GUI thread: appends one slice per tick while entries wait

    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::deque<QByteArray> drops_;  // URI lists waiting for the worker
    std::deque<QByteArray> found_;  // found by the worker, waiting for the GUI thread
    // Reports waiting for the GUI thread, each after the entries found before it (the count of them
    // still in found_ when it was made).
    std::deque<std::pair<size_t, QString>> reports_;
    bool walking_ = false;  // the worker is on a drop
    std::condition_variable_any wake_;

    std::jthread worker_;  // last: stopped and joined before the members above go
};

}  // namespace desktop
