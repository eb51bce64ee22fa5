/*
 * Runs the depth-of-field and HDR passes over a rendered context and loads the effects they need.
 * rebuild_context_targets makes the targets, then builds the chain: an ordered list of passes
 * whose inputs name other passes by position. For a frame, resolve_multisampled fills the colour
 * texture, run_postfx settles the focus and the shape of the chain, advance_smoothing swaps the
 * two exposure passes, and run_postfx_pass draws one pass as a full-screen quad. When a pass
 * target cannot be loaded, the effect that needs it is switched off and the rest is tried again.
 * The passes, their effect and the settings live together in postfx.
 */
#include "qor/render/Post_effects.h"

#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gfx_render.h"
#include "platform/system/User_folders.h"
#include "qor/core/qorError.h"
#include "qor/render/Context_setup.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Mesh_drawing.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_host.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace platform;

namespace {

Gfx_render_device* gfx() {
    return render_device.device;
}

// The index is 4 for skinned, plus 2 for alpha-tested, plus 1 for instanced: 3 is the alpha-tested
// instanced form. The skinned forms have no instanced technique, so 5 and 7 are null and load as
// no_technique.
const char* const earlyz_technique_names[8] = {
    "earlyz_normal_solid_shader",        "earlyz_normal_solid_shader_Instanced",
    "earlyz_normal_alphatested_shader",  "earlyz_normal_alphatested_shader_Instanced",
    "earlyz_skinned_solid_shader",       nullptr,
    "earlyz_skinned_alphatested_shader", nullptr,
};

bool ask_retry(const char* caption, const std::string& text) {
    return render_host().ask_retry(caption, text.c_str());
}

bool threaded() {
    return render_options.render_thread != 0;
}

void warn_disabled(const char* what) {
    post_render_warning_line("Disabled \"%s\": Could not create required render target", what);
}

// Both the option and the running flag are cleared, and auto exposure goes with them, since its
// passes are only set up under HDR. create_postfx_targets then asks for none of the HDR passes on
// the next attempt.
void switch_hdr_off() {
    render_options.postfx_hdr = 0;
    frame_options.postfx_autoexp = 0;
    hdr_rendering = false;
    warn_disabled("HDR Mode");
    // The textures made for one render path follow it: the HDR ones go, the others come in.
    resource_manager.release_textures_for_render_path(false, true);
    resource_manager.reload_file_textures(resource_manager.module_folder);
}

void switch_depth_effects_off() {
    render_options.postfx_dof = 0;
    depth_effects_rendering = false;
    warn_disabled("Depth Effects");
}

} // namespace

// Does nothing for a missing or unloaded texture, so callers can pass the targets of passes that
// were not set up. A cube target has its six faces filled one by one.
void clear_render_target(qorTexture* texture, std::uint32_t colour) {
    if (!texture || !texture->loaded || !texture_device) return;
    if (texture->kind == texture_kind_cube_render_target) {
        if (texture->cube_texture)
            for (int face = 0; face < 6; ++face)
                if (auto surface = texture->cube_texture->surface(0, face))
                    texture_device->fill(*surface, colour);
        return;
    }
    if (Gfx_surface* surface = texture->surface_for_drawing()) texture_device->fill(*surface, colour);
}

bool qorPostfx_params::operator==(const qorPostfx_params& o) const {
    return name == o.name && flags == o.flags && tonemap_op == o.tonemap_op &&
           std::equal(params1, params1 + 4, o.params1) && std::equal(params2, params2 + 4, o.params2) &&
           std::equal(params3, params3 + 4, o.params3);
}

// -1 marks a pass that is not in the chain; advance_smoothing relies on it before the first chain
// is built.
Post_effect_state::Post_effect_state() {
    std::fill(std::begin(chain_index), std::end(chain_index), -1);
}

// Depth of field on, mode 2 and auto exposure on give postFX_final_1_2_1. In mode 0 the last digit
// is 0 whatever autoexp says, as there is no HDR to expose. The clamp keeps the mode to one
// character.
std::string postfx_final_technique_name(bool dof, int mode, bool autoexp) {
    std::string name = "postFX_final_";
    name += dof ? '1' : '0';
    name += '_';
    name += static_cast<char>('0' + std::clamp(mode, 0, 9));
    name += '_';
    name += mode != 0 && autoexp ? '1' : '0';
    return name;
}

bool qorGraphics_manager::post_effects_active() {
    return depth_effects_rendering || hdr_rendering;
}

