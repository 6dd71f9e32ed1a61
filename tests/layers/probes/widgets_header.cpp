// Qt's widgets: in view for the window, out of view for the player, which runs without a display.
#include <QWidget>

int layerProbeWidgets() { return QWidget().isVisible() ? 1 : 0; }
