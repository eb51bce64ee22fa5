#include "program/src/app/Ui_wiring.h"

#include "platform/window/Window.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/shell/CD3DApplication.h"
#include "program/src/shell/Shell_services.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/render/Render_hooks.h"
#include "qor/ui/Ui_hooks.h"
#include "qor/ui/Ui_input.h"
#include "qor/ui/qorUI_manager.h"

void install_ui_hooks() {
    ui_service.show_cursor = [](bool visible) { UI_manager.show_cursor(visible); };
    ui_service.device_cursor_in_use = [] { return UI_manager.device_cursor != 0; };
    ui_service.ui_typed_character = [](int character) { UI_manager.typed_character = character; };
    ui_service.ui_update_input = [](float dt) {
        UI_manager.flush_queued_messages();
        if (ui_input_source) UI_manager.update_input(*ui_input_source, dt);
    };
    ui_service.render_ui = [] { UI_manager.render(); };
    // Any thread may post: the line waits in the queue the next UI step flushes.
    message_log.post_game_message = [](const char* text, std::uint32_t colour) {
        UI_manager.queue_message(qorString(text), colour);
    };
    ui_hooks.show_system_cursor = [](bool visible) {
        if (application && application->window_system)
            application->window_system->set_cursor_visible(visible);
    };
    ui_hooks.game_variable = [](const char* key) -> const char* {
        const int at = Game_variables.find_key(key);
        return at < 0 ? nullptr : Game_variables.pairs[at].value.c_str();
    };
    ui_hooks.translate = [](const char* key) { return language_string_table.get_text(key); };
    ui_hooks.play_sound = [](int sound_id) {
        if (sound_id < 0 || static_cast<std::size_t>(sound_id) >= sound_manager.entries.size()) return;
        Sound_play_request request;
        request.init(0);
        sound_manager.get_entry(sound_id).play(request);
    };
}
