// The engine's triangle mesh: a resource read from packs and the working object every part of the
// game copies, edits and draws. Geometry is shared copy-on-write: a copy points at its source and
// owns nothing until it is edited.
#pragma once

#include "qor/core/qorFrame.h"
#include "qor/render/qorCamera.h"
#include "qor/render/qorResource.h"

#include <cstdint>
#include <vector>

class qorIO_Stream;
class qorMaterial;
class qorShader;
class qorParticle_system;
class Render_context;
struct Scene_light;

struct qorMesh_position {
    qorVector base;    // as read or built
    qorVector current; // what vertex animation writes and drawing uses
};

struct qorMesh_vertex {
    qorVector normal; // as read
    qorVector tangent;
    qorVector binormal;
    qorVector current_normal; // the drawn normal
    float u = 0.0f;
    float v = 0.0f;
    std::uint16_t position = 0;
    std::uint32_t colour = 0xFFFFFFFF; // ARGB
    std::uint32_t base_colour = 0xFFFFFFFF;
    float value = 0.0f;
};

struct qorMesh_face {
    std::uint16_t v[3] = {};
};

struct qorSkin_pair {
    std::int32_t position = 0;
    float weight = 0.0f;
};

struct qorSkin_record {
    std::int32_t bone = 0;
    std::vector<qorSkin_pair> pairs;
};

struct qorVertex_skin_weight {
    float weights[4] = {};
    std::uint8_t bones[4] = {};
};

struct qorVertex_anim_key {
    std::vector<qorVector> positions;
    std::vector<qorVector> normals;
};

struct qorVertex_anim_keys {
    std::vector<std::int32_t> times;
    std::vector<qorVertex_anim_key> keys;
    int count() const { return static_cast<int>(times.size()); }
};

// What mesh drawing keeps of a mesh's place in the shared buffers.
struct qorMesh_draw_state {
    std::int32_t vertex_format = -1; // -1: not derived yet
    std::uint8_t vertex_dynamic = 0;
    std::int32_t vertex_buffer = 0;
    std::int32_t base_vertex = 0;
    std::uint8_t vertex_dirty = 1;
    std::uint8_t format_changed = 0; // the buffers must be rebuilt for a new format
    std::uint8_t index_dynamic = 0;
    std::int32_t index_buffer = 0;
    std::int32_t start_index = 0;
    std::uint8_t index_dirty = 1;
    // What the shared buffers hold of the mesh: the slot values as last uploaded and the buffer
    // generation they were uploaded in (0: never).
    std::int32_t uploaded_vertex_buffer = -1;
    std::int32_t uploaded_vertex_format = -1;
    std::uint8_t uploaded_vertex_dynamic = 0xFF;
    std::uint32_t vertex_generation = 0;
    std::uint8_t uploaded_index_dynamic = 0xFF;
    std::uint32_t index_generation = 0;
    std::uint8_t vertex_queued = 0; // this frame
    std::uint8_t index_queued = 0;
};

// Mesh flags.
constexpr std::uint32_t mesh_has_tangents = 0x10000;
constexpr std::uint32_t mesh_single_uv = 0x20000;
constexpr std::uint32_t mesh_colours_linear = 0x1000000;
constexpr std::uint32_t mesh_casts_no_shadow = 0x4000000; // left out of the sun's depth map

constexpr int max_mesh_bones = 32;

// Mirror modes: drawn as is, drawn mirrored (cull order reversed), never mirrored by its entity.
constexpr std::uint8_t mesh_mirror_none = 0;
constexpr std::uint8_t mesh_mirror_on = 1;
constexpr std::uint8_t mesh_mirror_fixed = 2;

constexpr int max_mesh_vertices = 65535; // 16-bit indices

