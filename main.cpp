// Program entry. Until the window exists it only initialises and releases the audio engine.
#include "son_stream.h"

int main() {
    TSonStream son;
    return 0;
}
