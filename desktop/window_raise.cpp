#include "window_raise.h"

#include <QGuiApplication>
#include <QtGlobal>

#include "main.h"

namespace desktop {
namespace {

constexpr char kActivationTokenVariable[] = "XDG_ACTIVATION_TOKEN";

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

void RaiseWindow(TForm1& form, const LaunchToken& token) {
    // Back from the task bar, keeping every other state of the window.
    form.setWindowState(form.windowState() & ~Qt::WindowMinimized);
    form.show();
    form.raise();
    const bool withToken = OnWayland() && !token.activation.isEmpty();
    // Qt's Wayland platform sends the activation request with the token it finds in the environment
    // at that moment, and takes it out once used; a compositor without xdg-activation leaves it
    // there, so it is taken out here too: the token is good for this one request.
    if (withToken) qputenv(kActivationTokenVariable, token.activation);
    form.activateWindow();
    if (withToken) qunsetenv(kActivationTokenVariable);
}

}  // namespace desktop
