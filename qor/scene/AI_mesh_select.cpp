// Editing the navigation mesh by hand: picking under the mouse ray, the marks, moving the selection,
// converting and growing it, deleting it, and the link check the edit operations are held to.
#include "qor/core/qorFrame.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// A pick within a cone of this slope around the ray wins.
constexpr float pick_cone = 0.1f;
// Closer than this the cone stops narrowing: the tolerance never drops below 0.2 m.
constexpr float pick_near_limit = 2.0f;
// How far the ray reaches for edges.
constexpr float pick_ray_length = 1000.0f;

// Lower is better, and a pick compares this slope with pick_cone. A point 0.5 off the ray at
// distance 10 gives 0.05 and qualifies; the same offset at distance 1 is divided by 2 instead of
// 1, gives 0.25 and does not.
float cone_ratio(float off_ray, float along) {
    return off_ray / std::max(along, pick_near_limit);
}

// Parameters of the closest points between the segments p0 + s d1 and q0 + t d2, both in [0, 1].
void closest_parameters(const qorVector& p0, const qorVector& d1, const qorVector& q0, const qorVector& d2,
                        float& s, float& t) {
    // Minimises the distance between the two lines first, then pulls the answer back into both
    // segments. The products a and e are squared lengths, and the early returns keep a segment of
    // no length from dividing by zero.
    const qorVector r = p0.subtract(q0);
    const float a = dot_product(d1, d1);
    const float e = dot_product(d2, d2);
    const float f = dot_product(d2, r);
    s = t = 0.0f;
    if (a <= 1e-12f && e <= 1e-12f) return;
    if (a <= 1e-12f) {
        t = std::clamp(f / e, 0.0f, 1.0f);
        return;
    }
    const float c = dot_product(d1, r);
    if (e <= 1e-12f) {
        s = std::clamp(-c / a, 0.0f, 1.0f);
        return;
    }
    const float b = dot_product(d1, d2);
    const float denominator = a * e - b * b;
    // Parallel segments have no single closest pair, so s stays at the start of the first segment
    // and t is found from there.
    s = denominator > 1e-12f ? std::clamp((b * f - c * e) / denominator, 0.0f, 1.0f) : 0.0f;
    t = (b * s + f) / e;
    // Clamping t moves the point on the second segment, so s has to be solved again for that end.
    // With p0 (0,0), d1 (10,0), q0 (4,3) and d2 (1,-1), the lines meet at s = 0.7, t = 3; t
    // becomes 1, the end (5,2), and s becomes (10 + 40) / 100 = 0.5, the point (5,0) below it.
    if (t < 0.0f) {
        t = 0.0f;
        s = std::clamp(-c / a, 0.0f, 1.0f);
    } else if (t > 1.0f) {
        t = 1.0f;
        s = std::clamp((b - c) / a, 0.0f, 1.0f);
    }
}

// Unlinks every item the predicate names with one walk over the list.
template <class Item, class Doomed> void sweep_list(qorPool_list& list, Doomed doomed) {
    // Trails the walk by one kept item, which lets a singly linked list be unlinked without
    // searching for the predecessor. It stays put when an item goes, so a run of doomed neighbours
    // is bridged correctly.
    void* previous = nullptr;
    for (void* item = list.head; item;) {
        // Read before the item can be freed: afterwards its link belongs to the pool.
        void* next = list.pool->link_of(item);
        if (doomed(static_cast<Item*>(item))) {
            if (previous)
                list.pool->link_of(previous) = next;
            else
                list.head = next;
            // Removing the last item hands the tail to the last one kept, or to null when nothing
            // is left, in which case the head has become null as well.
            if (list.tail == item) list.tail = previous;
            --list.count;
            list.pool->free_node(item);
        } else {
            previous = item;
        }
        item = next;
    }
}

// Orders by address, which holds() needs for its binary search. Nulls go first, so callers may
// collect optional links unchecked, and an item collected twice remains once and is freed once.
template <class T> void sort_unique(std::vector<T*>& items) {
    items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
}

// The vector must have been through sort_unique. Only addresses are compared, so the item is never
// read.
template <class T> bool holds(const std::vector<T*>& sorted, const T* item) {
    return std::binary_search(sorted.begin(), sorted.end(), item);
}

} // namespace

