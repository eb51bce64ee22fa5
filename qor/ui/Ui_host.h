// What the UI reaches of the subsystems above it: sound, the system cursor, the user's options, the game
// variables, the language's texts and the screens' question window. The program installs its provider
// when the UI starts; the null one stands for a UI with the features off.
#pragma once

#include "qor/core/Scoped_provider.h"
#include "qor/core/qorString.h"

class Ui_host {
  public:
    virtual ~Ui_host() = default;
    // Plays a sound id as a non-positional sound at full volume.
    virtual void play_sound(int sound_id) = 0;
    // Shows or hides the system's mouse cursor.
    virtual void show_system_cursor(bool visible) = 0;
    // The scaled-layout option of the user's settings.
    virtual bool scaled_layout_option() = 0;
    // A yes/no question window is open.
    virtual bool modal_question_open() = 0;
    // The value of a game variable (game_variables.txt), null when the key is absent.
    virtual const char* game_variable(const char* key) = 0;
    // The current language's text of a key ("ui_..."); the key itself when it has none.
    virtual qorString translate(const char* key) = 0;
};

// No sound, no cursor to show, no scaled layout, never a question open, no game variables, and every key
// stands for itself.
class Null_ui_host : public Ui_host {
  public:
    void play_sound(int) override {}
    void show_system_cursor(bool) override {}
    bool scaled_layout_option() override { return false; }
    bool modal_question_open() override { return false; }
    const char* game_variable(const char*) override { return nullptr; }
    qorString translate(const char* key) override { return qorString(key); }
};

Ui_host& ui_host();
// The provider lives at least as long as it is installed.
void set_ui_host(Ui_host& provider);
// The null provider back (tests).
void reset_ui_host();

// Installs a UI host for a scope, then puts back the one it found.
using Scoped_ui_host = Scoped_provider<Ui_host, ui_host, set_ui_host>;
