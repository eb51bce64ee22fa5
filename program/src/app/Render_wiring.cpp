#include "program/src/app/Render_wiring.h"

#include "platform/gfx/Gfx.h"
#include "platform/system/User_folders.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "program/src/shell/CD3DApplication.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Main_loop.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/shell/Render_sync.h"
#include "program/src/shell/Shell_services.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Context_setup.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Mesh_drawing.h"
#include "qor/render/Post_effects.h"
#include "program/src/data/Game.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/script/Tableau_manager.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/scene/Body_pack_io.h"
#include "qor/ui/qorUI_manager.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace {

void post_device_work_command(int code, std::uintptr_t object, int option) {
    Render_command command;
    command.code = code;
    command.value_b = object;
    command.value_c = option;
    post_render_command(command);
}

qorLock& lock_of(Render_lock which) {
    return which == Render_lock::device ? device_lock : render_list_lock;
}

// Without the render thread there is nobody to exclude, and taking the device lock would move the
// context away from the one thread that renders.
bool take_render_lock(Render_lock which) {
    if (!render_thread_enabled) return false;
    lock_of(which).lock();
    return true;
}

void give_back_render_lock(Render_lock which) {
    lock_of(which).unlock();
}

// The render thread holds the device lock while it draws: taking it once means its frame is done. The
// render lists are given up meanwhile, as the render thread takes them to finish the frame.
void wait_for_drawn_frame() {
    if (!render_thread_enabled) return;
    const int levels = render_list_lock.release_all();
    device_lock.lock();
    render_list_lock.retake(levels);
    device_lock.unlock();
}

// A pack that fails to load ends the program, so each line names a pack that is in.
void load_pack(const char* name, bool from_module) {
    resource_manager.load_resource_file(name, from_module);
    const std::string folder = from_module ? std::string(resource_manager.module_folder.c_str()) + "Resource/"
                                           : std::string("CommonRes/");
    Engine_log.write_c_string(("Resource pack loaded: " + folder + name + "\n").c_str());
}

bool set_shader_flag(const char* name, std::uint32_t flag) {
    qorShader* shader = resource_manager.get_shader(name, false);
    if (!shader) return false;
    shader->flags = static_cast<std::int32_t>(static_cast<std::uint32_t>(shader->flags) | flag);
    return true;
}

void finish_mesh_loading() {
    resource_manager.linearise_vertex_colours();
    resource_manager.sort_meshes();
}

// Longest path tested for a module's own copy of a pack.
constexpr std::size_t max_pack_path = 255;

} // namespace

void install_resource_hooks() {
    install_body_part_io();
    resource_service.load_resource_file = load_pack;
    resource_service.set_shader_flag = set_shader_flag;
    resource_service.finish_mesh_loading = finish_mesh_loading;
    resource_service.resource_usage = [](Resource_usage& usage) {
        usage.render_target_memory_kb = resource_manager.dump_render_target_usage(Engine_log);
        usage.full_textures = static_cast<int>(resource_manager.ondemand_loaded.size());
        usage.render_target_textures = static_cast<int>(resource_manager.render_targets.size());
        usage.render_target_materials = static_cast<int>(resource_manager.render_target_materials.size());
    };
}

void load_core_packs() {
    for (const char* name :
         {"core_shaders", "core_textures", "core_materials", "core_ui_meshes", "core_pictures"}) {
        const std::string own =
            std::string(resource_manager.module_folder.c_str()) + "Resource/" + name + ".brf";
        const bool from_module = own.size() <= max_pack_path && platform::file_exists(own);
        load_pack(name, from_module);
    }
}

