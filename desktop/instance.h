// One player at a time, through the session bus: the first player owns the bus name
// org.mpris.MediaPlayer2.mp3player; a later launch hands its files to that one (or asks it to raise
// its window) and ends. Without a session bus every launch is a player of its own.
#pragma once

#include <QByteArrayList>
#include <memory>

#include "launch_token.h"

namespace desktop {

class MprisService;

// Opens the process's session bus connection, the one Instance and the desktop glue use. Connecting
// waits on the bus daemon for a few milliseconds; main.cpp has it done on a thread while the window is
// built. Safe from any thread; without a session bus it leaves the connection closed, as Instance
// expects.
void ConnectSessionBus();

class Instance {
public:
    // How long a launch waits in all for the running player to take its files: a player that does
    // not answer within it is hung, and this launch goes on as a player of its own.
    static constexpr int kHandOverTimeoutMs = 1000;

    // Exports the player's object on the session bus, then asks for the bus name; when another
    // player has it, hands files and the launcher's token over to that one, waiting at most
    // handOverMs for it (0: the launch tried already, see hand_over.h, and plays here).
    explicit Instance(const QByteArrayList& files, const LaunchToken& token = {}, int handOverMs = kHandOverTimeoutMs);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // True when another player took the files (or raised its window): this launch should end.
    bool HandedOver() const { return handedOver_; }
    // The command line's files, for this player to open when it did not hand them over.
    const QByteArrayList& Files() const { return files_; }
    // The launcher's token, for this player's own window when it did not hand over.
    const LaunchToken& Token() const { return token_; }
    MprisService& Service() { return *service_; }

private:
    QByteArrayList files_;
    LaunchToken token_;
    std::unique_ptr<MprisService> service_;
    bool ownsName_ = false;
    bool handedOver_ = false;
};

}  // namespace desktop
