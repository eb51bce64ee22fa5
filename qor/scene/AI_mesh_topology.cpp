// The one-shot topology operations of the navigation-mesh editor: extruding border edges, joining two
// triangles, breaking the selected faces off, a new square face, filling three or four vertices with
// faces and welding two vertices. Those that can fail check everything before they change the mesh.
#include "qor/scene/AI_mesh.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Half the side of the square that ai_mesh_create_new_face lays down, so that face measures 6 by 6
// units around the given point.
constexpr float new_face_half_side = 3.0f;

// Side k of a face joins corner k and corner k + 1, wrapping round at the last, so the slot found
// here also tells which two corners the edge lies between. The answer is -1 when the face does not
// list the edge, and it must be tested before it is used as an index.
int slot_of(const AI_mesh_face* f, const AI_mesh_edge* e) {
    for (int k = 0; k < f->num_vertices && k < 4; ++k)
        if (f->edges[k] == e) return k;
    return -1;
}

int corner_count(const AI_mesh_face* f, const AI_mesh_vertex* v) {
    int count = 0;
    for (int k = 0; k < f->num_vertices && k < 4; ++k)
        count += f->vertices[k] == v ? 1 : 0;
    return count;
}

// v must be an end of e; for any other vertex the answer is simply vertex_a.
AI_mesh_vertex* other_end(const AI_mesh_edge* e, const AI_mesh_vertex* v) {
    return e->vertex_a == v ? e->vertex_b : e->vertex_a;
}

// Does not look for an edge that already joins the two, so a caller that may meet one asks
// edge_between first, as make_triangle does.
AI_mesh_edge* new_edge_between(AI_mesh& mesh, AI_mesh_vertex* a, AI_mesh_vertex* b) {
    AI_mesh_edge* e = mesh.new_edge();
    e->vertex_a = a;
    e->vertex_b = b;
    return e;
}

AI_mesh_vertex* new_vertex_at(AI_mesh& mesh, const qorVector& p) {
    AI_mesh_vertex* v = mesh.new_vertex();
    v->position = {p.x, p.y, p.z, 0.0f};
    return v;
}

// The normalised average of the normals of the faces with a corner among the vertices; zero when no
// face has one. Fails when a face has more than allowed of them as corners.
bool reference_normal(const AI_mesh& mesh, const AI_mesh_vertex* const* vs, int count, int allowed,
                      qorVector& normal) {
    qorVector sum;
    bool any = false;
    for (const AI_mesh_face* f = mesh.first_face(); f; f = f->next) {
        int held = 0;
        for (int i = 0; i < count; ++i)
            held += corner_count(f, vs[i]) > 0 ? 1 : 0;
        if (held == 0) continue;
        // Filling four vertices allows 2, the ends of a side shared with a neighbour; a face
        // holding three of them already covers part of the area to fill. make_triangle allows 3
        // out of 3, so for it this test cannot fail. On failure normal keeps what the caller had
        // in it.
        if (held > allowed) return false;
        sum.add_in_place(f->normal);
        any = true;
    }
    normal = {};
    // Normals that point opposite ways can cancel out, so a zero result does not prove that no
    // face was found.
    if (any && sum.length_squared() > 0.0f) {
        normal = {sum.x, sum.y, sum.z, 0.0f};
        normal.normalize();
    }
    return true;
}

} // namespace

// ---- Extrude

