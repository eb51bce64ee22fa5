/*
 * Builds, edits, animates, stores and submits triangle meshes, in which faces index vertices and
 * vertices index positions. A copy shares the arrays of its source until an edit calls
 * make_geometry_unique or make_faces_unique, so code here must claim ownership before it writes to
 * them. Drawing picks a vertex format, brings vertex animation up to date, then either merges the
 * mesh into a batch mesh of the context or queues a draw item. Reading a pack record checks the
 * counts and indices first, then links the material and derives tangents, skin weights and the
 * bounding box, in that order.
 */
#include "qor/render/qorMesh.h"
#include "qor/render/Mesh_particle_flag.h"
#include "qor/render/Mesh_particles.h"

#include "qor/render/Render_to_texture.h"

#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/core/qorMath.h"
#include "qor/render/Pack_checks.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

constexpr std::uint32_t max_pack_positions = 65536; // position indices are 16-bit
constexpr std::uint32_t max_pack_vertices = 65536;  // face indices are 16-bit
constexpr std::uint32_t max_pack_faces = 1u << 24;
constexpr std::uint32_t max_pack_skin_records = 1u << 16;
constexpr std::uint32_t max_pack_skin_pairs = 1u << 20;
constexpr std::uint32_t max_pack_anim_keys = 1u << 16;
// Tested before a mesh is merged, so a batch may end above it: one holding exactly 1000 positions
// still takes another mesh.
constexpr int batch_mesh_position_limit = 1000;
// Three blend bits. With all three set, the alpha of the mesh colour decides whether the mesh
// counts as translucent, so set_color must then invalidate the sort key.
constexpr std::uint32_t material_translucent_bits = 0x700;
constexpr std::uint32_t material_batches = 0x40000;
constexpr std::uint32_t material_batches_small = 0x80000;
constexpr std::uint32_t material_unsorted = 0x10000;

qorVector point(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// Scales x, y and z and passes the w of the first vector through unchanged.
qorVector multiply(const qorVector& a, const qorVector& s) {
    return {a.x * s.x, a.y * s.y, a.z * s.z, a.w};
}

// Unit length, or zero for a vector without direction (a degenerate face has no normal).
qorVector unit_or_zero(const qorVector& v) {
    const float len = v.length();
    if (len <= 1e-10f) return {};
    return {v.x / len, v.y / len, v.z / len, 0.0f};
}

void normalise(qorVector& v) {
    // The w component is put back afterwards, so only the direction part is made unit length.
    const float w = v.w;
    v.normalize();
    v.w = w;
}

void read_xyz(qorIO_Stream& s, qorVector& v) {
    s.read_float(v.x).read_float(v.y).read_float(v.z);
}

void write_xyz(qorIO_Stream& s, const qorVector& v) {
    s.write_float(v.x).write_float(v.y).write_float(v.z);
}

// Null comes back for a mesh without a material. The drawing and format code here reads a null
// shader as vertex format 0 with no shader flags.
qorShader* material_shader(const qorMaterial* material) {
    if (!material) return nullptr;
    if (material->shader) return material->shader;
    // Packs are read before shaders are resolved: the named shader stands in.
    return resource_manager.get_shader(material->shader_name.c_str(), false);
}

} // namespace

const qorShader* qorMesh::get_shader() const {
    return material_shader(material);
}

// Multiplies two packed colours byte by byte, where 255 leaves the other byte as it is. The
// division truncates: 128 times 128 over 255 gives 64.
std::uint32_t multiply_colours(std::uint32_t a, std::uint32_t b) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t ca = (a >> shift) & 0xFF;
        const std::uint32_t cb = (b >> shift) & 0xFF;
        out |= (ca * cb / 255) << shift;
    }
    return out;
}

// Finds by bisection the two keys around a time and how far it lies between them; times must be in
// ascending order. With keys 0, 10, 20, 30 and time 12 the range narrows from 0..3 to 1..3 to
// 1..2, and the result is 12 - 10 over 10, or 0.2. A time outside the keys gives a factor below 0
// or above 1, which the caller has to bound. No keys give indices of -1.
float find_animation_key_interval(const std::int32_t* times, int count, float time, int& lower, int& upper) {
    if (count <= 0) {
        lower = upper = -1;
        return 0.0f;
    }
    int lo = 0;
    int hi = count - 1;
    if (count > 2) {
        while (lo < hi - 1) {
            const int mid = (lo + hi) / 2;
            if (time < static_cast<float>(times[mid]))
                hi = mid;
            else
                lo = mid;
        }
    }
    lower = lo;
    upper = hi;
    const float span = static_cast<float>(times[hi]) - static_cast<float>(times[lo]);
    // A single key, or two keys with the same time, would otherwise divide by zero; the factor 0
    // selects the lower key.
    if (span == 0.0f) return 0.0f;
    return (time - static_cast<float>(times[lo])) / span;
}

// ---- life and sharing

namespace {
// Goes from false to true once and is not cleared again here. Relaxed order makes the flag itself
// atomic but orders no other memory, so seeing true promises nothing about other data written by
// the setting thread.
std::atomic<bool> mesh_particle_system_seen{false};
}

void note_mesh_particle_system() {
    mesh_particle_system_seen.store(true, std::memory_order_relaxed);
}

bool any_mesh_particle_system() {
    return mesh_particle_system_seen.load(std::memory_order_relaxed);
}

qorMesh::~qorMesh() {
    // Balances the reference taken by create_copy, set_material, read or render. Code that changes
    // the material pointer directly must keep this count in step.
    if (material) --material->reference_count;
    for (qorParticle_system* system : particle_systems)
        if (system) mesh_particles().destroy(system);
    // The mesh owns its light and its particle systems, which is why create_copy gives a copy
    // neither of them.
    delete attached_light;
}

// Follows the source links up to the first mesh that holds its own geometry. A mesh without a
// source ends the walk and is returned even when its flag is clear.
const qorMesh* qorMesh::geometry_owner() const {
    const qorMesh* m = this;
    while (!m->owns_geometry && m->source)
        m = m->source;
    return m;
}

// Faces have their own ownership flag, so this walk may end at a different mesh than
// geometry_owner: a mesh can have edited vertices and still share its faces.
const qorMesh* qorMesh::face_owner() const {
    const qorMesh* m = this;
    while (!m->owns_faces && m->source)
        m = m->source;
    return m;
}

// Gives write access to the shared owner, for results that every sharer uses, such as skin weights
// and the vertex format. What is written through it shows in the other copies too.
qorMesh* qorMesh::geometry_owner_mutable() {
    return const_cast<qorMesh*>(geometry_owner());
}

qorMesh* qorMesh::create_copy(const qorMesh& mesh) {
    auto* copy = new qorMesh;
    // A copy of a copy hangs from the same source as the first copy instead of forming a longer
    // chain. The pointer is raw, so the source must outlive its copies.
    copy->source = mesh.source ? mesh.source : const_cast<qorMesh*>(&mesh);
    copy->material = mesh.material;
    if (copy->material) ++copy->material->reference_count;
    copy->material_name = mesh.material_name;
    copy->flags = mesh.flags;
    copy->colour = mesh.colour;
    copy->colour_2 = mesh.colour_2;
    copy->kept_int = mesh.kept_int;
    copy->kept_word = mesh.kept_word;
    copy->kept_byte = mesh.kept_byte;
    copy->name = mesh.name;
    copy->bone_count = mesh.bone_count;
    copy->bounding_box = mesh.bounding_box;
    copy->visibility_mask = mesh.visibility_mask;
    copy->skinned_drawing = mesh.skinned_drawing;
    copy->draw_setting = mesh.draw_setting;
    copy->mesh_frame = mesh.mesh_frame;
    copy->owns_geometry = 0;
    copy->owns_faces = 0;
    copy->owned_by_pack = 0;
    // A copy of an edited copy must see the edits, not the pack mesh behind it.
    if (mesh.source && mesh.owns_geometry) copy->make_geometry_unique_from(mesh);
    if (mesh.source && mesh.owns_faces) {
        copy->faces = mesh.faces;
        copy->owns_faces = 1;
    }
    return copy;
}

