// A Qt header: out of view for the engine.
#include <QObject>

int layerProbeQt() { return 0; }