void ai_mesh_extrude(AI_mesh& mesh) {
    // The selection is moved into the marks because it is cleared before the walk and then given
    // to the new outer edges. From there on the mark alone tells an edge still to be extruded from
    // one made on the way.
    constexpr std::int32_t chosen = 1;
    constexpr std::int32_t made = 2;
    for (AI_mesh_edge* e = mesh.first_edge(); e; e = e->next)
        e->mark = e->selected ? chosen : 0;
    mesh.select_all(ai_select_edges, false);
    // Edges made here join the list's tail with their own mark, so the walk passes over them.
    for (AI_mesh_edge* e = mesh.first_edge(); e; e = e->next) {
        // Only a selected edge with exactly one face is extruded: that face gives the outward
        // direction and leaves the other side of the edge free for the strip.
        if (e->mark != chosen || e->num_faces != 1) continue;
        const AI_mesh_face* face = e->faces[0];
        const int slot = slot_of(face, e);
        if (slot < 0) continue;
        AI_mesh_vertex* const w = face->vertices[slot];
        AI_mesh_vertex* const x = face->vertices[(slot + 1) % face->num_vertices];
        AI_mesh_vertex* const ends[2] = {w, x};
        AI_mesh_vertex* moved[2] = {};
        AI_mesh_edge* sides[2] = {};
        for (int i = 0; i < 2; ++i) {
            AI_mesh_vertex* const v = ends[i];
            // The end moves by the average of the outward normals of the chosen border edges that
            // meet there, starting with this edge's own. With normals (1, 0, 0) and (0, 1, 0) the
            // sum is (1, 1, 0), count is 2 and the vertex moves by (0.5, 0.5, 0).
            qorVector offset = mesh.edge_outward_normal(e);
            int count = 1;
            for (AI_mesh_edge* other = mesh.first_edge(); other; other = other->next) {
                if (other == e || other->num_faces >= 2 || (other->vertex_a != v && other->vertex_b != v))
                    continue;
                // A made edge at v is the side of a strip built earlier on a neighbouring edge,
                // since outer edges touch new vertices only. Taking over that side and its far end
                // joins the two strips; a second copy of v would leave a slit between them.
                if (other->mark == made) {
                    moved[i] = other_end(other, v);
                    sides[i] = other;
                } else if (other->mark == chosen) {
                    offset.add_in_place(mesh.edge_outward_normal(other));
                    ++count;
                }
            }
            if (moved[i]) continue;
            moved[i] = new_vertex_at(mesh, v->position.add(offset.scaled(1.0f / static_cast<float>(count))));
            sides[i] = new_edge_between(mesh, v, moved[i]);
            sides[i]->mark = made;
        }
        AI_mesh_edge* outer = new_edge_between(mesh, moved[0], moved[1]);
        outer->mark = made;
        // The outer edges become the new selection, so another extrusion carries on from them.
        outer->selected = 1;
        // The old face runs from w to x along the edge, so the strip runs from x to w to be wound
        // the same way. The sides follow in the same order: e joins x and w, sides[0] joins w and
        // moved[0], and so on round.
        AI_mesh_vertex* const corners[4] = {x, w, moved[0], moved[1]};
        AI_mesh_edge* const strip_sides[4] = {e, sides[0], outer, sides[1]};
        AI_mesh_face* strip = mesh.new_face(4, corners, strip_sides);
        strip->normal = strip->corner_normal();
    }
}

// ---- Remove