void install_render_hooks() {
    render_hooks.post_device_work = post_device_work_command;
    render_hooks.lock = take_render_lock;
    render_hooks.unlock = give_back_render_lock;
    render_hooks.wait_for_render_frame = wait_for_drawn_frame;
    render_hooks.request_device_reset = request_device_reset;
    resource_service.destroy_unused_render_targets = [] {
        resource_manager.destroy_unused_render_targets(false);
    };
    resource_service.release_device_objects = [] {
        renderer_invalidate_device_objects();
        resource_manager.release_device_textures();
    };
    graphics_service.init_main_effect = init_main_effect;
    graphics_service.load_skyboxes = load_skyboxes;
    graphics_service.device_state_ready = [] { return render_device.device != nullptr; };
    graphics_service.clear_device_state = [] { render_device.clear_device(); };
    graphics_service.check_widescreen = [] {
        if (application && application->device) {
            const platform::Gfx_surface_desc d = application->device->back_buffer_desc();
            check_widescreen(d.width, d.height);
        }
    };
    render_hooks.main_effect = [] { return main_effect; };
    // The UI's wide layout: its option, its force flag and the aspect factor at which it turns on (the
    // one qorUI_manager::is_scaled_layout takes).
    widescreen_source.option_on = [] { return UI_manager.scaled_layout_option != 0; };
    widescreen_source.forced = [] { return UI_manager.scaled_layout_force != 0; };
    widescreen_source.threshold = [] { return 0.5f; };
    widescreen_source.localised_text = [](const char* key) -> const char* {
        return app_globals.hooks.find_translation ? app_globals.hooks.find_translation(key) : nullptr;
    };

    resource_service.queue_rebind_techniques = [] { resource_manager.queue_rebind_techniques(); };

    // The graphics manager's frame: the render lists are handed over under the list lock.
    frame_sync_hooks.threaded = [] { return render_thread_enabled.load(); };
    // The frame's time is the main thread's, written while it holds the lists: taken with them.
    frame_sync_hooks.enter_list_lock = [] {
        render_list_lock.lock();
        if (application) render_frame_seconds = static_cast<float>(application->elapsed_time);
    };
    frame_sync_hooks.leave_list_lock = [] { render_list_lock.unlock(); };
    frame_sync_hooks.reset_frame_done = [] { frame_done_event.reset(); };
    frame_sync_hooks.set_frame_done = [] { frame_done_event.set(); };
    graphics_frame.install_renderer();
    // Tableau textures are drawn by the tableaus' own blocks.
    install_tableau_scene_hooks();
    graphics_service.draw_frame = [] {
        if (application && !render_thread_enabled)
            render_frame_seconds = static_cast<float>(application->elapsed_time);
        return graphics_frame.render_frame();
    };
    graphics_service.clear_render_contexts = [] { graphics_frame.clear_render_contexts(); };
    // The early-Z and post effects: loaded with the device objects and on request (render command 9).
    graphics_manager.load_effects = [] { graphics_manager.load_effect_files(); };
    graphics_service.load_effects = [] { graphics_manager.load_effect_files(); };
    graphics_service.queue_load_effects = [] { graphics_manager.queue_load_effects(); };
    post_effect_hooks.ask_retry = ask_retry_on_main_thread;
    post_effect_hooks.module_folder = [] { return std::string(resource_manager.module_folder.c_str()); };
    module_loader_hooks.set_postfx_params = [](const Postfx_params& p) {
        graphics_manager.set_postfx_params(graphics_postfx_params(p));
    };
    // Instancing switched off by the renderer stays off at the next start.
    save_render_options = [] {
        config.use_instancing = render_options.use_instancing;
        if (!save_config(config)) Engine_log.write_c_string("Unable to write qor_config.txt\n");
    };
}

void apply_render_options(const Config& options) {
    render_options.texture_detail = options.texture_detail;
    render_options.use_ondemand_textures = options.use_ondemand_textures;
    render_options.use_pixel_shaders = options.use_pixel_shaders;
    render_options.use_vertex_shaders = options.use_vertex_shaders;
    render_options.shader_quality = options.shader_quality;
    render_options.use_instancing = options.use_instancing;
    render_options.render_buffer_size = options.render_buffer_size;
    render_options.anisotropic_filtering = options.anisotropic_filtering;
    render_options.display_bits = options.display_bits;
    render_options.gamma = options.gamma;
    render_options.postfx_hdr = options.postfx_hdr;
    render_options.postfx_dof = options.postfx_dof;
    render_options.force_single_threading = options.force_single_threading;
    frame_options.alpha2coverage = options.alpha2coverage;
    frame_options.postfx_autoexp = options.postfx_autoexp;
    frame_options.antialiasing = options.antialiasing;
    graphics_manager.postfx.multisample_type = options.antialiasing > 1 ? options.antialiasing : 0;
    frame_options.flora_degrade_distance = options.flora_degrade_distance;
    frame_options.enable_lighting = options.enable_lighting;
    frame_options.enable_environment_shadows = options.enable_environment_shadows;
    frame_options.realistic_shadows_on_plants = options.realistic_shadows_on_plants;
    resource_manager.edit_mode = options.enable_edit_mode != 0 ? 1 : 0;
}

bool choose_module(const char* name) {
    if (!set_current_module(name)) return false;
    resource_manager.module_folder = current_module_path;
    return true;
}

bool start_texture_loader() {
    return start_texture_loader_thread();
}

void stop_texture_loader() {
    stop_texture_loader_thread();
}

// Buffers of requests no thread will finish.
void release_texture_loader_queues() {
    {
        std::lock_guard<std::recursive_mutex> guard(resource_manager.queue_lock);
        resource_manager.ondemand_queue.clear();
    }
    std::lock_guard<std::mutex> guard(resource_manager.ready_lock);
    resource_manager.ready_list.clear();
}
