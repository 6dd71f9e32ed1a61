// The engine's one header for the window.
#include "son_stream.h"

int layerProbeSonStream() { return TSonStream::GetFrequencyDefault(); }