bool ai_mesh_remove_edge(AI_mesh& mesh, AI_mesh_edge* edge) {
    // Without a given edge the selection decides, and it must hold exactly one edge; count keeps
    // running past the first so that a larger selection is refused.
    if (!edge) {
        int count = 0;
        for (AI_mesh_edge* e = mesh.first_edge(); e; e = e->next)
            if (e->selected && count++ == 0) edge = e;
        if (count != 1) return false;
    }
    // Only two different triangles on either side of the edge can be joined, as their outline has
    // the four corners a face can hold.
    if (edge->num_faces != 2) return false;
    AI_mesh_face* const first = edge->faces[0];
    AI_mesh_face* const second = edge->faces[1];
    if (first == second || first->num_vertices != 3 || second->num_vertices != 3) return false;
    const int a = slot_of(first, edge);
    const int b = slot_of(second, edge);
    if (a < 0 || b < 0) return false;
    // The quadrilateral runs round the first triangle from the corner after the edge and closes over
    // the second triangle's far corner; in a consistently wound mesh that is the second triangle's
    // corners b + 1 and b + 2 with its edges b + 1 and b + 2.
    AI_mesh_vertex* const start = first->vertices[a];
    // Edge b joins corners b and b + 1, so b + 2 is the corner of the second triangle that does
    // not lie on the shared edge, whichever way that triangle is wound.
    AI_mesh_vertex* const far = second->vertices[(b + 2) % 3];
    // The two remaining sides are told apart by the vertices they join and not by their slots, so
    // a second triangle wound the other way still gives sides that match the corners. The first
    // goes from start to far, the second from far back to the first corner.
    AI_mesh_edge* second_edges[2] = {};
    for (int k = 0; k < 3; ++k) {
        AI_mesh_edge* s = second->edges[k];
        if (!s || s == edge) continue;
        if (s->joins(start, far))
            second_edges[0] = s;
        else
            second_edges[1] = s;
    }
    AI_mesh_vertex* const corners[4] = {first->vertices[(a + 1) % 3], first->vertices[(a + 2) % 3], start,
                                        far};
    AI_mesh_edge* const sides[4] = {first->edges[(a + 1) % 3], first->edges[(a + 2) % 3], second_edges[0],
                                    second_edges[1]};
    // The first triangle lets go of all its edges, as its slots are refilled below and each side
    // is then attached anew. The second stays attached to the shared edge alone, so it is the one
    // face that edge still carries when delete_edge receives it.
    for (int k = 0; k < 3; ++k) {
        if (first->edges[k]) first->edges[k]->detach(first);
        if (second->edges[k] && second->edges[k] != edge) second->edges[k]->detach(second);
    }
    first->num_vertices = 4;
    for (int k = 0; k < 4; ++k) {
        first->vertices[k] = corners[k];
        first->edges[k] = sides[k];
        if (sides[k]) sides[k]->attach(first);
    }
    mesh.delete_edge(edge);
    return true;
}

// ---- Break Selected

