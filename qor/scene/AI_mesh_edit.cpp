// Editing the navigation mesh: selection, removing faces, copy and paste through the clipboard, and
// cutting faces along a diagonal or at an edge's middle.
#include "qor/core/qorFrame.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/qorScene.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace {

// The frame copies are stored in: the given frame's origin, turned about the vertical only.
struct Copy_frame {
    qorVector origin;
    qorVector x_axis;
    qorVector y_axis;

    explicit Copy_frame(const qorFrame& frame) : origin(frame.o) {
        // The frame's y axis is turned a quarter within the horizontal plane and its z dropped,
        // which removes any tilt. A y axis of (0, 0.8, 0.6) gives x_axis (1, 0, 0) and y_axis (0,
        // 1, 0).
        x_axis = {frame.y_axis.y, -frame.y_axis.x, 0.0f, 0.0f};
        x_axis.normalize();
        y_axis = cross_product(qorVector{0.0f, 0.0f, 1.0f, 0.0f}, x_axis);
    }
    // Height is stored as a plain offset from the origin, so a tilted frame does not slant the
    // copy.
    qorVector store(const qorVector& p) const {
        const qorVector d = p.subtract(origin);
        return {dot_product(d, x_axis), dot_product(d, y_axis), p.z - origin.z, 0.0f};
    }
    // The inverse of store when the frame is the same. With another frame the piece is moved and
    // turned about the vertical, keeping its shape.
    qorVector place(const qorVector& s) const {
        qorVector p = origin.add(x_axis.scaled(s.x)).add(y_axis.scaled(s.y));
        p.z += s.z;
        p.w = 0.0f;
        return p;
    }
};

} // namespace

// Touches the flags of the given kind only; the other kinds keep theirs. picked is reset whatever
// the mode.
void AI_mesh::select_all(int mode, bool value) {
    picked = value ? vertices.tail : nullptr;
    const std::uint8_t flag = value ? 1 : 0;
    if (mode == ai_select_vertices)
        for (AI_mesh_vertex* v = first_vertex(); v; v = v->next)
            v->selected = flag;
    else if (mode == ai_select_edges)
        for (AI_mesh_edge* e = first_edge(); e; e = e->next)
            e->selected = flag;
    else if (mode == ai_select_faces)
        for (AI_mesh_face* f = first_face(); f; f = f->next)
            f->selected = flag;
}

void AI_mesh::remove_face(AI_mesh_face* face) {
    if (!face) {
        faces.remove(face); // the pool's assertion
        return;
    }
    // A single face goes the same way as a group, so both kinds of removal share one
    // implementation.
    std::vector<AI_mesh_face*> one{face};
    remove_faces(one);
}

// ---- copy and paste