// Copies the animation keys and skin records along with the vertices, so later edits that touch
// the keys, such as scale or translate, leave the owner's alone. Faces are not part of this.
void qorMesh::make_geometry_unique_from(const qorMesh& owner) {
    vertices = owner.vertices;
    skin_weights = owner.skin_weights;
    positions = owner.positions;
    skin_records = owner.skin_records;
    anim_keys = owner.anim_keys;
    owns_geometry = 1;
}

// Costs a full copy of the geometry the first time and nothing afterwards. Every writer of
// vertices or positions must call it first, or the edit would land in arrays that a sharing mesh
// does not draw from.
void qorMesh::make_geometry_unique() {
    if (owns_geometry) return;
    const qorMesh* owner = geometry_owner();
    if (owner != this) make_geometry_unique_from(*owner);
    owns_geometry = 1;
}

void qorMesh::make_faces_unique() {
    if (owns_faces) return;
    const qorMesh* owner = face_owner();
    if (owner != this) faces = owner->faces;
    owns_faces = 1;
}

// Swaps the material and moves the reference count with it. A change of vertex format is flagged
// in the draw state, since the vertices then need another layout.
void qorMesh::set_material(qorMaterial* new_material) {
    if (new_material == material) return;
    // Taken before the pointer is replaced, because the old format is needed for the comparison
    // below.
    const qorShader* old_shader = material_shader(material);
    if (material) --material->reference_count;
    material = new_material;
    if (material) ++material->reference_count;
    const qorShader* new_shader = material_shader(material);
    const int old_format = old_shader ? old_shader->vertex_format() : 0;
    const int new_format = new_shader ? new_shader->vertex_format() : 0;
    if (old_format != new_format) {
        draw_state.vertex_format = new_format;
        draw_state.format_changed = 1;
    }
    // The key is built from the material's flags and id and from its shader's id, so it is stale
    // after any swap.
    sort_key_valid = 0;
}

// Empties this mesh's own arrays but leaves the ownership flags, the animation keys and the dirty
// state alone. Callers take ownership before it and rely on the add functions after it to mark the
// mesh dirty.
void qorMesh::clear_geometry() {
    skin_weights.clear();
    positions.clear();
    faces.clear();
    vertices.clear();
    skin_records.clear();
}

// ---- building

int qorMesh::add_position(const qorVector& p) {
    make_geometry_unique();
    // Base and current start out equal; vertex animation later rewrites current and leaves base as
    // the rest position.
    positions.push_back({p, p});
    mark_dirty();
    return static_cast<int>(positions.size()) - 1;
}

// Appends a vertex and returns its index. The position index is stored in 16 bits without a check,
// so the caller must pass one between 0 and 65535 that exists by the time the mesh is used.
int qorMesh::add_vertex(int position_index, float u, float v, std::uint32_t vertex_colour,
                        const qorVector& normal, float value) {
    make_geometry_unique();
    qorMesh_vertex vertex;
    vertex.position = static_cast<std::uint16_t>(position_index);
    vertex.u = u;
    vertex.v = v;
    vertex.colour = vertex.base_colour = vertex_colour;
    vertex.normal = vertex.current_normal = normal;
    vertex.value = value;
    vertices.push_back(vertex);
    mark_dirty();
    return static_cast<int>(vertices.size()) - 1;
}

// Takes indices into the vertex array, not into the positions, and stores them in 16 bits
// unchecked. The order of the corners sets which side is the front.
int qorMesh::add_face(int i0, int i1, int i2) {
    make_faces_unique();
    qorMesh_face face;
    face.v[0] = static_cast<std::uint16_t>(i0);
    face.v[1] = static_cast<std::uint16_t>(i1);
    face.v[2] = static_cast<std::uint16_t>(i2);
    faces.push_back(face);
    mark_dirty();
    return static_cast<int>(faces.size()) - 1;
}

void qorMesh::add_triangle(const qorVector& p0, const qorVector& p1, const qorVector& p2, const float uv[6],
                           std::uint32_t vertex_colour) {
    const qorVector up = point(0, 0, 1);
    const qorVector* corners[3] = {&p0, &p1, &p2};
    int first = -1;
    for (int i = 0; i < 3; ++i) {
        // Each corner gets a position and a vertex of its own, and uv holds u, v pairs in corner
        // order. Because the vertices are appended one after another, the face can use first,
        // first + 1 and first + 2.
        const int vertex = add_vertex(add_position(*corners[i]), uv[2 * i], uv[2 * i + 1], vertex_colour, up);
        if (i == 0) first = vertex;
    }
    add_face(first, first + 1, first + 2);
}

void qorMesh::add_rectangle(const qorVector& origin, float width, float height, float u0, float v0, float us,
                            float vs, std::uint32_t vertex_colour) {
    // The corners run from the origin along the width, then up the height and back. v0 belongs to
    // the far edge and v0 - vs to the edge at the origin: with v0 = 1 and vs = 0.25 the origin
    // edge gets 0.75.
    const qorVector up = point(0, 0, 1);
    const qorVector corners[4] = {origin, point(origin.x + width, origin.y, origin.z),
                                  point(origin.x + width, origin.y + height, origin.z),
                                  point(origin.x, origin.y + height, origin.z)};
    const float uvs[4][2] = {{u0, v0 - vs}, {u0 + us, v0 - vs}, {u0 + us, v0}, {u0, v0}};
    const int first = static_cast<int>(get_vertices().size());
    for (int i = 0; i < 4; ++i)
        add_vertex(add_position(corners[i]), uvs[i][0], uvs[i][1], vertex_colour, up);
    add_face(first, first + 1, first + 2);
    add_face(first, first + 2, first + 3);
}

void qorMesh::add_quad(const qorVector& a, const qorVector& b, float ua, float va, float ub, float vb,
                       std::uint32_t vertex_colour) {
    // Corner a carries (ua, va) and corner b carries (ub, vb). Passing vb as the start and vb - va
    // as the span makes the edge at a come out as vb - (vb - va) = va. Depth is taken from a
    // alone.
    add_rectangle(a, b.x - a.x, b.y - a.y, ua, vb, ub - ua, vb - va, vertex_colour);
}

namespace {

// Four corners counter-clockwise on the UI texture's plain texel.
void add_plain_quad(qorMesh& mesh, const qorVector (&corners)[4], std::uint32_t vertex_colour) {
    const qorVector up = point(0, 0, 1);
    const int first = static_cast<int>(mesh.get_vertices().size());
    for (const qorVector& c : corners)
        mesh.add_vertex(mesh.add_position(c), 0.78f, 0.45f, vertex_colour, up);
    mesh.add_face(first, first + 1, first + 2);
    mesh.add_face(first, first + 2, first + 3);
}

} // namespace

void qorMesh::add_line_quad(const qorVector& a, const qorVector& b, float thickness,
                            std::uint32_t vertex_colour) {
    // The thickness is laid along one axis rather than at right angles to the segment. A level
    // line of thickness 2 is 2 wide, while one at 45 degrees measures 2 upwards but about 1.41
    // across.
    const float half = thickness * 0.5f;
    // Thick across the axis along which the segment runs furthest.
    const bool along_x = std::fabs(b.x - a.x) >= std::fabs(b.y - a.y);
    const qorVector offset = along_x ? point(0, half, 0) : point(half, 0, 0);
    add_plain_quad(*this, {a.subtract(offset), b.subtract(offset), b.add(offset), a.add(offset)},
                   vertex_colour);
}

