// The machine's font configuration, read before the window needs it.
#pragma once

// Has fontconfig read its configuration files and font caches. The toolkit does this itself when it
// first measures or draws text, on the way to the window's first paint: several milliseconds of a cold
// start that main.cpp runs on a thread beside the toolkit's own start-up instead. Safe from any thread;
// the configuration read becomes the process's current one, which the toolkit then uses.
void LoadFontConfiguration();