void AI_mesh::copy_selection(const qorFrame& frame) {
    // In the other modes the clipboard keeps its earlier content. In face mode it is emptied
    // first, so copying with no face selected leaves it empty.
    if (selection_mode != ai_select_faces) return;
    AI_mesh_clipboard& clipboard = ai_mesh_clipboard();
    clipboard.clear();
    const Copy_frame copy(frame);
    // -1 means not copied yet. Positions left by an earlier copy would otherwise be taken for
    // entries of the new clipboard.
    for (AI_mesh_vertex* v = first_vertex(); v; v = v->next)
        v->index = -1;
    std::vector<AI_mesh_edge*> mesh_edges;
    for (AI_mesh_edge* e = first_edge(); e; e = e->next) {
        e->index = static_cast<std::int32_t>(mesh_edges.size()); // its list position while copying
        mesh_edges.push_back(e);
    }
    // For each mesh edge, by list position, its place among the clipboard edges, or -1 while it
    // has none. The size is fixed here, so the reference taken into it in the face loop stays
    // valid.
    std::vector<std::int32_t> copied_edge(mesh_edges.size(), -1);
    std::vector<AI_mesh_vertex*> clip_vertices;
    std::vector<AI_mesh_edge*> clip_edges;
    // The first request for a vertex makes the copy and notes its place in v->index; later
    // requests find that same copy. Faces that share a corner therefore still share it in the
    // clipboard.
    const auto copy_vertex = [&](AI_mesh_vertex* v) {
        if (v->index < 0) {
            auto* c = static_cast<AI_mesh_vertex*>(clipboard.vertices.append(AI_mesh_vertex::init_item));
            c->position = copy.store(v->position);
            c->index = static_cast<std::int32_t>(clip_vertices.size());
            v->index = c->index;
            clip_vertices.push_back(c);
        }
        return clip_vertices[static_cast<std::size_t>(v->index)];
    };
    for (AI_mesh_face* f = first_face(); f; f = f->next) {
        if (!f->selected) continue;
        auto* c = static_cast<AI_mesh_face*>(clipboard.faces.append(AI_mesh_face::init_item));
        c->num_vertices = f->num_vertices;
        for (int k = 0; k < f->num_vertices && k < 4; ++k)
            c->vertices[k] = copy_vertex(f->vertices[k]);
        for (int k = 0; k < f->num_vertices && k < 4; ++k) {
            AI_mesh_edge* e = f->edges[k];
            // A side without an edge is passed over, and the copied face simply gets none there.
            if (!e) continue;
            std::int32_t& at = copied_edge[static_cast<std::size_t>(e->index)];
            if (at < 0) {
                auto* ce = static_cast<AI_mesh_edge*>(clipboard.edges.append(AI_mesh_edge::init_item));
                // Remembers which mesh edge this came from, so the loop after the faces can look
                // up its ends.
                ce->index = e->index;
                at = static_cast<std::int32_t>(clip_edges.size());
                clip_edges.push_back(ce);
            }
            c->edges[k] = clip_edges[static_cast<std::size_t>(at)];
            c->edges[k]->attach(c);
        }
    }
    // The ends are filled in after the faces, when the selected faces' corners already have their
    // copies and copy_vertex mostly just looks them up.
    for (AI_mesh_edge* ce : clip_edges) {
        const AI_mesh_edge* e = mesh_edges[static_cast<std::size_t>(ce->index)];
        // An edge of a face joins two of its corners, so both are copied already; one that does not
        // takes its ends along.
        ce->vertex_a = e->vertex_a ? copy_vertex(e->vertex_a) : nullptr;
        ce->vertex_b = e->vertex_b ? copy_vertex(e->vertex_b) : nullptr;
    }
    // Replaces the temporary list positions by clipboard positions, matching what the vertices
    // hold. If only the second and fourth of five edges were copied, in that order, the values end
    // as -1, 0, -1, 1, -1.
    for (std::size_t i = 0; i < mesh_edges.size(); ++i)
        mesh_edges[i]->index = copied_edge[i];
}

void AI_mesh::paste(const qorFrame& frame) {
    for (AI_mesh_vertex* v = first_vertex(); v; v = v->next)
        v->selected = 0;
    for (AI_mesh_edge* e = first_edge(); e; e = e->next)
        e->selected = 0;
    for (AI_mesh_face* f = first_face(); f; f = f->next)
        f->selected = 0;
    picked = nullptr;
    const AI_mesh_clipboard& clipboard = ai_mesh_clipboard();
    const Copy_frame place(frame);
    // These lead from clipboard elements to their new counterparts. The clipboard itself is only
    // read, so the same copy can be pasted again. Vertices come first, then edges, then faces,
    // since each stage looks up the ones before it.
    std::unordered_map<const AI_mesh_vertex*, AI_mesh_vertex*> new_vertex_of;
    std::unordered_map<const AI_mesh_edge*, AI_mesh_edge*> new_edge_of;
    for (auto* c = static_cast<const AI_mesh_vertex*>(clipboard.vertices.head); c; c = c->next) {
        AI_mesh_vertex* v = new_vertex();
        v->position = place.place(c->position);
        new_vertex_of[c] = v;
    }
    // Answers null for a pointer that is not among the pasted vertices, a null one included.
    const auto vertex_for = [&](const AI_mesh_vertex* c) -> AI_mesh_vertex* {
        auto it = new_vertex_of.find(c);
        return it == new_vertex_of.end() ? nullptr : it->second;
    };
    for (auto* c = static_cast<const AI_mesh_edge*>(clipboard.edges.head); c; c = c->next) {
        AI_mesh_edge* e = new_edge();
        e->vertex_a = vertex_for(c->vertex_a);
        e->vertex_b = vertex_for(c->vertex_b);
        new_edge_of[c] = e;
    }
    for (auto* c = static_cast<const AI_mesh_face*>(clipboard.faces.head); c; c = c->next) {
        AI_mesh_vertex* corners[4] = {};
        AI_mesh_edge* sides[4] = {};
        // A face is made only if it has three or four corners and each was found; the loop stops
        // at the first one missing. A missing side does not prevent it and is handed on as null.
        bool whole = c->num_vertices >= 3 && c->num_vertices <= 4;
        for (int k = 0; whole && k < c->num_vertices; ++k) {
            corners[k] = vertex_for(c->vertices[k]);
            auto it = new_edge_of.find(c->edges[k]);
            sides[k] = it == new_edge_of.end() ? nullptr : it->second;
            whole = corners[k] != nullptr;
        }
        if (whole) new_face(c->num_vertices, corners, sides);
    }
}

