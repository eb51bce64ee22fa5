/*
 * Owns the achievement store for the run, empties the texture loader's shared lists and gathers
 * figures for the log. The store is made at the first start, lent to achievement_manager as a
 * plain pointer, and destroyed after the manager has been given null. The report and the usage
 * counts read the application and resource_manager as they stand at the call.
 */
#include "program/src/driver/Process_resources.h"

#include "platform/achievements/Local_achievement_store.h"
#include "platform/gfx/Gfx.h"
#include "platform/system/System_info.h"
#include "program/src/shell/Achievement_manager.h"
#include "program/src/driver/Application.h"
#include "program/src/driver/System_report.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/render/qorResource_manager.h"

#include <memory>
#include <mutex>

namespace {

std::unique_ptr<platform::Local_achievement_store> achievement_store; // process-wide: the run's store

} // namespace

void start_achievements() {
    if (!achievement_store)
        achievement_store = std::make_unique<platform::Local_achievement_store>(
            app_globals.app_data_user_folder() + "/" + platform::achievements_file_name,
            achievement_manager.service_names(),
            [](const std::string& text) { Engine_log.write_c_string((text + "\n").c_str()); });
    // Reached on a repeated start too, which hands the manager the store that is already open.
    achievement_manager.start(achievement_store.get());
}

void shutdown_achievements() {
    // Null goes to the manager before the store is destroyed; the other way round it could be left
    // with a pointer to a dead object.
    achievement_manager.start(nullptr);
    achievement_store.reset(); // writes what the last store left
}

bool achievements_started() {
    return achievement_store != nullptr;
}

void release_texture_loader_queues() {
    {
        // The inner block ends this guard before ready_lock is taken, so the two locks are not
        // held together here.
        std::lock_guard<std::recursive_mutex> guard(resource_manager.queue_lock);
        resource_manager.ondemand_queue.clear();
    }
    std::lock_guard<std::mutex> guard(resource_manager.ready_lock);
    resource_manager.ready_list.clear();
}

std::string system_report() {
    const platform::System_info info = platform::read_system_info("/");
    Gpu_report gpu;
    gpu.available_texture_mb = -1; // the device does not tell
    const bool with_device = application && application->gfx && application->device;
    if (with_device) {
        for (const platform::Gfx_adapter_info& a : application->gfx->adapters()) {
            Gpu_adapter_report r;
            r.driver = a.driver_version;
            r.description = a.description;
            // Shifting by 20 turns bytes into megabytes: 8589934592 gives 8192. An adapter that
            // reports 0 takes the system's figure, and with neither the field keeps its default.
            if (a.video_memory_bytes > 0)
                r.video_memory_mb = static_cast<int>(a.video_memory_bytes >> 20);
            else if (info.video_memory_bytes)
                r.video_memory_mb = static_cast<int>(*info.video_memory_bytes >> 20);
            gpu.adapters.push_back(r);
        }
    }
    // Null tells the builder that there is no device, as distinct from a device that lists no
    // adapters.
    return build_system_report(info, with_device ? &gpu : nullptr);
}

Resource_usage resource_usage() {
    Resource_usage usage;
    usage.render_target_memory_kb = resource_manager.dump_render_target_usage(Engine_log);
    usage.full_textures = static_cast<int>(resource_manager.ondemand_loaded.size());
    usage.render_target_textures = static_cast<int>(resource_manager.render_targets.size());
    usage.render_target_materials = static_cast<int>(resource_manager.render_target_materials.size());
    return usage;
}
