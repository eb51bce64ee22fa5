// The navigation-mesh editor's operations in any order on any selection: the bytes pick elements,
// switch modes and run the operations on a small grid with a cut face and a loose square. After every
// step the links must hold (no face on a removed record, at most two faces an edge, edges joining their
// faces' corners), and the mesh written must read back and write the same bytes again.
#include "fuzz/fuzz_support.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/scene/AI_mesh.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Four cells a side give 5 by 5 vertices, 16 quads and 40 shared edges before the cut and the
// extra square.
constexpr int grid_side = 4;
// Each step takes two bytes, so an input is used up to byte 192 and the rest is ignored.
constexpr int step_limit = 96;
// The count is compared before an operation runs, so one growing step can still end above this
// number.
constexpr int face_limit = 600; // extrusions grow the mesh; beyond this only shrinking steps run

void build_start(AI_mesh& mesh) {
    AI_mesh_vertex* v[grid_side + 1][grid_side + 1];
    for (int j = 0; j <= grid_side; ++j)
        for (int i = 0; i <= grid_side; ++i) {
            v[j][i] = mesh.new_vertex();
            // The height i * j / 10 is not flat across a cell: the first one has corners at 0, 0,
            // 0.1 and 0, so the operations also meet bent quads.
            v[j][i]->position = {static_cast<float>(i), static_cast<float>(j),
                                 0.1f * static_cast<float>(i * j), 0};
        }
    // Neighbouring cells must share one edge record. The second cell asks for the common side with
    // its ends swapped, so the lookup comes before a new edge is made.
    const auto edge = [&](AI_mesh_vertex* a, AI_mesh_vertex* b) {
        if (AI_mesh_edge* e = mesh.edge_between(a, b)) return e;
        AI_mesh_edge* e = mesh.new_edge();
        e->vertex_a = a;
        e->vertex_b = b;
        return e;
    };
    for (int j = 0; j < grid_side; ++j)
        for (int i = 0; i < grid_side; ++i) {
            // Corners run counter-clockwise seen from above, and side k joins corner k to the next
            // one, the last closing back to the first.
            AI_mesh_vertex* const c[4] = {v[j][i], v[j][i + 1], v[j + 1][i + 1], v[j + 1][i]};
            AI_mesh_edge* const s[4] = {edge(c[0], c[1]), edge(c[1], c[2]), edge(c[2], c[3]),
                                        edge(c[3], c[0])};
            mesh.new_face(4, c, s);
        }
    // One face cut in two, and a square off the grid.
    v[1][1]->selected = v[2][2]->selected = 1;
    // The two marked vertices, (1,1) and (2,2), are opposite corners of one cell, which makes them
    // its diagonal.
    mesh.split_face_at_selected_diagonal();
    mesh.select_all(ai_select_vertices, false);
    ai_mesh_create_new_face(mesh, {10.0f, 10.0f, 0.0f, 1.0f});
    mesh.update_derived_data();
}

std::string written(AI_mesh& mesh, bool text) {
    qorIO_text_stream text_out;
    qorIO_binary_stream binary_out;
    qorIO_Stream& out = text ? static_cast<qorIO_Stream&>(text_out) : binary_out;
    mesh.write(out);
    // The length is passed explicitly because the binary form can hold zero bytes, which would end
    // a plain C string early.
    return std::string(out.buffer.c_str(), static_cast<std::size_t>(out.buffer.length()));
}

// Compares bytes rather than records, so the mesh is read back in the form it was written in.
void check_round_trip(AI_mesh& mesh, bool text) {
    const std::string first = written(mesh, text);
    qorIO_text_stream text_in;
    qorIO_binary_stream binary_in;
    qorIO_Stream& in = text ? static_cast<qorIO_Stream&>(text_in) : binary_in;
    in.buffer.append_bytes(first.data(), static_cast<int>(first.size()));
    in.buffer.rewind();
    AI_mesh back;
    FUZZ_CHECK(back.read(in));
    FUZZ_CHECK(written(back, text) == first);
}

