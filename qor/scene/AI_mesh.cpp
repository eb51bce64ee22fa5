// Records, pools, the stream form and the derived data of the navigation mesh.
#include "qor/scene/AI_mesh.h"

#include "qor/core/Host_slot.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/core/qorString.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

// Keeps a navigation mesh as vertex, edge and face records that point at each other and come from
// program-wide pools, and converts it to and from a stream. Faces enter through new_face, which
// attaches them to their edges and files them in the scene when this is the scene's mesh. The
// faces held by an edge are the source for adjacency: update_derived_data turns them into
// neighbour links and also sets centres, midpoints and normals. compute_edge_costs works from
// those values, so it has to run afterwards. When the mesh is emptied, the scene's cells are
// cleared before the records return to their pools.
SORV_HOST_SLOT(AI_mesh_host, Null_ai_mesh_host, ai_mesh_host)

namespace {

constexpr int items_per_block = 1024;
// Written where a link is null. As a vertex or edge index read refuses it, since it is never below
// a 32-bit count.
constexpr std::uint32_t no_index = 0xFFFFFFFFu;

// The records never go back to the system: the pools outlive every mesh, whatever order the
// program's objects are destroyed in.
qorPool* make_pool(std::size_t size, std::size_t link, void (*init)(void*)) {
    return new qorPool(size, items_per_block, link, init);
}

} // namespace

qorPool& ai_mesh_vertex_pool() {
    // Made at the first call, so code that runs during static initialisation can already use the
    // pool.
    static qorPool* pool =
        make_pool(sizeof(AI_mesh_vertex), offsetof(AI_mesh_vertex, next), AI_mesh_vertex::init_item);
    return *pool;
}

qorPool& ai_mesh_edge_pool() {
    static qorPool* pool =
        make_pool(sizeof(AI_mesh_edge), offsetof(AI_mesh_edge, next), AI_mesh_edge::init_item);
    return *pool;
}

qorPool& ai_mesh_face_pool() {
    static qorPool* pool =
        make_pool(sizeof(AI_mesh_face), offsetof(AI_mesh_face, next), AI_mesh_face::init_item);
    return *pool;
}

AI_mesh_clipboard& ai_mesh_clipboard() {
    static AI_mesh_clipboard* clipboard = new AI_mesh_clipboard;
    return *clipboard;
}

void AI_mesh_clipboard::clear() {
    faces.release();
    edges.release();
    vertices.release();
}

// ---- records

bool AI_mesh_edge::attach(AI_mesh_face* face) {
    // A full edge is left unchanged. new_face ignores the answer, so its callers have to make sure
    // beforehand that a place is free.
    if (num_faces < 0 || num_faces >= 2) return false;
    faces[num_faces++] = face;
    return true;
}

void AI_mesh_edge::detach(const AI_mesh_face* face) {
    // The faces stay packed from slot 0: taking A out of {A, B} leaves {B, null} with a count of
    // 1. slope and cost are indexed by the same slot but do not move along, so they need
    // compute_edge_costs again after this.
    if (num_faces >= 1 && faces[0] == face) {
        faces[0] = faces[1];
        faces[1] = nullptr;
        --num_faces;
    } else if (num_faces >= 2 && faces[1] == face) {
        faces[1] = nullptr;
        --num_faces;
    }
}

qorVector AI_mesh_face::corner_normal() const {
    const qorVector& c0 = vertices[0]->position;
    // Only corners 0 to 2 count; the fourth corner of a bent quadrilateral has no influence.
    // Anticlockwise corners such as (0,0,0), (1,0,0), (0,1,0) give (0,0,1), pointing up.
    qorVector n = cross_product(vertices[1]->position.subtract(c0), vertices[2]->position.subtract(c0));
    n.normalize();
    return n;
}

float AI_mesh_face::plane_height(float x, float y) const {
    const qorVector& c0 = vertices[0]->position;
    // Solves normal . (p - corner 0) = 0 for z, so normal must be up to date and its z not 0. With
    // corner 0 at the origin and normal (0.6, 0, 0.8), x = 4 gives -(4 * 0.6) / 0.8 = -3.
    return c0.z - ((y - c0.y) * normal.y + (x - c0.x) * normal.x) / normal.z;
}

bool AI_mesh_face::contains_xy(const qorVector& p) const {
    for (int i = 0; i < num_vertices; ++i) {
        const qorVector& a = vertices[i]->position;
        const qorVector& b = vertices[(i + 1) % num_vertices]->position;
        // The cross product is negative when p lies to the right of the side, which is outside for
        // anticlockwise corners. For the side (0,0) to (2,0) and p = (1,-1) it is 2 * -1 = -2.
        // This holds only because faces are convex.
        if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) < 0.0f) return false;
    }
    return true;
}