// The operator is stored 0.1 above its whole number, so operator 3 becomes 3.1, which is also the
// first limit. The limits are the same for both sources and are written each time.
void qorGraphics_manager::set_editor_vectors(bool from_params) {
    float(&v)[4][4] = postfx.editor_vectors;
    if (from_params) {
        const qorPostfx_params& p = postfx.active;
        const float first[4] = {static_cast<float>(p.tonemap_op) + 0.1f, 0.0f, 0.0f, 0.0f};
        std::copy(first, first + 4, v[0]);
        std::copy(p.params1, p.params1 + 4, v[1]);
        std::copy(p.params2, p.params2 + 4, v[2]);
        std::copy(p.params3, p.params3 + 4, v[3]);
    } else {
        const float defaults[4][4] = {{1.765f, 0, 0, 0}, {128, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 0}};
        std::memcpy(v, defaults, sizeof defaults);
    }
    const float limits[16] = {3.1f, 16, 128, 1, 128, 10, 10, 10, 5, 10, 10, 2, 10, 10, 10, 1};
    std::copy(limits, limits + 16, postfx.editor_limits);
}

bool qorGraphics_manager::set_postfx_params(const qorPostfx_params& params) {
    // Compared with the set as given: loading may raise a tiny first value, which must not make the
    // same set look new.
    if (postfx.given && params == *postfx.given) return false;
    postfx.given = params;
    postfx.active = params;
    // The parameters are compiled into the effect as macros, so new values need a new load.
    queue_load_effects();
    return true;
}

void qorGraphics_manager::select_postfx_params(const char* name, const qorPostfx_params* table, int count) {
    if (!table || count <= 0) return;
    // An unknown name falls back to the first entry, and the first of several equal names wins. A
    // null name is looked up as an empty one.
    const qorPostfx_params* chosen = &table[0];
    for (int i = 0; i < count; ++i)
        if (table[i].name == qorString(name ? name : "")) {
            chosen = &table[i];
            break;
        }
    set_postfx_params(*chosen);
    if (postfx.editor_switch) set_editor_vectors(true);
}

void qorGraphics_manager::queue_load_effects() {
    if (!effects_enabled) return;
    // When the work cannot be posted, the files are loaded here, on the calling thread.
    if (!post_device_work(directx_load_effects, 0, 0)) load_effect_files();
}

// Creates both effects afresh. Unless effects are off or there is no device, it returns only when
// both exist: a failure either retries or ends the program. The handles taken from the old effects
// are renewed or reset below.
void qorGraphics_manager::load_effect_files() {
    Gfx_render_device* device = gfx();
    if (!effects_enabled || !device) return;
    ++postfx.loads;
    end_effect_pass();

    const std::string earlyz_path = render_host().program_folder() + "earlyZ.fxo";
    for (;;) {
        earlyz_effect.reset();
        std::string error;
        earlyz_effect = device->create_effect(earlyz_path.c_str(), {}, error);
        if (earlyz_effect) break;
        if (error.find("out of memory") != std::string::npos)
            fatal_error("Error on creating shaders: Out of video memory!");
        if (!ask_retry("earlyz.fxo", "Error loading earlyZ shaders!")) fatal_error("Exiting...");
    }
    for (int i = 0; i < 8; ++i)
        earlyz_techniques[i] = earlyz_technique_names[i]
                                   ? earlyz_effect->find_technique(earlyz_technique_names[i])
                                   : no_technique;

    std::string path = render_host().module_folder() + "postFX.fx";
    if (!platform::file_exists(path)) path = render_host().program_folder() + "postFX.fx";

    qorPostfx_params& p = postfx.active;
    // A first value of 0, for example, is compiled in as 128.
    if (p.params1[0] < 0.01f) p.params1[0] = 128.0f;
    for (;;) {
        auto vector = [](const float v[4], bool suffixed) {
            char text[160];
            std::snprintf(text, sizeof text,
                          suffixed ? "(float4( %.5ff, %.5ff, %.5ff, %.5ff ))"
                                   : "(float4( %.5f, %.5f, %.5f, %.5f ))",
                          static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]),
                          static_cast<double>(v[3]));
            return std::string(text);
        };
        const std::vector<std::pair<std::string, std::string>> macros = {
            // The effects are GLSL: the operator comes as a constructor, not a C cast.
            {"postfxTonemapOp", "(int(" + std::to_string(p.tonemap_op) + "))"},
            {"postfxParams1", vector(p.params1, true)},
            {"postfxParams2", vector(p.params2, false)},
            {"postfxParams3", vector(p.params3, false)},
            {"PS_2_X", supports_extended_ps2() ? "ps_2_a" : "ps_2_b"},
        };
        postfx.effect.reset();
        std::string error;
        postfx.effect = device->create_effect(path.c_str(), macros, error);
        if (postfx.effect) break;
        std::string message = "Error loading postFX shaders:  \nMake sure you have an OpenGL 3.3 "
                              "driver installed\n";
        if (!error.empty()) message += error;
        message += "Return Code: -1";
        if (error.find("out of memory") != std::string::npos)
            fatal_error("Error on creating shaders: Out of video memory!");
        if (!ask_retry(path.c_str(), message)) fatal_error("Exiting...");
    }
    postfx_countdown = 1;
    if (fx_state_manager) {
        earlyz_effect->set_state_manager(fx_state_manager);
        postfx.effect->set_state_manager(fx_state_manager);
        fx_state_manager->clear_caches();
    }
    for (int i = 0; i < 5; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "postFX_texture%d", i);
        postfx.texture_handles[i] = postfx.effect->find_parameter(name);
    }
    // Technique handles belong to the effect that found them; run_postfx_pass looks them up again
    // by name.
    for (Postfx_pass_record& pass : postfx.passes)
        pass.technique = no_technique;
    current_technique = no_technique;
}

