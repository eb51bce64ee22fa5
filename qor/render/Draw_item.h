// One mesh drawn in one render context in one frame. The graphics manager hands them out and fills
// them from their meshes before drawing.
#pragma once

#include "qor/render/qorCamera.h"

#include <cstdint>
#include <vector>

class qorMaterial;
class qorMesh;

struct Draw_item {
    qorMesh* source_mesh = nullptr; // whose geometry is shared
    qorMaterial* material = nullptr;
    std::uint32_t mesh_word = 0;
    std::int32_t billboard_kind = 0; // 0 none, 1 upright, 2 screen-facing, other values the sun
    std::int32_t force_blend = 0;
    std::uint32_t colour = 0xFFFFFFFF;
    std::uint32_t colour_2 = 0xFFFFFFFF;
    float radius = 0.0f;
    float animation_time = 0.0f;
    std::int32_t cull_kind = 0; // 0 normal, 1 reversed, 2 two-sided
    std::int32_t motion_blur = 0;
    std::uint32_t visibility_mask = 0;
    std::int32_t vertex_format = 0;
    std::int32_t vertex_buffer = 0;
    std::int32_t dynamic = 0;
    std::int32_t base_vertex = 0;
    std::int32_t face_slot[2] = {};
    std::int32_t index_buffer = 0;
    std::int32_t start_index = 0;
    qorMatrix4 world;
    qorMatrix4 texture_matrix;
    qorMatrix4 motion_blur_matrix;
    std::int32_t bone_count = 0;
    std::vector<qorMatrix4> bones; // the item's own copy of the palette
    std::int32_t vertex_count = 0;
    std::int32_t index_count = 0;
    std::uint8_t faces_owned = 0;
    std::uint8_t geometry_owned = 0;
    float mesh_float = 0.0f;
    Draw_item* params = this;
    qorMesh* mesh = nullptr; // the mesh that was rendered
    std::vector<const float*> instances;
};
