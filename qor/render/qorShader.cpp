#include "qor/render/qorShader.h"

#include "platform/gfx/Gfx.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorResource_manager.h"

#include <algorithm>

namespace {

constexpr int shader_version(int major, int minor) {
    return major * 256 + minor;
}

// Alternatives may name each other in a circle, and each may list three more: the search stops at
// this depth and never revisits a shader of the current path.
constexpr int max_resolve_depth = 8;

} // namespace

// The wait stands in the body because members, pixel_shader among them, are destroyed only after
// the body has run.
qorShader::~qorShader() {
    // A frame in flight may still draw with it.
    wait_for_render_frame();
}

// Takes the fields in the order in which write puts them out, so the two must change together.
void qorShader::read(qorIO_Stream& stream) {
    stream.read_string(name);
    stream.read_int(flags);
    stream.read_int(requirement_flags);
    stream.read_string(technique_name);
    std::uint32_t count = 0;
    stream.read_uint(count);
    // The names go into a fixed array, so the count is checked before the loop. Reading it as
    // unsigned makes one comparison enough, since a negative count shows up as a huge one.
    if (count > max_shader_alternatives)
        fatal_error("Number of elternatives exceeds %d for material %s.", max_shader_alternatives,
                    name.c_str());
    alternative_count = static_cast<std::int32_t>(count);
    for (int i = 0; i < alternative_count; ++i)
        stream.read_string(alternatives[i]);
    stream.read_uint(count);
    if (count > max_shader_stages)
        fatal_error("Number of stages exceeds %d for material %s.", max_shader_stages, name.c_str());
    stage_count = static_cast<std::int32_t>(count);
    for (int i = 0; i < stage_count; ++i) {
        qorShader_stage& stage = stages[i];
        // The slot travels as an unsigned word: -1, no texture, is 4294967295 in the stream and
        // the cast brings it back.
        std::uint32_t slot = 0;
        stream.read_uint(slot);
        stage.texture_slot = static_cast<std::int32_t>(slot);
        stream.read_int(stage.colour_op);
        stream.read_int(stage.alpha_op);
        stream.read_int(stage.texcoord_mode);
        // The drawing code indexes the material's texture slots with it.
        if (stage.texture_slot < -1 || stage.texture_slot >= material_texture_slots)
            fatal_error("Invalid texture slot %d in stage %d of shader %s in file %s", stage.texture_slot, i,
                        name.c_str(), stream.file_name.c_str());
    }
    // The bit is cleared in the object itself, so is_usable no longer asks for instancing support
    // and a later write stores the flags without it.
    if (has_flag(shader_skinned) && has_flag(shader_uses_instancing)) {
        show_warning(
            "Only non-skinned HLSL shaders could have qor_shf_uses_instancing flag, it will be ignored!");
        flags = static_cast<std::int32_t>(static_cast<std::uint32_t>(flags) & ~shader_uses_instancing);
    }
}

void qorShader::write(qorIO_Stream& stream) const {
    stream.write_string(name);
    stream.write_int(flags);
    stream.write_int(requirement_flags);
    stream.write_string(technique_name);
    stream.write_uint(static_cast<std::uint32_t>(alternative_count));
    for (int i = 0; i < alternative_count; ++i)
        stream.write_string(alternatives[i]);
    stream.write_uint(static_cast<std::uint32_t>(stage_count));
    for (int i = 0; i < stage_count; ++i) {
        const qorShader_stage& stage = stages[i];
        stream.write_uint(static_cast<std::uint32_t>(stage.texture_slot));
        stream.write_int(stage.colour_op);
        stream.write_int(stage.alpha_op);
        stream.write_int(stage.texcoord_mode);
    }
}