float ai_face_distance(const AI_mesh_face& face, const qorVector& p) {
    // h becomes the largest distance beyond a single side's line, not the distance to the nearest
    // point. For the square (0,0) to (2,2) and p = (5,6), the sides give 3 and 4, so h is 4
    // although the corner is 5 away. Inside the face it stays 0.
    float h = 0.0f;
    for (int i = 0; i < face.num_vertices; ++i) {
        const qorVector& a = face.vertices[i]->position;
        const qorVector& b = face.vertices[(i + 1) % face.num_vertices]->position;
        const float dx = b.x - a.x;
        const float dy = b.y - a.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // A side of no length has no direction to turn into an outward normal; the x axis stands
        // in and the division by zero is avoided.
        float nx = 1.0f, ny = 0.0f;
        if (length != 0.0f) {
            nx = dy / length;
            ny = -dx / length;
        }
        const float c = (p.x - a.x) * nx + (p.y - a.y) * ny;
        if (c >= 0.0f && c > h) h = c;
    }
    float v = p.z - face.plane_height(p.x, p.y);
    // The band is open at both ends and the value is not reduced by its width: 0.99 below the
    // plane counts as 0, but 1 below counts as the full 1.
    if (v > -1.0f && v < 0.1f) v = 0.0f;
    return std::fabs(v) + h;
}

// ---- the mesh

AI_mesh::AI_mesh()
    : vertices(&ai_mesh_vertex_pool()), edges(&ai_mesh_edge_pool()), faces(&ai_mesh_face_pool()) {
    light_direction = {1.0f, 1.0f, 1.0f, 0.0f};
    light_direction.normalize();
}

AI_mesh::~AI_mesh() {
    // The scene may hold a different mesh by now, which must stay in place.
    if (scene && scene->ai_mesh == this) scene->set_ai_mesh(nullptr);
    // With scene null, release_records does not touch the scene's cells again. The battle host is
    // not told on this path, unlike in clear.
    scene = nullptr;
    release_records();
}

AI_mesh_vertex* AI_mesh::new_vertex() {
    // init_item gives the record its default values, so nothing from an earlier use of it shows
    // through. The order of appending is also the numbering used by the stream form.
    return static_cast<AI_mesh_vertex*>(vertices.append(AI_mesh_vertex::init_item));
}

AI_mesh_edge* AI_mesh::new_edge() {
    return static_cast<AI_mesh_edge*>(edges.append(AI_mesh_edge::init_item));
}

AI_mesh_face* AI_mesh::new_face() {
    return static_cast<AI_mesh_face*>(faces.append(AI_mesh_face::init_item));
}

AI_mesh_face* AI_mesh::new_face(int n, const int vertex_positions[4], const int edge_positions[4]) {
    if (n < 3 || n > 4) return nullptr;
    AI_mesh_vertex* corners[4] = {};
    AI_mesh_edge* sides[4] = {};
    for (int i = 0; i < n; ++i) {
        // Each lookup walks the whole list, so this suits single faces; read keeps tables instead.
        // A position past the end, or a negative vertex position, finds nothing, and null is
        // returned before any face is made.
        int k = 0;
        for (AI_mesh_vertex* v = first_vertex(); v; v = v->next, ++k)
            if (k == vertex_positions[i]) corners[i] = v;
        if (!corners[i]) return nullptr;
        // The side stays null, and the face has no neighbour across it.
        if (edge_positions[i] < 0) continue;
        k = 0;
        for (AI_mesh_edge* e = first_edge(); e; e = e->next, ++k)
            if (k == edge_positions[i]) sides[i] = e;
        if (!sides[i]) return nullptr;
    }
    return new_face(n, corners, sides);
}

AI_mesh_face* AI_mesh::new_face(int n, AI_mesh_vertex* const corners[4], AI_mesh_edge* const sides[4]) {
    // Neither n nor room on the edges is checked here. Centre, normal and neighbours keep their
    // default values until update_derived_data runs, and neighbouring faces do not yet link to
    // this one.
    AI_mesh_face* face = new_face();
    face->num_vertices = n;
    for (int i = 0; i < n && i < 4; ++i) {
        face->vertices[i] = corners[i];
        face->edges[i] = sides[i];
        if (sides[i]) sides[i]->attach(face);
    }
    // Filing comes last, when the face already has its corners and edges.
    file_face(face);
    return face;
}

void AI_mesh::file_face(AI_mesh_face* face) {
    if (scene && scene->ai_mesh == this) scene->file_ai_face(face);
}