void qorMesh::add_pixel_line(const qorVector& a, const qorVector& b, std::uint32_t vertex_colour,
                             float pixel_x, float pixel_y) {
    // Written as negated comparisons so that a pixel size that is not a number is turned away too,
    // along with zero and negative ones, before the division in snap.
    if (!(pixel_x > 0.0f) || !(pixel_y > 0.0f)) return;
    // Rounds to a whole multiple of the pixel size: 0.6 with a unit of 0.25 is 2.4 units, rounds
    // to 2 and gives 0.5.
    const auto snap = [](float v, float unit) { return static_cast<float>(round_to_int(v / unit)) * unit; };
    const float x0 = snap(std::min(a.x, b.x), pixel_x), x1 = snap(std::max(a.x, b.x), pixel_x);
    const float y0 = snap(std::min(a.y, b.y), pixel_y), y1 = snap(std::max(a.y, b.y), pixel_y);
    // Along its longer extent it spans the snapped ends; across, one pixel from the snapped line.
    const bool along_x = std::fabs(b.x - a.x) >= std::fabs(b.y - a.y);
    // The result is always level or upright. From (0, 0) to (1, 0.5) with pixels of 0.25 the quad
    // covers x from 0 to 1 and y from 0 to 0.25, so the slope is dropped.
    const float hx = along_x ? x1 : x0 + pixel_x, hy = along_x ? y0 + pixel_y : y1;
    add_plain_quad(*this, {point(x0, y0, a.z), point(hx, y0, a.z), point(hx, hy, a.z), point(x0, hy, a.z)},
                   vertex_colour);
}

// ---- edits

void qorMesh::scale(const qorVector& s, bool uv_flag, float uv_factor) {
    // Base, current and every animation key must be scaled together, or the mesh would jump back
    // to its old size when apply_vertex_animation next writes current from the keys.
    make_geometry_unique();
    for (qorMesh_position& p : positions) {
        p.base = multiply(p.base, s);
        p.current = multiply(p.current, s);
    }
    for (qorVertex_anim_key& key : anim_keys.keys) {
        for (qorVector& p : key.positions)
            p = multiply(p, s);
        for (qorVector& n : key.normals) {
            n = multiply(n, s);
            normalise(n);
        }
    }
    // Positive factors leave tangents and binormals untouched; only a sign change turns them, and
    // only when effects are enabled.
    const bool negative = s.x < 0.0f || s.y < 0.0f || s.z < 0.0f;
    for (qorMesh_vertex& v : vertices) {
        v.normal = multiply(v.normal, s);
        normalise(v.normal);
        v.current_normal = multiply(v.current_normal, s);
        normalise(v.current_normal);
        if (effects_enabled && negative) {
            v.tangent = multiply(v.tangent, s);
            normalise(v.tangent);
            v.binormal = multiply(v.binormal, s);
            normalise(v.binormal);
        }
    }
    // An odd number of negative factors is a reflection, an even number is a half turn that keeps
    // the winding. So (-1, 1, 1) swaps corners while (-1, -1, 1) does not.
    const int negatives = (s.x < 0.0f) + (s.y < 0.0f) + (s.z < 0.0f);
    if (negatives == 1 || negatives == 3) {
        // A mirror image turns the faces over; swapping two corners turns them back.
        make_faces_unique();
        for (qorMesh_face& f : faces)
            std::swap(f.v[0], f.v[2]);
    }
    // A negative factor exchanges the two ends of an axis: -1..3 times -2 gives 2 and -6, and the
    // minimum and maximum put them back in order as -6..2.
    const qorVector a = multiply(bounding_box.min, s);
    const qorVector b = multiply(bounding_box.max, s);
    bounding_box.min.set(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z));
    bounding_box.max.set(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z));
    bounding_box.update_sphere();
    // Meant for a single rectangle in the corner order of add_rectangle, where vertices 0 and 1
    // form one edge. With v0 = 0, v2 = 1 and a factor of 0.5 that edge moves to 0.5, so half of
    // the v range is shown instead of a squeezed whole.
    if (uv_flag && vertices.size() == 4) {
        const float v0 = vertices[0].v;
        const float v2 = vertices[2].v;
        vertices[0].v = vertices[1].v = v2 + uv_factor * (v0 - v2);
    }
    mark_dirty();
}

// Needs a positive factor. Normals, winding and the order of the box corners are left as they are,
// which holds only while directions do not reverse; use scale for mirroring.
void qorMesh::scale_uniformly(float factor) {
    make_geometry_unique();
    for (qorMesh_position& p : positions) {
        p.base = p.base.scaled(factor);
        p.current = p.current.scaled(factor);
    }
    for (qorVertex_anim_key& key : anim_keys.keys)
        for (qorVector& p : key.positions)
            p = p.scaled(factor);
    bounding_box.min = bounding_box.min.scaled(factor);
    bounding_box.max = bounding_box.max.scaled(factor);
    bounding_box.centre = bounding_box.centre.scaled(factor);
    bounding_box.radius *= factor;
    mark_dirty();
}

void qorMesh::inflate_along_normals(float distance) {
    make_geometry_unique();
    const std::size_t count = positions.size();
    // Runs over vertices, not positions, so a position shared by several vertices moves once for
    // each of them. A cube corner with three axis-aligned normals and distance 1 moves by (1, 1,
    // 1).
    for (const qorMesh_vertex& v : vertices) {
        if (v.position >= count) continue;
        const qorVector offset = v.normal.scaled(distance);
        qorMesh_position& p = positions[v.position];
        p.base = p.base.add(offset);
        p.current = p.current.add(offset);
    }
    for (qorVertex_anim_key& key : anim_keys.keys) {
        // Key normals run parallel to the vertices while key positions run parallel to the
        // positions, so each normal reaches its position through the vertex's index. Both bounds
        // are checked, since a key may hold fewer entries than the mesh.
        for (std::size_t i = 0; i < vertices.size() && i < key.normals.size(); ++i) {
            const std::size_t at = vertices[i].position;
            if (at < key.positions.size())
                key.positions[at] = key.positions[at].add(key.normals[i].scaled(distance));
        }
    }
    mark_dirty();
    compute_bounding_box();
}

// Moves rest pose, current pose and keys alike. The box shifts with them, and its radius and the
// normals stay valid because nothing turns or grows.
void qorMesh::translate(const qorVector& offset) {
    make_geometry_unique();
    for (qorMesh_position& p : positions) {
        p.base = p.base.add(offset);
        p.current = p.current.add(offset);
    }
    for (qorVertex_anim_key& key : anim_keys.keys)
        for (qorVector& p : key.positions)
            p = p.add(offset);
    bounding_box.min = bounding_box.min.add(offset);
    bounding_box.max = bounding_box.max.add(offset);
    bounding_box.centre = bounding_box.centre.add(offset);
    mark_dirty();
}

// Turns positions, current normals and keys by the rotation of the frame. The stored bounding box
// and the base normals keep their values, so a caller that relies on the box has to call
// compute_bounding_box afterwards.
void qorMesh::transform(const qorFrame& rotation) {
    make_geometry_unique();
    for (qorMesh_position& p : positions) {
        p.base = rotation.rotate_to_parent(p.base);
        p.current = rotation.rotate_to_parent(p.current);
    }
    for (qorMesh_vertex& v : vertices)
        v.current_normal = rotation.rotate_to_parent(v.current_normal);
    for (qorVertex_anim_key& key : anim_keys.keys) {
        for (qorVector& p : key.positions)
            p = rotation.rotate_to_parent(p);
        for (qorVector& n : key.normals)
            n = rotation.rotate_to_parent(n);
    }
    mark_dirty();
}