// ---- picking

AI_mesh_vertex* AI_mesh::pick_vertex(const qorVector& start, const qorVector& direction) const {
    // The direction must have unit length, because the dot product is used directly as the
    // distance along the ray. A vertex behind the start is measured from the start itself and can
    // still win when it is nearer than 0.2.
    AI_mesh_vertex* best = nullptr;
    // Starting at the cone's slope makes one comparison do two jobs: reject what lies outside the
    // cone and keep the best so far. On a tie the vertex earlier in the list stays.
    float best_ratio = pick_cone;
    for (AI_mesh_vertex* v = first_vertex(); v; v = v->next) {
        const float t = dot_product(direction, v->position.subtract(start));
        const qorVector foot = t >= 0.0f ? start.add(direction.scaled(t)) : start;
        const float ratio = cone_ratio(v->position.subtract(foot).length(), foot.subtract(start).length());
        if (ratio < best_ratio) {
            best_ratio = ratio;
            best = v;
        }
    }
    return best;
}

// Treats the ray as a segment of pick_ray_length and finds the closest pair of points between it
// and each edge. Unlike pick_vertex, the distance given to cone_ratio runs from the start to the
// point on the edge, not to the point on the ray.
AI_mesh_edge* AI_mesh::pick_edge(const qorVector& start, const qorVector& direction) const {
    AI_mesh_edge* best = nullptr;
    float best_ratio = pick_cone;
    const qorVector reach = direction.scaled(pick_ray_length);
    for (AI_mesh_edge* e = first_edge(); e; e = e->next) {
        if (!e->vertex_a || !e->vertex_b) continue;
        const qorVector along = e->vertex_b->position.subtract(e->vertex_a->position);
        float s = 0.0f, t = 0.0f;
        closest_parameters(start, reach, e->vertex_a->position, along, s, t);
        const qorVector on_ray = start.add(reach.scaled(s));
        const qorVector on_edge = e->vertex_a->position.add(along.scaled(t));
        const float ratio = cone_ratio(on_edge.subtract(on_ray).length(), on_edge.subtract(start).length());
        if (ratio < best_ratio) {
            best_ratio = ratio;
            best = e;
        }
    }
    return best;
}

// Intersects the ray with each face's plane and keeps the nearest hit inside the outline; there is
// no tolerance as there is for vertices and edges. Both sides of a face can be hit. The corners
// are read without a null test, so every face must have all its vertices set.
AI_mesh_face* AI_mesh::pick_face(const qorVector& start, const qorVector& direction) const {
    AI_mesh_face* best = nullptr;
    float best_distance = 0.0f;
    for (AI_mesh_face* f = first_face(); f; f = f->next) {
        const int n = f->num_vertices;
        if (n < 3 || n > 4) continue;
        qorVector centroid;
        for (int k = 0; k < n; ++k)
            centroid.add_in_place(f->vertices[k]->position);
        centroid = centroid.scaled(1.0f / static_cast<float>(n));
        if (dot_product(direction, centroid.subtract(start)) < 0.0f) continue;
        const qorVector& c0 = f->vertices[0]->position;
        // The first three corners give the plane's direction and the centroid its position, so a
        // quad whose corners are not quite coplanar is tested against a plane through its middle.
        // Its length does not matter below: it cancels in t, and the inside test reads signs.
        const qorVector normal =
            cross_product(f->vertices[1]->position.subtract(c0), f->vertices[2]->position.subtract(c0));
        const float facing = dot_product(normal, direction);
        if (facing == 0.0f) continue;
        const float t = dot_product(normal, centroid.subtract(start)) / facing;
        // A negative t is a hit behind the start. Skipping hits no nearer than the best one saves
        // the outline test.
        if (t < 0.0f || (best && t >= best_distance)) continue;
        const qorVector hit = start.add(direction.scaled(t));
        bool inside = true;
        for (int k = 0; k < n && inside; ++k) {
            const qorVector& a = f->vertices[k]->position;
            const qorVector& b = f->vertices[(k + 1) % n]->position;
            // The hit must lie on the inner side of every side. The normal comes from the same
            // corner order, so either winding works, but the outline must be convex. A hit exactly
            // on a side counts as inside.
            inside = dot_product(cross_product(b.subtract(a), hit.subtract(a)), normal) >= 0.0f;
        }
        if (!inside) continue;
        best = f;
        best_distance = t;
    }
    return best;
}