class qorMesh : public qorResource {
  public:
    qorMesh* source = nullptr; // whose geometry this mesh shares
    qorString material_name;   // as the pack names it
    qorMaterial* material = nullptr;
    std::uint32_t flags = 0;
    std::uint32_t colour = 0xFFFFFFFF;
    std::uint32_t colour_2 = 0xFFFFFFFF;
    std::int32_t kept_int = 0;
    std::uint32_t kept_word = 0; // kept by copies
    std::uint8_t kept_byte = 0;
    qorFrame frame;
    std::vector<qorMesh_vertex> vertices;
    std::vector<qorVertex_skin_weight> skin_weights;
    std::vector<qorMesh_position> positions;
    std::vector<qorSkin_record> skin_records;
    std::vector<qorMesh_face> faces;
    std::uint8_t owns_faces = 1;
    std::uint8_t owns_geometry = 1;
    std::int32_t vertex_buffer_slot = -1;
    qorMesh_draw_state draw_state;
    float last_anim_time = -1.0f;
    float anim_time = -1.0f;
    // Set when the mesh's owner times its time-animated shader itself (the campaign map's water, on
    // the map's clock): drawing it then leaves anim_time as the owner set it.
    std::uint8_t owner_timed = 0;
    qorVertex_anim_keys anim_keys;
    qorFrame mesh_frame; // applied when drawing and copying
    std::uint32_t visibility_mask = 0xFFFF;
    // Added to the texture coordinates when drawn (drifting water); the second pair is kept equal.
    float texture_offset[4] = {};
    // The texture matrix (rows: the axes, then the origin) of the fixed-function stages that ask for the
    // item's transform; the offset above adds to its third row.
    qorFrame texture_transform;
    // Drawn with the skeleton's bone palette when it has one; cleared for a skinned mesh hung rigidly
    // on a bone (a weapon in the hand).
    std::uint8_t skinned_drawing = 1;
    std::int32_t draw_setting = 0; // 2 for name labels and banners
    std::uint8_t swing_trail = 0;  // set by the melee swing on a weapon, cleared with its colour
    qorFrame world_frame;          // of the last draw: the world frame times the mesh frame
    qorFrame previous_world_frame;
    std::int32_t sort_order = 128;
    std::uint64_t sort_key = 0;
    std::int32_t bone_count = 0;
    Bounding_box bounding_box;
    std::uint8_t owned_by_pack = 0; // read from a pack: the manager owns it, never a meta mesh
    std::uint8_t sort_key_valid = 0;
    std::vector<qorParticle_system*> particle_systems; // attached, owned
    Scene_light* attached_light = nullptr;             // owned; follows the mesh when it is drawn
    std::uint8_t mirror_mode = mesh_mirror_none;
    std::uint8_t billboard_kind = 0; // 0 none, 1 upright, 2 facing the screen, 3 and above the sun
    // The skinning palette: max_mesh_bones matrices (axes w 0, origin w 1), empty until a skeleton
    // first poses the mesh.
    std::vector<qorFrame> bone_palette;

    qorMesh() = default;
    ~qorMesh() override; // lets go of the material
    int get_type() const override { return resource_type_mesh; }

    // Sharing.
    static qorMesh* create_copy(const qorMesh& mesh);
    void set_source(qorMesh* mesh) { source = mesh; }
    // The mesh whose vertices, positions, weights, skin records and keys this one uses; and whose faces.
    const qorMesh* geometry_owner() const;
    const qorMesh* face_owner() const;
    const std::vector<qorMesh_position>& get_positions() const { return geometry_owner()->positions; }
    const std::vector<qorMesh_vertex>& get_vertices() const { return geometry_owner()->vertices; }
    const std::vector<qorVertex_skin_weight>& get_vertex_skin_weights() const {
        return geometry_owner()->skin_weights;
    }
    const std::vector<qorSkin_record>& get_skin_records() const { return geometry_owner()->skin_records; }
    const qorVertex_anim_keys& get_vertex_animation_keys() const { return geometry_owner()->anim_keys; }
    const std::vector<qorMesh_face>& get_faces() const { return face_owner()->faces; }
    void make_geometry_unique();
    void make_faces_unique();
    void set_material(qorMaterial* new_material);
    // The material's shader, or the one its name stands for while shaders are not resolved yet.
    const qorShader* get_shader() const;
    void clear_geometry();

