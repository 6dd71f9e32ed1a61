// Ahead: a piece of start-up work run on a thread of its own while the main thread goes on with what
// it alone can do; wait() (or the end of the scope) joins it. The work must be something its user
// would otherwise do itself on first need, so that when no thread can start, leaving it undone is
// only slower.
#pragma once

#include <system_error>
#include <thread>

class Ahead {
public:
    explicit Ahead(void (*work)()) {
        try {
            thread_ = std::thread(work);
        } catch (const std::system_error&) {
            // No thread: its user does the work when it needs it.
        }
    }
    ~Ahead() { wait(); }
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;

    void wait() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};
