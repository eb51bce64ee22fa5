// What the application globals' text templates and console ask of the game above them: the language,
// the player's troop, translations, the cheat option, game scripts and the script registers. The
// program installs its provider at start-up; the null one stands for no game loaded.
#pragma once

#include "qor/core/Scoped_provider.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <vector>

// reg0 to reg127 and s0 to s127.
constexpr int register_count = 128;

// The player's troop as text templates see it; the texts belong to the game data.
struct Template_troop {
    bool custom_name = false; // the player named the troop
    const char* name = "";
    const char* id = "";     // translation key
    std::uint32_t flags = 0; // low four bits: body form, 1 is the female form
};

// The lines typed at the console, oldest first, and the cursor the arrow keys move over them.
struct Console_history {
    std::vector<qorString> lines;
    std::int32_t position = -1; // the last line after each new one
};

class App_host {
  public:
    virtual ~App_host() = default;
    // The current language's code ("en", "tr", ...).
    virtual const char* language_code() = 0;
    // Fills troop with the player's troop; false while no game exists.
    virtual bool player_troop(Template_troop& troop) = 0;
    // The current language's text for a key; null when there is none.
    virtual const char* find_translation(const char* key) = 0;
    // The cheat_mode option.
    virtual bool cheat_mode() = 0;
    // Runs the module script bound to a game script code; false when none is bound.
    virtual bool call_game_script_2(int code, std::int64_t first, std::int64_t second) = 0;
    // Script register index (0 to 127) as templates show it ({regN}).
    virtual std::int64_t script_register(int index) = 0;
    // String register index (0 to 127) as templates show it ({sN}).
    virtual const qorString& string_register(int index) = 0;
    // Where console lines are kept; null keeps none.
    virtual Console_history* console_history() = 0;
};

// Language "en", no game, no translation, cheats off, no script bound, every register 0 or empty, no
// console history.
class Null_app_host : public App_host {
  public:
    const char* language_code() override { return "en"; }
    bool player_troop(Template_troop&) override { return false; }
    const char* find_translation(const char*) override { return nullptr; }
    bool cheat_mode() override { return false; }
    bool call_game_script_2(int, std::int64_t, std::int64_t) override { return false; }
    std::int64_t script_register(int) override { return 0; }
    const qorString& string_register(int) override;
    Console_history* console_history() override { return nullptr; }
};

App_host& app_host();
// The provider lives at least as long as it is installed.
void set_app_host(App_host& provider);
// The null provider back (tests).
void reset_app_host();

// Installs an application host for a scope, then puts back the one it found.
using Scoped_app_host = Scoped_provider<App_host, app_host, set_app_host>;
