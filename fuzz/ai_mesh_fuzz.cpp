// The navigation-mesh block of scene files over arbitrary bytes, in the text form (first byte odd) or
// the binary form. A block the checked read accepts must survive everything a battle does with it:
// derived data, slope costs, filing and the face search, the three debug meshes; and a write, read
// and write again gives the same bytes.
#include "fuzz/fuzz_support.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/qorScene.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// The checked read raises no fatal error at all.
const char* const accepted[] = {"\x01 none"};

std::unique_ptr<qorIO_Stream> stream_of(bool text) {
    if (text) return std::make_unique<qorIO_text_stream>();
    return std::make_unique<qorIO_binary_stream>();
}

bool same_bytes(const qorIO_Stream& a, const qorIO_Stream& b) {
    return a.buffer.length() == b.buffer.length() &&
           std::memcmp(a.buffer.c_str(), b.buffer.c_str(), static_cast<std::size_t>(a.buffer.length())) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool once = (accept_fatal_errors(accepted), true);
    (void)once;
    if (size == 0 || size > (1u << 20)) return 0;
    const bool text = (data[0] & 1) != 0;
    std::unique_ptr<qorIO_Stream> in = stream_of(text);
    in->buffer.append_bytes(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    in->buffer.rewind();
    AI_mesh mesh;
    qorString error;
    if (!mesh.read(*in, &error)) {
        FUZZ_CHECK(error.length() > 0);
        FUZZ_CHECK(mesh.is_empty());
        return 0;
    }
    mesh.update_derived_data();
    mesh.compute_edge_costs();
    qorScene scene(-64.0f, -64.0f, 64.0f, 64.0f, 4, 4, 0);
    scene.set_ai_mesh(&mesh);
    for (const AI_mesh_face* f = mesh.first_face(); f; f = f->next) {
        scene.find_ai_mesh_face(f->centre);
        scene.find_ai_mesh_face(f->centre.add(qorVector{3.0f, 0.0f, 0.5f, 0.0f}));
    }
    scene.find_ai_mesh_face(qorVector{200.0f, -200.0f, 0.0f, 0.0f});
    static qorMaterial font;
    mesh.face_material = &font;
    for (int mode : {ai_select_vertices, ai_select_edges, ai_select_faces}) {
        mesh.selection_mode = mode;
        mesh.select_all(mode, true);
        qorMesh shown;
        mesh.build_vertex_debug_mesh(shown);
        mesh.build_edge_debug_mesh(shown);
        mesh.build_face_debug_mesh(shown);
        FUZZ_CHECK(static_cast<int>(shown.vertices.size()) <= max_mesh_vertices);
        shown.set_material(nullptr);
    }

    std::unique_ptr<qorIO_Stream> first = stream_of(text);
    mesh.write(*first);
    first->rewind();
    AI_mesh back;
    FUZZ_CHECK(back.read(*first, &error));
    FUZZ_CHECK(back.vertices.count == mesh.vertices.count && back.edges.count == mesh.edges.count &&
               back.faces.count == mesh.faces.count);
    std::unique_ptr<qorIO_Stream> second = stream_of(text);
    back.write(*second);
    FUZZ_CHECK(same_bytes(*first, *second));
    scene.set_ai_mesh(nullptr);
    return 0;
}