// ---- marks

void ai_mesh_mark_selection(AI_mesh& mesh, int mode) {
    // This pass writes every vertex, which also clears marks left by an earlier operation. The
    // passes below can then just add marks, and a vertex shared by several selected elements is
    // still marked once.
    for (AI_mesh_vertex* v = mesh.first_vertex(); v; v = v->next)
        v->mark = mode == ai_select_vertices && v->selected ? 1 : 0;
    if (mode == ai_select_edges) {
        for (AI_mesh_edge* e = mesh.first_edge(); e; e = e->next)
            if (e->selected)
                for (AI_mesh_vertex* end : {e->vertex_a, e->vertex_b})
                    if (end) end->mark = 1;
    } else if (mode == ai_select_faces) {
        for (AI_mesh_face* f = mesh.first_face(); f; f = f->next)
            if (f->selected)
                for (int k = 0; k < f->num_vertices && k < 4; ++k)
                    if (f->vertices[k]) f->vertices[k]->mark = 1;
    }
}

// In vertex mode one selected end is enough to mark an edge. In face mode the first loop only
// clears, since its last branch yields 0, and the second loop then marks the sides of the selected
// faces.
void AI_mesh::mark_edges_of_selection(int mode) {
    for (AI_mesh_edge* e = first_edge(); e; e = e->next) {
        if (mode == ai_select_vertices)
            e->mark =
                (e->vertex_a && e->vertex_a->selected) || (e->vertex_b && e->vertex_b->selected) ? 1 : 0;
        else
            e->mark = mode == ai_select_edges && e->selected ? 1 : 0;
    }
    if (mode != ai_select_faces) return;
    for (AI_mesh_face* f = first_face(); f; f = f->next)
        if (f->selected)
            for (int k = 0; k < f->num_vertices && k < 4; ++k)
                if (f->edges[k]) f->edges[k]->mark = 1;
}

// Use is judged by the edges alone. It overwrites the same marks that ai_mesh_mark_selection sets,
// so a selection marked earlier does not survive this call.
void AI_mesh::mark_used_vertices() {
    for (AI_mesh_vertex* v = first_vertex(); v; v = v->next)
        v->mark = 0;
    for (AI_mesh_edge* e = first_edge(); e; e = e->next)
        for (AI_mesh_vertex* end : {e->vertex_a, e->vertex_b})
            if (end) end->mark = 1;
}

// ---- moving the selection

void AI_mesh::translate_marked(int mode, const qorVector& offset) {
    // Moving by mark rather than by element matters: a vertex shared by two selected edges moves
    // once, not twice. Here, as in the rotation and the scaling, positions change but the centre
    // and normal stored in the faces are not touched.
    ai_mesh_mark_selection(*this, mode);
    for (AI_mesh_vertex* v = first_vertex(); v; v = v->next)
        if (v->mark) {
            v->position.x += offset.x;
            v->position.y += offset.y;
            v->position.z += offset.z;
        }
}

namespace {

// The plain average of the marked vertices; false when none is marked.
bool marked_centroid(const AI_mesh& mesh, qorVector& centre) {
    qorVector sum;
    int count = 0;
    for (const AI_mesh_vertex* v = mesh.first_vertex(); v; v = v->next)
        if (v->mark) {
            sum.add_in_place(v->position);
            ++count;
        }
    // Stops the division by zero and tells the callers that there is nothing to turn or scale.
    if (count == 0) return false;
    centre = sum.scaled(1.0f / static_cast<float>(count));
    return true;
}

} // namespace

void AI_mesh::rotate_marked(int mode, const qorFrame& rotation) {
    ai_mesh_mark_selection(*this, mode);
    qorVector c;
    // The centre is fixed before any vertex moves; taken during the loop it would drift with the
    // vertices already turned. A vertex shared by several selected elements counts once in it.
    if (!marked_centroid(*this, c)) return;
    for (AI_mesh_vertex* v = first_vertex(); v; v = v->next) {
        if (!v->mark) continue;
        qorVector d = v->position.subtract(c);
        d.w = 0.0f;
        const qorVector turned = rotation.rotate_to_parent(d);
        v->position.x = c.x + turned.x;
        v->position.y = c.y + turned.y;
        v->position.z = c.z + turned.z;
    }
}

