// The game screens' tests: the UI tests' world with the skin meshes the windows use, a window table of
// probes that record what is done to them, a fresh game and the key states set by hand.
#pragma once

#include "program/src/data/Game.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/screens/Game_window.h"
#include "tests/qor/ui/ui_test_support.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class qorMesh;
class qorWidget_base;

// Writes each call into the shared journal as "<id>:<call>".
class Probe_window : public Game_window {
  public:
    Probe_window(int window_id, bool full_screen, std::vector<std::string>& calls)
        : id(window_id), full(full_screen), journal(calls) {}
    void close() override { journal.push_back(std::to_string(id) + ":close"); }
    void build() override;
    void refresh() override { journal.push_back(std::to_string(id) + ":refresh"); }
    void update(float) override { journal.push_back(std::to_string(id) + ":update"); }
    void notify() override { journal.push_back(std::to_string(id) + ":notify"); }
    bool closes_lower_windows() const override { return full; }
    bool shows_mouse_cursor() const override { return cursor; }

    int id;
    bool full;
    bool cursor = true;
    std::vector<std::string>& journal;
};

// The module's tableau materials: entries 0 to tableau + 1, each a 0.4 x 0.3 picture, the entry `tableau`
// bound to the engine code (if one is given). Each entry's block notes, when its picture is drawn, its own
// index in register 60 and the value it is drawn for (its first parameter) in register 61. The fixture's
// tear-down clears the table.
class Module_tableaus {
  public:
    explicit Module_tableaus(int tableau, int engine_code = -1);
    ~Module_tableaus();
    Module_tableaus(const Module_tableaus&) = delete;
    Module_tableaus& operator=(const Module_tableaus&) = delete;
    // Draws the tableau picture the widget shows first, as the renderer does the first time it shows
    // it: the program's tableau scenes run the picture's tableau block for its value. Answers what the
    // block noted, (tableau, value); (-1, -1) when the widget shows no tableau picture.
    static std::pair<int, int> drawn(const qorWidget_base& widget);

  private:
    int code;
};

// The width of the bounding box of the widget's first mesh.
float first_mesh_width(qorWidget_base& widget);

class Screens_test : public Ui_test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A probe in the slot (replacing what is there).
    Probe_window& probe(int id, bool full_screen = true);
    static void press_key(int code);
    static void release_keys();
    static std::string log_text();
    // Sets the key of the module's game variables (Game_variables, emptied for every test).
    static void set_game_variable(const char* key, const char* value);

    std::vector<std::string> calls;
    static inline std::vector<bool> cursor_shown;
    // The player's wide-screen layout option (off unless a test turns it on).
    static inline bool scaled_layout_on = false;

    // The game variables are the module's table, as the program answers them; the system cursor's
    // changes go into cursor_shown.
    struct Screens_ui_host : Null_ui_host {
        void show_system_cursor(bool visible) override { cursor_shown.push_back(visible); }
        bool scaled_layout_option() override { return scaled_layout_on; }
        const char* game_variable(const char* key) override {
            const int at = Game_variables.find_key(key);
            return at < 0 ? nullptr : Game_variables.pairs[at].value.c_str();
        }
    };
    static inline Screens_ui_host screens_ui_host;
};
