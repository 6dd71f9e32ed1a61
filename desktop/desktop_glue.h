// The player among the other programs of a Linux desktop, fixed to its window: MPRIS and the second
// launches (through Instance), drops of files and folders on the playlist, SIGTERM, SIGINT and SIGHUP, and
// the command line's files, opened once the event loop runs; and the trim of the cover cache that
// the desktop's applets are shown covers from, begun at the start.
#pragma once

#include <memory>

class TForm1;

namespace tags {
class CoverCacheTrim;
}

namespace desktop {

class DropLoader;
class Instance;
class SignalQuit;

class DesktopGlue {
public:
    DesktopGlue(TForm1& form, Instance& instance);
    ~DesktopGlue();
    DesktopGlue(const DesktopGlue&) = delete;
    DesktopGlue& operator=(const DesktopGlue&) = delete;

    DropLoader& Drops() { return *drops_; }

private:
    std::unique_ptr<DropLoader> drops_;
    std::unique_ptr<SignalQuit> signals_;
    std::unique_ptr<tags::CoverCacheTrim> coverTrim_;  // not waited for at the end
};

}  // namespace desktop
