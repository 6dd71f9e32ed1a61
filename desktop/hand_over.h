// A later launch's first step, before the toolkit starts: when a player already runs on the session
// bus, the files are handed to it over libdbus, so a launch that hands over never connects to the
// display or the sound server, and never builds a window.
#pragma once

#include <QByteArrayList>
#include <QString>

#include "launch_token.h"

namespace desktop {

struct EarlyHandOver {
    enum class Outcome {
        Taken,     // the running player took the files (or raised its window): this launch ends
        NoPlayer,  // no session bus, or no player on it: this launch is the player
        NotTaken,  // a player owns the name but did not take the files within the time: play here
    };
    Outcome outcome = Outcome::NoPlayer;
    QString why;  // for NotTaken: the bus's words, or "no answer"
};

// Asks the session bus whether the player's name has an owner and, if so, calls its Launch with the
// files and the launcher's token (its Open with the files alone, when the running player is of a
// version without Launch), waiting at most timeoutMs in all for the answer. Needs no Qt application
// object.
EarlyHandOver HandOverToRunningPlayer(const QByteArrayList& files, const LaunchToken& token, int timeoutMs);

}  // namespace desktop
