// Starts a program and waits until one of its windows is shown on the X display (viewable, as
// `xdotool search --onlyvisible --pid` means it); prints "SECONDS PID WINDOW" and leaves the program
// running. Prints "n/a" and exits 1 when no window shows within 15 s or the program ends first.
//
// The time is read off the display's own events: one connection watches the screen's top-level
// windows and looks for the program's window each time one of them is created, mapped or reparented.
// A shell loop that starts xdotool every few milliseconds would add its own start-up to every step and
// take CPU from the program it measures.
//
//   window_shown PROGRAM [ARGUMENT...]
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGiveUp = std::chrono::seconds(15);
constexpr int kRecheckMs = 20;  // also looked for this often, whatever the events say

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<xcb_window_t> Children(xcb_connection_t* c, xcb_window_t window) {
    const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) return {};
    const xcb_window_t* first = xcb_query_tree_children(tree.get());
    return {first, first + xcb_query_tree_children_length(tree.get())};
}

bool Viewable(xcb_connection_t* c, xcb_window_t window) {
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool OwnedBy(xcb_connection_t* c, xcb_window_t window, xcb_atom_t pidAtom, pid_t pid) {
    const Reply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!property || xcb_get_property_value_length(property.get()) != 4) return false;
    uint32_t owner = 0;
    std::memcpy(&owner, xcb_get_property_value(property.get()), sizeof owner);
    return owner == static_cast<uint32_t>(pid);
}

// A viewable window of pid among the top-level windows and their children (a window manager
// reparents each program's window into a frame of its own); 0 if none.
xcb_window_t ShownWindow(xcb_connection_t* c, xcb_window_t root, xcb_atom_t pidAtom, pid_t pid) {
    for (const xcb_window_t top : Children(c, root)) {
        if (!Viewable(c, top)) continue;
        if (OwnedBy(c, top, pidAtom, pid)) return top;
        for (const xcb_window_t inner : Children(c, top))
            if (OwnedBy(c, inner, pidAtom, pid) && Viewable(c, inner)) return inner;
    }
    return 0;
}

// Drops the events that have come (the window is looked for again after any); false if none had.
bool DropEvents(xcb_connection_t* c) {
    bool any = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        std::free(event);
        any = true;
    }
    return any;
}

pid_t Start(char** argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp(argv[0], argv);
        _exit(127);
    }
    return pid;
}

int Fail(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::puts("n/a");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_shown PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, &screenNumber));
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "window_shown: cannot open the display\n");
        return Fail(0);
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
    // Every top-level window created, mapped, reparented or moved is told to this connection.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const auto start = Clock::now();
    const pid_t pid = Start(argv + 1);
    if (pid < 0) return Fail(0);
    pollfd display{xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        if (const xcb_window_t window = ShownWindow(c, root, pidAtom, pid); window != 0) {
            const std::chrono::duration<double> shown = Clock::now() - start;
            std::printf("%.4f %d %u\n", shown.count(), static_cast<int>(pid), window);
            return 0;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) return Fail(0);
        if (Clock::now() - start > kGiveUp) return Fail(pid);
        // Sleeps until the display reports a change among the top-level windows (or a while passes).
        if (!DropEvents(c) && poll(&display, 1, kRecheckMs) > 0) DropEvents(c);
    }
}
