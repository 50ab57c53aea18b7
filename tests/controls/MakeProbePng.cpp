// Writes the probe picture as a PNG file, for the pack embedded into the probe program.

#include <cstdio>

#include "ProbePattern.h"

int main(int argc, char** argv) {
    if (argc != 2 || !valdmoor::ProbePattern().save(argv[1], "PNG")) {
        std::fputs("usage: make_probe_png OUT.png\n", stderr);
        return 1;
    }
    return 0;
}
