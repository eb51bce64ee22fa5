/*
 * Drives the resource and graphics managers through loading packs and switching modules.
 * load_core_packs picks a source for each pack and hands it to load_pack; the other functions are
 * separate steps that the caller puts in order. Two of them look at the device: the graphics
 * manager is reset only without one, and the default render states are set only with one.
 */
#include "program/src/shell/Resource_packs.h"

#include "platform/system/User_folders.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Shadow_map.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"

#include <string>

namespace {

// Longest path tested for a module's own copy of a pack.
constexpr std::size_t max_pack_path = 255;

} // namespace

void load_pack(const char* name, bool from_module) {
    resource_manager.load_resource_file(name, from_module);
    const std::string folder = from_module ? std::string(resource_manager.module_folder.c_str()) + "Resource/"
                                           : std::string("CommonRes/");
    Engine_log.write_c_string(("Resource pack loaded: " + folder + name + "\n").c_str());
}

void load_core_packs() {
    for (const char* name :
         {"core_shaders", "core_textures", "core_materials", "core_ui_meshes", "core_pictures"}) {
        // The module folder's text must already end in a separator, since "Resource/" is appended
        // directly.
        const std::string own =
            std::string(resource_manager.module_folder.c_str()) + "Resource/" + name + ".brf";
        // A path of 255 bytes is still tested; from 256 on, the pack comes from CommonRes/ even if
        // the module has a copy.
        const bool from_module = own.size() <= max_pack_path && platform::file_exists(own);
        load_pack(name, from_module);
    }
}

bool set_shader_flag(const char* name, std::uint32_t flag) {
    qorShader* shader = resource_manager.get_shader(name, false);
    if (!shader) return false;
    // The OR is done unsigned, so bit 31 can be added as well; flags already set stay.
    shader->flags = static_cast<std::int32_t>(static_cast<std::uint32_t>(shader->flags) | flag);
    return true;
}

void finish_mesh_loading() {
    resource_manager.linearise_vertex_colours();
    resource_manager.sort_meshes();
}

void reset_graphics_state() {
    if (!render_device.device) graphics_manager.reset();
}

// Nothing may keep pointing into the old module's resources once they are freed.
void release_device_targets() {
    graphics_manager.release_module_resources();
    shadow_map.release();
    if (render_device.device) render_device.set_default_render_states();
}

void load_module_textures() {
    resource_manager.load_textures(0, resource_manager.module_folder, -1);
    graphics_manager.resolve_special_shaders();
}
