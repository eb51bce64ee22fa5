// A named set of meshes in up to five levels of detail: everything a scene object draws for one
// model name. It can also drive the vertex animation of its meshes over mission time.
#pragma once

#include "qor/core/qorFrame.h"
#include "qor/core/qorString.h"
#include "qor/render/qorCamera.h"

#include <cstdint>
#include <vector>

class qorMesh;
class Render_context;

constexpr int meta_mesh_levels = 5;

// Animation driver modes.
constexpr int meta_anim_off = 0;
constexpr int meta_anim_once = 1;
constexpr int meta_anim_repeat = 2;

// The scene-prop event fired when a driven animation ends or starts another round (through the render
// host's meta_mesh_event).
constexpr int meta_mesh_animation_event = -76;

class qorMeta_mesh {
  public:
    float anim_start_value = 0.0f;
    float anim_end_value = 0.0f;
    float anim_duration = 0.0f; // seconds
    std::int32_t anim_mode = meta_anim_off;
    float anim_start_time = 0.0f;                   // mission clock seconds
    Bounding_box bounding_box;                      // over all levels
    std::vector<qorMesh*> levels[meta_mesh_levels]; // level 0 the most detailed
    std::int32_t level_count = 0;
    std::int32_t current_level = 0;
    std::int32_t forced_level = -1; // not negative: select_lod takes it as it is
    qorFrame frame;
    std::uint32_t visibility_mask = 0xFFFF;
    qorString name;               // the base name
    std::uint32_t owner_word = 0; // kept for the owner (the model builder: a head's hidden parts)

    qorMeta_mesh() = default;
    ~qorMeta_mesh(); // destroy
    qorMeta_mesh(const qorMeta_mesh&) = delete;
    qorMeta_mesh& operator=(const qorMeta_mesh&) = delete;

    // Appends; the level count grows to level + 1. Answers level + 1.
    int add_mesh(int level, qorMesh* mesh);
    // Deletes the meshes no pack owns (dropping their material links without counting) and empties
    // every level.
    void clear();
    void destroy();
    void compute_bounding_box();
    void render(Render_context& context, const qorFrame& parent_frame);
    // Advances the animation driver (owner: the mission object id of the carrying entity, -1 for
    // none) and the particle systems of the current level's meshes, which widen the carrier's bounds;
    // answers the current level list.
    const std::vector<qorMesh*>& update(int owner_mission_object, Bounding_box& bounds,
                                        const qorFrame& parent_frame, float dt);
    void set_animation(int mode, float start_value, float end_value, float duration);
    float get_animation_progress() const;
    float get_vertex_animation_time() const;
    // The level for a value of distance (see entity_lod_value): each level a quarter of the value of
    // the one before.
    void select_lod(float value);
    // Stops the driver (mode off) and sets the vertex-animation time of every level's meshes.
    void set_vertex_anim_time(float time);
    // The skinned-drawing flag of every mesh of every level.
    void set_skinned_drawing(bool skinned);
    // The same on the meshes whose geometry the levels' meshes share.
    void set_source_vertex_anim_time(float time);
    // Every mesh of every level scaled about its origin (qorMesh::scale_uniformly).
    void scale_uniformly(float factor);
};

// A new meta mesh like the source, whose levels hold copies of its meshes sharing their geometry.
qorMeta_mesh* clone_meta_mesh(const qorMeta_mesh& source);
// Every vertex of every mesh of every level gets the colour.
void set_meta_mesh_vertex_colors(qorMeta_mesh& meta_mesh, std::uint32_t colour);
// Every mesh frame of every level becomes frame x mesh frame.
void transform_meta_mesh(qorMeta_mesh& meta_mesh, const qorFrame& frame);
// Every mesh of every level scaled by the three factors (qorMesh::scale without the texture change).
void scale_lod_meshes(qorMeta_mesh& meta_mesh, const qorVector& factors);

// Operations on one level-of-detail list.
void set_mesh_list_color(const std::vector<qorMesh*>& list, std::uint32_t colour);
void merge_mesh_list_color(const std::vector<qorMesh*>& list, std::uint32_t word);
// Each mesh with keys gets the smaller of the time and its last key's time.
void set_mesh_list_vertex_anim_time(const std::vector<qorMesh*>& list, float time);
// The same on each mesh's geometry source; meshes without one are skipped.
void set_mesh_list_source_vertex_anim_time(const std::vector<qorMesh*>& list, float time);
void transform_mesh_list(const std::vector<qorMesh*>& list, const qorFrame& frame);

// Deletes every mesh of the list that no pack owns and empties the list.
void delete_unowned_meshes(std::vector<qorMesh*>& list);
