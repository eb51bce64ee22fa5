// The resources that module records take from the resource manager by name: meshes, meta meshes,
// collision bodies, materials, skeleton animations and render targets. Every look-up of the records
// goes through here, so the records do not depend on how the renderer keeps its resources.
#pragma once

#include <cstdint>

class qorBody;
class qorBody_part;
class qorMaterial;
class qorMesh;
class qorMeta_mesh;
class qorSkeleton_anim;
class qorTexture;

// An axis-aligned box; empty (min above max) until something is added.
struct Resource_box {
    float min[3];
    float max[3];

    // Starts as min = start, max = -start.
    explicit Resource_box(float start = 10000000.0f);
    bool is_empty() const { return min[0] > max[0]; }
    void add(const Resource_box& other);
    void add_point(const float (&p)[3]);
};

// While the manager holds no resource of a kind at all (data-only loads: tools, tests, a module
// checked without its packs), look-ups of that kind answer null instead of the manager's fall-back.

// The shared mesh of that name; a miss gives the manager's fall-back mesh and its warning.
qorMesh* module_get_mesh(const char* name);
// A new mesh sharing the source's geometry, owned by the caller; null for null.
qorMesh* module_copy_mesh(const qorMesh* mesh);
// The meta mesh of that name (levels of detail included), made once and shared. box grows over
// every mesh of every level.
qorMeta_mesh* module_get_meta_mesh(const char* name, Resource_box& box);
// The body of that name (a miss gives the manager's first body and its warning).
qorBody* module_get_body(const char* name);
// A copy of the body's parts placed at the origin, owned by the caller (free it with
// module_free_body_shape); box grows over it. Null when the body has no parts.
qorBody_part* module_derive_body_shape(const qorBody* body, Resource_box& box);
void module_free_body_shape(qorBody_part* shape);
// The material of that name (a miss gives the default material and the manager's warning).
qorMaterial* module_get_material(const char* name);
// The skeleton animation of that name (a miss gives the first one and the manager's warning).
qorSkeleton_anim* module_get_animation(const char* name);
// Number of channels of an animation (0 for none).
int module_animation_channel_count(const qorSkeleton_anim* animation);
// The lower and upper rotation key of the channel's interval holding the frame (-1, -1 when it has
// no keys).
void module_animation_key_interval(const qorSkeleton_anim* animation, int channel, int frame, int& lower,
                                   int& upper);
// Gives a render target back to the manager for reuse.
void module_release_render_target(qorTexture* texture);

// Makes the module current and points the resource manager at its folder; false when there is no such
// module (the current one and the folder stay).
bool choose_module(const char* name);

// Owns a derived body shape.
class Body_shape {
  public:
    Body_shape() = default;
    explicit Body_shape(qorBody_part* part) : part_(part) {}
    Body_shape(Body_shape&& other) noexcept : part_(other.part_) { other.part_ = nullptr; }
    Body_shape& operator=(Body_shape&& other) noexcept {
        if (this != &other) {
            module_free_body_shape(part_);
            part_ = other.part_;
            other.part_ = nullptr;
        }
        return *this;
    }
    ~Body_shape() { module_free_body_shape(part_); }
    qorBody_part* get() const { return part_; }

  private:
    qorBody_part* part_ = nullptr;
};