void AI_mesh::clear() {
    // Agents and divisions of the battle may hold faces (a read or rebuild in edit mode): they let go
    // of all of them before the records go back to the pool.
    if (faces.count > 0) ai_mesh_host().face_removed(nullptr);
    release_records();
}

void AI_mesh::release_records() {
    // The cells must be emptied while the faces still exist, or they would point at records that
    // the pool can hand out again. picked may point at such a record too.
    if (scene && scene->ai_mesh == this) scene->clear_ai_faces();
    picked = nullptr;
    // Looked up again for the next mesh: the packs may be reloaded (another module) in between.
    face_material = nullptr;
    faces.release();
    edges.release();
    vertices.release();
}

// ---- stream form

namespace {

// Values of a block taken only when they are there, so that a short or lying block never reaches the
// stream's end-of-file error.
struct Checked_values {
    qorIO_Stream& stream;

    std::uint32_t bytes_left() const {
        const int left = stream.buffer.length() - stream.buffer.cursor;
        // A cursor beyond the end would give a negative number, which the cast would turn into a
        // huge amount of room.
        return left > 0 ? static_cast<std::uint32_t>(left) : 0u;
    }
    // Whether count further values can be in what is left: four bytes each in binary form, one
    // character and a blank between each two in text form.
    bool fit(std::uint64_t count) const {
        // Without this, count * 2 - 1 would wrap round to the largest 64-bit value and an empty
        // list would be refused. The text rule for three values is 5 characters, as in "1 2 3".
        if (count == 0) return true;
        if (stream.binary_form) return count * 4 <= bytes_left();
        return count * 2 - 1 <= bytes_left();
    }
    bool has_value() {
        if (stream.binary_form) return bytes_left() >= 4;
        return stream.buffer.skip_blanks();
    }
    bool take(std::uint32_t& v) {
        if (!has_value()) return false;
        stream.read_uint(v);
        return true;
    }
    bool take(float& v) {
        if (!has_value()) return false;
        stream.read_float(v);
        return true;
    }
};

std::string number(std::uint64_t n) {
    return std::to_string(n);
}

} // namespace