// ---- passes and targets

bool qorGraphics_manager::setup_pass(int pass, const char* name, int width, int height, int format) {
    // Prepares one pass record, giving back the target it held. Format 0 makes a pass without a
    // target, as the final pass is. An unavailable target is fatal, but one that fails to load
    // only answers false, which lets create_postfx_targets switch the effect off. The input count
    // is zeroed, so build_postfx_chain must run afterwards.
    Postfx_pass_record& p = postfx.passes[pass];
    p.technique_name = name;
    p.technique = no_technique;
    if (p.target) resource_manager.release_render_target(p.target);
    p.target = nullptr;
    p.input_count = 0;
    p.width = width;
    p.height = height;
    if (!format) return true;
    p.target =
        resource_manager.acquire_render_target(width, height, format, texture_kind_render_target, 0, 0);
    if (!p.target) fatal_error("cannot get postFX render target w:%d h:%d", width, height);
    p.target->flags |= 0x300000;
    if (!p.target->loaded) p.target->create_render_target();
    return p.target->loaded != 0;
}

// Sets up each pass that the current settings need. For 1280 by 720 the depth-of-field, conversion
// and bright targets are 640 by 360, the first blur pair 320 by 180 and the second pair 160 by 90;
// the exposure targets shrink from 64 to 16, 4 and 1 whatever the screen. False means that one
// effect has just been switched off and the caller may try again with what remains.
bool qorGraphics_manager::create_postfx_targets(int w, int h, bool clear, bool force) {
    release_postfx_targets();
    // The targets just released are unused now, so a change of size, or a retry, frees them before
    // new ones are acquired.
    if (force || w != postfx.screen_width || h != postfx.screen_height) {
        resource_manager.destroy_unused_render_targets(false);
        postfx.screen_width = w;
        postfx.screen_height = h;
    }
    // A viewport narrower than 8 pixels still gets passes of one pixel.
    auto part = [](int size, int divisor) { return std::max(size / divisor, 1); };
    const bool autoexp = frame_options.postfx_autoexp != 0;
    if (depth_effects_rendering &&
        !setup_pass(postfx_depth_of_field,
                    hdr_rendering ? "postFX_DofBlurHDR_Depth" : "postFX_DofBlurLDR_Depth", part(w, 2),
                    part(h, 2), hdr_rendering ? tf_a16b16g16r16 : tf_x8r8g8b8)) {
        switch_depth_effects_off();
        return false;
    }
    if (hdr_rendering) {
        bool ok =
            setup_pass(postfx_conversion, "postFX_Convert_FP2I", part(w, 2), part(h, 2), tf_a16b16g16r16);
        if (ok && autoexp)
            ok = setup_pass(postfx_average, "postFX_Average", 64, 64, tf_g16r16f) &&
                 setup_pass(postfx_average_max1, "postFX_AverageAvgMax", 16, 16, tf_g16r16f) &&
                 setup_pass(postfx_average_max2, "postFX_AverageAvgMax", 4, 4, tf_g16r16f) &&
                 setup_pass(postfx_smoothing0, "postFX_AverageAvgMax_Smooth", 1, 1, tf_g16r16f) &&
                 setup_pass(postfx_smoothing1, "postFX_AverageAvgMax_Smooth", 1, 1, tf_g16r16f);
        if (ok)
            ok = setup_pass(postfx_bright_pass,
                            autoexp ? "postFX_brightPass_WithLuminance" : "postFX_brightPass", part(w, 2),
                            part(h, 2), tf_a16b16g16r16) &&
                 setup_pass(postfx_blur_x1, "postFX_blurX", part(w, 4), part(h, 4), tf_a16b16g16r16) &&
                 setup_pass(postfx_blur_y1, "postFX_blurY", part(w, 4), part(h, 4), tf_a16b16g16r16);
        if (ok && render_options.postfx_hdr == 2)
            ok = setup_pass(postfx_blur_x2, "postFX_blurX", part(w, 8), part(h, 8), tf_a16b16g16r16) &&
                 setup_pass(postfx_blur_y2, "postFX_blurY", part(w, 8), part(h, 8), tf_a16b16g16r16);
        if (!ok) {
            switch_hdr_off();
            return false;
        }
    }
    setup_pass(postfx_final,
               postfx_final_technique_name(depth_effects_rendering,
                                           hdr_rendering ? render_options.postfx_hdr : 0, autoexp)
                   .c_str(),
               0, 0, 0);
    if (clear) {
        clear_render_target(postfx.passes[postfx_depth_of_field].target, 0xFFFFFFFFu);
        for (int pass : {postfx_conversion, postfx_bright_pass, postfx_blur_x1, postfx_blur_y1,
                         postfx_blur_x2, postfx_blur_y2})
            clear_render_target(postfx.passes[pass].target, 0);
        for (int pass :
             {postfx_average, postfx_average_max1, postfx_average_max2, postfx_smoothing0, postfx_smoothing1})
            clear_render_target(postfx.passes[pass].target, 0xFF37FFFFu);
    }
    return true;
}