// Scales about the centroid of the marked vertices, each axis on its own. With the centroid at x =
// 4, a vertex at 6 and a factor of 1.5 it lands at 7; a factor of 0 flattens the selection onto
// the centroid and a negative one mirrors it.
void AI_mesh::scale_marked(int mode, const qorVector& factors) {
    ai_mesh_mark_selection(*this, mode);
    qorVector c;
    if (!marked_centroid(*this, c)) return;
    for (AI_mesh_vertex* v = first_vertex(); v; v = v->next)
        if (v->mark) {
            v->position.x = c.x + (v->position.x - c.x) * factors.x;
            v->position.y = c.y + (v->position.y - c.y) * factors.y;
            v->position.z = c.z + (v->position.z - c.z) * factors.z;
        }
}

// ---- conversions

void AI_mesh::convert_selection_to_vertices() {
    // The edge or face flags are the source of the conversion, so only the vertex selection is
    // addressed here. selection_mode must still name the old kind while a conversion runs, because
    // it decides which flags are read.
    select_all(ai_select_vertices, false);
    if (selection_mode == ai_select_edges) {
        for (AI_mesh_edge* e = first_edge(); e; e = e->next)
            if (e->selected && e->vertex_a && e->vertex_b) {
                e->vertex_a->selected = e->vertex_b->selected = 1;
                // Overwritten for each vertex pair found, so the last selected edge in list order
                // decides the picked vertex.
                picked = e->vertex_b;
            }
        return;
    }
    for (AI_mesh_face* f = first_face(); f; f = f->next)
        if (f->selected)
            for (int k = 0; k < f->num_vertices && k < 4; ++k) {
                f->vertices[k]->selected = 1;
                picked = f->vertices[k];
            }
}

// From vertices, an edge is taken when either end is selected, so edges leading out of the
// selection come along. That branch assigns every flag and needs no clearing pass.
void AI_mesh::convert_selection_to_edges() {
    if (selection_mode == ai_select_vertices) {
        for (AI_mesh_edge* e = first_edge(); e; e = e->next)
            e->selected =
                (e->vertex_a && e->vertex_a->selected) || (e->vertex_b && e->vertex_b->selected) ? 1 : 0;
        return;
    }
    // Clearing is a separate pass because an edge may border both a selected and an unselected
    // face; setting flags face by face with 0 and 1 would let the later face undo the earlier one.
    for (AI_mesh_edge* e = first_edge(); e; e = e->next)
        e->selected = 0;
    for (AI_mesh_face* f = first_face(); f; f = f->next)
        if (f->selected)
            for (int k = 0; k < f->num_vertices && k < 4; ++k)
                if (f->edges[k]) f->edges[k]->selected = 1;
}

// One selected corner or side is enough, and the inner loop stops at the first. Converting a
// single vertex therefore selects every face around it, and converting back to vertices gives a
// larger selection than the first.
void AI_mesh::convert_selection_to_faces() {
    for (AI_mesh_face* f = first_face(); f; f = f->next) {
        f->selected = 0;
        for (int k = 0; k < f->num_vertices && k < 4 && !f->selected; ++k)
            f->selected = selection_mode == ai_select_vertices
                              ? f->vertices[k]->selected
                              : static_cast<std::uint8_t>(f->edges[k] && f->edges[k]->selected);
    }
}

