// The game screens' tests: the UI tests' world with the skin meshes the windows use, a window table of
// probes that record what is done to them, a fresh game and the key states set by hand.
#pragma once

#include "program/src/data/Game.h"
#include "program/src/screens/Game_window.h"
#include "tests/qor/ui/ui_test_support.h"

#include <map>
#include <string>
#include <vector>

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

class Screens_test : public Ui_test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A probe in the slot (replacing what is there).
    Probe_window& probe(int id, bool full_screen = true);
    static void press_key(int code);
    static void release_keys();
    static std::string log_text();

    std::vector<std::string> calls;
    static inline std::vector<bool> cursor_shown;
    static inline std::map<std::string, std::string> variables;
    static inline std::map<std::string, std::string> translations; // a key without one stays itself

    // The game variables and translations are the test's; the system cursor's changes go into
    // cursor_shown.
    struct Screens_ui_host : Null_ui_host {
        qorString translate(const char* key) override {
            const auto at = translations.find(key);
            return qorString(at == translations.end() ? key : at->second.c_str());
        }
        void show_system_cursor(bool visible) override { cursor_shown.push_back(visible); }
        const char* game_variable(const char* key) override {
            const auto at = variables.find(key);
            return at == variables.end() ? nullptr : at->second.c_str();
        }
    };
    static inline Screens_ui_host screens_ui_host;
};
