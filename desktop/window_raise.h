// Bringing the player's window to the front, at the desktop's leave.
#pragma once

#include "launch_token.h"

class TForm1;

namespace desktop {

// The window shown, brought back from the task bar, raised and given the focus as far as the window
// system allows. On Wayland the compositor gives the focus only to a request that carries an
// activation token, which a launcher hands the program it starts: with the token of token, the
// window comes forward for that launch; without one, a compositor that prevents focus stealing
// may only mark the window as wanting attention. On X11 the window is raised as it always was (Qt
// offers no way to hand a startup id to a window already shown).
void RaiseWindow(TForm1& form, const LaunchToken& token = {});

}  // namespace desktop
