// Writes the bundled module's scene object files into the folder given on the command line; the
// build runs it.
#include "tools/Bundled_scenes.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    return write_bundled_scenes(argv[1]) ? 0 : 1;
}