// Makes the targets of a context and of its passes for the viewport size, then the chain. A
// countdown of 3 on a threaded renderer clears the targets and leaves 1; the next rebuild does not
// clear and leaves 0. If the targets cannot be had, both effects end up off and the context is
// left without targets.
void qorGraphics_manager::rebuild_context_targets(Render_context& context, int multisample_type) {
    const bool clear = postfx_countdown >= (threaded() ? 3 : 2);
    postfx_countdown = std::max(postfx_countdown - (clear ? 2 : 1), 0);
    // While the warm-up is not 0, run_postfx takes the focus as it comes instead of easing towards
    // it.
    postfx.hdr_warmup = 16;
    const Render_viewport& v = context.use_clear_viewport ? context.clear_viewport : context.viewport;
    const int w = std::max(v.width, 1), h = std::max(v.height, 1);
    context.release_render_targets();
    if (w != postfx.screen_width || h != postfx.screen_height)
        resource_manager.destroy_unused_render_targets(false);
    if (!post_effects_active()) {
        context.target_colour = context.target_depth = nullptr;
        return;
    }
    const int format = hdr_rendering ? tf_a16b16g16r16f : tf_a8r8g8b8;
    context.colour_texture =
        resource_manager.acquire_render_target(w, h, format, texture_kind_render_target, 0, 0);
    qorTexture* colour = context.colour_texture;
    if (colour && !colour->loaded) {
        colour->create_render_target();
        if (!colour->loaded) {
            resource_manager.destroy_unused_render_targets(false);
            colour->create_render_target();
        }
    }
    // type falls to 0 when the device refuses the format with multisampling or when either surface
    // is missing, and then the plain path below is taken. After a refusal postfx.multisample_type
    // is cleared as well, which keeps resolve_multisampled from copying.
    int type = multisample_type;
    if (type &&
        !render_device.check_multisample(type, static_cast<Gfx_texture_format>(format), tf_d24x8, true)) {
        type = 0;
        if (postfx.multisample_type != 0) {
            if (postfx_countdown == 0) postfx_countdown = threaded() ? 2 : 1;
            postfx.multisample_type = 0;
        }
    }
    if (type) {
        context.msaa_colour_texture =
            resource_manager.acquire_render_target(w, h, format, texture_kind_render_target, 0, type);
        context.msaa_depth_texture = resource_manager.acquire_depth_surface(w, h, tf_d24x8, type);
        if (context.msaa_colour_texture && context.msaa_colour_texture->loaded &&
            context.msaa_depth_texture && context.msaa_depth_texture->loaded) {
            context.target_colour = context.msaa_colour_texture;
            context.target_depth = context.msaa_depth_texture;
        } else {
            type = 0;
        }
    }
    if (!type) {
        context.target_colour = colour;
        const bool back_buffer_size = w == screen_metrics.width && h == screen_metrics.height;
        context.target_depth =
            back_buffer_size ? nullptr : resource_manager.acquire_depth_surface(w, h, tf_d24x8, 0);
        for (qorTexture** t : {&context.msaa_colour_texture, &context.msaa_depth_texture})
            if (*t) {
                resource_manager.release_render_target(*t);
                *t = nullptr;
            }
    }
    if (depth_effects_rendering)
        context.depth_texture =
            resource_manager.acquire_render_target(w, h, tf_r16f, texture_kind_render_target, 0, 0);
    if (clear)
        for (qorTexture* t : {context.colour_texture, context.msaa_colour_texture, context.msaa_depth_texture,
                              context.depth_texture})
            clear_render_target(t, 0);

    bool made = false;
    // Each failed round has switched one effect off, so with both on, a failure in depth of field
    // is followed by a try with HDR alone. The loop ends early once neither is left. Later rounds
    // pass force, which frees unused targets even at the same size.
    for (int attempt = 0; attempt < 10 && colour && colour->loaded; ++attempt) {
        if (create_postfx_targets(w, h, clear, attempt > 0)) {
            made = true;
            break;
        }
        resource_manager.destroy_unused_render_targets(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!post_effects_active()) break;
    }
    if (post_effects_active() && made && colour && colour->loaded) {
        build_postfx_chain(context, depth_effects_rendering);
    } else {
        // Both options go to 0 even if only one effect was on. The switch functions run only for a
        // flag still set, so an effect that was switched off during the attempts is not reported
        // twice.
        render_options.postfx_dof = 0;
        render_options.postfx_hdr = 0;
        if (hdr_rendering) switch_hdr_off();
        if (depth_effects_rendering) switch_depth_effects_off();
        release_postfx_targets();
        context.release_render_targets();
        context.target_colour = context.target_depth = nullptr;
    }
    resource_manager.destroy_unused_render_targets(false);
    // A skip left by advance_smoothing would otherwise suppress a pass whose new target has not
    // been drawn yet.
    for (Postfx_pass_record& p : postfx.passes)
        p.skip = 0;
}

