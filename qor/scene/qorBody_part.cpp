/*
 * Implements the collision shapes: sphere, capsule, face with up to four corners, indexed
 * manifold, and composite, which owns a list of other parts. Shapes keep local geometry next to a
 * placed copy; scale changes the local one and transform rebuilds the placed one from it, so a
 * transform has to follow a scale. Boxes are computed from the placed geometry and, except for the
 * capsule, stored until the next update. Flag changes run through change_flags, which hands them
 * to faces or child parts before the physics world is told. In a pack, a composite writes a word
 * before each child, and create_body_part turns that word back into a shape.
 */
#include "qor/scene/qorBody_part.h"

#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Pack_checks.h"
#include "qor/scene/qorPhysics_manager.h"

#include <cmath>
#include <cstring>

namespace {

// An empty box starts inside out, its minimum at this value and its maximum at the negative, so
// the first point replaces both. This works for coordinates within plus or minus one million.
constexpr float empty_box_extent = 1000000.0f;
// Far more than any prop or scene holds, far less than what would exhaust memory.
constexpr std::uint32_t max_manifold_vertices = 1u << 20;
constexpr std::uint32_t max_manifold_faces = 1u << 20;
constexpr std::uint32_t max_composite_parts = 1u << 16;

qorVector multiply(const qorVector& v, const qorVector& s) {
    return {v.x * s.x, v.y * s.y, v.z * s.z, v.w};
}

// fmin and fmax answer exactly as the library does, which is the plain comparison's answer but for
// zeros (the sign of a tie) and NaNs: those few go to the library.
inline float least(float a, float b) {
    const float r = a < b ? a : b;
    // If only a is NaN, the comparison fails and yields b, as fmin would. If b is NaN, r is NaN
    // too and fmin returns a. A NaN therefore loses against a number on either side.
    return (r == 0.0f || r != r || b != b) ? std::fmin(a, b) : r;
}

inline float greatest(float a, float b) {
    const float r = a > b ? a : b;
    return (r == 0.0f || r != r || b != b) ? std::fmax(a, b) : r;
}

// w is set to 0, as in the box corners computed elsewhere here, whatever the inputs carry in it.
qorVector min_of(const qorVector& a, const qorVector& b) {
    return {least(a.x, b.x), least(a.y, b.y), least(a.z, b.z), 0.0f};
}

qorVector max_of(const qorVector& a, const qorVector& b) {
    return {greatest(a.x, b.x), greatest(a.y, b.y), greatest(a.z, b.z), 0.0f};
}

void read_point(qorIO_Stream& stream, qorVector& p) {
    stream.read_float(p.x).read_float(p.y).read_float(p.z);
}

void write_point(qorIO_Stream& stream, const qorVector& p) {
    stream.write_float(p.x).write_float(p.y).write_float(p.z);
}

int negative_components(const qorVector& s) {
    return (s.x < 0.0f) + (s.y < 0.0f) + (s.z < 0.0f);
}

// Allows for rounding of about a millionth, so a scale that went through a few multiplications
// still counts as one.
bool near_one(float v) {
    return v >= 0.999999f && v <= 1.000001f;
}

} // namespace

// The first match wins, so the order of the tests is the priority. Flags 0x10100 carry the bits of
// both layer 7 and layer 6 and get 7. For the first test either bit of 0x8002 is enough.
int collision_layer_for_flags(std::uint32_t flags) {
    if (flags & 0x8002) return 10;
    if (flags & 0x100) return 7;
    if (flags & 0x200000) return 16;
    if (flags & 0x10000) return 6;
    if (flags & 0x100000) return 15;
    if (flags & 0x20000) return 13;
    return 4;
}

// ---- base

void qorBody_part::relay(std::int32_t) {}
// The base has no geometry, so scaling and placing do nothing unless a shape overrides them.
void qorBody_part::scale(const qorVector&) {}
void qorBody_part::transform(const qorFrame&) {}

