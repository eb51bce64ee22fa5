// Arbitrary text as a module's map.txt: every damaged file is a fatal error naming map.txt, never a
// crash or an allocation sized by an unchecked count. A file that reads is built into the map scene
// with its navigation data, and a path is searched over it.
#include "fuzz/fuzz_support.h"

#include "program/src/campaign/Map_mesh.h"
#include "qor/core/qorIO_Stream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The file's own checks, and the text stream's end of a truncated file (which names the file).
const char* const accepted[] = {"map.txt: ", "Unexpected End of File while reading file"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = [] {
        accept_fatal_errors(accepted);
        return true;
    }();
    (void)ready;
    release_map();
    qorIO_text_stream stream;
    stream.file_name = "map.txt";
    stream.buffer = std::string(reinterpret_cast<const char*>(data), size).c_str();
    try {
        read_map_mesh(stream, map_mesh);
    } catch (const Fuzz_input_rejected&) {
        return 0;
    }
    build_map_scene();
    const int faces = map_mesh.face_count();
    if (faces > 0) {
        std::int32_t nodes[max_path_nodes];
        static float points[4 * max_path_nodes];
        int count = 0;
        map_mesh.find_map_path(0, faces - 1, nodes, points, count, 0, 0, true);
        FUZZ_CHECK(count >= 0 && count <= max_path_nodes);
        const float point[2] = {points[0], points[1]};
        map_mesh.straight_walk(0, 0.0f, 0.0f, faces - 1, point, 0, 200);
        find_map_face(0.5f, 0.5f);
    }
    return 0;
}