void qorMesh::fit_to_rectangle(const qorVector& min, const qorVector& max) {
    // The search starts with low at 9999 and high at 0, so it expects a piece laid out in
    // coordinates between those two values.
    qorVector low = point(9999, 9999, 0);
    qorVector high = point(0, 0, 0);
    for (const qorMesh_position& p : get_positions()) {
        low.set(std::fmin(low.x, p.base.x), std::fmin(low.y, p.base.y), 0);
        high.set(std::fmax(high.x, p.base.x), std::fmax(high.y, p.base.y), 0);
    }
    const float dx = high.x - low.x;
    const float dy = high.y - low.y;
    // A piece without width or height has no scale factor, so it is left unchanged, and still
    // shared, instead of dividing by zero.
    if (dx == 0.0f || dy == 0.0f) return;
    const float fx = (max.x - min.x) / dx;
    const float fy = (max.y - min.y) / dy;
    // Depth has no target range, so it is scaled by the mean of the other two factors: 2 across
    // and 4 up give 3.
    const float fz = (fx + fy) * 0.5f;
    make_geometry_unique();
    // Maps the measured extent onto the target. For a piece 0..10 wide fitted to 100..150 the
    // factor is 5, and x = 4 lands at 120.
    auto fit = [&](qorVector& p) { p.set(min.x + (p.x - low.x) * fx, min.y + (p.y - low.y) * fy, p.z * fz); };
    for (qorMesh_position& p : positions) {
        fit(p.base);
        fit(p.current);
    }
    mark_dirty();
}

namespace {

// The starting values, the full texture in white, are what a mesh without usable vertices yields.
struct Piece_texture {
    float u_left = 0.0f, v_bottom = 0.0f, u_right = 1.0f, v_top = 1.0f;
    std::uint32_t colour = 0xFFFFFFFF;
};

// The texture coordinates at the piece's lower-left and upper-right corners.
Piece_texture piece_texture(const qorMesh& mesh) {
    Piece_texture t;
    const auto& vertices = mesh.get_vertices();
    const auto& positions = mesh.get_positions();
    float low = 0.0f, high = 0.0f;
    bool any = false;
    for (const qorMesh_vertex& v : vertices) {
        if (v.position >= positions.size()) continue;
        const qorVector& p = positions[v.position].base;
        // The sum x + y is smallest at the lower-left corner and largest at the upper-right one of
        // an upright rectangle, so one number per vertex finds both. The colour comes from the
        // first usable vertex.
        const float diagonal = p.x + p.y;
        if (!any) t.colour = v.colour;
        if (!any || diagonal < low) {
            low = diagonal;
            t.u_left = v.u;
            t.v_bottom = v.v;
        }
        if (!any || diagonal > high) {
            high = diagonal;
            t.u_right = v.u;
            t.v_top = v.v;
        }
        any = true;
    }
    return t;
}

} // namespace

void qorMesh::stretch_horizontally(const qorVector& min, const qorVector& max, bool mirrored) {
    // Must be read before the geometry is cleared, because the new quad takes its texture corners
    // and colour from the old vertices.
    Piece_texture t = piece_texture(*this);
    if (mirrored) std::swap(t.u_left, t.u_right);
    // Ownership comes before clearing. In the other order the first add_vertex or add_position on
    // a sharing mesh would copy the source's old arrays back in, and the old piece would be drawn
    // along with the new quad.
    make_geometry_unique();
    make_faces_unique();
    clear_geometry();
    add_quad(point(min.x, min.y, 0), point(max.x, max.y, 0), t.u_left, t.v_bottom, t.u_right, t.v_top,
             t.colour);
}

void qorMesh::stretch_vertically(const qorVector& min, const qorVector& max, bool mirrored) {
    Piece_texture t = piece_texture(*this);
    // Works as stretch_horizontally does, but mirroring exchanges the v coordinates, turning the
    // picture upside down instead of left to right.
    if (mirrored) std::swap(t.v_bottom, t.v_top);
    make_geometry_unique();
    make_faces_unique();
    clear_geometry();
    add_quad(point(min.x, min.y, 0), point(max.x, max.y, 0), t.u_left, t.v_bottom, t.u_right, t.v_top,
             t.colour);
}

// Replaces the drawn colour and leaves base_colour as it was.
void qorMesh::set_vertex_colors(std::uint32_t vertex_colour) {
    make_geometry_unique();
    for (qorMesh_vertex& v : vertices)
        v.colour = vertex_colour;
    mark_dirty();
}

void qorMesh::set_vertex_alpha(float alpha) {
    make_geometry_unique();
    for (qorMesh_vertex& v : vertices) {
        const qorVector c = unpack_colour(v.colour);
        v.colour = pack_colour(c.x, c.y, c.z, alpha);
    }
    mark_dirty();
}

void qorMesh::shade_vertex_colours_by_normal() {
    make_geometry_unique();
    for (qorMesh_vertex& v : vertices) {
        // Maps the upward part of the normal to brightness: facing up (1) gives 1, sideways (0)
        // gives 0.2, and downwards (-1) gives -0.6, which the clamp below turns into black. Alpha
        // is kept. The result multiplies the current colour, so each further call darkens the mesh
        // again.
        const float factor = (v.current_normal.z + 0.25f) / 1.25f;
        std::uint32_t out = v.colour & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const float c = static_cast<float>((v.colour >> shift) & 0xFF) * factor;
            const int byte = c <= 0.0f ? 0 : c >= 255.0f ? 255 : static_cast<int>(c);
            out |= static_cast<std::uint32_t>(byte) << shift;
        }
        v.colour = out;
    }
    mark_dirty();
}

void qorMesh::linearise_vertex_colours() {
    // A mesh that shares its geometry is skipped, so shared colours are converted through their
    // owner and not once per copy.
    if (!owns_geometry) return;
    for (qorMesh_vertex& v : vertices) {
        const qorVector c = unpack_colour(v.colour);
        // Raises red, green and blue to the power 2.2, so 0.5 becomes about 0.22, while alpha is
        // linear already. The flag set below is not tested here, so a caller that might run twice
        // must look at it first.
        v.colour = pack_colour(std::pow(c.x, 2.2f), std::pow(c.y, 2.2f), std::pow(c.z, 2.2f), c.w);
        v.base_colour = v.colour;
    }
    flags |= mesh_colours_linear;
    mark_dirty();
}