void qorBody_part::set_owner_id(std::int32_t new_owner_id) {
    owner_id = new_owner_id;
}

// Returns the box stored by the last update_bounds. qorCapsule overrides both getters because it
// does not keep its box up to date.
qorVector qorBody_part::get_bounds_min() {
    return bounds_min;
}

qorVector qorBody_part::get_bounds_max() {
    return bounds_max;
}

void qorBody_part::update_bounds() {
    compute_min_corner(bounds_min);
    compute_max_corner(bounds_max);
}

void qorBody_part::set_flags(std::uint32_t value, bool refresh) {
    change_flags(Flag_change::set, value, refresh);
}

void qorBody_part::add_flags(std::uint32_t value, bool refresh) {
    change_flags(Flag_change::add, value, refresh);
}

void qorBody_part::clear_flags(std::uint32_t value, bool refresh) {
    change_flags(Flag_change::clear, value, refresh);
}

// Common path of set_flags, add_flags and clear_flags. The part's own flags change first, then the
// same operation is handed down, and the collision layer is derived last, from the finished flags.
void qorBody_part::change_flags(Flag_change change, std::uint32_t value, bool refresh) {
    switch (change) {
    case Flag_change::set:
        flags = value;
        break;
    case Flag_change::add:
        flags |= value;
        break;
    case Flag_change::clear:
        flags &= ~value;
        break;
    }
    // The operation is passed on, not the resulting flags, so children keep the bits they have of
    // their own: adding 4 to a composite whose parts hold 1 and 2 gives them 5 and 6.
    pass_flag_change(change, value);
    // The rigid body the world made for the part, if any, takes the part's new layer.
    if (refresh && (value & collision_layer_refresh_mask) && physics_manager().has_world())
        if (qorRigid_body* body = physics_manager().find_body_record(this))
            physics_manager().update_collision_layer(body, flags);
}

// ---- sphere

qorSphere::qorSphere(const qorVector& centre_point, float sphere_radius)
    : local_centre(centre_point), centre(centre_point), radius(sphere_radius) {
    // Inside the constructor these calls reach qorSphere's own corner methods, so the members they
    // read must be initialized by now.
    update_bounds();
}

// The order radius, centre, flags has to match write. The sphere counts as placed at its local
// centre until transform is called.
void qorSphere::read(qorIO_Stream& stream) {
    stream.read_float(radius);
    read_point(stream, local_centre);
    centre = local_centre;
    stream.read_uint(flags);
    update_bounds();
}

void qorSphere::write(qorIO_Stream& stream) const {
    stream.write_float(radius);
    write_point(stream, local_centre);
    stream.write_uint(flags);
}

void qorSphere::scale(const qorVector& s) {
    local_centre = multiply(local_centre, s);
    // A sphere cannot be stretched, so the x factor alone sets the radius, without its sign.
    // Scaling by (2, 1, 1) turns radius 0.5 into 1 and a local centre of (1, 1, 0) into (2, 1, 0).
    radius *= std::fabs(s.x);
    update_bounds();
}

void qorSphere::transform(const qorFrame& frame) {
    // Computed from the local centre each time, so repeated transforms replace one another and do
    // not add up. The radius ignores any scale in the frame.
    centre = transform_point_by_frame(frame, local_centre);
    update_bounds();
}

void qorSphere::compute_min_corner(qorVector& out) const {
    out = {centre.x - radius, centre.y - radius, centre.z - radius, 0.0f};
}

void qorSphere::compute_max_corner(qorVector& out) const {
    out = {centre.x + radius, centre.y + radius, centre.z + radius, 0.0f};
}

void qorSphere::copy_from(const qorSphere& other) {
    id = other.id;
    local_centre = other.local_centre;
    // The other sphere's placement is not taken over: the copy stands at its local centre until it
    // is transformed.
    centre = other.local_centre;
    radius = other.radius;
    flags = other.flags;
    update_bounds();
}