    // Building (each makes the geometry its own and marks it dirty); each answers the new index.
    int add_position(const qorVector& point);
    int add_vertex(int position_index, float u, float v, std::uint32_t vertex_colour, const qorVector& normal,
                   float value = 0.0f);
    int add_face(int i0, int i1, int i2);
    void add_triangle(const qorVector& p0, const qorVector& p1, const qorVector& p2, const float uv[6],
                      std::uint32_t vertex_colour);
    // The texture v runs opposite to y.
    void add_rectangle(const qorVector& origin, float width, float height, float u0, float v0, float us,
                       float vs, std::uint32_t vertex_colour);
    void add_quad(const qorVector& a, const qorVector& b, float ua, float va, float ub, float vb,
                  std::uint32_t vertex_colour);
    // A quad along the segment, thick across the larger of its x and y extents, on the UI texture's
    // plain texel.
    void add_line_quad(const qorVector& a, const qorVector& b, float thickness, std::uint32_t vertex_colour);
    // A horizontal or vertical line one screen pixel thick, its ends on whole pixels; the pixel size in
    // the mesh's units is (pixel_x, pixel_y).
    void add_pixel_line(const qorVector& a, const qorVector& b, std::uint32_t vertex_colour, float pixel_x,
                        float pixel_y);

    // Edits.
    void scale(const qorVector& factors, bool uv_flag = false, float uv_factor = 1.0f);
    void scale_uniformly(float factor);
    // Every vertex, in order, moves its position (both copies, and each animation key's) by distance x
    // its normal: a position several vertices share moves by the sum of their offsets.
    void inflate_along_normals(float distance);
    void translate(const qorVector& offset);
    void transform(const qorFrame& rotation);
    void fit_to_rectangle(const qorVector& min, const qorVector& max);
    // Rebuild a rectangular UI piece as one quad over min..max (x and y) with the piece's texture range
    // and first vertex colour, so a skin piece can fill any rectangle; mirrored flips the texture
    // left-right (horizontally) or top-bottom (vertically).
    void stretch_horizontally(const qorVector& min, const qorVector& max, bool mirrored = false);
    void stretch_vertically(const qorVector& min, const qorVector& max, bool mirrored = false);
    void set_vertex_colors(std::uint32_t vertex_colour);
    // Every vertex keeps its red, green and blue and takes the alpha (0..1).
    void set_vertex_alpha(float alpha);
    void shade_vertex_colours_by_normal();
    void linearise_vertex_colours();
    // Nothing when the result would pass 65535 vertices.
    void append_mesh(const qorMesh& other, const qorFrame& placement, int bone, std::uint32_t tint,
                     bool flip);
    void set_vertex_anim_time(float time);
    void set_color(std::uint32_t new_colour);
    // Keeps the colour's red, green and blue, drops its alpha and ORs the word in.
    void merge_color(std::uint32_t word);

    // Derived data.
    void recompute_vertex_normals();
    void compute_normals_and_tangents();
    void compute_bounding_box();
    void get_bounding_box(qorVector& min_out, qorVector& max_out, bool transformed) const;
    void build_skin_weights();
    void ensure_skin_weights();
    // Brings the current positions and normals to the current vertex-animation time.
    void apply_vertex_animation();

    // Drawing.
    void render(Render_context& context, const qorFrame& world);
    // Moves the attached particle systems with parent x mesh frame; the radius grows to theirs.
    void update_particle_systems(Bounding_box& bounds, const qorFrame& parent, float dt);
    virtual void update_sort_key();
    void invalidate_sort_key() { sort_key_valid = 0; }
    void mark_dirty() {
        draw_state.vertex_dirty = 1;
        draw_state.index_dirty = 1;
    }

    // Queues every texture of the material's five slots that is loaded on demand and has no full
    // image yet; answers how many were queued (none while on-demand loading is off).
    int load_ondemand_textures();

    // The pack record; version 1 has the tangent and single-coordinate flags.
    void read(qorIO_Stream& stream, int version);
    void write(qorIO_Stream& stream) const;

  private:
    void render_attachments(Render_context& context, const qorFrame& world);
    qorMesh* geometry_owner_mutable();
    void make_geometry_unique_from(const qorMesh& owner);
    bool skinned_shader() const;
    bool keeps_normals() const;
};

// Finds the key interval of time in ascending key times by bisection: lower and upper index (0 and
// n - 1 for n <= 2, -1 and -1 for none) and the fraction between them, outside 0..1 for times outside
// the keys.
float find_animation_key_interval(const std::int32_t* times, int count, float time, int& lower, int& upper);

// Multiplies each channel of an ARGB colour by the matching channel of another as a fraction of 255.
std::uint32_t multiply_colours(std::uint32_t a, std::uint32_t b);