// Grows by one ring. The marks are a snapshot of the selection taken before anything is added, and
// the loops test them instead of the selected flags. On a chain A-B-C-D with A selected, B is
// added; testing the flags could run on to D, depending on the order of the list.
void ai_mesh_grow_selection(AI_mesh& mesh) {
    const int mode = mesh.selection_mode;
    if (mode == ai_select_vertices) {
        ai_mesh_mark_selection(mesh, ai_select_vertices);
        for (AI_mesh_edge* e = mesh.first_edge(); e; e = e->next) {
            if (!e->vertex_a || !e->vertex_b) continue;
            for (int end = 0; end < 2; ++end) {
                AI_mesh_vertex* from = end == 0 ? e->vertex_a : e->vertex_b;
                AI_mesh_vertex* other = end == 0 ? e->vertex_b : e->vertex_a;
                if (!from->mark) continue;
                other->selected = 1;
                mesh.picked = other;
            }
        }
    } else if (mode == ai_select_edges) {
        ai_mesh_mark_selection(mesh, ai_select_edges);
        for (AI_mesh_edge* e = mesh.first_edge(); e; e = e->next)
            if ((e->vertex_a && e->vertex_a->mark) || (e->vertex_b && e->vertex_b->mark)) e->selected = 1;
    } else if (mode == ai_select_faces) {
        // Faces grow across shared sides: one that touches the selection at a corner alone is not
        // added.
        mesh.mark_edges_of_selection(ai_select_faces);
        for (AI_mesh_face* f = mesh.first_face(); f; f = f->next)
            for (int k = 0; k < f->num_vertices && k < 4; ++k)
                if (f->edges[k] && f->edges[k]->mark) f->selected = 1;
    }
}

// Goes by the faces' own flags, whatever selection_mode says.
void AI_mesh::set_selected_faces_id(std::int32_t id) {
    for (AI_mesh_face* f = first_face(); f; f = f->next)
        if (f->selected) f->group = id;
}

// ---- removing

void AI_mesh::remove_faces(std::vector<AI_mesh_face*>& doomed) {
    // Removing duplicates is also what makes the count comparison at the end valid. The caller's
    // vector is sorted in place, and on return it still holds the addresses of records that went
    // back to the pool, so it must not be followed.
    sort_unique(doomed);
    if (doomed.empty()) return;
    for (AI_mesh_face* f : doomed) {
        // The flag makes the tests below a plain read per link instead of a search in the doomed
        // list. It has to be set on all doomed faces before the links of the others are examined.
        f->leaving = 1;
        for (int i = 0; i < f->num_vertices && i < 4; ++i)
            if (f->edges[i]) f->edges[i]->detach(f);
    }
    // Nothing may keep pointing at a face once its record is back in the pool.
    for (AI_mesh_face* other = first_face(); other; other = other->next) {
        for (AI_mesh_face*& neighbour : other->neighbours)
            if (neighbour && neighbour->leaving) neighbour = nullptr;
        // The searches leave reached_from set when they finish, so a face can still name a doomed
        // one long after the path was found.
        if (other->reached_from && other->reached_from->leaving) other->reached_from = nullptr;
    }
    // The host and the scene are told while the record is still whole; the sweep that frees it
    // comes after.
    for (AI_mesh_face* f : doomed) {
        if (picked == f) picked = nullptr;
        ai_mesh_host().face_removed(f);
        if (scene && scene->ai_mesh == this) scene->unfile_ai_face(f);
    }
    const std::size_t before = static_cast<std::size_t>(faces.count);
    sweep_list<AI_mesh_face>(faces, [](const AI_mesh_face* f) { return f->leaving != 0; });
    if (before - static_cast<std::size_t>(faces.count) != doomed.size())
        faces.remove(nullptr); // a face that was not in the list: the pool's assertion
}

// Does not clear the links faces hold to these edges, so the edges passed in should have no faces
// left, as delete_faces sees to.
void AI_mesh::remove_edges(std::vector<AI_mesh_edge*>& doomed) {
    sort_unique(doomed);
    if (doomed.empty()) return;
    // The picked element may be of another kind. The cast is harmless because only its address is
    // compared.
    if (picked && holds(doomed, static_cast<const AI_mesh_edge*>(picked))) picked = nullptr;
    sweep_list<AI_mesh_edge>(edges, [&](const AI_mesh_edge* e) { return holds(doomed, e); });
}

void AI_mesh::remove_unused_vertices() {
    mark_used_vertices();
    // The picked pointer has to be dropped before the sweep, while the marks of the doomed
    // vertices can still be read.
    if (picked) {
        for (const AI_mesh_vertex* v = first_vertex(); v; v = v->next)
            if (v == picked && !v->mark) picked = nullptr;
    }
    sweep_list<AI_mesh_vertex>(vertices, [](const AI_mesh_vertex* v) { return v->mark == 0; });
}

