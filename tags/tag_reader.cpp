#include "tag_reader.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdint>
#include <climits>
#include <utility>

#include "tag_wire.h"

extern char** environ;

namespace tags {

namespace {

bool Executable(const QByteArray& path) { return !path.isEmpty() && ::access(path.constData(), X_OK) == 0; }

// Owns a posix_spawn attribute set and file actions for the reader's start.
struct SpawnSetup {
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_t actions{};
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// A reader that grew this large for one file is ended after its answer (the next read starts another).
constexpr int64_t kMostKeptBytes = int64_t{128} * 1024 * 1024;

// The memory a process holds (its resident set); 0 when it cannot be told.
int64_t ResidentBytes(pid_t pid) {
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readLine(256).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

}  // namespace

TagReader::TagReader(QString coverCacheDir, QByteArray program)
    : coverCacheDir_(std::move(coverCacheDir)), program_(program.isEmpty() ? ReaderProgram() : std::move(program)) {}

TagReader::~TagReader() { Stop(); }

QByteArray TagReader::ReaderProgram() {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        const QByteArray exe(self, length);
        const QByteArray dir = exe.left(exe.lastIndexOf('/') + 1);
        for (const QByteArray& candidate :
             {dir + "mp3player-tags", dir + MP3PLAYER_LIBEXEC_FROM_BIN "/mp3player/mp3player-tags"})
            if (Executable(candidate)) return candidate;
    }
    return {};
}

bool TagReader::Start() {
    if (program_.isEmpty()) return false;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    SpawnSetup setup;
    // The reader's standard input and output are its end of the socket (dup2 clears close-on-exec);
    // it starts with no signal blocked or ignored, whatever this program does with its own.
    posix_spawn_file_actions_adddup2(&setup.actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, ends[1], STDOUT_FILENO);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    QByteArray program = program_;
    QByteArray cacheDir = QFile::encodeName(coverCacheDir_);
    char* arguments[] = {program.data(), cacheDir.data(), nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.constData(), &setup.actions, &setup.attributes, arguments, environ);
    ::close(ends[1]);
    if (failed != 0) {
        ::close(ends[0]);
        return false;
    }
    pid_ = pid;
    justStarted_ = true;
    const std::lock_guard<std::mutex> lock(socketMutex_);
    socket_ = ends[0];
    // An abort that came while the process started found no socket to shut down: the read ends now.
    if (aborted_) ::shutdown(socket_, SHUT_RDWR);
    return true;
}

void TagReader::Stop() {
    {
        const std::lock_guard<std::mutex> lock(socketMutex_);
        if (socket_ >= 0) ::close(socket_);
        socket_ = -1;
    }
    if (pid_ > 0) {
        // Killed, not asked: it may be deep inside a file. Gone at once, so the wait is short.
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

std::optional<TrackTags> TagReader::Read(const QByteArray& path, int timeoutMs) {
    if (aborted_ || path.isEmpty() || path.size() > kMostPathBytes || path.contains('\0')) return std::nullopt;
    // A reader that has gone since (the kernel ends it with the thread that started it) is reaped.
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        Stop();
    }
    if (pid_ <= 0 && !Start()) return std::nullopt;
    // Abort may shut the socket down from now on; it is closed only here, on this thread.
    const int socket = socket_;
    const int wait = justStarted_ ? timeoutMs + kStartUpMs : timeoutMs;
    justStarted_ = false;
    std::optional<TrackTags> found;
    if (SendMessage(socket, path)) {
        if (const std::optional<QByteArray> answer = ReceiveMessage(socket, kMostAnswerBytes, wait))
            found = DecodeTags(*answer);
    }
    // No answer, or a broken one: this process is done with; and one that grew large for this file
    // is not kept for the next.
    if (!found || ResidentBytes(pid_) > kMostKeptBytes) Stop();
    if (aborted_) return std::nullopt;
    return found;
}

QString CoverCacheDir() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("mp3player/covers"));
}

void TagReader::Abort() {
    aborted_ = true;
    const std::lock_guard<std::mutex> lock(socketMutex_);
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

}  // namespace tags