// ---- capsule

qorCapsule::qorCapsule(float capsule_radius, const qorVector& p, const qorVector& q)
    : end_a(p), end_b(q), local_a(p), local_b(q), radius(capsule_radius) {}

void qorCapsule::read(qorIO_Stream& stream) {
    stream.read_float(radius);
    read_point(stream, local_a);
    read_point(stream, local_b);
    end_a = local_a;
    end_b = local_b;
    stream.read_uint(flags);
    update_bounds();
}

void qorCapsule::write(qorIO_Stream& stream) const {
    stream.write_float(radius);
    write_point(stream, local_a);
    write_point(stream, local_b);
    stream.write_uint(flags);
}

// The end points in use follow at the next transform, but the new radius counts at once. No box is
// updated here because the getters compute it.
void qorCapsule::scale(const qorVector& s) {
    local_a = multiply(local_a, s);
    local_b = multiply(local_b, s);
    radius *= std::fabs(s.x);
}

void qorCapsule::transform(const qorFrame& frame) {
    end_a = transform_point_by_frame(frame, local_a);
    end_b = transform_point_by_frame(frame, local_b);
}

// Computed at each call, since scale, transform and copy_from leave the stored box alone. Code
// that needs a capsule's box must use the getters and not the stored fields.
qorVector qorCapsule::get_bounds_min() {
    qorCapsule::compute_min_corner(bounds_min);
    return bounds_min;
}

qorVector qorCapsule::get_bounds_max() {
    qorCapsule::compute_max_corner(bounds_max);
    return bounds_max;
}

// The box encloses the spheres at both ends. With ends at x 1 and 4 and radius 0.5 it runs from
// 0.5 to 4.5.
void qorCapsule::compute_min_corner(qorVector& out) const {
    out = {least(end_a.x, end_b.x) - radius, least(end_a.y, end_b.y) - radius,
           least(end_a.z, end_b.z) - radius, 0.0f};
}

void qorCapsule::compute_max_corner(qorVector& out) const {
    out = {greatest(end_a.x, end_b.x) + radius, greatest(end_a.y, end_b.y) + radius,
           greatest(end_a.z, end_b.z) + radius, 0.0f};
}

void qorCapsule::copy_from(const qorCapsule& other) {
    id = other.id;
    local_a = other.local_a;
    local_b = other.local_b;
    end_a = other.local_a;
    end_b = other.local_b;
    radius = other.radius;
    flags = other.flags;
}

// ---- face

qorQuad::qorQuad(const qorVector& c0, const qorVector& c1, const qorVector& c2, const qorVector& c3)
    : local_corners{c0, c1, c2, c3}, num_edges(4) {}

void qorQuad::read(qorIO_Stream& stream) {
    std::uint32_t count = 0;
    stream.read_uint(count);
    // The record has room for four corners, and a face needs one for its box.
    if (count < 1 || count > 4) pack_record_error(stream, "face with %u corners (1 to 4 allowed)", count);
    num_edges = static_cast<std::int32_t>(count);
    // The corners serve as their own placement for now. The normals are not part of the record;
    // transform computes them.
    for (int i = 0; i < num_edges; ++i) {
        read_point(stream, local_corners[i]);
        corners[i] = local_corners[i];
    }
    stream.read_uint(flags);
    manifold_face = -1;
    update_bounds();
}

void qorQuad::write(qorIO_Stream& stream) const {
    stream.write_uint(static_cast<std::uint32_t>(num_edges));
    for (int i = 0; i < num_edges; ++i)
        write_point(stream, local_corners[i]);
    stream.write_uint(flags);
}

// Takes over the local corners alone. The placed corners, the normals and the box are not filled
// in until the copy is transformed.
qorBody_part* qorQuad::clone() const {
    auto* copy = new qorQuad;
    copy->flags = flags;
    copy->num_edges = num_edges;
    for (int i = 0; i < 4; ++i)
        copy->local_corners[i] = local_corners[i];
    copy->manifold_face = -1;
    return copy;
}

