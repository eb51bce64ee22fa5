#include "program/src/app/Render_wiring.h"

#include "platform/gfx/Gfx.h"
#include "platform/system/User_folders.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "program/src/driver/Application.h"
#include "program/src/shell/Config.h"
#include "program/src/driver/Main_loop.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/shell/Render_sync.h"
#include "qor/core/qorString.h"
#include "qor/core/qorVector.h"
#include "qor/core/App_globals.h"
#include "qor/core/App_host.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Context_setup.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Mesh_drawing.h"
#include "qor/render/Post_effects.h"
#include "program/src/data/Game.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Mission_object_entities.h"
#include "program/src/screens/Game_window.h"
#include "program/src/script/Tableau_manager.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_host.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/render/Shadow_map.h"
#include "qor/scene/Body_pack_io.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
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
    take_lock_from_render_thread(lock_of(which),
                                 which == Render_lock::device ? "the graphics device" : "the render lists");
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
    take_lock_from_render_thread(device_lock, "the DirectX thread to finish drawing its frame");
    render_list_lock.retake(levels);
    device_lock.unlock();
}

// A UI field the main thread writes while it builds a frame, read on the thread that draws: the list
// lock cannot be taken there (the check also runs inside render commands, under the queue's lock).
template <class T> T read_ui_field(T& field) {
    return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

// "earlyZ.fxo", and "postFX.fx" where the module has none, come from the program's folder: the
// working folder the program entered at start.
std::string program_folder_path() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    if (error || folder.empty()) return std::string();
    std::string text = folder.string();
    if (text.back() != '/') text += '/';
    return text;
}

// The sun's visibility from a camera: first the shadow map read back to memory ...
bool shadow_map_sun_visibility(const qorVector& point, const qorVector&, float& fraction) {
    return shadow_map.sun_visibility(point, fraction);
}

// ... else the scene between the camera and the sun (hills, walls, props); the renderer asks while it
// holds the render lists, so the scene is not changed meanwhile.
bool scene_line_clear(qorScene* scene, const qorVector& from, const qorVector& to) {
    return !scene || scene->is_line_clear(from, to, 1.0e9f, nullptr);
}

// Scenes with a sun flare track the sun's visibility.
bool scene_has_sun(qorScene* scene) {
    return scene && scene->sun_flag != 0;
}

// The game's rendering trace shows the scene as from above the water.
bool underwater_allowed() {
    return current_game != nullptr && !scene_options.trace_rendering;
}

// Until a map made anew is drawn again, it would hide the sun everywhere.
bool outdoor_shadow_map_in_use() {
    return shadow_map.area != nullptr && shadow_map_drawn();
}

// The program as the renderer sees it: the render thread's hand-over of a frame, and the scene, the
// game and the shadow map that setting up a context asks about.
class Program_render_host final : public Render_host {
  public:
    bool threaded() override { return render_thread_enabled.load(); }
    // The frame's time is the main thread's, written while it holds the lists: taken with them.
    void enter_list_lock() override {
        render_list_lock.lock();
        if (application) render_frame_seconds = static_cast<float>(application->elapsed_time);
    }
    void leave_list_lock() override { render_list_lock.unlock(); }
    void reset_frame_done() override { frame_done_event.reset(); }
    void set_frame_done() override { frame_done_event.set(); }

    bool shadow_map_sun_visibility(const qorVector& point, const qorVector& light_direction,
                                   float& fraction) override {
        return ::shadow_map_sun_visibility(point, light_direction, fraction);
    }
    bool is_line_clear(qorScene* scene, const qorVector& from, const qorVector& to) override {
        return scene_line_clear(scene, from, to);
    }
    bool scene_has_sun(qorScene* scene) override { return ::scene_has_sun(scene); }
    // The scene's tint, which the battle screen writes each frame and scripts drive, reaches the tint
    // pass. The main thread writes it while the render thread may draw the frame before: both sides go
    // through atomic_ref (Tactical_window).
    std::uint32_t screen_tint(qorScene* scene) override {
        return scene ? std::atomic_ref<std::uint32_t>(scene->screen_tint).load(std::memory_order_relaxed)
                     : 0u;
    }
    bool underwater_allowed() override { return ::underwater_allowed(); }
    bool outdoor_shadow_map_in_use() override { return ::outdoor_shadow_map_in_use(); }

    void forget_device_work(std::uintptr_t object) override { forget_render_commands_for(object); }
    bool post_device_work(int code, std::uintptr_t object, int option) override {
        post_device_work_command(code, object, option);
        return true;
    }
    bool lock(Render_lock which) override { return take_render_lock(which); }
    void unlock(Render_lock which) override { give_back_render_lock(which); }
    void wait_for_render_frame() override { wait_for_drawn_frame(); }
    void request_device_reset() override { ::request_device_reset(); }
    platform::Gfx_effect* main_effect() override { return ::main_effect; }

    // The early-Z and post effects load from the module's folder or the program's.
    bool ask_retry(const char* caption, const char* text) override {
        return ask_retry_on_main_thread(caption, text);
    }
    std::string module_folder() override { return std::string(resource_manager.module_folder.c_str()); }
    std::string program_folder() override { return program_folder_path(); }
    // The widescreen check follows the UI's scaled layout: the user's option (the configuration's
    // aspect-ratio control, read at every screen clear), a screen that forces it, and the aspect factor
    // at which the layout holds by itself (qorUI_manager::is_scaled_layout).
    bool widescreen_option_on() override { return read_ui_field(UI_manager.scaled_layout_option) != 0; }
    bool widescreen_forced() override { return read_ui_field(UI_manager.scaled_layout_force) != 0; }
    float widescreen_threshold() override { return 0.5f; }
    // The early-Z and post effects: loaded with the device objects and on request (render command 9).
    void load_effects() override { graphics_manager.load_effect_files(); }
    // Instancing switched off by the renderer stays off at the next start.
    void save_render_options() override {
        config.use_instancing = render_options.use_instancing;
        if (!save_config(config)) Engine_log.write_c_string("Unable to write qor_config.txt\n");
    }
    // The quality the shadow renderer works at (it lowers it when its targets cannot be made).
    int shadow_map_quality() override { return scene_options.shadowmap_quality; }
    // A prop's driven animation ended or began a round: its kind's triggers, with the prop as parameter 1.
    void meta_mesh_event(int mission_object_id, int event) override {
        const Mission_object_record* prop = running_prop(mission_object_id);
        const int kind = prop ? scene_prop_kind_of(*prop) : -1;
        if (kind < 0 || kind >= scene_prop_kind_count || !scene_prop_kinds) return;
        trigger_parameters()[0] = mission_object_id;
        scene_prop_kinds[kind].triggers.fire(event);
    }
};

// Never destroyed: the renderer and the resources may reach it until the process ends, from the
// destructors of objects that live that long.
Program_render_host& render_host_provider = *new Program_render_host;

} // namespace

void install_sun_shadow_hooks() {
    // The map is drawn while the caller holds the device lock, as tableaus are: on the thread that
    // holds the device.
    // Reached until the process ends.
    static Drawing_sun_shadow_device& device = *new Drawing_sun_shadow_device;
    set_sun_shadow_device(device);
}

void install_resource_hooks() {
    install_body_part_io();
}

void install_render_hooks() {
    // The device work, the render locks, the graphics manager's frame hand-over under the list lock, the
    // scene, sun and tint questions of the context set-up and the post effects' folders.
    set_render_host(render_host_provider);

    graphics_frame.install_renderer();
    // Tableau textures are drawn by the tableaus' own blocks.
    install_tableau_scene_hooks();
    install_sun_shadow_hooks();
}