// Removes faces, then edges, then vertices, since each step decides what the next finds unused.
// For two quads sharing a side, 7 edges and 6 vertices, deleting one quad takes 3 edges and 2
// vertices; the shared side still has a face and stays.
void AI_mesh::delete_faces(std::vector<AI_mesh_face*>& doomed, std::vector<AI_mesh_edge*> doomed_edges) {
    sort_unique(doomed);
    // The given edges lose all their faces here; the faces' other edges go when left bare.
    for (const AI_mesh_face* f : doomed)
        for (int i = 0; i < f->num_vertices && i < 4; ++i)
            doomed_edges.push_back(f->edges[i]);
    // The faces' edges were collected above because the face records are gone after this call. It
    // also detaches the faces from their edges, which the face count tested next relies on.
    remove_faces(doomed);
    doomed_edges.erase(std::remove_if(doomed_edges.begin(), doomed_edges.end(),
                                      [](const AI_mesh_edge* e) { return !e || e->num_faces > 0; }),
                       doomed_edges.end());
    // Must come before the vertices, whose use is counted from the edges still in the list.
    remove_edges(doomed_edges);
    remove_unused_vertices();
}

// The faces on both sides go with the edge, since a face cannot keep its outline without it. An
// edge without faces passes an empty face list and is removed alone, with any vertex it leaves
// unused.
void AI_mesh::delete_edge(AI_mesh_edge* edge) {
    if (!edge) return;
    std::vector<AI_mesh_face*> doomed;
    for (int j = 0; j < edge->num_faces && j < 2; ++j)
        doomed.push_back(edge->faces[j]);
    delete_faces(doomed, {edge});
}

void AI_mesh::delete_selection() {
    // The same face may be collected through several of its edges; delete_faces removes the
    // duplicates.
    std::vector<AI_mesh_face*> doomed_faces;
    std::vector<AI_mesh_edge*> doomed_edges;
    if (selection_mode == ai_select_faces) {
        for (AI_mesh_face* f = first_face(); f; f = f->next)
            if (f->selected) doomed_faces.push_back(f);
    } else {
        // The edges that go: those with a selected end, or the selected ones.
        mark_edges_of_selection(selection_mode == ai_select_vertices ? ai_select_vertices : ai_select_edges);
        for (AI_mesh_edge* e = first_edge(); e; e = e->next) {
            if (!e->mark) continue;
            doomed_edges.push_back(e);
            for (int j = 0; j < e->num_faces && j < 2; ++j)
                doomed_faces.push_back(e->faces[j]);
        }
    }
    // The selected vertices are left without edges, so they go with the other unused ones.
    delete_faces(doomed_faces, std::move(doomed_edges));
}

// ---- edge geometry

bool AI_mesh_edge::face_corners(AI_mesh_vertex*& corner, AI_mesh_vertex*& next_corner) const {
    // Gives the ends in the corner order of the first face, which vertex_a and vertex_b need not
    // follow. Side k runs from corner k to corner k + 1, and the last side wraps round to corner
    // 0. On failure both outputs are null.
    corner = next_corner = nullptr;
    if (num_faces < 1 || !faces[0]) return false;
    const AI_mesh_face* f = faces[0];
    const int n = f->num_vertices;
    for (int k = 0; k < n && k < 4; ++k)
        if (f->edges[k] == this) {
            corner = f->vertices[k];
            next_corner = f->vertices[(k + 1) % n];
            return true;
        }
    return false;
}

qorVector AI_mesh::edge_outward_normal(const AI_mesh_edge* edge) const {
    AI_mesh_vertex* corner = nullptr;
    AI_mesh_vertex* next_corner = nullptr;
    if (!edge || !edge->face_corners(corner, next_corner)) return {};
    // Side direction cross face normal points away from the face when its corners run
    // counterclockwise about the normal. A side along (1,0,0) with normal (0,0,1) gives (0,-1,0),
    // while the face lies towards +y. It uses the stored normal, so that must be current after
    // vertices have moved.
    qorVector out = cross_product(next_corner->position.subtract(corner->position), edge->faces[0]->normal);
    out.w = 0.0f;
    out.normalize();
    return out;
}

// Walks the whole list in the worst case, and returns null when no edge joins the two.
AI_mesh_edge* AI_mesh::edge_between(const AI_mesh_vertex* a, const AI_mesh_vertex* b) const {
    for (AI_mesh_edge* e = first_edge(); e; e = e->next)
        if (e->joins(a, b)) return e;
    return nullptr;
}