// Adds a placed copy of another mesh. Bone -1 means no binding to a single bone. The other mesh
// must not be this one, because its arrays are read while these grow. When the sum would pass the
// index limits the call returns without changing anything.
void qorMesh::append_mesh(const qorMesh& other, const qorFrame& placement, int bone, std::uint32_t tint,
                          bool flip) {
    const std::vector<qorMesh_vertex>& source_vertices = other.get_vertices();
    const std::vector<qorMesh_position>& source_positions = other.get_positions();
    const std::size_t vertex_total = get_vertices().size() + source_vertices.size();
    // Position indices are 16-bit too.
    if (vertex_total > static_cast<std::size_t>(max_mesh_vertices) ||
        get_positions().size() + source_positions.size() > max_pack_positions)
        return;
    // Past 30000 vertices in total the mesh is no longer marked as dynamic.
    if (draw_state.vertex_dynamic && vertex_total > 30000) draw_state.vertex_dynamic = 0;
    make_faces_unique();
    make_geometry_unique();
    // The count must exceed the highest bone index in use: binding to bone 4 needs at least 5, and
    // bone -1 asks for 0, which changes nothing.
    bone_count = std::max({bone_count, other.bone_count, bone + 1});
    const bool was_empty = positions.empty();
    // Both offsets are taken before anything is appended. With 4 positions already present, a
    // source vertex on position 2 ends up on position 6.
    const std::size_t position_offset = positions.size();
    const std::size_t vertex_offset = vertices.size();

    for (const qorMesh_position& p : source_positions)
        positions.push_back(
            {transform_point_by_frame(placement, p.base), transform_point_by_frame(placement, p.current)});

    const std::vector<qorVertex_skin_weight>& source_weights = other.get_vertex_skin_weights();
    if (!source_weights.empty() || bone >= 0) {
        // The weight list runs parallel to the vertices: fill the target's first.
        if (skin_weights.size() < vertex_offset) build_skin_weights();
        // Forces the list to exactly the old vertex count, so that the weights of source vertex i
        // land at vertex_offset + i.
        skin_weights.resize(vertex_offset);
        if (!source_weights.empty()) {
            for (std::size_t i = 0; i < source_vertices.size(); ++i)
                skin_weights.push_back(i < source_weights.size() ? source_weights[i]
                                                                 : qorVertex_skin_weight{});
        } else {
            // The source has no weights of its own, so the whole piece follows the given bone
            // rigidly with weight 1.
            qorVertex_skin_weight w;
            w.weights[0] = 1.0f;
            w.bones[0] = static_cast<std::uint8_t>(bone);
            skin_weights.insert(skin_weights.end(), source_vertices.size(), w);
        }
    }

    for (const qorMesh_vertex& sv : source_vertices) {
        qorMesh_vertex v = sv;
        v.position = static_cast<std::uint16_t>(sv.position + position_offset);
        v.normal = placement.rotate_to_parent(sv.normal);
        v.current_normal = placement.rotate_to_parent(sv.current_normal);
        v.tangent = placement.rotate_to_parent(sv.tangent);
        v.binormal = placement.rotate_to_parent(sv.binormal);
        v.colour = v.base_colour = multiply_colours(sv.colour, tint);
        vertices.push_back(v);
    }
    for (const qorMesh_face& sf : other.get_faces()) {
        qorMesh_face f;
        for (int k = 0; k < 3; ++k)
            f.v[k] = static_cast<std::uint16_t>(sf.v[k] + vertex_offset);
        // Swapping two corners reverses the winding, which a mirroring placement needs to keep its
        // front sides in front.
        if (flip) std::swap(f.v[1], f.v[2]);
        faces.push_back(f);
    }
    mark_dirty();

    // An empty mesh's old box must not count, or the new one would include space where nothing
    // lies.
    if (was_empty) bounding_box.reset();
    // Transforms the other box's eight corners rather than all its points. That encloses the added
    // piece but can be larger than a tight box when the placement rotates.
    for (int i = 0; i < 8; ++i)
        bounding_box.extend(transform_point_by_frame(placement, other.bounding_box.corner(i)));
    bounding_box.update_sphere();
}

void qorMesh::set_vertex_anim_time(float time) {
    const qorVertex_anim_keys& keys = get_vertex_animation_keys();
    if (keys.count() == 0) return;
    // Times past the last key stop at that key. The vertices do not move here; that happens at the
    // next apply_vertex_animation.
    anim_time = std::fmin(time, static_cast<float>(keys.times.back()));
}

void qorMesh::set_color(std::uint32_t new_colour) {
    colour = new_colour;
    // Alpha takes part in the sort key only when all three blend bits are set, so for other
    // materials a colour change keeps the key valid and saves a recomputation.
    if (material && (static_cast<std::uint32_t>(material->flags) & material_translucent_bits) ==
                        material_translucent_bits)
        sort_key_valid = 0;
}

void qorMesh::merge_color(std::uint32_t word) {
    // The word is expected to carry alpha in its top byte and zeros below: 0xFF336699 merged with
    // 0x80000000 gives 0x80336699. Low bits that are set would be mixed into the colour.
    set_color((colour & 0x00FFFFFFu) | word);
}

// ---- derived data

void qorMesh::recompute_vertex_normals() {
    make_geometry_unique();
    std::vector<qorVector> sums(vertices.size());
    for (const qorMesh_face& f : get_faces()) {
        if (f.v[0] >= vertices.size() || f.v[1] >= vertices.size() || f.v[2] >= vertices.size()) continue;
        const qorVector& p0 = positions[vertices[f.v[0]].position].base;
        const qorVector& p1 = positions[vertices[f.v[1]].position].base;
        const qorVector& p2 = positions[vertices[f.v[2]].position].base;
        // Each face adds a unit normal, so large and small faces count the same. Sums are kept per
        // vertex, not per position, so edges whose vertices are split stay sharp.
        const qorVector n = unit_or_zero(cross_product(p1.subtract(p0), p2.subtract(p0)));
        for (int k = 0; k < 3; ++k)
            sums[f.v[k]].add_in_place(n);
    }
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        qorVector n = sums[i];
        // Vertices that no face uses, or whose faces cancel out, have a sum shorter than 0.01 and
        // no usable direction, so they get a fixed one.
        if (n.length_squared() <= 0.0001f)
            n = point(0, -1, 0);
        else
            n = unit_or_zero(n);
        vertices[i].current_normal = n;
    }
    mark_dirty();
}

bool qorMesh::skinned_shader() const {
    const qorShader* shader = material_shader(material);
    return shader && shader->has_flag(shader_skinned);
}

bool qorMesh::keeps_normals() const {
    const qorShader* shader = material_shader(material);
    return shader && shader->has_flag(shader_keeps_normals);
}

// Builds a tangent frame per vertex from the texture coordinates; the normals themselves are only
// made unit length. Face and position indices must already be valid, as read has checked for pack
// meshes.
void qorMesh::compute_normals_and_tangents() {
    if (!effects_enabled || keeps_normals()) return;
    make_geometry_unique();
    make_faces_unique();
    for (qorMesh_vertex& v : vertices) {
        v.tangent = {};
        v.binormal = {};
        normalise(v.normal);
        v.current_normal = v.normal;
    }
    for (const qorMesh_face& f : faces) {
        qorMesh_vertex& a = vertices[f.v[0]];
        qorMesh_vertex& b = vertices[f.v[1]];
        qorMesh_vertex& c = vertices[f.v[2]];
        const qorVector e1 = positions[b.position].base.subtract(positions[a.position].base);
        const qorVector e2 = positions[c.position].base.subtract(positions[a.position].base);
        const float du1 = b.u - a.u, du2 = c.u - a.u;
        // Negating the v differences leaves the tangent as it would be and turns the binormal
        // around, so it points towards decreasing v. A triangle with u along x and v along y gets
        // the tangent +x and the binormal -y.
        const float dv1 = -(b.v - a.v), dv2 = -(c.v - a.v);
        const float det = du1 * dv2 - du2 * dv1;
        // Coordinates without area give no direction (and would give infinities).
        if (det == 0.0f) continue;
        const float r = 1.0f / det;
        const qorVector t = e1.scaled(dv2).subtract(e2.scaled(dv1)).scaled(r);
        const qorVector bn = e2.scaled(du1).subtract(e1.scaled(du2)).scaled(r);
        for (qorMesh_vertex* v : {&a, &b, &c}) {
            v->tangent.add_in_place(t);
            v->binormal.add_in_place(bn);
        }
    }
    auto short_vector = [](const qorVector& v) { return v.length_squared() < 0.00001f; };
    for (qorMesh_vertex& v : vertices) {
        const qorVector n = v.normal;
        const qorVector t0 = v.tangent;
        const qorVector b0 = v.binormal;
        // Takes out the part of the summed tangent that lies along the normal, which leaves the
        // tangent at right angles to it.
        qorVector t = t0.subtract(n.scaled(dot_product(n, t0)));
        // Nothing is left when no face gave a direction or the sum was parallel to the normal. Any
        // perpendicular vector serves then, and the second constant covers a normal that happens
        // to be parallel to the first.
        if (short_vector(t)) {
            t = cross_product(n, point(0.1f, 0.2f, 0.7f));
            if (short_vector(t)) t = cross_product(n, point(0.73f, 0.17f, 0.35f));
        }
        t = unit_or_zero(t);
        qorVector bn = cross_product(n, t);
        if (short_vector(bn)) {
            t = cross_product(n, point(0.2f, 0.8f, 0.4f));
            if (short_vector(t)) t = cross_product(n, point(0.76f, 0.67f, 0.39f));
            t = unit_or_zero(t);
            bn = cross_product(n, t);
        }
        // Texture coordinates that are mirrored on the surface accumulate a binormal on the
        // opposite side of the normal-tangent cross product, and the sign is carried over so that
        // lighting does not invert there.
        if (dot_product(cross_product(n, t0), b0) < 0.0f) bn = bn.scaled(-1.0f);
        v.tangent = t;
        v.binormal = bn;
    }
    mark_dirty();
}