bool AI_mesh::read(qorIO_Stream& stream, qorString* error) {
    // The old mesh goes even when the block turns out to be bad. A successful read leaves the
    // derived data to the caller.
    clear();
    Checked_values in{stream};
    std::string what;
    // Records by their position in the block, so that an index is resolved without walking the
    // list.
    std::vector<AI_mesh_vertex*> vertex_at;
    std::vector<AI_mesh_edge*> edge_at;
    const auto fail = [&](const std::string& text) {
        what = text;
        return false;
    };
    // Wrapping the parse in one function lets every error return lead to the single clean-up below
    // it, whatever has been built by then.
    const auto body = [&]() -> bool {
        std::uint32_t count = 0;
        if (!in.take(count)) return fail("the block ends before the vertex count");
        // Checked before reserve, so that a false count cannot ask for a huge allocation. The
        // product needs 64 bits: 0x55555556 * 3 would wrap to 2 in 32 bits and pass.
        if (!in.fit(std::uint64_t{count} * 3))
            return fail("vertex count " + number(count) + " does not fit in the block");
        vertex_at.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            AI_mesh_vertex* v = new_vertex();
            vertex_at.push_back(v);
            if (!in.take(v->position.x) || !in.take(v->position.y) || !in.take(v->position.z))
                return fail("vertex " + number(i) + ": the block ends inside it");
        }
        const std::uint32_t vertex_count = count;
        if (!in.take(count)) return fail("the block ends before the edge count");
        if (!in.fit(std::uint64_t{count} * 5))
            return fail("edge count " + number(count) + " does not fit in the block");
        edge_at.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Only words 1 and 2, the end vertices, are used; the others are read to move past
            // them. An edge's faces are not taken from its own words but come from new_face as the
            // faces are read.
            std::uint32_t words[5];
            for (std::uint32_t& w : words)
                if (!in.take(w)) return fail("edge " + number(i) + ": the block ends inside it");
            if (words[1] >= vertex_count || words[2] >= vertex_count)
                return fail("edge " + number(i) + ": vertex index " +
                            number(words[1] >= vertex_count ? words[1] : words[2]) + " is outside the " +
                            number(vertex_count) + " vertices");
            AI_mesh_edge* e = new_edge();
            e->vertex_a = vertex_at[words[1]];
            e->vertex_b = vertex_at[words[2]];
            edge_at.push_back(e);
        }
        const std::uint32_t edge_count = count;
        if (!in.take(count)) return fail("the block ends before the face count");
        // A face takes at least its corner count, three corners, three edges and its k.
        if (!in.fit(std::uint64_t{count} * 8))
            return fail("face count " + number(count) + " does not fit in the block");
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::string face = "face " + number(i) + " of " + number(count);
            std::uint32_t n = 0;
            if (!in.take(n)) return fail(face + ": the block ends inside it");
            // This has to come before the loops below, which fill arrays of four.
            if (n < 3 || n > 4) return fail(face + ": " + number(n) + " corners");
            std::uint32_t corner[4] = {};
            std::uint32_t side[4] = {};
            for (std::uint32_t k = 0; k < n; ++k)
                if (!in.take(corner[k])) return fail(face + ": the block ends inside it");
            for (std::uint32_t k = 0; k < n; ++k)
                if (!in.take(side[k])) return fail(face + ": the block ends inside it");
            std::uint32_t extra = 0;
            if (!in.take(extra)) return fail(face + ": the block ends inside it");
            std::uint32_t group = 0;
            // One value at most follows the extra count, and it is the group. With a count of 0
            // the group keeps its default of 0.
            if (extra >= 1 && !in.take(group)) return fail(face + ": the block ends inside it");
            AI_mesh_vertex* corners[4] = {};
            AI_mesh_edge* sides[4] = {};
            for (std::uint32_t k = 0; k < n; ++k) {
                if (corner[k] >= vertex_count)
                    return fail(face + ": vertex index " + number(corner[k]) + " is outside the " +
                                number(vertex_count) + " vertices");
                if (side[k] >= edge_count)
                    return fail(face + ": edge index " + number(side[k]) + " is outside the " +
                                number(edge_count) + " edges");
                corners[k] = vertex_at[corner[k]];
                sides[k] = edge_at[side[k]];
            }
            // A third face on an edge has no place: check before anything is attached.
            for (std::uint32_t k = 0; k < n; ++k) {
                // num_faces does not yet include the face being read, so its own earlier sides on
                // the same edge are added. An edge with one face that is named twice here reaches
                // 1 + 1 = 2 at the second mention and is refused.
                int uses = sides[k]->num_faces;
                for (std::uint32_t m = 0; m < k; ++m)
                    uses += sides[m] == sides[k] ? 1 : 0;
                if (uses >= 2) return fail(face + ": edge " + number(side[k]) + " already has two faces");
            }
            AI_mesh_face* f = new_face(static_cast<int>(n), corners, sides);
            f->extra_count = extra >= 1 ? static_cast<std::int32_t>(extra) : 0;
            if (extra >= 1) f->group = static_cast<std::int32_t>(group);
        }
        return true;
    };
    if (body()) return true;
    // Hands back the part already built and, if it had faces, tells the host that they go.
    clear();
    if (error) *error = qorString(what.c_str());
    return false;
}

void AI_mesh::write(qorIO_Stream& stream) {
    // Links are pointers in memory and positions in the stream, so both lists are numbered before
    // anything is written. This overwrites the scratch index of each record.
    std::int32_t n = 0;
    for (AI_mesh_vertex* v = first_vertex(); v; v = v->next)
        v->index = n++;
    n = 0;
    for (AI_mesh_edge* e = first_edge(); e; e = e->next)
        e->index = n++;
    const auto vertex_index = [](const AI_mesh_vertex* v) {
        return v ? static_cast<std::uint32_t>(v->index) : no_index;
    };
    stream.write_uint(static_cast<std::uint32_t>(vertices.count));
    for (const AI_mesh_vertex* v = first_vertex(); v; v = v->next) {
        stream.write_float(v->position.x);
        stream.write_float(v->position.y);
        stream.write_float(v->position.z);
    }
    stream.write_uint(static_cast<std::uint32_t>(edges.count));
    for (const AI_mesh_edge* e = first_edge(); e; e = e->next) {
        // Five words per edge, as read expects; the three it skips are filled with no_index.
        stream.write_uint(no_index);
        stream.write_uint(vertex_index(e->vertex_a));
        stream.write_uint(vertex_index(e->vertex_b));
        stream.write_uint(no_index);
        stream.write_uint(no_index);
    }
    stream.write_uint(static_cast<std::uint32_t>(faces.count));
    for (const AI_mesh_face* f = first_face(); f; f = f->next) {
        // Keeps the loops inside the four-element arrays whatever num_vertices holds.
        const int corners = std::min(std::max(f->num_vertices, 0), 4);
        stream.write_uint(static_cast<std::uint32_t>(f->num_vertices));
        for (int k = 0; k < corners; ++k)
            stream.write_uint(vertex_index(f->vertices[k]));
        for (int k = 0; k < corners; ++k)
            stream.write_uint(f->edges[k] ? static_cast<std::uint32_t>(f->edges[k]->index) : no_index);
        // The extra count is written as 1 whatever extra_count holds, because the group always
        // follows. A triangle therefore takes 9 values and a quadrilateral 11.
        stream.write_uint(1);
        stream.write_uint(static_cast<std::uint32_t>(f->group));
    }
}

