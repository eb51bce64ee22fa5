// Writes the bundled module's scene object files into the folder given on the command line, from the
// module's scene list; the build runs it.
#include "tools/Bundled_scenes.h"
#include "qor/core/Context_parts.h"

#include <cstdio>

int main(int argc, char** argv) {
    Program_context_scope program_context;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> <scenes.txt of the module>\n", argv[0]);
        return 2;
    }
    return write_bundled_scenes(argv[1], argv[2]) ? 0 : 1;
}