// Lists the passes in drawing order and wires their inputs. An input is a position in the chain,
// not a pass number, or one of the special values for colour, depth or none. With HDR mode 1, auto
// exposure and depth of field the chain has conversion at 0, average at 1, the two max passes at 2
// and 3, smoothing at 4 and 5, bright at 6, blurs at 7 and 8, depth of field at 9 and final at 10.
void qorGraphics_manager::build_postfx_chain(Render_context& context, bool dof) {
    ++chain_builds;
    std::vector<int>& chain = context.postfx_chain;
    chain.clear();
    std::fill(std::begin(postfx.chain_index), std::end(postfx.chain_index), -1);
    postfx.smoothing = 0;
    postfx.chain_without_dof = !dof;
    auto append = [&](int pass) {
        postfx.chain_index[pass] = static_cast<int>(chain.size());
        chain.push_back(pass);
        return postfx.chain_index[pass];
    };
    auto input = [&](int pass, int slot, int value) {
        Postfx_pass_record& p = postfx.passes[pass];
        p.inputs[slot] = value;
        p.input_count = std::max(p.input_count, slot + 1);
    };
    const bool autoexp = frame_options.postfx_autoexp != 0;
    int last_blur = -1;
    int conversion = -1;
    int smoothing_current = postfx_input_none;
    if (hdr_rendering) {
        conversion = append(postfx_conversion);
        input(postfx_conversion, 4, postfx_input_colour);
        if (autoexp) {
            const int average = append(postfx_average);
            input(postfx_average, 0, conversion);
            const int max1 = append(postfx_average_max1);
            input(postfx_average_max1, 0, average);
            const int max2 = append(postfx_average_max2);
            input(postfx_average_max2, 0, max1);
            // Both positions are needed before either pass can be wired, because each smoothing
            // pass reads the other's result as the previous value.
            const int s0 = append(postfx_smoothing0);
            const int s1 = append(postfx_smoothing1);
            input(postfx_smoothing0, 0, max2);
            input(postfx_smoothing0, 4, s1);
            input(postfx_smoothing1, 0, max2);
            input(postfx_smoothing1, 4, s0);
            smoothing_current = s0;
        }
        const int bright = append(postfx_bright_pass);
        input(postfx_bright_pass, 0, conversion);
        input(postfx_bright_pass, 4, smoothing_current);
        const int bx1 = append(postfx_blur_x1);
        input(postfx_blur_x1, 0, bright);
        last_blur = append(postfx_blur_y1);
        input(postfx_blur_y1, 0, bx1);
        if (render_options.postfx_hdr == 2) {
            const int bx2 = append(postfx_blur_x2);
            input(postfx_blur_x2, 0, last_blur);
            last_blur = append(postfx_blur_y2);
            input(postfx_blur_y2, 0, bx2);
        }
    }
    int depth_of_field = -1;
    if (dof) {
        depth_of_field = append(postfx_depth_of_field);
        // Under HDR the blur starts from the half-size converted picture, otherwise straight from
        // the colour texture.
        input(postfx_depth_of_field, 0, hdr_rendering ? conversion : postfx_input_colour);
        input(postfx_depth_of_field, 1, postfx_input_depth);
    }
    append(postfx_final);
    Postfx_pass_record& final_pass = postfx.passes[postfx_final];
    // Cleared because an earlier chain may have wired effects that this one leaves out. The slots
    // are 0 colour, 1 last blur, 2 exposure, 3 depth-of-field blur and 4 depth.
    std::fill(std::begin(final_pass.inputs), std::end(final_pass.inputs), postfx_input_none);
    final_pass.input_count = 0;
    input(postfx_final, 0, postfx_input_colour);
    if (hdr_rendering) {
        input(postfx_final, 1, last_blur);
        input(postfx_final, 2, smoothing_current);
    }
    if (dof) {
        input(postfx_final, 4, postfx_input_depth);
        input(postfx_final, 3, depth_of_field);
    }
}

