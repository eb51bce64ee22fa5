#include "program/src/services/Null_providers.h"

void Null_sound_service::sound_update(float) {}
void Null_sound_service::close_sound() {}
void Null_sound_service::init_sound() {}

void Null_achievement_service::start_achievements() {}
void Null_achievement_service::run_achievement_callbacks() {}
void Null_achievement_service::shutdown_achievements() {}
void Null_achievement_service::unlock_achievement(int) {}

void Null_edit_mode_service::update_edit_mode_dialogs() {}
void Null_edit_mode_service::open_debug_window() {}
void Null_edit_mode_service::choose_debug_folder() {}
void Null_edit_mode_service::reload_animation_actions() {}

int Null_dialog_service::language_question() {
    return 0;
}

bool Null_dialog_service::device_settings_dialog(CD3DApplication&, Device_settings&, Device_settings&,
                                                 bool&) {
    return false;
}

void Null_physics_service::init_physics() {}
void Null_physics_service::shutdown_physics() {}

std::uint64_t Null_system_service::process_affinity_mask() {
    return system_affinity_mask();
}

int Null_system_service::user_locale() {
    return environment_locale();
}

std::string Null_system_service::build_system_report() {
    return {};
}

void Null_system_service::apply_graphics_defaults(Config&, bool) {}

const char* Null_module_service::module_name() {
    return "";
}

bool Null_module_service::module_exists(const char*) {
    return false;
}

bool Null_module_service::set_current_module(const char*) {
    return false;
}

void Null_module_service::free_module_tables() {}

bool Null_module_service::restore_module_data() {
    return false;
}

void Null_language_service::set_language(const char*) {}
void Null_language_service::load_language_files(const char*) {}
void Null_language_service::reload_language_tables() {}

bool Null_language_service::export_language_templates(bool, std::string&) {
    return false;
}

void Null_input_service::input_update(float) {}

bool Null_input_service::key_down(int) {
    return false;
}

bool Null_input_service::key_pressed(int) {
    return false;
}

bool Null_input_service::gamepad_poll() {
    return false;
}

void Null_input_service::gamepad_update_vibration() {}