// ---- cutting

bool AI_mesh::split_face_diagonal(AI_mesh_face* face, const AI_mesh_vertex* a, const AI_mesh_vertex* b) {
    // A false answer comes before any change, so the face is then exactly as it was.
    if (face->num_vertices != 4) return false;
    int ia = -1, ib = -1;
    for (int k = 0; k < 4; ++k) {
        if (face->vertices[k] == a) ia = k;
        if (face->vertices[k] == b) ib = k;
    }
    // Opposite corners are two places apart: 0 and 2, or 1 and 3. A vertex that is not a corner
    // leaves -1 and is refused as well.
    if (ia < 0 || ib < 0 || (ia - ib != 2 && ib - ia != 2)) return false;
    // If one of the sides already joins the two vertices, a diagonal would be a second edge
    // between them.
    for (int k = 0; k < 4; ++k)
        if (face->edges[k] && face->edges[k]->joins(a, b)) return false;
    // Copies of the four corners and sides, because the face's own slots are overwritten below
    // while the originals are still needed.
    AI_mesh_vertex* const c[4] = {face->vertices[0], face->vertices[1], face->vertices[2], face->vertices[3]};
    AI_mesh_edge* const s[4] = {face->edges[0], face->edges[1], face->edges[2], face->edges[3]};
    AI_mesh_edge* diagonal = new_edge();
    // Which cut it is depends only on the corner positions, so a and b can be given in either
    // order.
    const bool through_first = ia == 0 || ib == 0;
    diagonal->vertex_a = through_first ? c[0] : c[1];
    diagonal->vertex_b = through_first ? c[2] : c[3];
    // The sides that move to the new face leave the old one first.
    for (int k = through_first ? 2 : 1; k <= (through_first ? 3 : 2); ++k)
        if (s[k]) s[k]->detach(face);
    AI_mesh_face* added = nullptr;
    if (through_first) {
        // The new triangle is 0, 2, 3 and the old face keeps 0, 1, 2. Only its third side changes,
        // from the edge 2-3 to the diagonal.
        AI_mesh_vertex* const corners[4] = {c[0], c[2], c[3], nullptr};
        AI_mesh_edge* const sides[4] = {diagonal, s[2], s[3], nullptr};
        added = new_face(3, corners, sides);
        face->edges[2] = diagonal;
    } else {
        // The new triangle is 1, 2, 3 and the old face keeps 0, 1, 3. Corner 3 moves into slot 2,
        // and the sides become 0-1, the diagonal and 3-0, so side k still starts at corner k.
        AI_mesh_vertex* const corners[4] = {c[1], c[2], c[3], nullptr};
        AI_mesh_edge* const sides[4] = {s[1], s[2], diagonal, nullptr};
        added = new_face(3, corners, sides);
        face->vertices[2] = c[3];
        face->edges[1] = diagonal;
        face->edges[2] = s[3];
    }
    // The fourth slot is emptied so that nothing of the former quad remains behind the three valid
    // entries.
    face->vertices[3] = nullptr;
    face->edges[3] = nullptr;
    face->neighbours[3] = nullptr;
    face->num_vertices = 3;
    // The old face stayed attached to the sides it keeps, so the diagonal is the only edge it has
    // to be added to.
    diagonal->attach(face);
    added->normal = added->corner_normal();
    return true;
}

bool AI_mesh::split_face_at_selected_diagonal() {
    const AI_mesh_vertex* chosen[2] = {};
    int count = 0;
    // Keeps the first two selected vertices but counts them all, so a third one brings the count
    // to 3 and the cut is refused.
    for (const AI_mesh_vertex* v = first_vertex(); v; v = v->next)
        if (v->selected && count++ < 2) chosen[count - 1] = v;
    if (count != 2) return false;
    // The call below stands left of the ||, so it runs for every face even after one has been
    // split. The two vertices may be opposite corners of more than one quad.
    bool split = false;
    // Faces made here are triangles: visiting them changes nothing.
    for (AI_mesh_face* f = first_face(); f; f = f->next)
        split = split_face_diagonal(f, chosen[0], chosen[1]) || split;
    return split;
}

