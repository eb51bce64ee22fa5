// Post effects of the main 3D view: the HDR chain (conversion, luminance with automatic exposure,
// bright pass and blur), depth of field and the final pass, their targets from the render-target pool,
// the effects they need ("postFX.fx" and the early-Z "earlyZ.fxo") and the module's parameter sets.
#pragma once

#include "platform/gfx/Gfx_effect.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class Render_context;
class qorTexture;

// A module's post-effect parameter set (one entry of postfx.txt); the graphics manager keeps the active one.
struct qorPostfx_params {
    qorString name;
    std::int32_t flags = 0;
    std::int32_t tonemap_op = 0;
    float params1[4] = {64.0f, 1.0f, 1.0f, 1.0f};
    float params2[4] = {1.0f, 1.2f, 1.1f, 0.5f};
    float params3[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    bool operator==(const qorPostfx_params& other) const;
};

// Input slots of a pass: the context's colour texture, nothing, its depth texture, or (0 and above)
// the target of that pass of the context's chain.
constexpr int postfx_input_colour = -1;
constexpr int postfx_input_none = -2;
constexpr int postfx_input_depth = -3;
constexpr int postfx_pass_count = 13;

struct Postfx_pass_record {
    qorTexture* target = nullptr; // none for the final pass: it draws into the back buffer
    int width = 0;
    int height = 0;
    qorString technique_name;
    platform::Gfx_technique technique = platform::no_technique;
    int inputs[5] = {postfx_input_none, postfx_input_none, postfx_input_none, postfx_input_none,
                     postfx_input_none};
    int skip = 0;
    int input_count = 0;
};

// The post-effect state of the graphics manager.
struct Post_effect_state {
    std::unique_ptr<platform::Gfx_effect> effect; // "postFX.fx"
    platform::Gfx_parameter texture_handles[5] = {};
    Postfx_pass_record passes[postfx_pass_count];
    int chain_index[postfx_pass_count]; // of each pass in the current chain, -1 absent
    int smoothing = 0;                  // the current smoothing pass (0 or 1)
    int hdr_warmup = 0;
    int screen_width = 0, screen_height = 0;
    float previous_focus = 0.0f;
    bool chain_without_dof = false;
    float editor_vectors[4][4] = {};
    float editor_limits[16] = {};
    bool editor_switch = false; // the debug menu's post-effect editor
    int multisample_type = 0;   // of post-effect contexts' targets
    int luminance_counter = 0;
    qorPostfx_params active;
    std::optional<qorPostfx_params> given; // the last set as it was given
    int loads = 0;                         // effect loads so far

    Post_effect_state();
};

// "postFX_final_" + dof digit + "_" + mode digit + "_" + auto-exposure digit (0 when the mode is 0).
std::string postfx_final_technique_name(bool dof, int mode, bool autoexp);

// Fills a render target with a colour (0xAARRGGBB): its colour surface, every face of a cube target,
// or for a depth target its depth surface, cleared to the far plane.
void clear_render_target(qorTexture* texture, std::uint32_t colour);
