/*
 * Lookup functions that turn the enumerations of drawing into names, shader attribute slots and
 * byte sizes. They keep no changing state and do not call each other. A value outside the known
 * ones gets a fallback instead of an error: "unknown", -1 or 0, which callers have to check for.
 */
#include "platform/gfx/Gfx_render.h"

namespace platform {

const char* render_state_name(int state) {
    // Indexed by Gfx_render_state, so the order must match the enumeration exactly. A state added
    // there without a name here leaves a null pointer at the end of the table, which the range
    // check below would let through.
    static const char* const names[rs_count] = {"depth_enable",
                                                "depth_write",
                                                "depth_func",
                                                "alpha_blend",
                                                "src_blend",
                                                "dest_blend",
                                                "blend_op",
                                                "alpha_test",
                                                "alpha_ref",
                                                "alpha_func",
                                                "cull",
                                                "fill",
                                                "scissor_test",
                                                "multisample",
                                                "fog_enable",
                                                "fog_colour",
                                                "fog_mode",
                                                "fog_start",
                                                "fog_end",
                                                "fog_density",
                                                "range_fog",
                                                "lighting",
                                                "ambient",
                                                "specular_enable",
                                                "normalize",
                                                "texture_factor",
                                                "clip_planes",
                                                "depth_bias",
                                                "slope_scale_depth_bias",
                                                "colour_write",
                                                "diffuse_source",
                                                "ambient_source",
                                                "specular_source",
                                                "adaptive_tess_y",
                                                "point_size"};
    return state >= 0 && state < rs_count ? names[state] : "unknown";
}

int attribute_location(Gfx_element_usage usage, int usage_index) {
    switch (usage) {
    case eu_position:
        return usage_index == 0 ? 0 : -1;
    case eu_normal:
        return usage_index == 0 ? 1 : -1;
    case eu_colour:
        // Two colour sets exist: index 0 gives 2, index 1 gives 3, and index 2 gives -1.
        return usage_index == 0 ? 2 : usage_index == 1 ? 3 : -1;
    case eu_texcoord:
        // Sets after the first cannot follow on from 4, because 5 to 8 belong to the tangent,
        // binormal and blend inputs. Set 3 therefore lands on 8 + 3 = 11, and set 5 has no slot.
        return usage_index == 0 ? 4 : usage_index <= 4 ? 8 + usage_index : -1;
    case eu_tangent:
        return usage_index == 0 ? 5 : -1;
    case eu_binormal:
        return usage_index == 0 ? 6 : -1;
    case eu_blend_weights:
        return usage_index == 0 ? 7 : -1;
    case eu_blend_indices:
        return usage_index == 0 ? 8 : -1;
    }
    return -1;
}

// Bytes one element takes in a vertex. A float3 position, a colour and a float2 coordinate packed
// together need 12 + 4 + 8 = 24.
int element_size(Gfx_element_type type) {
    switch (type) {
    case et_float2:
        return 8;
    case et_float3:
        return 12;
    case et_float4:
        return 16;
    case et_colour:
        return 4;
    }
    // Reached only by a value outside the enumeration.
    return 0;
}

} // namespace platform