void qorQuad::scale(const qorVector& s) {
    for (qorVector& corner : local_corners)
        corner = multiply(corner, s);
    const int negatives = negative_components(s);
    // An odd number of negative factors is a mirror, while two of them amount to half a turn and
    // keep the winding.
    if (negatives == 1 || negatives == 3) {
        // A mirror turns the face over: keep the corners anticlockwise about the normal.
        normal.set4(-normal.x, -normal.y, -normal.z, 0.0f);
        // Either swap reverses the order of the corners: 0, 1, 2 becomes 2, 1, 0, and 0, 1, 2, 3
        // becomes 0, 3, 2, 1.
        if (num_edges == 3)
            std::swap(local_corners[0], local_corners[2]);
        else
            std::swap(local_corners[1], local_corners[3]);
    }
    compute_edge_normals();
    update_bounds();
}

void qorQuad::transform(const qorFrame& frame) {
    for (int i = 0; i < 4; ++i)
        corners[i] = transform_point_by_frame(frame, local_corners[i]);
    // Corners that run anticlockwise give a normal towards the viewer: (0,0,0), (1,0,0), (1,1,0)
    // have the edges (1,0,0) and (0,1,0) and so the normal (0,0,1). It must be ready before
    // compute_edge_normals, which builds on it.
    normalize_into(normal, cross_product(corners[1].subtract(corners[0]), corners[2].subtract(corners[1])));
    normal.w = 0.0f;
    compute_edge_normals();
    update_bounds();
}

void qorQuad::compute_edge_normals() {
    const int n = num_edges;
    for (int i = 0; i < n && i < 4; ++i) {
        // Lies in the plane of the face at right angles to the edge and, for anticlockwise
        // corners, points inwards: normal (0,0,1) and edge (1,0,0) give (0,1,0). The remainder
        // joins the last corner to the first.
        qorVector e = cross_product(normal, corners[(i + 1) % n].subtract(corners[i]));
        const float squared = e.length_squared();
        // Two corners at the same place give no direction to normalize, so a fixed one is stored
        // with w at 0.
        if (squared == 0.0f) {
            edge_normals[i].set4(0.0f, 1.0f, 0.0f, 0.0f);
            continue;
        }
        e.normalize();
        // w carries the squared length of the edge, since the normal has length 1: an edge of
        // length 2 stores 4. It is set after normalize so that the unit direction is kept apart
        // from it.
        e.w = squared;
        edge_normals[i] = e;
    }
}

void qorQuad::compute_min_corner(qorVector& out) const {
    // The first corner seeds the box, so a face without corners is a fatal error here.
    if (num_edges <= 0) fatal_error("Assertion failed: %s, file qorBody", "num_edges > 0");
    out = corners[0];
    for (int i = 1; i < num_edges && i < 4; ++i)
        out = min_of(out, corners[i]);
    out.w = 0.0f;
}

void qorQuad::compute_max_corner(qorVector& out) const {
    if (num_edges <= 0) fatal_error("Assertion failed: %s, file qorBody", "num_edges > 0");
    out = corners[0];
    for (int i = 1; i < num_edges && i < 4; ++i)
        out = max_of(out, corners[i]);
    out.w = 0.0f;
}

// Like clone, this leaves the placed corners, the normals and the box to the next transform, but
// it also takes the id.
void qorQuad::copy_from(const qorQuad& other) {
    id = other.id;
    num_edges = other.num_edges;
    for (int i = 0; i < 4; ++i)
        local_corners[i] = other.local_corners[i];
    flags = other.flags;
    manifold_face = -1;
}

// ---- manifold