// ---- derived data

void AI_mesh::update_derived_data() {
    for (AI_mesh_face* f = first_face(); f; f = f->next) {
        qorVector sum;
        for (int i = 0; i < f->num_vertices; ++i)
            sum.add_in_place(f->vertices[i]->position);
        // The plain average of the corners, which for an uneven quadrilateral is not its centre of
        // area.
        if (f->num_vertices > 0) f->centre = sum.scaled(1.0f / static_cast<float>(f->num_vertices));
        for (int i = 0; i < 4; ++i) {
            // All four slots are set, so a triangle's unused slot ends up null instead of keeping
            // an old link.
            const AI_mesh_edge* e = i < f->num_vertices ? f->edges[i] : nullptr;
            f->neighbours[i] = nullptr;
            // An edge with a single face is a border of the mesh and gives no neighbour.
            if (e && e->num_faces == 2) f->neighbours[i] = e->faces[0] == f ? e->faces[1] : e->faces[0];
        }
    }
    for (AI_mesh_edge* e = first_edge(); e; e = e->next)
        if (e->vertex_a && e->vertex_b)
            e->midpoint = e->vertex_a->position.add(e->vertex_b->position).scaled(0.5f);
    compute_face_normals();
}

namespace {

// Dearer the steeper the side: s is the slope's upward component; each scale has four thresholds.
struct Slope_scale {
    // In ascending order, since slope_cost takes the first threshold that lies above s.
    float below[4];
};
// For a unit vector the upward component is the cosine of the tilt, so charging starts at about 45
// degrees (0.71) here and at about 38 degrees (0.79) on the second scale.
constexpr Slope_scale first_scale{{0.56f, 0.61f, 0.66f, 0.71f}};
constexpr Slope_scale second_scale{{0.64f, 0.69f, 0.74f, 0.79f}};

float slope_cost(float s, const Slope_scale& scale) {
    const float* t = scale.below;
    // The pieces meet without a jump because the thresholds are 0.05 apart: 0.05 * 75 = 3.75, then
    // 3.75 + 0.05 * 150 = 11.25, then 11.25 + 0.05 * 300 = 26.25. Other spacings need other
    // constants. For s = 0.60 the first scale gives 11.25 + 0.01 * 300 = 14.25 and the second
    // 26.25 + 0.04 * 600 = 50.25.
    if (s < t[0]) return 26.25f + (t[0] - s) * 600.0f;
    if (s < t[1]) return 11.25f + (t[1] - s) * 300.0f;
    if (s < t[2]) return 3.75f + (t[2] - s) * 150.0f;
    if (s < t[3]) return (t[3] - s) * 75.0f;
    return 0.0f;
}

} // namespace

void AI_mesh::compute_face_normals() {
    for (AI_mesh_face* f = first_face(); f; f = f->next)
        if (f->num_vertices >= 3) f->normal = f->corner_normal();
}

void AI_mesh::compute_edge_costs() {
    for (AI_mesh_edge* e = first_edge(); e; e = e->next) {
        if (!e->vertex_a || !e->vertex_b) continue;
        qorVector d = e->vertex_b->position.subtract(e->vertex_a->position);
        d.normalize();
        for (int j = 0; j < e->num_faces && j < 2; ++j) {
            const AI_mesh_face* f = e->faces[j];
            // The two sides of an edge are judged separately. Only a face that rises from the edge
            // towards its centre gets a slope; a level or falling one gets 1, which costs nothing
            // on either scale.
            if (e->midpoint.z < f->centre.z) {
                // Takes a fifth of the normal's component along the edge out of it. For an edge
                // lying in the face's plane that component is 0 and the slope is simply normal.z,
                // so only the sides at the fourth corner of a bent quadrilateral are affected. d
                // occurs twice, so the order of the edge's ends makes no difference.
                qorVector up = f->normal.subtract(d.scaled(0.2f * dot_product(d, f->normal)));
                up.normalize();
                e->slope[j] = up.z;
            } else {
                e->slope[j] = 1.0f;
            }
            const float s = e->slope[j];
            e->cost[j][0] = slope_cost(s, first_scale);
            e->cost[j][1] = slope_cost(s, second_scale);
        }
    }
}
