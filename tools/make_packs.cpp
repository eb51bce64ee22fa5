// Writes the bundled resource packs into the folder given on the command line; the build runs it.
#include "tools/Bundled_packs.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    return write_bundled_packs(argv[1]) ? 0 : 1;
}