// Both ends of the edge must be set. The given edge object lives on as the half from the middle to
// the old vertex_b, a new edge becomes the other half, and each bordering face is cut into
// triangles meeting at the middle.
AI_mesh_vertex* AI_mesh::split_edge(AI_mesh_edge* edge, bool select_half) {
    AI_mesh_vertex* const a = edge->vertex_a;
    AI_mesh_vertex* const middle = new_vertex();
    middle->position = a->position.add(edge->vertex_b->position).scaled(0.5f);
    middle->position.w = 0.0f;
    AI_mesh_edge* const first_half = new_edge();
    first_half->vertex_a = a;
    first_half->vertex_b = middle;
    // Only the new half's flag is set; the given edge keeps its own.
    first_half->selected = select_half ? 1 : 0;
    // Compares with the saved start a, and anything else counts as the far end, so it may only be
    // asked about the two ends of the split edge.
    const auto half_ending_at = [&](const AI_mesh_vertex* v) { return v == a ? first_half : edge; };
    // The faces are noted before the loop, since detaching and attaching below changes the edge's
    // own record of them. A face entered twice is handled once.
    AI_mesh_face* const sharing[2] = {edge->num_faces > 0 ? edge->faces[0] : nullptr,
                                      edge->num_faces > 1 && edge->faces[1] != edge->faces[0] ? edge->faces[1]
                                                                                              : nullptr};
    for (AI_mesh_face* face : sharing) {
        if (!face) continue;
        const int n = face->num_vertices;
        int at = -1;
        for (int k = 0; k < n && k < 4; ++k)
            if (face->edges[k] == edge) at = k;
        // A face that does not list the edge, or has neither three nor four corners, is left
        // untouched.
        if (at < 0 || n < 3 || n > 4) continue;
        // Corners and sides from the split edge on.
        AI_mesh_vertex* c[4] = {};
        AI_mesh_edge* s[4] = {};
        // With the edge at side 2 of a quad, c holds corners 2, 3, 0, 1. The split edge then
        // always runs between c[0] and c[1], and s[0] is the edge itself.
        for (int k = 0; k < n; ++k) {
            c[k] = face->vertices[(at + k) % n];
            s[k] = face->edges[(at + k) % n];
        }
        for (int k = 0; k < n; ++k)
            if (s[k]) s[k]->detach(face);
        AI_mesh_edge* link = half_ending_at(c[1]);
        // Fans out from the middle. A triangle yields one new face c1, c2, middle; a quad yields
        // c1, c2, middle and c2, c3, middle. Each spoke closes one triangle and, as link, opens
        // the next.
        for (int k = 2; k < n; ++k) {
            AI_mesh_edge* spoke = new_edge();
            spoke->vertex_a = c[k];
            spoke->vertex_b = middle;
            AI_mesh_vertex* const corners[4] = {c[k - 1], c[k], middle, nullptr};
            AI_mesh_edge* const sides[4] = {s[k - 1], spoke, link, nullptr};
            new_face(3, corners, sides);
            link = spoke;
        }
        // The old face object is reused for the last triangle, between c[n - 1], c[0] and the
        // middle, so pointers to it stay valid.
        AI_mesh_vertex* const corners[3] = {c[n - 1], c[0], middle};
        AI_mesh_edge* const sides[3] = {s[n - 1], half_ending_at(c[0]), link};
        face->num_vertices = 3;
        for (int k = 0; k < 4; ++k) {
            face->vertices[k] = k < 3 ? corners[k] : nullptr;
            face->edges[k] = k < 3 ? sides[k] : nullptr;
            if (k == 3) face->neighbours[k] = nullptr;
        }
        // All its former sides were detached above, so the reused face is attached anew to the
        // three it has now.
        for (AI_mesh_edge* side : sides)
            if (side) side->attach(face);
    }
    // From here on the given edge is the shorter half. Callers may go on using the pointer, as the
    // edge walk in build_from_terrain does.
    edge->vertex_a = middle;
    return middle;
}

bool AI_mesh::split_selected_edge() {
    AI_mesh_edge* chosen = nullptr;
    int count = 0;
    // Keeps the first selected edge while counting them all; the cut needs exactly one, with both
    // ends set.
    for (AI_mesh_edge* e = first_edge(); e; e = e->next)
        if (e->selected && count++ == 0) chosen = e;
    if (count != 1 || !chosen->vertex_a || !chosen->vertex_b) return false;
    // Both halves are selected afterwards, so calling this again straight away finds more than one
    // edge and returns false.
    split_edge(chosen, true);
    return true;
}
