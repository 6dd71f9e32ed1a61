/*
 * Loads fontconfig's default configuration; once loaded, further calls change nothing.
 */
#include "font_configuration.h"

#include <fontconfig/fontconfig.h>

void LoadFontConfiguration() { FcInit(); }
