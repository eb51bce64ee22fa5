#include "program/src/app/Ui_wiring.h"

#include "program/src/app/Presentation_wiring.h"

#include "platform/window/Window.h"
#include "program/src/data/Game.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_loader.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/driver/Application.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Sound_manager.h"
#include "program/src/services/Program_context.h"
#include "qor/render/Message_log.h"
#include "qor/ui/Ui_host.h"
#include "qor/ui/Ui_input.h"
#include "qor/ui/qorUI_manager.h"

namespace {

// Any thread may post: the line waits in the queue the next UI step flushes.
class Program_message_log final : public Message_log {
  public:
    void post_game_message(const char* text, std::uint32_t colour) override {
        UI_manager.queue_message(qorString(text), colour);
    }
};

// Never destroyed: any thread may post until the process ends.
Program_message_log& message_log_provider = *new Program_message_log;

// The shell's sound, cursor, options, game variables and language, and the screens' question window, as
// the UI reaches them.
class Program_ui_host final : public Ui_host {
  public:
    void play_sound(int sound_id) override {
        if (sound_id < 0 || static_cast<std::size_t>(sound_id) >= sound_manager.entries.size()) return;
        Sound_play_request request;
        request.init(0);
        sound_manager.get_entry(sound_id).play(request);
    }
    void show_system_cursor(bool visible) override {
        if (application && application->window_system)
            application->window_system->set_cursor_visible(visible);
    }
    // The user's aspect-ratio control is the option of the scaled layout; a screen clear reads it.
    bool scaled_layout_option() override { return config.enable_aspect_ratio_control != 0; }
    bool modal_question_open() override { return question_open; }
    const char* game_variable(const char* key) override {
        const int at = Game_variables.find_key(key);
        return at < 0 ? nullptr : Game_variables.pairs[at].value.c_str();
    }
    qorString translate(const char* key) override { return language_string_table.get_text(key); }
};

// Never destroyed: the UI may reach it until the process ends.
Program_ui_host& ui_host_provider = *new Program_ui_host;

} // namespace

void install_ui_hooks() {
    set_message_log(message_log_provider);
    set_ui_host(ui_host_provider);
    install_presentation_hooks();
}
