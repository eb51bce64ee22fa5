// What the scene edit mode keeps between its uses in a campaign: the tool settings, what is added, the
// selection and the change flag. The Game holds one (its edit flag beside it); Game::reset starts it
// over, leaving and entering edit mode do not, so a second visit finds the tools as they were left.
#pragma once

#include "qor/core/qorFrame.h"
#include "qor/core/qorVector.h"

#include <cstdint>
#include <vector>

// The edit mode's sub-modes, in the order of the dialog's mode buttons' values.
enum Edit_submode : int {
    edit_objects = 0,
    edit_ground_texture_paint = 1,
    edit_ground_elevate = 2,
    edit_ground_color_paint = 3,
    edit_ai_mesh = 4,
    edit_weather = 5,
};

// What add-object mode adds.
enum Object_category : int {
    category_scene_props = 0,
    category_entry_point = 1,
    category_item_kinds = 2,
    category_plants = 4,
    category_passage = 5,
};

struct Edit_state {
    std::int32_t submode = edit_objects;
    std::int32_t add_object_mode = 0;
    qorVector preview_scale{1.0f, 1.0f, 1.0f, 1.0f};
    float preview_height_offset = 0.0f;
    std::int32_t category = -1;
    std::int32_t kind = -1;
    std::int32_t previewed_category = -1;
    std::int32_t previewed_kind = -1;
    std::uint8_t add_on_double_click = 0;
    std::int32_t randomize_rotation = 0;
    std::int32_t randomize_scale = 0;
    // Per brush: texture paint, elevate, colour paint.
    float brush_radius[3] = {2.0f, 2.0f, 2.0f};
    float brush_weight[3] = {1.0f, 1.0f, 1.0f};
    float brush_hardness[3] = {1.0f, 1.0f, 1.0f};
    float paint_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::int32_t elevate_mode = 0;
    float level_height = 0.0f;
    qorFrame rotation_template; // its origin is unused
    qorFrame camera_front_frame;
    qorVector new_face_point{0.0f, 0.0f, 0.0f, 1.0f};
    std::int32_t selected_object = -1;
    std::vector<std::int32_t> selection; // the current object is normally the last
    std::int32_t list_sync_request = 0;
    std::int32_t modified = 0;
    std::int32_t ai_mesh_selection_mode = 0;
    std::int32_t dialog_shown = 0;
};