// Each test can only rule the shader out, so a new condition may be added anywhere before the
// final return. Nothing is cached, and the answer follows the options as they change.
bool qorShader::is_usable() const {
    const platform::Gfx_caps& caps = render_device_caps;
    // Effect shaders need effects on and the others need them off, so a shader of one kind cannot
    // stand in for the other in the same mode.
    if (has_flag(shader_hlsl) != effects_enabled) return false;
    if (has_requirement(requires_extended_ps2) &&
        !(supports_extended_ps2() && render_options.shader_quality > 1))
        return false;
    if (has_requirement(requires_shader_quality_1) && render_options.shader_quality <= 0) return false;
    if (has_flag(shader_uses_instancing) &&
        !(effects_enabled && caps.vertex_shader_version >= shader_version(3, 0) &&
          render_options.use_instancing))
        return false;
    // The constant holds two bits and has_flag accepts an overlap with either, so one of them is
    // enough.
    if (has_flag(shader_never_usable)) return false;
    // Without a maker of assembled pixel shaders (the GL device has none) such shaders give way to
    // their alternatives.
    if (has_flag(shader_pixel_shader) && !pixel_shader_factory) return false;
    if (has_requirement(requires_pixel_shaders) &&
        !(caps.pixel_shader_version >= shader_version(1, 1) && render_options.use_pixel_shaders))
        return false;
    if (has_flag(shader_hlsl) &&
        !(caps.vertex_shader_version >= shader_version(1, 1) && render_options.use_vertex_shaders))
        return false;
    return true;
}

// The mark is set before the tests, so a shader passed over here is not tried again while
// is_set_up stays set, even if the options change. Only a usable assembled pixel shader gets a
// device object.
void qorShader::set_up() {
    if (is_set_up) return;
    is_set_up = 1;
    if (!has_flag(shader_pixel_shader) || !render_options.use_pixel_shaders || !is_usable()) return;
    const platform::Pixel_shader_result result =
        pixel_shader_factory ? pixel_shader_factory->create_pixel_shader(technique_name.c_str(), pixel_shader)
                             : platform::Pixel_shader_result::assembly_failed;
    if (result == platform::Pixel_shader_result::assembly_failed)
        fatal_error("Failed to assemble shader %s from file", name.c_str());
    if (result == platform::Pixel_shader_result::creation_failed)
        fatal_error("Failed to create pixel shader %s", name.c_str());
}

// The order of the tests matters: the special format wins over the other flags, and skinning or
// normal mapping counts only for effect shaders. Skinned and normal-mapped gives 4 with
// shader_hlsl and 0 without it.
int qorShader::vertex_format() const {
    if (has_flag(shader_special_vertex_format)) return 5;
    if (!has_flag(shader_hlsl)) return 0;
    const bool skinned = has_flag(shader_skinned);
    const bool normal_mapped = has_flag(shader_normal_mapped);
    if (skinned) return normal_mapped ? 4 : 3;
    return normal_mapped ? 2 : 1;
}

// Does nothing once resolved, until clear_handles(true) is called. A null effect makes each lookup
// yield no_technique, and the technique still counts as resolved afterwards.
void qorHLSLTechnique::resolve(const platform::Gfx_effect* main_effect) {
    if (resolved) return;
    // Appends the suffix to a copy of the name: "abc" with "_HDR" is looked up as "abc_HDR".
    auto find = [&](const char* suffix) {
        if (!main_effect) return platform::no_technique;
        qorString full(name);
        full.append_c_string(suffix);
        return main_effect->find_technique(full.c_str());
    };
    flags = 0;
    main = find("");
    if (main == platform::no_technique) {
        post_render_warning_line("Unable to get technique with name %s", name.c_str());
        // Borrows the handle of the first technique in the list, which rebind_techniques resolves
        // before the later ones. If this is the first technique itself, main stays no_technique.
        const auto& list = resource_manager.techniques;
        main = list.empty() ? platform::no_technique : list.front()->main;
    }
    // The order carries the fallbacks: shadow_nvidia falls back on shadow, which must by then have
    // fallen back on main. With neither variant in the effect, both equal main.
    shadow = find("_SHDW");
    if (shadow == platform::no_technique) shadow = main;
    shadow_nvidia = find("_SHDWNVIDIA");
    if (shadow_nvidia == platform::no_technique) shadow_nvidia = shadow;
    preshaded = find("_PRESHADED");
    if (preshaded == platform::no_technique) preshaded = main;
    hdr = find("_HDR");
    // The handle is filled either way, so the flag is what tells a real HDR variant from main
    // standing in for it.
    if (hdr != platform::no_technique)
        flags |= technique_has_hdr;
    else
        hdr = main;
    resolved = 1;
}