// Swaps the two smoothing passes. From 0 the state becomes 1: the bright and final passes now read
// the second pass, and the first is skipped once, so its target keeps the last result for the
// second to read. Without auto exposure the chain has no smoothing pass and nothing happens.
void qorGraphics_manager::advance_smoothing() {
    if (postfx.chain_index[postfx_smoothing0] < 0) return;
    const int old_pass = postfx.smoothing ? postfx_smoothing1 : postfx_smoothing0;
    postfx.smoothing ^= 1;
    const int current = postfx.chain_index[postfx.smoothing ? postfx_smoothing1 : postfx_smoothing0];
    postfx.passes[postfx_bright_pass].inputs[4] = current;
    postfx.passes[postfx_final].inputs[2] = current;
    postfx.passes[old_pass].skip = 1;
}

// The passes read colour_texture, so what was drawn to the multisampled target has to be copied
// there before the chain runs. If that target is gone, the type is set to 0 and later calls return
// at once.
void qorGraphics_manager::resolve_multisampled(Render_context& source) {
    if (!post_effects_active() || postfx.multisample_type == 0) return;
    qorTexture* samples = source.msaa_colour_texture;
    if (!samples || !samples->loaded) {
        postfx.multisample_type = 0;
        return;
    }
    qorTexture* colour = source.colour_texture;
    Gfx_surface* from = samples->surface_for_drawing();
    Gfx_surface* to = colour && colour->loaded ? colour->surface_for_drawing() : nullptr;
    if (from && to && texture_device) texture_device->copy(*from, *to, false);
}

