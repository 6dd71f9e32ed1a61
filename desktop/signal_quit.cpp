#include "signal_quit.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace desktop {
namespace {

// The pipe's two ends: [0] read by the GUI thread, [1] written by the handler. -1 when closed.
// Only one SignalQuit may live at a time.
int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction g_previous[kSignalCount];

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // Async-signal-safe; a full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

SignalQuit::SignalQuit(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    // Without a pipe (a second one alive, or no descriptors left) the signals keep their handling.
    if (g_pipe[0] != -1) return;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) return;
    g_pipe[0] = ends[0];
    g_pipe[1] = ends[1];
    owner_ = true;
    notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
}

SignalQuit::~SignalQuit() {
    if (!owner_) return;
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    notifier_.reset();
    for (int& end : g_pipe) {
        ::close(end);
        end = -1;
    }
}

void SignalQuit::Drain() {
    char bytes[64];
    bool received = false;
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) received = true;
    if (received && onSignal_) onSignal_();
}

}  // namespace desktop