// While resolved stays set, resolve returns early, so the handles are filled again only after a
// call with also_resolved.
void qorHLSLTechnique::clear_handles(bool also_resolved) {
    main = shadow = shadow_nvidia = preshaded = hdr = platform::no_technique;
    if (also_resolved) resolved = 0;
}

// Effects and fixed function have a cache slot each, so switching modes does not hand out the
// other mode's default. An empty slot is filled on use, and a missing default is fatal.
qorShader* qorResource_manager::default_shader() {
    const int slot = effects_enabled ? cached_default_shader : cached_default_shader_ffp;
    if (!cache[slot]) cache[slot] = get_shader(effects_enabled ? "def_shader" : "def_shader_ffp", true);
    if (!cache[slot]) fatal_error("Unable to Find default shader!");
    return static_cast<qorShader*>(cache[slot]);
}

// The path array lives in this frame and is shared by the whole recursion. The default is fetched
// first, so it must exist even when the named shader is usable.
qorShader* qorResource_manager::resolve_shader(const char* name) {
    qorShader* shader = get_shader(name, true);
    const qorShader* path[max_resolve_depth];
    return resolve_shader_from(shader, default_shader(), path, 0);
}

// Returns the shader itself, a usable alternative, or the fallback when the search finds nothing.
qorShader* qorResource_manager::resolve_shader_from(qorShader* shader, qorShader* fallback,
                                                    const qorShader** path, int depth) {
    if (shader->is_usable()) return shader;
    qorShader* alternatives[max_shader_alternatives] = {};
    const int count = std::clamp(shader->alternative_count, 0, max_shader_alternatives);
    for (int i = 0; i < count; ++i) {
        alternatives[i] = get_shader(shader->alternatives[i].c_str(), true);
        // The direct alternatives are all tried before any of their own: if the first is unusable
        // and the second usable, the second wins over whatever the first would lead to.
        if (alternatives[i]->is_usable()) return alternatives[i];
    }
    // Entries 0 to depth hold the chain from the first shader to this one. Sibling branches
    // overwrite each other's entries, so only the current chain is barred. Depth 7 fills the last
    // entry and goes no deeper.
    path[depth] = shader;
    if (depth + 1 >= max_resolve_depth) return fallback;
    for (int i = 0; i < count; ++i) {
        if (std::find(path, path + depth + 1, alternatives[i]) != path + depth + 1) continue;
        qorShader* result = resolve_shader_from(alternatives[i], fallback, path, depth + 1);
        // The fallback doubles as the sign of failure, so the search goes on to the next
        // alternative when a branch ends in it.
        if (result != fallback) return result;
    }
    return fallback;
}

void qorResource_manager::set_up_shaders() {
    for (qorShader* shader : shaders)
        shader->set_up();
}

// Links shaders to technique objects only; the effect handles come from rebind_techniques. Shaders
// already linked are left alone.
void qorResource_manager::bind_shader_techniques() {
    for (qorShader* shader : shaders)
        if (shader->has_flag(shader_hlsl) && !shader->technique)
            shader->technique = get_technique(shader->technique_name.c_str());
}

void qorResource_manager::rebind_techniques(const platform::Gfx_effect* main_effect) {
    for (qorHLSLTechnique* technique : techniques)
        technique->resolve(main_effect);
}

void qorResource_manager::queue_rebind_techniques() {
    if (!post_device_work(directx_rebind_techniques, 0, 0)) execute_rebind_techniques();
}

// Clears the resolved marks too, so that the next rebind looks the names up again.
void qorResource_manager::reset_techniques() {
    if (!effects_enabled) return;
    for (qorHLSLTechnique* technique : techniques)
        technique->clear_handles(true);
}

// Render target materials sit in a list of their own and would keep their old shaders if only the
// first list were walked.
void qorResource_manager::relink_materials() {
    for (qorMaterial* material : materials)
        material->resolve_shader();
    for (qorMaterial* material : render_target_materials)
        material->resolve_shader();
}

// The reset is requested last, when the materials have already chosen their shaders.
void qorResource_manager::relink_materials_and_reset() {
    relink_materials();
    render_host().request_device_reset();
}

void qorResource_manager::queue_relink_materials_and_reset() {
    if (!post_device_work(directx_relink_materials_and_reset, 0, 0)) relink_materials_and_reset();
}
