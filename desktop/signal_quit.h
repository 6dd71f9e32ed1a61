// SIGTERM, SIGINT and SIGHUP end the player as closing its window does: the window closes (FormClose runs)
// and the program leaves its event loop with exit code 0. The signal handler only writes a byte to a
// pipe; the GUI thread reads it through a socket notifier and does the rest.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace desktop {

class SignalQuit : public QObject {
public:
    // onSignal runs on the GUI thread for each SIGTERM, SIGINT or SIGHUP received while this object lives.
    explicit SignalQuit(std::function<void()> onSignal, QObject* parent = nullptr);
    // Puts the earlier handlers back and closes the pipe.
    ~SignalQuit() override;
    SignalQuit(const SignalQuit&) = delete;
    SignalQuit& operator=(const SignalQuit&) = delete;

private:
    void Drain();

    std::function<void()> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool owner_ = false;  // this one set up the pipe and the handlers
};

}  // namespace desktop