// Gives the main effect a half-size copy of what has been drawn so far, at most once per frame
// number. The frame is marked before the checks, so a call that fails is not tried again in that
// frame. The depth texture is read only for its size: 1280 by 720 gives a copy of 640 by 360.
void qorGraphics_manager::copy_screen(const Render_context& source) {
    if (screen_copy_frame == frame_number) return;
    screen_copy_frame = frame_number;
    qorTexture* colour = current_colour_target;
    qorTexture* depth = current_depth_target;
    const int face = current_cube_face;
    if (!colour || !source.depth_texture || !texture_device) return;
    const int w = std::max(source.depth_texture->width / 2, 1);
    const int h = std::max(source.depth_texture->height / 2, 1);
    if (!screen_copy || screen_copy->width != w || screen_copy->height != h) {
        if (screen_copy) resource_manager.release_render_target(screen_copy);
        screen_copy =
            resource_manager.acquire_render_target(w, h, tf_x8r8g8b8, texture_kind_render_target, 0, 0);
        if (screen_copy && !screen_copy->loaded) screen_copy->create_render_target();
    }
    if (!screen_copy || !screen_copy->loaded) return;
    // The target is let go before it is read.
    graphics_frame.set_render_target(nullptr, nullptr, -1);
    Gfx_surface* from = colour->surface_for_drawing();
    Gfx_surface* to = screen_copy->surface_for_drawing();
    if (from && to) texture_device->copy(*from, *to, false);
    graphics_frame.set_render_target(colour, depth, face);
    // A post-effect context draws over the whole target, which binding it covers; others their viewport.
    if (render_device.frame_device && !(source.post_effects && post_effects_active())) {
        const Render_viewport& v = source.viewport;
        render_device.frame_device->set_viewport(
            Gfx_viewport{v.x, v.y, std::max(v.width, 0), std::max(v.height, 0), v.min_depth, v.max_depth});
    }
    if (main_effect)
        main_effect->set_texture(render_device.effect_handles[eh_screen_texture],
                                 screen_copy->get_device_texture(0.0f));
}

// Draws nothing: it sets the focus and range in the effect and rebuilds the chain when depth of
// field comes or goes. view, if given, supplies the focus and range, while the chain belongs to
// context.
void qorGraphics_manager::run_postfx(Render_context& context, float frame_time, const Render_context* view) {
    const Render_context& seen = view ? *view : context;
    if (!depth_effects_rendering) return;
    const bool autoexp = frame_options.postfx_autoexp != 0;
    const int mode = hdr_rendering ? render_options.postfx_hdr : 0;
    Postfx_pass_record& final_pass = postfx.passes[postfx_final];
    // A range of practically 0 means no depth of field. chain_without_dof makes the rebuild happen
    // once, not on every call.
    if (std::fabs(seen.dof_range) <= 0.0001f) {
        if (postfx.chain_without_dof) return;
        // setup_pass zeroes the final pass's input count, so it has to come before the chain is
        // built.
        setup_pass(postfx_final, postfx_final_technique_name(false, mode, autoexp).c_str(), 0, 0, 0);
        build_postfx_chain(context, false);
        // The count stays at 5 so that run_postfx_pass sets slots 3 and 4 to null instead of
        // leaving the earlier textures bound.
        final_pass.inputs[3] = final_pass.inputs[4] = postfx_input_none;
        final_pass.input_count = std::max(final_pass.input_count, 5);
        return;
    }
    float focus = seen.dof_focus;
    // Moves towards the new focus by the share frame_time: from 10 to 20 with 0.1 gives 11. During
    // the warm-up the value is taken directly.
    if (postfx.hdr_warmup == 0) focus = postfx.previous_focus + (focus - postfx.previous_focus) * frame_time;
    if (postfx.effect) {
        postfx.effect->set_float(postfx.effect->find_parameter("g_DOF_Focus"), focus);
        postfx.effect->set_float(postfx.effect->find_parameter("g_DOF_Range"), seen.dof_range);
    }
    postfx.previous_focus = focus;
    if (postfx.chain_without_dof) {
        setup_pass(postfx_final, postfx_final_technique_name(true, mode, autoexp).c_str(), 0, 0, 0);
        build_postfx_chain(context, true);
    }
}