void qorMesh::compute_bounding_box() {
    const std::vector<qorMesh_position>& list = get_positions();
    if (list.empty()) {
        // Without positions there is nothing to extend the box by, so it becomes zero instead of
        // staying in its reset state.
        bounding_box.set_zero();
        return;
    }
    bounding_box.reset();
    for (const qorMesh_position& p : list)
        bounding_box.extend(p.current);
    bounding_box.update_sphere();
}

void qorMesh::get_bounding_box(qorVector& min_out, qorVector& max_out, bool transformed) const {
    // With no positions these starting values are returned as they are, with the minimum above the
    // maximum, which a caller can use to recognise an empty mesh.
    min_out = point(10000000, 10000000, 10000000);
    max_out = point(-10000000, -10000000, -10000000);
    for (const qorMesh_position& p : get_positions()) {
        const qorVector q = transformed ? transform_point_by_frame(mesh_frame, p.base) : p.base;
        min_out.set(std::fmin(min_out.x, q.x), std::fmin(min_out.y, q.y), std::fmin(min_out.z, q.z));
        max_out.set(std::fmax(max_out.x, q.x), std::fmax(max_out.y, q.y), std::fmax(max_out.z, q.z));
    }
}

// Turns the records, listed per bone, into at most four weights per position and then spreads them
// to the vertices. The result goes to the geometry owner, so meshes sharing it also share the
// weights.
void qorMesh::build_skin_weights() {
    qorMesh* owner = geometry_owner_mutable();
    const bool female = std::strstr(name.c_str(), "_fem") != nullptr;
    // Meshes with this name part are held to 20 bones: records for bone 20 and above are skipped
    // below, and the vertices they covered fall back on their remaining weights.
    if (female && bone_count > 20) bone_count = 20;
    std::vector<qorVertex_skin_weight> slots(owner->positions.size());
    for (const qorSkin_record& record : owner->skin_records) {
        if (female && record.bone >= 20) continue;
        for (const qorSkin_pair& pair : record.pairs) {
            if (pair.position < 0 || static_cast<std::size_t>(pair.position) >= slots.size()) continue;
            qorVertex_skin_weight& s = slots[pair.position];
            // A weight of almost zero marks a free slot. The first four influences in record order
            // are kept, and a fifth is dropped even if it is larger.
            for (int k = 0; k < 4; ++k)
                if (!(s.weights[k] > 0.00001f)) {
                    s.weights[k] = pair.weight;
                    s.bones[k] = static_cast<std::uint8_t>(record.bone);
                    break;
                }
        }
    }
    owner->skin_weights.resize(owner->vertices.size());
    for (std::size_t i = 0; i < owner->vertices.size(); ++i) {
        const std::uint16_t p = owner->vertices[i].position;
        qorVertex_skin_weight w = p < slots.size() ? slots[p] : qorVertex_skin_weight{};
        // Weights must add up to about 1. Weights 0.5 and 0.3 fall short by 0.2, which goes to the
        // first slot and makes it 0.7; weights 0.8 and 0.8 are divided by 1.6 and become 0.5 each.
        // A vertex without influences gets its first slot at full weight.
        const float sum = w.weights[0] + w.weights[1] + w.weights[2] + w.weights[3];
        if (sum < 1.0f)
            w.weights[0] += 1.0f - sum;
        else if (sum > 1.0005f)
            for (float& weight : w.weights)
                weight /= sum;
        owner->skin_weights[i] = w;
    }
}

void qorMesh::ensure_skin_weights() {
    if (get_vertex_skin_weights().size() < get_vertices().size()) build_skin_weights();
}

void qorMesh::apply_vertex_animation() {
    // Nothing is done while the time stands still, so a mesh at rest is neither copied nor marked
    // dirty each frame.
    if (anim_time == last_anim_time) return;
    const qorVertex_anim_keys& shared = get_vertex_animation_keys();
    if (shared.count() == 0) return;
    // Copies of one source may stand at different times, so a mesh that moves needs its own
    // vertices. The search below reads this mesh's own key arrays, which are filled only after
    // this call.
    make_geometry_unique();
    int first = 0;
    int second = 0;
    const float f =
        find_animation_key_interval(anim_keys.times.data(), anim_keys.count(), anim_time, first, second);
    const qorVertex_anim_key& a = anim_keys.keys[first];
    const qorVertex_anim_key& b = anim_keys.keys[second];
    auto blend = [f](const qorVector& x, const qorVector& y) {
        // Besides skipping needless blending, these two tests bound the factor: a time before the
        // first key gives a negative one and yields the first key unchanged.
        if (f < 0.001f) return x;
        if (f > 0.999f) return y;
        return x.scaled(1.0f - f).add(y.scaled(f));
    };
    // Keys may hold fewer entries than the mesh, so only entries present in both keys are blended
    // and the rest keep their current values.
    const std::size_t np = std::min({positions.size(), a.positions.size(), b.positions.size()});
    for (std::size_t i = 0; i < np; ++i)
        positions[i].current = blend(a.positions[i], b.positions[i]);
    const std::size_t nn = std::min({vertices.size(), a.normals.size(), b.normals.size()});
    for (std::size_t i = 0; i < nn; ++i)
        vertices[i].current_normal = blend(a.normals[i], b.normals[i]);
    last_anim_time = anim_time;
    mark_dirty();
}

// ---- drawing

