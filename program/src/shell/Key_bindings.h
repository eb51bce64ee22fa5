// The player's controls: 52 game keys, each bound to a primary and a secondary key code of the input
// code space (-1 unbound), kept in "controls.dat" in the application data folder.
#pragma once

#include "qor/core/qorString.h"

#include <cstddef>
#include <cstdint>
#include <string>

class qorInput_manager;
struct Module_settings;

constexpr int game_key_count = 52;
constexpr int controls_file_size = 4 + game_key_count * 8;
constexpr int map_control_count = 9;

// Game keys the rules single out.
constexpr int game_key_view_outfit = 20; // held, the camera turns to show the player's outfit
constexpr int game_key_crouch = 49;
constexpr int game_key_order_7 = 50;
constexpr int game_key_order_8 = 51;

class Key_bindings {
  public:
    // The default keys; the user's file is read by the program's start (read()).
    Key_bindings();
    struct Unread {};
    // Every code -1 and nothing read.
    explicit Key_bindings(Unread);

    // "controls.dat" in the application data folder.
    static std::string file_path();

    // The user's file, or the defaults when it is missing or its count is not 52. A file too short for
    // its 52 keys also gives the defaults, with a log line naming it; a code outside -1..255 reads as -1.
    // True when the file's keys were taken.
    bool read();
    bool read_from(const std::string& path);
    // The same from the file's bytes (only the first 420 count); name is the file's, for the log.
    bool read_bytes(const unsigned char* bytes, std::size_t size, const std::string& name);
    // Replaces the file at once (a failure leaves the old one); false with a log line on failure.
    bool write() const;
    bool write_to(const std::string& path) const;
    void set_defaults();
    // Takes the code from every game key that holds it, then makes it the game key's primary code.
    int assign(int game_key, int code);
    // Some game key the module uses has no primary code.
    bool has_unbound_key(const Module_settings& settings) const;

    // The tests of the input manager, true when either code of the game key passes.
    bool is_down(int game_key, const qorInput_manager& input) const;
    bool went_down(int game_key, const qorInput_manager& input) const;
    bool released(int game_key, const qorInput_manager& input) const;

    std::int32_t codes[game_key_count][2]; // primary, secondary
};

// The player's keys, read from controls.dat when the program starts: input of one run, made and ended with
// the program's context.
extern Key_bindings& key_bindings;

// The highest key code that went down this frame, or -1.
int captured_key_code(const qorInput_manager& input);

// The localised name of a game key; "unknown" outside 0-51.
qorString game_key_name(int game_key);
// The name and the key text of one of the campaign map's fixed controls (0-8).
qorString map_control_name(int action);
qorString map_control_key_text(int action, const Key_bindings& bindings);
// The name of the key a game key is bound to first, or the localised "ui_no_key_assigned".
qorString game_key_binding_text(int game_key, const Key_bindings& bindings);

// How a key text fits a row of the controls screen of row height h: the text size, and where the
// text goes inside the row.
struct Row_text_fit {
    float size;
    float x;
    float y;
};
Row_text_fit fit_row_text(const qorString& text, float h, float c, float d, float e);