// ---- the link check

std::string ai_mesh_link_error(const AI_mesh& mesh) {
    // Addresses of everything in the lists, gathered first so that a link can be looked up before
    // it is followed. A stale pointer is then reported instead of read. The result is the first
    // fault found, or an empty string when the links agree.
    std::unordered_set<const void*> live_vertices, live_edges, live_faces;
    int n = 0;
    for (const AI_mesh_vertex* v = mesh.first_vertex(); v; v = v->next, ++n)
        live_vertices.insert(v);
    if (n != mesh.vertices.count) return "the vertex count differs from the list";
    n = 0;
    for (const AI_mesh_edge* e = mesh.first_edge(); e; e = e->next, ++n)
        live_edges.insert(e);
    if (n != mesh.edges.count) return "the edge count differs from the list";
    n = 0;
    for (const AI_mesh_face* f = mesh.first_face(); f; f = f->next, ++n)
        live_faces.insert(f);
    if (n != mesh.faces.count) return "the face count differs from the list";
    if (mesh.picked && !live_vertices.count(mesh.picked) && !live_edges.count(mesh.picked) &&
        !live_faces.count(mesh.picked))
        return "the picked element is not in the mesh";
    // The number in a message is the element's place in its list, counted from 0.
    int position = 0;
    for (const AI_mesh_edge* e = mesh.first_edge(); e; e = e->next, ++position) {
        const std::string edge = "edge " + std::to_string(position);
        // The sets hold no null, so a missing end is reported here too.
        if (!live_vertices.count(e->vertex_a) || !live_vertices.count(e->vertex_b))
            return edge + " ends at a vertex outside the mesh";
        if (e->num_faces < 0 || e->num_faces > 2)
            return edge + " has " + std::to_string(e->num_faces) + " faces";
        for (int j = 0; j < 2; ++j) {
            const AI_mesh_face* f = e->faces[j];
            // Used entries must come first: with one face it sits in faces[0] and faces[1] is
            // null.
            if (j >= e->num_faces) {
                if (f) return edge + " keeps a face beyond its count";
                continue;
            }
            if (!live_faces.count(f)) return edge + " names a face outside the mesh";
            int slots = 0;
            for (int k = 0; k < f->num_vertices; ++k)
                slots += f->edges[k] == e ? 1 : 0;
            // Both directions of the link are counted, not merely tested. A face that holds the
            // edge in two of its sides must also be listed twice by the edge.
            const int listed = (e->faces[0] == f ? 1 : 0) + (e->num_faces > 1 && e->faces[1] == f ? 1 : 0);
            if (slots != listed) return edge + " and one of its faces disagree on their link";
        }
    }
    position = 0;
    for (const AI_mesh_face* f = mesh.first_face(); f; f = f->next, ++position) {
        const std::string face = "face " + std::to_string(position);
        if (f->num_vertices < 3 || f->num_vertices > 4)
            return face + " has " + std::to_string(f->num_vertices) + " corners";
        for (int k = 0; k < f->num_vertices; ++k) {
            if (!live_vertices.count(f->vertices[k])) return face + " names a vertex outside the mesh";
            const AI_mesh_edge* e = f->edges[k];
            // A side without an edge is allowed, but a missing corner is not.
            if (!e) continue;
            if (!live_edges.count(e)) return face + " names an edge outside the mesh";
            if (!e->joins(f->vertices[k], f->vertices[(k + 1) % f->num_vertices]))
                return face + ": edge " + std::to_string(k) + " does not join its corners";
            // The reverse of the check made from the edges: it catches a face that still holds an
            // edge which no longer lists it.
            if (!(e->faces[0] == f || (e->num_faces > 1 && e->faces[1] == f)))
                return face + ": edge " + std::to_string(k) + " does not name the face";
        }
        // Neighbours are checked for being in the mesh, not for pointing back. Every entry is
        // examined, including the fourth one of a triangle.
        for (const AI_mesh_face* neighbour : f->neighbours)
            if (neighbour && !live_faces.count(neighbour)) return face + " has a neighbour outside the mesh";
        if (f->reached_from && !live_faces.count(f->reached_from))
            return face + " is reached from a removed face";
    }
    return {};
}