void qorMesh::render(Render_context& context, const qorFrame& world) {
    // A mesh that shares no bit with the context's mask is skipped entirely, with its animation,
    // particle systems and light.
    if (!(visibility_mask & context.render_mask)) return;
    if (!material) {
        material = resource_manager.get_default_material();
        // The default material is counted like any other, because the destructor and set_material
        // will take one reference off.
        if (material) ++material->reference_count;
    }
    // A tableau draws its texture the first time a mesh shows it.
    if (material && material->rendered_texture_index >= 0 && material->textures[0] &&
        material->textures[0]->rendered == 0)
        render_tableau(*material);
    const qorShader* shader = material_shader(material);
    const int format = shader ? shader->vertex_format() : 0;
    // Shared geometry lies in one buffer with one vertex format. The first sharer to draw sets the
    // owner's format (negative means none yet), and a copy whose shader needs another format gets
    // its own geometry.
    if (!owns_geometry) {
        qorMesh* owner = geometry_owner_mutable();
        if (owner->draw_state.vertex_format < 0 || owner->draw_state.vertex_format == format)
            owner->draw_state.vertex_format = format;
        else
            make_geometry_unique();
    }
    draw_state.vertex_format = format;
    if (shader && shader->has_flag(shader_skinned)) ensure_skin_weights();
    // The source goes first: a copy that still shares its geometry draws the source's current
    // positions, so these must be up to date.
    if (source && source != this) source->apply_vertex_animation();
    apply_vertex_animation();

    const std::uint32_t material_flags = material ? static_cast<std::uint32_t>(material->flags) : 0;
    const bool skinned = shader && shader->has_flag(shader_skinned);
    const bool instanced = shader && shader->has_flag(shader_uses_instancing);
    const int position_count = static_cast<int>(get_positions().size());
    // Small meshes are cheaper merged than drawn alone. With the second flag the limit is below 30
    // positions, or below 100 for a skinned shader, and instanced shaders are left out because
    // they group by themselves.
    const bool batches =
        (material_flags & material_batches) ||
        ((material_flags & material_batches_small) && !instanced && position_count < (skinned ? 100 : 30));
    if (context.allow_batching && batches && material) {
        qorMesh* batch = context.batch_mesh_for(material);
        if (batch && static_cast<int>(batch->positions.size()) <= batch_mesh_position_limit) {
            const std::size_t position_offset = batch->positions.size();
            const std::size_t vertex_offset = batch->vertices.size();
            // The merged indices must still fit in 16 bits. If they would not, the mesh falls
            // through and is queued as an item of its own.
            if (position_offset + position_count <= max_pack_positions &&
                vertex_offset + get_vertices().size() <= static_cast<std::size_t>(max_mesh_vertices)) {
                for (const qorMesh_position& p : get_positions()) {
                    // The world placement is baked into the positions, since meshes from many
                    // places share the one batch mesh.
                    const qorVector q = transform_point_by_frame(world, p.current);
                    batch->positions.push_back({q, q});
                }
                for (const qorMesh_vertex& sv : get_vertices()) {
                    qorMesh_vertex v = sv;
                    v.position = static_cast<std::uint16_t>(sv.position + position_offset);
                    v.current_normal = world.rotate_to_parent(sv.current_normal);
                    // The mesh colour is baked in here as well, so meshes of different colours can
                    // share one batch.
                    v.colour = multiply_colours(sv.colour, colour);
                    batch->vertices.push_back(v);
                }
                for (const qorMesh_face& sf : get_faces()) {
                    qorMesh_face f;
                    for (int k = 0; k < 3; ++k)
                        f.v[k] = static_cast<std::uint16_t>(sf.v[k] + vertex_offset);
                    batch->faces.push_back(f);
                }
                batch->mark_dirty();
                // Particle systems and the light are not part of the batch, so they are submitted
                // here before the early return, which keeps the mesh from being drawn a second
                // time.
                render_attachments(context, world);
                return;
            }
        }
    }
    if (!get_faces().empty()) {
        // Saved before it is overwritten, so that it holds the placement of the previous draw.
        previous_world_frame = world_frame;
        world_frame = world.transform_frame(mesh_frame);
        add_draw_item(context, this);
    }
    render_attachments(context, world);
}

void qorMesh::render_attachments(Render_context& context, const qorFrame& world) {
    for (qorParticle_system* system : particle_systems)
        if (system) mesh_particles().render(system, context);
    if (attached_light) {
        const qorVector local{attached_light->local_position[0], attached_light->local_position[1],
                              attached_light->local_position[2], 1.0f};
        // The light's own position is relative to the mesh, so it passes through the mesh frame
        // and then the world frame on each render. The context receives the raw pointer, so the
        // mesh must live as long as that light list is in use.
        const qorVector p = transform_point_by_frame(world, transform_point_by_frame(mesh_frame, local));
        attached_light->position[0] = p.x;
        attached_light->position[1] = p.y;
        attached_light->position[2] = p.z;
        context.lights.push_back(attached_light);
    }
}

void qorMesh::update_particle_systems(Bounding_box& bounds, const qorFrame& parent, float dt) {
    if (particle_systems.empty()) return;
    const qorFrame placed = parent.transform_frame(mesh_frame);
    for (qorParticle_system* system : particle_systems) {
        if (!system) continue;
        const float radius = mesh_particles().update(system, dt, placed);
        // The radius only ever grows here. A caller that wants it to shrink again must set it anew
        // before the update.
        if (radius > bounds.radius) bounds.radius = radius;
    }
}

void qorMesh::update_sort_key() {
    if (sort_key_valid) return;
    // Set before the early returns, so a key of 0 is cached like any other. Code that changes
    // something the key depends on has to clear this flag.
    sort_key_valid = 1;
    const qorMaterial* m = material;
    if (!m) {
        sort_key = 0;
        return;
    }
    const std::uint32_t mflags = static_cast<std::uint32_t>(m->flags);
    // These meshes share the key 0, and as the items are sorted stably they keep the order in
    // which they were submitted.
    if (mflags & material_unsorted) {
        sort_key = 0;
        return;
    }
    const qorShader* s = material_shader(m);
    const qorMesh* geometry = geometry_owner();
    const qorMesh* face_data = face_owner();
    // Each term is a signed 32-bit value, sign-extended into the key.
    auto term = [](std::int64_t value, int shift) {
        return static_cast<std::int64_t>(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << shift));
    };
    // A true modulo: layer byte 0, the common case, is 8, never a negative term that would sort
    // ground layers after the translucent meshes laid on them.
    const auto layer = static_cast<std::int32_t>(((mflags >> 24) - 8u) & 15u);
    std::int64_t key = term(layer, 24);
    const std::uint32_t blend = mflags & material_translucent_bits;
    const bool translucent = (blend != 0 && blend != material_translucent_bits) ||
                             (blend == material_translucent_bits && (colour >> 24) < 0xFF);
    // Equals four layer steps or sixteen steps of sort_order, so among meshes otherwise alike the
    // translucent ones are drawn after the opaque ones. A negative sort_order lowers the key.
    if (translucent) key += 0x4000000;
    key += term(sort_order, 22);
    // The terms overlap: a vertex format can reach bit 21 while the index buffer kind sits at bit
    // 20. The key therefore orders the draws but cannot be taken apart again.
    key = static_cast<std::int64_t>(static_cast<std::uint64_t>(key) |
                                    static_cast<std::uint64_t>(term(geometry->draw_state.vertex_format, 19)));
    key += term(face_data->draw_state.index_dynamic, 20);
    key += term(geometry->draw_state.vertex_buffer, 18);
    const std::int32_t shader_id = s ? s->id : 0;
    key += term(shader_id, 10);
    // Material ids below 1024 stay under the shader term, so meshes with the same shader stay
    // together and are then ordered by material.
    key += m->id;
    if (s && s->has_flag(shader_uses_instancing)) {
        // Copies that share geometry have the same base vertex, so their keys stay equal and they
        // end up next to each other, where runs of instances can be grouped.
        key += geometry->draw_state.base_vertex % 8;
        key += static_cast<std::int64_t>(shader_id) * 100;
    }
    sort_key = static_cast<std::uint64_t>(key);
}

// ---- pack record

