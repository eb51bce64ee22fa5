/*
 * A straight run of start-up steps whose results stay in process-wide objects;
 * Program_application::one_time_init calls it once the frame's own start has succeeded.
 */
#include "program/src/driver/Module_start.h"

#include "program/src/data/Language_string_table.h"
#include "program/src/screens/Window_step.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Module_list.h"
#include "program/src/shell/Resource_packs.h"
#include "qor/core/qorClock.h"
#include "qor/ui/qorUI_manager.h"

#include <chrono>
#include <cstdint>

void one_time_module_init(Main_window& application, Config& options, const qorString& module_path) {
    // The seed is the low 32 bits of the steady clock's milliseconds: 4294967301 ms gives 5.
    Random_seed = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                 .count());
    reset_graphics_state();
    set_resource_module_folder(module_path, options.enable_edit_mode != 0);
    // No device exists yet, so the packs' textures wait for load_textures in init_device_objects.
    load_core_packs();
    load_language_files(module_path.c_str());
    create_ui_font(module_path);
    UI_manager.clear_screen(); // the UI manager starts once
    create_game_windows();     // every game window, window 2 current
    apply_multisampling(application, options);
}
