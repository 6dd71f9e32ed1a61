#include "drop_loader.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <iterator>
#include <vector>

#include "audio_formats.h"

namespace desktop {
namespace {

// Entries the worker hands over under the lock at a time.
constexpr qsizetype kBatchEntries = 2048;

// Every playable file below folder, sorted by path, hidden files and folders left out; empty when
// stop is requested on the way.
QStringList PlayableBelow(const QString& folder, const std::stop_token& stop) {
    QStringList files;
    QDirIterator walk(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        if (stop.stop_requested()) return {};
        const QString path = walk.next();
        if (audioformats::IsPlayable(path)) files.append(path);
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

DropLoader::DropLoader(Append append, QObject* parent) : QObject(parent), append_(std::move(append)) {
    slices_.setInterval(0);
    connect(&slices_, &QTimer::timeout, this, [this] { AppendSlice(); });
    worker_ = std::jthread([this](std::stop_token stop) { Walk(stop); });
}

DropLoader::~DropLoader() {
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
}

void DropLoader::Load(const QStringList& paths) {
    if (paths.isEmpty()) return;
    {
        const std::lock_guard lock(mutex_);
        drops_.push_back(paths);
    }
    wake_.notify_one();
}

bool DropLoader::Idle() const {
    const std::lock_guard lock(mutex_);
    return drops_.empty() && found_.empty() && !walking_;
}

void DropLoader::Walk(std::stop_token stop) {
    while (true) {
        QStringList drop;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return !drops_.empty(); })) return;
            drop = std::move(drops_.front());
            drops_.pop_front();
            walking_ = true;
        }
        for (const QString& path : drop) {
            const QFileInfo info(path);
            QStringList files;
            if (info.isDir())
                files = PlayableBelow(path, stop);
            else if (info.isFile() && audioformats::IsPlayable(path))
                files.append(path);
            if (stop.stop_requested()) return;
            // Handed over in batches, each made outside the lock, so the GUI thread never waits
            // long for it.
            for (qsizetype from = 0; from < files.size(); from += kBatchEntries) {
                std::vector<QByteArray> batch;
                const qsizetype to = std::min(files.size(), from + kBatchEntries);
                batch.reserve(size_t(to - from));
                for (qsizetype i = from; i < to; ++i) batch.push_back(QFile::encodeName(files[i]));
                {
                    const std::lock_guard lock(mutex_);
                    std::move(batch.begin(), batch.end(), std::back_inserter(found_));
                }
                QMetaObject::invokeMethod(
                    this, [this] { slices_.start(); }, Qt::QueuedConnection);
                if (stop.stop_requested()) return;
            }
        }
        const std::lock_guard lock(mutex_);
        walking_ = false;
    }
}

void DropLoader::AppendSlice() {
    QByteArrayList slice;
    {
        const std::lock_guard lock(mutex_);
        const auto count = std::min<size_t>(found_.size(), kSliceEntries);
        slice.reserve(static_cast<qsizetype>(count));
        for (size_t i = 0; i < count; ++i) {
            slice.append(std::move(found_.front()));
            found_.pop_front();
        }
        if (found_.empty()) slices_.stop();
    }
    if (!slice.isEmpty()) append_(slice);
}

}  // namespace desktop
