// What a launcher gives a program so that its window may come to the front: the activation token of
// Wayland's xdg-activation (XDG_ACTIVATION_TOKEN) and the startup id of X11's startup notification
// (DESKTOP_STARTUP_ID). A launch that hands its files to the running player passes them on over the
// bus, as platform data under the names org.freedesktop.Application gives them, so that the window
// that comes forward is the running player's.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace desktop {

// The longest token taken: wlroots' are 32 characters, KWin's and Mutter's well under 100, an X11
// startup id with its host and program names a few hundred at most.
inline constexpr qsizetype kMaxLaunchTokenBytes = 512;
inline const QString kActivationTokenKey = QStringLiteral("activation-token");
inline const QString kStartupIdKey = QStringLiteral("desktop-startup-id");

struct LaunchToken {
    QByteArray activation;  // Wayland: XDG_ACTIVATION_TOKEN
    QByteArray startupId;   // X11: DESKTOP_STARTUP_ID

    bool operator==(const LaunchToken&) const = default;
};

// Takes both variables out of the process's environment, so that no program this one starts gets
// them, and returns the acceptable ones (a launcher's bad token is dropped). Changes the environment:
// call before any other thread runs.
LaunchToken TakeLaunchToken();

// Whether text may be a token: 1 to kMaxLaunchTokenBytes visible ASCII characters (no space, no
// control character).
bool IsAcceptableToken(const QString& text);

// The token as platform data, its empty parts left out.
QVariantMap PlatformData(const LaunchToken& token);

// The token in platform data from the bus: a value that is not an acceptable token as a string is
// left out, and so are keys of no meaning here.
LaunchToken TokenFromPlatformData(const QVariantMap& data);

}  // namespace desktop
