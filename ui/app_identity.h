// Who the program is: the application title (task bar, caption of the error report) and the version.
// The window's own caption, "MP3 Player", is part of the form (main.ui).
#pragma once

#include <QString>

inline const QString kApplicationTitle = QStringLiteral("MP3 player");
inline const QString kApplicationVersion = QStringLiteral(MP3PLAYER_VERSION);
inline const QString kDesktopFileName = QStringLiteral("mp3player");

// Sets up the application object: title, version, desktop file name and the main icon (16, 32 and
// 48 pixels). Leaves applicationDisplayName unset, so Qt shows the window caption unchanged.
void SetUpApplication();
