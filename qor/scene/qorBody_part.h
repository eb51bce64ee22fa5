// Collision body parts: spheres, capsules, flat faces (quads), manifolds and composites. Every part
// keeps its local geometry (as read from a resource pack) and the world copy that transform places
// with a frame; bounds always describe the world copy.
#pragma once

#include "qor/core/qorFrame.h"
#include "qor/core/qorVector.h"

#include <cstdint>
#include <vector>

class qorIO_Stream;
class qorComposite_body;
class qorRigid_body;

enum qorBody_part_type : int {
    body_part_sphere = 0,
    body_part_capsule = 1,
    body_part_face = 2,
    body_part_composite = 3,
    body_part_manifold = 4,
};

constexpr std::uint32_t default_body_part_flags = 8;
// Flag bits that can move a part with a rigid body to another collision layer.
constexpr std::uint32_t collision_layer_refresh_mask = 0xb78112;

// The physics kit's collision layer for a flags word.
int collision_layer_for_flags(std::uint32_t flags);

// The order in which parts were first filed in a scene grid: queries hand their parts out in it, so
// that the same scene built again answers in the same order wherever the parts lie in memory. A
// copy of a part is a part of its own and is numbered when it is filed.
struct Filing_number {
    std::uint64_t value = 0;
    Filing_number() = default;
    Filing_number(const Filing_number&) {}
    Filing_number& operator=(const Filing_number&) { return *this; }
};

class qorBody_part {
  public:
    std::int32_t id = -1;
    std::uint32_t flags = default_body_part_flags;
    std::int32_t owner_id = -1;
    // Grid cells the part is filed in; min above max means none.
    std::int32_t cell_min_x = 100000000;
    std::int32_t cell_min_y = 100000000;
    std::int32_t cell_max_x = -100000000;
    std::int32_t cell_max_y = -100000000;
    qorComposite_body* parent = nullptr;
    qorVector bounds_min;
    qorVector bounds_max;
    Filing_number filing;

    qorBody_part() = default;
    qorBody_part(const qorBody_part&) = default; // every base field, parent and cells included
    qorBody_part& operator=(const qorBody_part&) = delete;
    virtual ~qorBody_part() = default;

    virtual int get_type() const = 0;
    virtual const char* get_type_name() const = 0;
    // The pack form into the local copy (the world copy follows it until the first transform).
    virtual void read(qorIO_Stream& stream) = 0;
    virtual void write(qorIO_Stream& stream) const = 0;
    // A new copy; a manifold answers a composite of faces.
    virtual qorBody_part* clone() const { return nullptr; }
    virtual void relay(std::int32_t value);
    // Scales the local copy component by component.
    virtual void scale(const qorVector& s);
    // Recomputes the world copy from the local copy.
    virtual void transform(const qorFrame& frame);
    virtual void set_owner_id(std::int32_t new_owner_id);
    virtual qorVector get_bounds_min();
    virtual qorVector get_bounds_max();
    virtual void compute_min_corner(qorVector& out) const = 0;
    virtual void compute_max_corner(qorVector& out) const = 0;
    virtual void update_bounds();
    // With refresh, a change of a layer bit reaches the part's rigid body, when the world has one.
    virtual void set_flags(std::uint32_t value, bool refresh);
    virtual void add_flags(std::uint32_t value, bool refresh);
    virtual void clear_flags(std::uint32_t value, bool refresh);

  protected:
    enum class Flag_change { set, add, clear };
    // Passes a flag change on to the faces or children a part holds.
    virtual void pass_flag_change(Flag_change, std::uint32_t) {}
    void change_flags(Flag_change change, std::uint32_t value, bool refresh);
};

class qorSphere : public qorBody_part {
  public:
    qorVector local_centre;
    qorVector centre;
    float radius = 0.0f;

    qorSphere() = default;
    qorSphere(const qorVector& centre_point, float sphere_radius);
    qorSphere(const qorSphere&) = default;

    int get_type() const override { return body_part_sphere; }
    const char* get_type_name() const override { return "sphere"; }
    void read(qorIO_Stream& stream) override;
    void write(qorIO_Stream& stream) const override;
    qorBody_part* clone() const override { return new qorSphere(*this); }
    void scale(const qorVector& s) override;
    void transform(const qorFrame& frame) override;
    void compute_min_corner(qorVector& out) const override;
    void compute_max_corner(qorVector& out) const override;
    void copy_from(const qorSphere& other);
};

class qorCapsule : public qorBody_part {
  public:
    qorVector end_a;
    qorVector end_b;
    qorVector local_a;
    qorVector local_b;
    float radius = 0.0f;

    qorCapsule() = default;
    qorCapsule(float capsule_radius, const qorVector& p, const qorVector& q);
    qorCapsule(const qorCapsule&) = default;