void ai_mesh_break_selected(AI_mesh& mesh) {
    // Cuts the selected faces loose along the rim of the selection: the rim gets copies of its
    // vertices and edges, the inside edges are hung on those copies, and the whole island is then
    // pushed out along the summed normals. Edge marks count the selected faces at an edge, so 1
    // means rim and 2 means inside.
    std::vector<AI_mesh_face*> chosen;
    qorVector direction;
    for (AI_mesh_edge* e = mesh.first_edge(); e; e = e->next)
        e->mark = 0;
    for (AI_mesh_face* f = mesh.first_face(); f; f = f->next) {
        if (!f->selected) continue;
        chosen.push_back(f);
        direction.add_in_place(f->normal);
        for (int k = 0; k < f->num_vertices && k < 4; ++k)
            if (f->edges[k]) ++f->edges[k]->mark;
    }
    if (chosen.empty()) return;
    direction.w = 0.0f;
    direction.normalize();
    // One copy per vertex, found by the vertex's list position.
    std::vector<AI_mesh_vertex*> copies;
    // The index written here is the key into copies. Vertices made later are not numbered, so only
    // vertices that were in the list at this point may be passed to copy_of.
    std::int32_t position = 0;
    for (AI_mesh_vertex* v = mesh.first_vertex(); v; v = v->next)
        v->index = position++;
    copies.assign(static_cast<std::size_t>(position), nullptr);
    const auto copy_of = [&](AI_mesh_vertex* v) {
        AI_mesh_vertex*& copy = copies[static_cast<std::size_t>(v->index)];
        if (!copy) copy = new_vertex_at(mesh, v->position);
        return copy;
    };
    std::vector<AI_mesh_edge*> left_bare;
    // Border edges are added to the list during the walk; stopping at the old tail keeps the walk
    // from reaching them.
    AI_mesh_edge* const last_old = static_cast<AI_mesh_edge*>(mesh.edges.tail);
    for (AI_mesh_edge* e = mesh.first_edge(); e; e = e->next) {
        if (e->mark == 1 && e->vertex_a && e->vertex_b) {
            // A mark of 1 says that just one of the edge's faces is selected, so when it is not
            // the first it is the second. That face moves over to the new border edge, while an
            // unselected neighbour keeps the old one.
            AI_mesh_face* face = e->faces[0] && e->faces[0]->selected ? e->faces[0] : e->faces[1];
            const int slot = face ? slot_of(face, e) : -1;
            if (slot >= 0) {
                AI_mesh_edge* border = new_edge_between(mesh, copy_of(e->vertex_a), copy_of(e->vertex_b));
                face->edges[slot] = border;
                border->attach(face);
                e->detach(face);
                // An edge on the outer border of the mesh had no other face and is now bare. It is
                // only noted here, because the list is still being walked.
                if (e->num_faces == 0) left_bare.push_back(e);
            }
        }
        if (e == last_old) break;
    }
    // Inside edges stay with the island and are not doubled; just the ends that lie on the rim
    // switch to their copies. An inner vertex has no copy, as no unselected face needs it to stay
    // behind, and moves itself.
    for (AI_mesh_edge* e = mesh.first_edge(); e; e = e->next) {
        if (e->mark != 2) continue;
        for (AI_mesh_vertex** end : {&e->vertex_a, &e->vertex_b})
            if (*end && copies[static_cast<std::size_t>((*end)->index)])
                *end = copies[static_cast<std::size_t>((*end)->index)];
    }
    for (AI_mesh_face* f : chosen)
        for (int k = 0; k < f->num_vertices && k < 4; ++k) {
            AI_mesh_vertex*& corner = f->vertices[k];
            // Every corner is still an old vertex here, numbered above.
            if (AI_mesh_vertex* copy = copies[static_cast<std::size_t>(corner->index)]) corner = copy;
        }
    // The marks are set after the corners were exchanged, so they fall on the copies and the inner
    // vertices while the old rim keeps its place. Walking the vertices and not the faces moves a
    // shared corner once only.
    ai_mesh_mark_selection(mesh, ai_select_faces);
    for (AI_mesh_vertex* v = mesh.first_vertex(); v; v = v->next)
        if (v->mark) v->position.add_in_place({direction.x, direction.y, direction.z, 0.0f});
    // The island keeps its copies, border and inside edges; the old border edges that served only
    // the broken-off faces go, and with them the vertices nothing uses any more.
    mesh.remove_edges(left_bare);
    mesh.remove_unused_vertices();
}

// ---- Create New Face