void qorManifold_body::read(qorIO_Stream& stream) {
    // The 3 here and the 4 for faces are the least number of values a record takes: three
    // coordinates, or tag, flags, corner count and one index.
    const std::uint32_t vertex_count =
        read_pack_count(stream, max_manifold_vertices, 3, "manifold vertex count");
    local_vertices.assign(vertex_count, qorVector{});
    for (qorVector& v : local_vertices)
        read_point(stream, v);
    vertices = local_vertices;
    const std::uint32_t face_count = read_pack_count(stream, max_manifold_faces, 4, "manifold face count");
    faces.assign(face_count, qorManifold_face{});
    for (std::uint32_t f = 0; f < face_count; ++f) {
        qorManifold_face& face = faces[f];
        std::uint32_t corners = 0;
        stream.read_uint(face.tag).read_uint(face.flags).read_uint(corners);
        if (corners < 1 || corners > 4)
            pack_record_error(stream, "manifold face %u with %u corners (1 to 4 allowed)", f, corners);
        face.num_corners = static_cast<std::int32_t>(corners);
        for (std::uint32_t c = 0; c < corners; ++c) {
            std::uint32_t index = 0;
            stream.read_uint(index);
            // Checked against the vertex count just read, so corner indices can be used on the
            // vertex list directly afterwards.
            check_pack_index(stream, index, vertex_count, "manifold face vertex");
            face.corner_vertices[c] = static_cast<std::int32_t>(index);
        }
    }
    stream.read_uint(flags);
    update_bounds();
}

void qorManifold_body::write(qorIO_Stream& stream) const {
    // The placed vertices are written, as clone uses them too; read then takes them as the local
    // ones.
    stream.write_uint(static_cast<std::uint32_t>(vertices.size()));
    for (const qorVector& v : vertices)
        write_point(stream, v);
    stream.write_uint(static_cast<std::uint32_t>(faces.size()));
    for (const qorManifold_face& face : faces) {
        stream.write_uint(face.tag)
            .write_uint(face.flags)
            .write_uint(static_cast<std::uint32_t>(face.num_corners));
        for (int c = 0; c < face.num_corners; ++c)
            stream.write_uint(static_cast<std::uint32_t>(face.corner_vertices[c]));
    }
    stream.write_uint(flags);
}

// The result is a composite with one qorQuad per face, not another manifold, so callers must not
// cast it back. The quads are built from the placed vertices, which makes the present placement
// part of their local geometry.
qorBody_part* qorManifold_body::clone() const {
    auto* composite = new qorComposite_body;
    for (const qorManifold_face& face : faces) {
        auto* quad = new qorQuad;
        quad->id = face.face_id;
        quad->flags = face.flags;
        quad->num_edges = face.num_corners;
        for (int c = 0; c < face.num_corners && c < 4; ++c) {
            const std::int32_t index = face.corner_vertices[c];
            // A corner with an index outside the vertex list is left at its default.
            if (index >= 0 && static_cast<std::size_t>(index) < vertices.size())
                quad->local_corners[c] = vertices[index];
        }
        composite->add_part(quad);
    }
    // The identity moves nothing, but it fills in the quads' placed corners, normals and boxes,
    // which so far hold no result.
    composite->transform(qorFrame{});
    composite->set_owner_id(owner_id);
    // Assigned directly, because set_flags would hand the value down and overwrite the flags each
    // quad took from its face.
    composite->flags = flags;
    return composite;
}

void qorManifold_body::scale(const qorVector& s) {
    // Only the local vertices change. The placed ones, and with them the box, follow at the next
    // transform.
    for (qorVector& v : local_vertices)
        v = multiply(v, s);
    update_bounds();
}

void qorManifold_body::transform(const qorFrame& frame) {
    // Keeps both lists the same length, so one index means the same vertex in each and the faces
    // fit either.
    vertices.resize(local_vertices.size());
    for (std::size_t i = 0; i < local_vertices.size(); ++i)
        vertices[i] = transform_point_by_frame(frame, local_vertices[i]);
    update_bounds();
}