    int get_type() const override { return body_part_capsule; }
    const char* get_type_name() const override { return "capsule"; }
    void read(qorIO_Stream& stream) override;
    void write(qorIO_Stream& stream) const override;
    qorBody_part* clone() const override { return new qorCapsule(*this); }
    void scale(const qorVector& s) override;
    void transform(const qorFrame& frame) override;
    // The box is computed (and stored) only when asked for.
    qorVector get_bounds_min() override;
    qorVector get_bounds_max() override;
    void compute_min_corner(qorVector& out) const override;
    void compute_max_corner(qorVector& out) const override;
    void update_bounds() override {}
    virtual qorCapsule* new_default() const { return new qorCapsule; }
    void copy_from(const qorCapsule& other);
    // New world end points and radius, bounds refreshed; the caller re-files the part when it moved.
    void set_segment(const qorVector& a, const qorVector& b, float new_radius);
};

// A flat polygon of 1 to 4 corners; three corners make a triangle.
class qorQuad : public qorBody_part {
  public:
    qorVector corners[4];
    qorVector local_corners[4];
    qorVector normal;
    // normal x (next corner - corner), unit; w keeps the squared length before normalising.
    qorVector edge_normals[4];
    std::int32_t num_edges = 0;
    std::int32_t manifold_face = -1;

    qorQuad() = default;
    qorQuad(const qorVector& c0, const qorVector& c1, const qorVector& c2, const qorVector& c3);
    qorQuad(const qorQuad&) = default;

    int get_type() const override { return body_part_face; }
    const char* get_type_name() const override { return "face"; }
    void read(qorIO_Stream& stream) override;
    void write(qorIO_Stream& stream) const override;
    qorBody_part* clone() const override;
    void scale(const qorVector& s) override;
    void transform(const qorFrame& frame) override;
    void compute_min_corner(qorVector& out) const override;
    void compute_max_corner(qorVector& out) const override;
    void copy_from(const qorQuad& other);
    void compute_edge_normals();
    // Inside the face seen from above (corners anticlockwise); never for a face steeper than ground.
    bool point_in_face_xy(const qorVector& point) const;
    // The height of the face's plane at the point's x and y.
    float face_height_at(const qorVector& point) const;
};

struct qorManifold_face {
    std::uint32_t tag = 0; // kept for the pack, used nowhere else
    std::uint32_t flags = 0;
    std::int32_t num_corners = 0;
    std::int32_t corner_vertices[4] = {};
    std::int32_t face_id = 0; // not stored in the pack
};

class qorManifold_body : public qorBody_part {
  public:
    std::vector<qorVector> vertices; // world
    std::vector<qorVector> local_vertices;
    std::vector<qorManifold_face> faces;

    int get_type() const override { return body_part_manifold; }
    const char* get_type_name() const override { return "manifold"; }
    void read(qorIO_Stream& stream) override;
    void write(qorIO_Stream& stream) const override;
    // A composite of one face per manifold face.
    qorBody_part* clone() const override;
    void scale(const qorVector& s) override;
    void transform(const qorFrame& frame) override;
    void compute_min_corner(qorVector& out) const override;
    void compute_max_corner(qorVector& out) const override;
    void copy_from(const qorManifold_body& other);

  protected:
    void pass_flag_change(Flag_change change, std::uint32_t value) override;
};

class qorComposite_body : public qorBody_part {
  public:
    std::vector<qorBody_part*> parts; // owned
    std::int32_t num_parts = 0;

    qorComposite_body() = default;
    qorComposite_body(const qorComposite_body&) = delete;
    ~qorComposite_body() override;

    int get_type() const override { return body_part_composite; }
    const char* get_type_name() const override { return "composite_body"; }
    void read(qorIO_Stream& stream) override;
    void write(qorIO_Stream& stream) const override;
    qorBody_part* clone() const override;
    void relay(std::int32_t value) override;
    void scale(const qorVector& s) override;
    void transform(const qorFrame& frame) override;
    void set_owner_id(std::int32_t new_owner_id) override;
    void compute_min_corner(qorVector& out) const override;
    void compute_max_corner(qorVector& out) const override;
    void copy_from(const qorComposite_body& other);
    // Takes ownership of part and makes this composite its parent.
    void add_part(qorBody_part* part);

  protected:
    void pass_flag_change(Flag_change change, std::uint32_t value) override;
};

// The part a pack word names ("sphere", "capsule", "face", "manifold", "composite"), empty; null for
// any other word.
qorBody_part* create_body_part(const char* word);
// The pack word of a part's kind; null for an unknown kind.
const char* body_part_pack_word(const qorBody_part& part);
// The copy an entity takes of a body's top part: the copy constructor for a sphere, capsule or face,
// a composite rebuilt by copy_from, and the composite of faces for a manifold.
qorBody_part* copy_body_part_tree(const qorBody_part& part);
