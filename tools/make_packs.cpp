// Writes the bundled resource packs into the folder given on the command line, and the core textures
// into the second folder when one is given; the build runs it.
#include "tools/Bundled_packs.h"
#include "qor/core/Context_parts.h"

#include <cstdio>

int main(int argc, char** argv) {
    Program_context_scope program_context;
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <pack folder> [<texture folder>]\n", argv[0]);
        return 2;
    }
    if (!write_bundled_packs(argv[1])) return 1;
    return argc == 3 && !write_bundled_textures(argv[2]) ? 1 : 0;
}