void qorMesh::read(qorIO_Stream& s, int version) {
    Pack_record_scope scope("mesh", &name);
    s.read_string(name);
    s.read_uint(flags);
    s.read_string(material_name);
    // Linked only once the record has passed its checks: a record cut short holds no reference.
    qorMaterial* linked = resource_manager.get_material(material_name.c_str());

    const std::uint32_t position_count = read_pack_count(s, max_pack_positions, 3, "position count");
    positions.resize(position_count);
    for (qorMesh_position& p : positions) {
        read_xyz(s, p.base);
        p.current = p.base;
    }

    const std::uint32_t record_count = read_pack_count(s, max_pack_skin_records, 2, "skin record count");
    skin_records.resize(record_count);
    int highest_bone = -1;
    for (qorSkin_record& record : skin_records) {
        std::uint32_t bone = 0;
        s.read_uint(bone);
        if (bone >= static_cast<std::uint32_t>(max_mesh_bones))
            fatal_error("Too many bones in mesh %s", name.c_str());
        record.bone = static_cast<std::int32_t>(bone);
        highest_bone = std::max(highest_bone, record.bone);
        const std::uint32_t pair_count = read_pack_count(s, max_pack_skin_pairs, 2, "skin pair count");
        record.pairs.resize(pair_count);
        for (qorSkin_pair& pair : record.pairs) {
            std::uint32_t index = 0;
            s.read_uint(index).read_float(pair.weight);
            // Checked as a full 32-bit value before it is narrowed, so a wrong index cannot wrap
            // round into the valid range.
            check_pack_index(s, index, position_count, "skin position");
            pair.position = static_cast<std::int32_t>(index);
        }
    }
    // With no skin records the highest bone stays -1 and the count comes out as 0.
    bone_count = highest_bone + 1;

    const std::uint32_t key_count = read_pack_count(s, max_pack_anim_keys, 3, "vertex animation key count");
    anim_keys.times.resize(key_count);
    anim_keys.keys.resize(key_count);
    std::uint32_t most_key_normals = 0;
    for (std::uint32_t k = 0; k < key_count; ++k) {
        std::uint32_t time = 0;
        s.read_uint(time);
        anim_keys.times[k] = static_cast<std::int32_t>(time);
        // The bisection in find_animation_key_interval needs ascending times. Equal neighbours are
        // accepted, since that function handles a span of zero.
        if (k > 0 && anim_keys.times[k] < anim_keys.times[k - 1])
            pack_record_error(s, "vertex animation key %u is earlier than the key before it", k);
        qorVertex_anim_key& key = anim_keys.keys[k];
        key.positions.resize(read_pack_count(s, position_count, 3, "key position count"));
        for (qorVector& p : key.positions)
            read_xyz(s, p);
        key.normals.resize(read_pack_count(s, max_pack_vertices, 3, "key normal count"));
        for (qorVector& n : key.normals)
            read_xyz(s, n);
        // The vertex count comes later in the record, so the largest normal count is remembered
        // here and checked once the vertices' number is known.
        most_key_normals = std::max(most_key_normals, static_cast<std::uint32_t>(key.normals.size()));
    }

    // The two flags describe the layout only in version 1. Other versions are read with two
    // texture coordinate pairs and no tangents, which are then computed.
    const bool tangents = version == 1 && (flags & mesh_has_tangents);
    const bool single_uv = version == 1 && (flags & mesh_single_uv);
    // Position index, colour and three normal components make 5 values; with tangents and a single
    // pair of coordinates the sum is 5 + 3 + 2 = 10. The sign read after a tangent is not
    // included.
    const int vertex_values = 5 + (tangents ? 3 : 0) + (single_uv ? 2 : 4);
    const std::uint32_t vertex_count = read_pack_count(s, max_pack_vertices, vertex_values, "vertex count");
    if (most_key_normals > vertex_count)
        pack_record_error(s, "vertex animation key normal count %u exceeds the vertex count %u",
                          most_key_normals, vertex_count);
    vertices.resize(vertex_count);
    for (qorMesh_vertex& v : vertices) {
        std::uint32_t index = 0;
        std::int32_t argb = 0;
        s.read_uint(index).read_int(argb);
        check_pack_index(s, index, position_count, "vertex position");
        v.position = static_cast<std::uint16_t>(index);
        v.colour = v.base_colour = static_cast<std::uint32_t>(argb);
        read_xyz(s, v.normal);
        if (tangents) {
            bool negated = false;
            read_xyz(s, v.tangent);
            s.read_bool(negated);
            normalise(v.normal);
            // The binormal is not stored, only whether it is reversed, and is rebuilt from normal
            // and tangent. The normal is made unit length first because the product depends on it.
            v.binormal = cross_product(v.normal, v.tangent);
            if (negated) v.binormal = v.binormal.scaled(-1.0f);
        }
        v.current_normal = v.normal;
        s.read_float(v.u).read_float(v.v);
        if (!single_uv) {
            // The second pair of coordinates is not kept, but it has to be read so that the next
            // vertex starts at the right place.
            float unused = 0.0f;
            s.read_float(unused).read_float(unused);
        }
    }

    const std::uint32_t face_count = read_pack_count(s, max_pack_faces, 3, "face count");
    faces.resize(face_count);
    for (qorMesh_face& f : faces)
        for (std::uint16_t& index : f.v) {
            std::uint32_t value = 0;
            s.read_uint(value);
            check_pack_index(s, value, vertex_count, "face vertex");
            index = static_cast<std::uint16_t>(value);
        }

    // Linked before the calls below, because keeps_normals and skinned_shader look up the shader
    // through the material.
    material = linked;
    if (material) ++material->reference_count;
    if (!tangents) compute_normals_and_tangents();
    // Needs the vertices and skin records in place. A skinned shader gets weights even without
    // records, each vertex then taking full weight in its first slot.
    if (!skin_records.empty() || skinned_shader()) build_skin_weights();
    compute_bounding_box();
}

void qorMesh::write(qorIO_Stream& s) const {
    s.write_string(name);
    // The flags are adjusted to match what is written: a single pair of coordinates, and tangents
    // whenever effects are enabled. They must agree with the vertex loop below, because a version
    // 1 reader takes the layout from them.
    const std::uint32_t written_flags = flags | mesh_single_uv | (effects_enabled ? mesh_has_tangents : 0u);
    s.write_uint(written_flags);
    // A stored name of fewer than two characters counts as missing, and the linked material's own
    // name is written instead.
    if (material_name.length() < 2 && material)
        s.write_string(material->name);
    else
        s.write_string(material_name);

    // Read through the accessor, so a copy writes the geometry it shares. Base positions are
    // stored, which keeps a momentary animation pose out of the record.
    const std::vector<qorMesh_position>& list = get_positions();
    s.write_uint(static_cast<std::uint32_t>(list.size()));
    for (const qorMesh_position& p : list)
        write_xyz(s, p.base);

    const std::vector<qorSkin_record>& records = get_skin_records();
    s.write_uint(static_cast<std::uint32_t>(records.size()));
    for (const qorSkin_record& record : records) {
        s.write_uint(static_cast<std::uint32_t>(record.bone));
        s.write_uint(static_cast<std::uint32_t>(record.pairs.size()));
        for (const qorSkin_pair& pair : record.pairs)
            s.write_uint(static_cast<std::uint32_t>(pair.position)).write_float(pair.weight);
    }

    const qorVertex_anim_keys& keys = get_vertex_animation_keys();
    s.write_uint(static_cast<std::uint32_t>(keys.count()));
    for (int k = 0; k < keys.count(); ++k) {
        s.write_uint(static_cast<std::uint32_t>(keys.times[k]));
        const qorVertex_anim_key& key = keys.keys[k];
        s.write_uint(static_cast<std::uint32_t>(key.positions.size()));
        for (const qorVector& p : key.positions)
            write_xyz(s, p);
        s.write_uint(static_cast<std::uint32_t>(key.normals.size()));
        for (const qorVector& n : key.normals)
            write_xyz(s, n);
    }

    const bool tangents = (written_flags & mesh_has_tangents) != 0;
    const std::vector<qorMesh_vertex>& list_v = get_vertices();
    s.write_uint(static_cast<std::uint32_t>(list_v.size()));
    for (const qorMesh_vertex& v : list_v) {
        s.write_uint(v.position).write_int(static_cast<std::int32_t>(v.colour));
        write_xyz(s, v.normal);
        if (tangents) {
            write_xyz(s, v.tangent);
            // A negative product means the binormal points against the cross product of normal and
            // tangent; read reverses it again from this one value.
            s.write_bool(dot_product(v.binormal, cross_product(v.normal, v.tangent)) < 0.0f);
        }
        s.write_float(v.u).write_float(v.v);
    }

    const std::vector<qorMesh_face>& list_f = get_faces();
    s.write_uint(static_cast<std::uint32_t>(list_f.size()));
    for (const qorMesh_face& f : list_f)
        s.write_uint(f.v[0]).write_uint(f.v[1]).write_uint(f.v[2]);
}