// Draws one pass of the chain into its target; the final pass has none and uses the viewport of
// view, or of context without one. Out of chain order a pass would read inputs that have not been
// drawn yet. A skipped pass uses up one skip and leaves its target as it was.
void qorGraphics_manager::run_postfx_pass(Render_context& context, int pass, const Render_context* view) {
    const Render_context& seen = view ? *view : context;
    Postfx_pass_record& p = postfx.passes[pass];
    if (p.skip > 0) {
        --p.skip;
        return;
    }
    Gfx_effect* effect = postfx.effect.get();
    if (!effect) return;
    const bool final_pass = pass == postfx_final;
    graphics_frame.set_render_target(final_pass ? nullptr : p.target, nullptr, -1);
    const Render_viewport& v = seen.use_clear_viewport ? seen.clear_viewport : seen.viewport;
    if (final_pass && render_device.frame_device) {
        Gfx_viewport g{v.x, v.y, std::max(v.width, 0), std::max(v.height, 0), v.min_depth, v.max_depth};
        render_device.frame_device->set_viewport(g);
    }
    if (p.technique == no_technique) p.technique = effect->find_technique(p.technique_name.c_str());
    end_effect_pass();
    if (p.technique == no_technique || !effect->set_technique(p.technique)) return;
    // A position in the chain leads to a pass number and from there to its target. An input
    // without a texture binds null, so that nothing stays from the pass before.
    for (int i = 0; i < p.input_count && i < 5; ++i) {
        const int in = p.inputs[i];
        qorTexture* texture = nullptr;
        if (in == postfx_input_colour)
            texture = context.colour_texture;
        else if (in == postfx_input_depth)
            texture = context.depth_texture;
        else if (in >= 0 && in < static_cast<int>(context.postfx_chain.size()))
            texture = postfx.passes[context.postfx_chain[static_cast<std::size_t>(in)]].target;
        effect->set_texture(postfx.texture_handles[i], texture ? texture->get_device_texture(0.0f) : nullptr);
    }
    // For 500 by 250 the four values are 0.001, 0.002, 0.002 and 0.004: half a pixel, then a whole
    // one, in texture coordinates.
    const float w = static_cast<float>(std::max(final_pass ? v.width : p.width, 1));
    const float h = static_cast<float>(std::max(final_pass ? v.height : p.height, 1));
    const float half[4] = {0.5f / w, 0.5f / h, 1.0f / w, 1.0f / h};
    effect->set_floats(effect->find_parameter("g_HalfPixel_ViewportSizeInv"), half, 4);
    effect->begin();
    effect->begin_pass(0);
    draw_fullscreen_quad();
    effect->end_pass();
    effect->end();
}

// Pointers are nulled as the targets are given back, so a second call releases nothing twice.
// Destroying them is left to destroy_unused_render_targets.
void qorGraphics_manager::release_postfx_targets() {
    if (screen_copy) {
        resource_manager.release_render_target(screen_copy);
        screen_copy = nullptr;
    }
    for (Postfx_pass_record& p : postfx.passes)
        if (p.target) {
            resource_manager.release_render_target(p.target);
            p.target = nullptr;
        }
}

// Draws two triangles over the whole viewport with whatever effect pass is open. The buffers and
// the layout are made on the first call and kept.
void qorGraphics_manager::draw_fullscreen_quad() {
    Gfx_render_device* device = gfx();
    if (!device) return;
    if (!quad_vertices) {
        // Clip-space x, y, z 0, w 1, then u and v, for the four corners.
        const float corners[4][6] = {
            {-1, 1, 0, 1, 0, 0}, {1, 1, 0, 1, 1, 0}, {-1, -1, 0, 1, 0, 1}, {1, -1, 0, 1, 1, 1}};
        const std::uint16_t order[6] = {0, 2, 1, 1, 2, 3}; // anticlockwise on the screen
        void* data = nullptr;
        if (device->create_buffer(sizeof corners, false, false, quad_vertices) != Gfx_status::ok ||
            device->create_buffer(sizeof order, true, false, quad_indices) != Gfx_status::ok ||
            device->create_vertex_layout({Gfx_vertex_element{0, 0, et_float4, eu_position, 0},
                                          Gfx_vertex_element{0, 16, et_float2, eu_texcoord, 0}},
                                         quad_layout) != Gfx_status::ok) {
            // All three go together, because the test above looks only at the vertex buffer; the
            // next call then starts over.
            quad_vertices.reset();
            quad_indices.reset();
            quad_layout.reset();
            return;
        }
        if (quad_vertices->lock(0, 0, Gfx_lock::none, data) == Gfx_status::ok && data) {
            std::memcpy(data, corners, sizeof corners);
            quad_vertices->unlock();
        }
        if (quad_indices->lock(0, 0, Gfx_lock::none, data) == Gfx_status::ok && data) {
            std::memcpy(data, order, sizeof order);
            quad_indices->unlock();
        }
    }
    render_device.set_cull(2); // both sides, whatever the context's handedness
    device->set_vertex_layout(quad_layout.get());
    // A vertex is 6 floats of 4 bytes, hence the stride of 24 and the texture coordinates at byte
    // 16.
    device->set_stream(0, quad_vertices.get(), 0, 24);
    device->set_indices(quad_indices.get());
    // The quad bound its layout and buffers directly on the device, so the remembered ones no
    // longer hold and are forgotten.
    current_declaration = nullptr;
    bindings[0] = bindings[1] = bindings[2] = -1;
    device->draw_indexed(0, 0, 4, 0, 2);
    ++draw_calls;
}
