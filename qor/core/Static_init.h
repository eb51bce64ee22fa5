// The global objects that live for the whole run are made before main in one fixed order and destroyed in
// the reverse order when the process exits, whichever library and file defines them: each definition names
// its place with SORV_GLOBAL_ORDER. Objects without a place are made after all of these.
#pragma once

namespace global_order {

// Caches and clocks that the constructors below already use.
constexpr int run_time_services = 0;
constexpr int ui_manager = 2;
constexpr int language_string_table = 28;
constexpr int debug_text_streams = 29; // and 30
constexpr int engine_log = 31;
constexpr int input_manager = 32;
constexpr int config = 35;
constexpr int module_settings = 37;
constexpr int physics_manager = 38;
constexpr int ini_tables = 39; // to 41
constexpr int app_globals = 44;
constexpr int key_bindings = 46;
constexpr int sound_manager = 47;
constexpr int scripts_table = 52;
constexpr int sound_kind_table = 56;
constexpr int terrain_generator = 58;
constexpr int module_path = 66;
constexpr int module_name = 67;
constexpr int render_locks = 69; // to 71
constexpr int module_list = 74;
constexpr int application = 75;
constexpr int game_started_mutex = 76;

} // namespace global_order

// GCC and Clang construct by this priority across translation units and destroy in the reverse order.
#define SORV_GLOBAL_ORDER(place) __attribute__((init_priority(1000 + global_order::place)))