void ai_mesh_create_new_face(AI_mesh& mesh, const qorVector& point) {
    const float h = new_face_half_side;
    // The corners go round anticlockwise seen from above, in the plane of constant z. For a point
    // (10, 20, 5) they are (7, 17, 5), (13, 17, 5), (13, 23, 5) and (7, 23, 5).
    const float offsets[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    AI_mesh_vertex* corners[4] = {};
    for (int k = 0; k < 4; ++k)
        corners[k] = new_vertex_at(mesh, {point.x + offsets[k][0], point.y + offsets[k][1], point.z, 0.0f});
    AI_mesh_edge* sides[4] = {};
    for (int k = 0; k < 4; ++k)
        sides[k] = new_edge_between(mesh, corners[k], corners[(k + 1) % 4]);
    mesh.new_face(4, corners, sides);
}

// ---- Fill

bool AI_mesh::make_triangle(AI_mesh_vertex* a, AI_mesh_vertex* b, AI_mesh_vertex* c) {
    // Every refusal comes before the first new edge is made, so a false answer leaves the mesh
    // unchanged. A triangle is also refused when one existing face, be it a quadrilateral, already
    // has all three vertices as corners.
    if (!a || !b || !c || a == b || b == c || a == c) return false;
    for (const AI_mesh_face* f = first_face(); f; f = f->next)
        if (corner_count(f, a) && corner_count(f, b) && corner_count(f, c)) return false;
    const AI_mesh_vertex* const three[3] = {a, b, c};
    qorVector normal;
    reference_normal(*this, three, 3, 3, normal);
    const qorVector turn =
        cross_product(b->position.subtract(a->position), c->position.subtract(a->position));
    // Swapping two corners reverses the winding, so the new face looks the same way as the faces
    // around it. Without such faces the normal is zero, the product is zero and the order given by
    // the caller stands.
    if (dot_product(turn, normal) < 0.0f) std::swap(a, c);
    AI_mesh_vertex* const corners[4] = {a, b, c, nullptr};
    AI_mesh_edge* sides[4] = {};
    for (int k = 0; k < 3; ++k) {
        // Existing edges are reused so that the triangle joins its neighbours; one that already
        // has two faces has no room for a third. Missing edges wait for the next loop, when all
        // three sides have passed.
        sides[k] = edge_between(corners[k], corners[(k + 1) % 3]);
        if (sides[k] && sides[k]->num_faces >= 2) return false;
    }
    for (int k = 0; k < 3; ++k)
        if (!sides[k]) sides[k] = new_edge_between(*this, corners[k], corners[(k + 1) % 3]);
    AI_mesh_face* face = new_face(3, corners, sides);
    face->normal = face->corner_normal();
    return true;
}

bool ai_mesh_fill(AI_mesh& mesh) {
    // The marks must be fresh, as ai_mesh_face_from_selection reads the vertex marks and not the
    // selection.
    ai_mesh_mark_selection(mesh, mesh.selection_mode);
    return ai_mesh_face_from_selection(mesh);
}

bool ai_mesh_face_from_selection(AI_mesh& mesh) {
    AI_mesh_vertex* v[4] = {};
    int count = 0;
    // The first four marked vertices are stored while count goes on, so five or more are seen and
    // refused below.
    for (AI_mesh_vertex* m = mesh.first_vertex(); m; m = m->next)
        if (m->mark && count++ < 4) v[count - 1] = m;
    if (count == 3) return mesh.make_triangle(v[0], v[1], v[2]);
    if (count != 4) return false;
    qorVector n;
    if (!reference_normal(mesh, v, 4, 2, n)) return false;
    const qorVector d1 = v[1]->position.subtract(v[0]->position);
    const qorVector d2 = v[2]->position.subtract(v[0]->position);
    const qorVector d3 = v[3]->position.subtract(v[0]->position);
    // Each product tells, seen against n, which of two vertices comes first when turning round
    // v[0], and the earlier one gets a point. The vertex with exactly one point lies between the
    // others and so opposite v[0]. For the square (0,0), (1,0), (1,1), (0,1) with n along z the
    // points are 2, 1, 0, so v[2] is opposite and v[0] to v[2] becomes the diagonal.
    const float products[3] = {dot_product(n, cross_product(d1, d2)), dot_product(n, cross_product(d2, d3)),
                               dot_product(n, cross_product(d3, d1))};
    int counts[4] = {};
    for (int p = 0; p < 3; ++p)
        ++counts[products[p] > 0.0f ? 1 + p : 1 + (p + 1) % 3];
    // One point each means that the three go all the way round v[0], so no diagonal from it splits
    // the shape. A zero n ends here too: all products are 0 and each vertex gets one point, so
    // four vertices without faces around them are not filled.
    if (counts[1] == 1 && counts[2] == 1 && counts[3] == 1) return false;
    int opposite = 1;
    while (counts[opposite] != 1)
        ++opposite;
    // What a failed second triangle leaves is taken away again; the vertices stay as they were.
    AI_mesh_face* const faces_before = static_cast<AI_mesh_face*>(mesh.faces.tail);
    // The old tails divide old from new, as new faces and edges are added behind them. A null tail
    // means the list was empty and everything in it is new.
    AI_mesh_edge* const edges_before = static_cast<AI_mesh_edge*>(mesh.edges.tail);
    for (int k = 1; k <= 3; ++k) {
        // The second triangle can fail after the first was made: a diagonal that already had one
        // face is full once the first triangle uses it.
        if (k == opposite || mesh.make_triangle(v[0], v[opposite], v[k])) continue;
        std::vector<AI_mesh_face*> made_faces;
        for (AI_mesh_face* f = faces_before ? faces_before->next : mesh.first_face(); f; f = f->next)
            made_faces.push_back(f);
        mesh.remove_faces(made_faces);
        std::vector<AI_mesh_edge*> made_edges;
        for (AI_mesh_edge* e = edges_before ? edges_before->next : mesh.first_edge(); e; e = e->next)
            made_edges.push_back(e);
        mesh.remove_edges(made_edges);
        return false;
    }
    return true;
}

// ---- Weld

namespace {

// The edges at a vertex, found with one walk over the list.
std::vector<AI_mesh_edge*> edges_at(const AI_mesh& mesh, const AI_mesh_vertex* v) {
    // A snapshot that ai_mesh_weld needs, since it changes the ends of these edges while going
    // through them.
    std::vector<AI_mesh_edge*> found;
    for (AI_mesh_edge* e = mesh.first_edge(); e; e = e->next)
        if (e->vertex_a == v || e->vertex_b == v) found.push_back(e);
    return found;
}

} // namespace

bool ai_mesh_weld(AI_mesh& mesh) {
    // s survives and t is removed. Everything up to the face count per far vertex only reads the
    // mesh; after that nothing can fail any more.
    AI_mesh_vertex* s = nullptr;
    AI_mesh_vertex* t = nullptr;
    if (mesh.selection_mode == ai_select_edges) {
        AI_mesh_edge* only = nullptr;
        int count = 0;
        for (AI_mesh_edge* e = mesh.first_edge(); e; e = e->next)
            if (e->selected && count++ == 0) only = e;
        if (count != 1) return false;
        s = only->vertex_a;
        t = only->vertex_b;
    } else if (mesh.selection_mode == ai_select_vertices) {
        int count = 0;
        // count is already raised when the target is chosen, so the first selected vertex goes to
        // s and the second to t.
        for (AI_mesh_vertex* v = mesh.first_vertex(); v; v = v->next)
            if (v->selected && count++ < 2) (count == 1 ? s : t) = v;
        if (count != 2) return false;
    } else {
        return false;
    }
    if (!s || !t || s == t) return false;

    std::vector<AI_mesh_edge*> at_s = edges_at(mesh, s);
    const std::vector<AI_mesh_edge*> at_t = edges_at(mesh, t);
    bool s_border = false;
    bool t_border = false;
    AI_mesh_edge* joining = nullptr;
    for (const AI_mesh_edge* e : at_s)
        s_border = s_border || e->num_faces == 1;
    for (AI_mesh_edge* e : at_t) {
        t_border = t_border || e->num_faces == 1;
        if (!joining && e->joins(s, t)) joining = e;
    }
    // Vertices without an edge between them may only be welded when both lie on a border, that is,
    // have an edge with exactly one face.
    if (!joining && !(s_border && t_border)) return false;
    if (joining)
        for (int j = 0; j < joining->num_faces; ++j)
            if (joining->faces[j]->num_vertices == 3) return false;
    // Edges that end up joining the same two vertices are merged; an edge holds at most two faces,
    // so a weld that would pile more on one is refused before anything changes.
    std::unordered_map<const AI_mesh_vertex*, int> faces_towards;
    const std::vector<AI_mesh_edge*>* const groups[2] = {&at_s, &at_t};
    for (const std::vector<AI_mesh_edge*>* group : groups)
        for (const AI_mesh_edge* e : *group) {
            if (e == joining) continue;
            if (e->joins(s, t)) return false; // a second joining edge would close on itself
            // For example, s to x with one face and t to x with one face merge into an edge with
            // two; two faces and one would make three and are refused.
            const AI_mesh_vertex* far = other_end(e, group == &at_s ? s : t);
            if ((faces_towards[far] += e->num_faces) > 2) return false;
        }

    // The picked vertex keeps its place: s moves onto t when t is picked, stays when s is picked,
    // and otherwise goes halfway between them.
    if (mesh.picked == t)
        s->position = t->position;
    else if (mesh.picked != s)
        s->position = s->position.add(t->position).scaled(0.5f);
    s->position.w = 0.0f;
    // The joining edge keeps its end t, as it is deleted later; moving that end would turn it into
    // an edge from s to s.
    for (AI_mesh_edge* e : at_t) {
        if (e == joining) continue;
        (e->vertex_a == t ? e->vertex_a : e->vertex_b) = s;
        at_s.push_back(e);
    }
    for (AI_mesh_face* f = mesh.first_face(); f; f = f->next)
        for (int k = 0; k < f->num_vertices && k < 4; ++k)
            if (f->vertices[k] == t) f->vertices[k] = s;
    if (joining) {
        // Each face on the joining edge loses one side and one corner. In a quadrilateral with j =
        // 1, edge 1 and corner 2 go, leaving corners 0, 1, 3 and edges 0, 2, 3. With j = 3 the
        // second end is corner 0, so corner 3 goes and side 2 closes on corner 0.
        while (joining->num_faces > 0) {
            AI_mesh_face* f = joining->faces[0];
            joining->detach(f);
            const int j = slot_of(f, joining);
            if (j < 0) continue;
            // Both ends of the joining edge are s now: the corner after it goes with it.
            const int corner = j + 1 < f->num_vertices ? j + 1 : j;
            for (int k = j; k + 1 < f->num_vertices; ++k)
                f->edges[k] = f->edges[k + 1];
            for (int k = corner; k + 1 < f->num_vertices; ++k)
                f->vertices[k] = f->vertices[k + 1];
            --f->num_vertices;
            f->edges[f->num_vertices] = nullptr;
            f->vertices[f->num_vertices] = nullptr;
            f->neighbours[f->num_vertices] = nullptr;
            at_s.erase(std::remove(at_s.begin(), at_s.end(), joining), at_s.end());
        }
        // Needed also for a joining edge without faces, for which the loop above does not run; the
        // merge below must not take it for an edge that stays.
        at_s.erase(std::remove(at_s.begin(), at_s.end(), joining), at_s.end());
    }
    if (mesh.picked == t) mesh.picked = s;
    // t is used by the joining edge at most, which goes now.
    std::vector<AI_mesh_edge*> doomed;
    if (joining) doomed.push_back(joining);
    std::unordered_map<const AI_mesh_vertex*, AI_mesh_edge*> kept_towards;
    for (AI_mesh_edge* e : at_s) {
        // The first edge towards a far vertex is kept and later ones hand their faces to it. The
        // edges s had from the start come first in at_s, so they win over those taken from t.
        auto [it, fresh] = kept_towards.emplace(other_end(e, s), e);
        if (fresh) continue;
        AI_mesh_edge* first = it->second;
        // The edge is emptied before it is deleted, so that no face still refers to it; the loop
        // ends because each pass detaches one face.
        while (e->num_faces > 0) {
            AI_mesh_face* f = e->faces[0];
            e->detach(f);
            for (int k = 0; k < f->num_vertices && k < 4; ++k)
                if (f->edges[k] == e) {
                    f->edges[k] = first;
                    first->attach(f);
                }
        }
        doomed.push_back(e);
    }
    mesh.remove_edges(doomed);
    mesh.vertices.remove(t);
    return true;
}