void qorManifold_body::compute_min_corner(qorVector& out) const {
    // Without vertices the box stays inside out, and a composite that merges it with other boxes
    // is not widened by it.
    out.set4(empty_box_extent, empty_box_extent, empty_box_extent, 0.0f);
    for (const qorVector& v : vertices)
        out = min_of(out, v);
}

void qorManifold_body::compute_max_corner(qorVector& out) const {
    out.set4(-empty_box_extent, -empty_box_extent, -empty_box_extent, 0.0f);
    for (const qorVector& v : vertices)
        out = max_of(out, v);
}

void qorManifold_body::copy_from(const qorManifold_body& other) {
    // Unlike the sphere and the capsule, a copied manifold keeps the other's placement. Its own id
    // is left unchanged.
    vertices = other.vertices;
    local_vertices = other.local_vertices;
    faces = other.faces;
    flags = other.flags;
    update_bounds();
}

void qorManifold_body::pass_flag_change(Flag_change change, std::uint32_t value) {
    // Each face has flags of its own, so an added or cleared bit is applied to them one by one;
    // set makes them all equal.
    for (qorManifold_face& face : faces) {
        switch (change) {
        case Flag_change::set:
            face.flags = value;
            break;
        case Flag_change::add:
            face.flags |= value;
            break;
        case Flag_change::clear:
            face.flags &= ~value;
            break;
        }
    }
}

// ---- composite

qorComposite_body::~qorComposite_body() {
    // The composite owns its parts, so a part must come from new and belong to one composite only.
    for (qorBody_part* part : parts)
        delete part;
}

// Takes ownership and must not be given null. num_parts repeats the length of the list and is
// renewed with each addition.
void qorComposite_body::add_part(qorBody_part* part) {
    part->parent = this;
    parts.push_back(part);
    num_parts = static_cast<std::int32_t>(parts.size());
}

void qorComposite_body::read(qorIO_Stream& stream) {
    // Each child takes at least its word and one value.
    const std::uint32_t count = read_pack_count(stream, max_composite_parts, 2, "composite part count");
    for (qorBody_part* part : parts)
        delete part;
    parts.clear();
    parts.reserve(count);
    qorString word;
    for (std::uint32_t i = 0; i < count; ++i) {
        stream.read_string(word);
        // A composite inside a composite is refused in a record, although create_body_part knows
        // the word. It ends in the same fatal error as an unknown word.
        qorBody_part* child = word == "composite" ? nullptr : create_body_part(word.c_str());
        if (!child) fatal_error("unrecognized body  %s \n", word.c_str());
        add_part(child);
        child->read(stream);
    }
    num_parts = static_cast<std::int32_t>(parts.size());
    update_bounds();
}

void qorComposite_body::write(qorIO_Stream& stream) const {
    stream.write_uint(static_cast<std::uint32_t>(parts.size()));
    for (const qorBody_part* part : parts) {
        // Refuses what read would refuse, so a record that has been written can be read back.
        const char* word = part->get_type() == body_part_composite ? nullptr : body_part_pack_word(*part);
        if (!word) fatal_error("unrecognized body \n");
        stream.write_c_string(word);
        part->write(stream);
    }
}

qorBody_part* qorComposite_body::clone() const {
    auto* copy = new qorComposite_body;
    copy->copy_from(*this);
    return copy;
}

void qorComposite_body::relay(std::int32_t value) {
    for (qorBody_part* part : parts)
        part->relay(value);
}

void qorComposite_body::scale(const qorVector& s) {
    // Parts are left alone if all three factors are practically 1. A single factor outside the
    // tolerance, as in (1, 1, 1.01), scales them by all three.
    if (!(near_one(s.x) && near_one(s.y) && near_one(s.z)))
        for (qorBody_part* part : parts)
            part->scale(s);
    update_bounds();
}

