#include "drop_loader.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QStringList>
#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "audio_formats.h"
#include "file_uri.h"

namespace desktop {
namespace {

// Entries the worker hands over under the lock at a time.
constexpr size_t kBatchEntries = 2048;
// Refused URIs a report names one by one; the rest are counted.
constexpr qsizetype kNamedRefusals = 5;

// Whether path names a playable file (by its suffix, which is ASCII: any name's bytes will do).
bool Playable(const QByteArray& path) { return audioformats::IsPlayable(QString::fromLatin1(path)); }

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// Every playable file below folder, sorted by path (its bytes); hidden files and folders left out, and
// a link to a folder not entered (a loop of links cannot hold the walk). Empty when stop is requested
// on the way.
std::vector<QByteArray> PlayableBelow(const QByteArray& folder, const std::stop_token& stop) {
    std::vector<QByteArray> files;
    std::vector<QByteArray> folders{folder};
    while (!folders.empty()) {
        if (stop.stop_requested()) return {};
        const QByteArray dir = std::move(folders.back());
        folders.pop_back();
        const std::unique_ptr<DIR, DirCloser> handle(::opendir(dir.constData()));
        if (!handle) continue;
        const QByteArray prefix = dir.endsWith('/') ? dir : dir + '/';
        while (const dirent* entry = ::readdir(handle.get())) {
            if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
            QByteArray path = prefix + entry->d_name;
            bool isDir = entry->d_type == DT_DIR;
            bool isFile = entry->d_type == DT_REG;
            if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
                // A link counts as the file it names; a folder is entered only under its own name.
                struct stat info {};
                const bool link = entry->d_type == DT_LNK;
                if ((link ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info)) != 0) continue;
                isDir = !link && S_ISDIR(info.st_mode);
                isFile = S_ISREG(info.st_mode);
            }
            if (isDir)
                folders.push_back(std::move(path));
            else if (isFile && Playable(path))
                files.push_back(std::move(path));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The report of what a drop could not take.
QString RefusedMessage(const QStringList& refused) {
    QStringList named = refused.first(std::min(refused.size(), kNamedRefusals));
    QString message = QStringLiteral("Not added from the drop: ") + named.join(QStringLiteral("; "));
    if (refused.size() > kNamedRefusals)
        message += QStringLiteral("; and %1 more").arg(refused.size() - kNamedRefusals);
    return message;
}

}  // namespace

DropLoader::DropLoader(Append append, Refused refused, QObject* parent)
    : QObject(parent), append_(std::move(append)), refused_(std::move(refused)) {
    slices_.setInterval(0);
    connect(&slices_, &QTimer::timeout, this, [this] { AppendSlice(); });
    worker_ = std::jthread([this](std::stop_token stop) { Walk(stop); });
}

DropLoader::~DropLoader() {
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
}

void DropLoader::Load(QByteArray uriList) {
    if (uriList.isEmpty()) return;
    {
        const std::lock_guard lock(mutex_);
        drops_.push_back(std::move(uriList));
    }
    wake_.notify_one();
}

bool DropLoader::Idle() const {
    const std::lock_guard lock(mutex_);
    return drops_.empty() && found_.empty() && reports_.empty() && !walking_;
}

void DropLoader::Walk(std::stop_token stop) {
    // Hands entries to the GUI thread in batches, each made outside the lock, so the GUI thread never
    // waits long for it.
    const auto handOver = [this](std::vector<QByteArray>& files) {
        for (size_t from = 0; from < files.size(); from += kBatchEntries) {
            const size_t to = std::min(files.size(), from + kBatchEntries);
            {
                const std::lock_guard lock(mutex_);
                std::move(files.begin() + static_cast<std::ptrdiff_t>(from),
                          files.begin() + static_cast<std::ptrdiff_t>(to), std::back_inserter(found_));
            }
            QMetaObject::invokeMethod(
                this, [this] { slices_.start(); }, Qt::QueuedConnection);
        }
    };
    while (true) {
        QByteArray uriList;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return !drops_.empty(); })) return;
            uriList = std::move(drops_.front());
            drops_.pop_front();
            walking_ = true;
        }
        QStringList refused;
        for (const QByteArray& line : uriList.split('\n')) {
            const QByteArray uri = line.trimmed();
            if (uri.isEmpty() || uri.startsWith('#')) continue;
            QString why;
            const QByteArray path = PathFromFileUri(QString::fromLatin1(uri), &why);
            if (path.isEmpty()) {
                refused << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(uri.left(200)), why);
                continue;
            }
            std::vector<QByteArray> files;
            struct stat info {};
            if (::stat(path.constData(), &info) == 0) {
                if (S_ISDIR(info.st_mode))
                    files = PlayableBelow(path, stop);
                else if (S_ISREG(info.st_mode) && Playable(path))
                    files.push_back(path);
            }
            if (stop.stop_requested()) return;
            handOver(files);
        }
        const std::lock_guard lock(mutex_);
        if (!refused.isEmpty()) {
            reports_.emplace_back(found_.size(), RefusedMessage(refused));
            QMetaObject::invokeMethod(
                this, [this] { slices_.start(); }, Qt::QueuedConnection);
        }
        walking_ = false;
    }
}

void DropLoader::AppendSlice() {
    QByteArrayList slice;
    QString report;
    {
        const std::lock_guard lock(mutex_);
        const auto count = std::min<size_t>(found_.size(), kSliceEntries);
        slice.reserve(static_cast<qsizetype>(count));
        for (size_t i = 0; i < count; ++i) {
            slice.append(std::move(found_.front()));
            found_.pop_front();
        }
        // Each report waits for the entries found before it.
        for (auto& [before, message] : reports_) before -= std::min(before, count);
        if (!reports_.empty() && reports_.front().first == 0) {
            report = std::move(reports_.front().second);
            reports_.pop_front();
        }
        if (found_.empty() && reports_.empty()) slices_.stop();
    }
    if (!slice.isEmpty()) append_(slice);
    if (!report.isEmpty() && refused_) refused_(report);
}

}  // namespace desktop
