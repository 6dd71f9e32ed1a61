// One of the engine's own headers: in view for its tests, out of view for the window.
#include "engine.h"

int layerProbeEngine() { return audio::Engine::kMaxStreams; }