void qorComposite_body::transform(const qorFrame& frame) {
    // The parts go first, because the composite's box is put together from theirs.
    for (qorBody_part* part : parts)
        part->transform(frame);
    update_bounds();
}

void qorComposite_body::set_owner_id(std::int32_t new_owner_id) {
    // In nested composites the id is passed down until it reaches the simple shapes.
    for (qorBody_part* part : parts)
        part->set_owner_id(new_owner_id);
}

void qorComposite_body::compute_min_corner(qorVector& out) const {
    out.set4(empty_box_extent, empty_box_extent, empty_box_extent, 0.0f);
    // Goes through the getter and not the stored field, since a capsule computes its box only
    // there.
    for (qorBody_part* part : parts)
        out = min_of(out, part->get_bounds_min());
}

void qorComposite_body::compute_max_corner(qorVector& out) const {
    out.set4(-empty_box_extent, -empty_box_extent, -empty_box_extent, 0.0f);
    for (qorBody_part* part : parts)
        out = max_of(out, part->get_bounds_max());
}

void qorComposite_body::copy_from(const qorComposite_body& other) {
    // The old parts are deleted before the other's are read, so other must be a different
    // composite.
    for (qorBody_part* part : parts)
        delete part;
    parts.clear();
    parts.reserve(other.parts.size());
    // Parts are cloned, so the two trees share nothing. A manifold part arrives as a nested
    // composite of faces, because that is what its clone returns.
    for (const qorBody_part* part : other.parts)
        if (qorBody_part* child = part->clone()) add_part(child);
    num_parts = static_cast<std::int32_t>(parts.size());
    id = other.id;
    flags = other.flags;
    update_bounds();
}

void qorComposite_body::pass_flag_change(Flag_change change, std::uint32_t value) {
    for (qorBody_part* part : parts) {
        switch (change) {
        case Flag_change::set:
            // Parts do not refresh their layer. The call on the composite does that once, after
            // this method has returned.
            part->set_flags(value, false);
            break;
        case Flag_change::add:
            part->add_flags(value, false);
            break;
        case Flag_change::clear:
            part->clear_flags(value, false);
            break;
        }
    }
}

// ---- kinds by pack word

qorBody_part* create_body_part(const char* word) {
    // The words are part of the pack format and must agree with body_part_pack_word, or written
    // composites could not be read back.
    if (std::strcmp(word, "sphere") == 0) return new qorSphere;
    if (std::strcmp(word, "capsule") == 0) return new qorCapsule;
    if (std::strcmp(word, "face") == 0) return new qorQuad;
    if (std::strcmp(word, "manifold") == 0) return new qorManifold_body;
    if (std::strcmp(word, "composite") == 0) return new qorComposite_body;
    return nullptr;
}

const char* body_part_pack_word(const qorBody_part& part) {
    switch (part.get_type()) {
    case body_part_sphere:
        return "sphere";
    case body_part_capsule:
        return "capsule";
    case body_part_face:
        return "face";
    case body_part_composite:
        return "composite";
    case body_part_manifold:
        return "manifold";
    default:
        return nullptr;
    }
}

qorBody_part* copy_body_part_tree(const qorBody_part& part) {
    switch (part.get_type()) {
    case body_part_sphere:
        // Spheres, capsules and faces use the copy constructor and not clone, which for a face
        // would leave the placed corners and normals behind.
        return new qorSphere(static_cast<const qorSphere&>(part));
    case body_part_capsule:
        return new qorCapsule(static_cast<const qorCapsule&>(part));
    case body_part_face:
        return new qorQuad(static_cast<const qorQuad&>(part));
    case body_part_composite: {
        auto* copy = new qorComposite_body;
        // Below the top level the parts are copied by their own clone, so faces inside a composite
        // need a transform before use.
        copy->copy_from(static_cast<const qorComposite_body&>(part));
        return copy;
    }
    default:
        // Manifolds come here too, and so are returned as a composite of faces.
        return part.clone();
    }
}
