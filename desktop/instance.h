// One player at a time, through the session bus: the first player owns the bus name
// org.mpris.MediaPlayer2.mp3player; a later launch hands its files to that one (or asks it to raise
// its window) and ends. Without a session bus every launch is a player of its own.
#pragma once

#include <QByteArrayList>
#include <memory>

namespace desktop {

class MprisService;

// Opens the process's session bus connection, the one Instance and the desktop glue use. Connecting
// waits on the bus daemon for a few milliseconds; main.cpp has it done on a thread while the window is
// built. Safe from any thread; without a session bus it leaves the connection closed, as Instance
// expects.
void ConnectSessionBus();

class Instance {
public:
    // Exports the player's object on the session bus, then asks for the bus name; when another
    // player has it, hands files over to that one.
    explicit Instance(const QByteArrayList& files);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // True when another player took the files (or raised its window): this launch should end.
    bool HandedOver() const { return handedOver_; }
    // The command line's files, for this player to open when it did not hand them over.
    const QByteArrayList& Files() const { return files_; }
    MprisService& Service() { return *service_; }

private:
    QByteArrayList files_;
    std::unique_ptr<MprisService> service_;
    bool ownsName_ = false;
    bool handedOver_ = false;
};

}  // namespace desktop
