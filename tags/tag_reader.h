// TagReader: reads songs' tags in a process of its own (mp3player-tags), so that no file can crash,
// hang or bloat the player through TagLib. The process is started at the first read and kept for the
// next ones; one that crashes, answers nonsense or takes longer than the read's time is ended, the
// read gives nothing (the file's name stands), and the next read starts another.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

#include "track_tags.h"

namespace tags {

class TagReader {
public:
    // An answer is waited for this long; the first one after the process starts, this much longer.
    static constexpr int kAnswerMs = 1000;
    static constexpr int kStartUpMs = 2000;

    // coverCacheDir: where the process writes embedded covers. program: the reader's path (empty:
    // ReaderProgram()).
    explicit TagReader(QString coverCacheDir, QByteArray program = {});
    ~TagReader();  // ends the process, without waiting for what it reads
    TagReader(const TagReader&) = delete;
    TagReader& operator=(const TagReader&) = delete;

    // The tags of the file at path; nothing when no answer came within timeoutMs, or none could.
    // One thread at a time.
    std::optional<TrackTags> Read(const QByteArray& path, int timeoutMs = kAnswerMs);
    // Any thread: the read under way gives nothing at once, and so does every later one.
    void Abort();

    // mp3player-tags beside this program's binary (as in the build tree), or in ../libexec/mp3player
    // from it (as installed); empty when none is found.
    static QByteArray ReaderProgram();

private:
    bool Start();
    void Stop();

    const QString coverCacheDir_;
    const QByteArray program_;
    // Only the reading thread starts and stops the process. Abort shuts the socket down (under
    // socketMutex_) so that a read waiting on it returns; the socket is closed under it too.
    pid_t pid_ = -1;
    bool justStarted_ = false;
    std::mutex socketMutex_;
    int socket_ = -1;  // guarded by socketMutex_ when closed or shut down
    std::atomic<bool> aborted_{false};
};

// The folder embedded covers go to: mp3player/covers in the user's cache folder.
QString CoverCacheDir();

}  // namespace tags