// Toggles the element at a position of the current mode's list.
void toggle(AI_mesh& mesh, int position) {
    const int mode = mesh.selection_mode;
    const int count = mode == ai_select_vertices ? mesh.vertices.count
                      : mode == ai_select_edges  ? mesh.edges.count
                                                 : mesh.faces.count;
    // Deleting can empty a list, and the remainder below would then divide by zero.
    if (count == 0) return;
    // Wraps the byte into the list: 200 in a list of 18 gives index 2.
    int k = position % count;
    if (mode == ai_select_vertices) {
        AI_mesh_vertex* v = mesh.first_vertex();
        while (k-- > 0)
            v = v->next;
        v->selected = v->selected ? 0 : 1;
        // Keeps the picked vertex from naming one that has just been unmarked; the other modes
        // leave it alone.
        mesh.picked = v->selected ? v : nullptr;
    } else if (mode == ai_select_edges) {
        AI_mesh_edge* e = mesh.first_edge();
        while (k-- > 0)
            e = e->next;
        e->selected = e->selected ? 0 : 1;
    } else {
        AI_mesh_face* f = mesh.first_face();
        while (k-- > 0)
            f = f->next;
        f->selected = f->selected ? 0 : 1;
    }
}

} // namespace

// The low bit of the first byte chooses the text or binary form, then each pair of bytes is an
// operation and its value. The bytes 1, 8, 0 mean text form and one extrusion; an odd byte left at
// the end is ignored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    AI_mesh mesh;
    build_start(mesh);
    qorFrame camera;
    // Five units above the middle of the grid; copy and paste are both given this same frame.
    camera.o = {2.0f, 2.0f, 5.0f, 1.0f};
    const bool text = (data[0] & 1) != 0;
    int steps = 0;
    for (std::size_t i = 1; i + 1 < size && steps < step_limit; i += 2, ++steps) {
        const int op = data[i] % 24;
        const int value = data[i + 1];
        const bool may_grow = mesh.faces.count < face_limit;
        switch (op) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            toggle(mesh, value);
            break;
        case 6:
            // Only the mode changes here. Marks made under the former mode stay on their records,
            // so later operations can meet vertices, edges and faces marked together.
            mesh.selection_mode = value % 3;
            break;
        case 7:
            mesh.select_all(mesh.selection_mode, (value & 1) != 0);
            break;
        case 8:
            if (may_grow) ai_mesh_extrude(mesh);
            break;
        case 9:
            ai_mesh_remove_edge(mesh, nullptr);
            break;
        case 10:
            if (may_grow) ai_mesh_break_selected(mesh);
            break;
        case 11:
            if (may_grow) ai_mesh_create_new_face(mesh, {static_cast<float>(value % 16), 3.0f, 0.0f, 1.0f});
            break;
        case 12:
            if (may_grow) ai_mesh_fill(mesh);
            break;
        case 13:
            ai_mesh_weld(mesh);
            break;
        case 14:
            mesh.delete_selection();
            break;
        case 15:
            if (may_grow) mesh.split_face_at_selected_diagonal();
            break;
        case 16:
            if (may_grow) mesh.split_selected_edge();
            break;
        case 17:
            ai_mesh_grow_selection(mesh);
            break;
        case 18:
            if (value % 3 == 0) mesh.convert_selection_to_vertices();
            if (value % 3 == 1) mesh.convert_selection_to_edges();
            if (value % 3 == 2) mesh.convert_selection_to_faces();
            break;
        case 19:
            mesh.translate_marked(mesh.selection_mode,
                                  {0.1f * static_cast<float>(value % 7), 0.0f, 0.3f, 0.0f});
            break;
        case 20: {
            qorFrame turn;
            // The angle reaches 12.75 radians, just over two turns, and the y scale below runs
            // from 0.5 to 3.05, so no single step flattens the mesh.
            turn.rotate_about_z(0.05f * static_cast<float>(value));
            mesh.rotate_marked(mesh.selection_mode, turn);
            mesh.scale_marked(mesh.selection_mode,
                              {1.0f, 0.5f + 0.01f * static_cast<float>(value), 1.0f, 0.0f});
            break;
        }
        case 21:
            mesh.copy_selection(camera);
            break;
        case 22:
            if (may_grow) mesh.paste(camera);
            break;
        default:
            mesh.update_derived_data();
            mesh.set_selected_faces_id(value);
            break;
        }
        const std::string error = ai_mesh_link_error(mesh);
        // Printed before the check, which aborts and would show only its condition, not the
        // operation or the broken link.
        if (!error.empty()) std::fprintf(stderr, "after operation %d: %s\n", op, error.c_str());
        FUZZ_CHECK(error.empty());
        // A round trip writes the mesh twice and reads it once, so it runs at steps 0, 8, 16 and
        // so on.
        if (steps % 8 == 0) check_round_trip(mesh, text);
    }
    // Covers the steps since the last periodic check, and inputs too short to hold a step.
    check_round_trip(mesh, text);
    // The clipboard outlives the mesh. Left filled, it would let a paste in the next input depend
    // on this one, and a failure could not be repeated from its own bytes.
    ai_mesh_clipboard().clear();
    return 0;
}
