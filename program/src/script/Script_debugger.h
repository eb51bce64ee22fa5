// The module author's script debugger: the script names and statement text its build tools write into
// the module's source folder, the trace of the statement a debugged run stopped at, and the keys that
// move the run on. The window that shows it is the program's; this side holds what it shows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Game;

// The two files the debugger reads from the module's source folder.
inline constexpr const char* debug_names_file = "ID_scripts.py";
inline constexpr const char* debug_text_file = "debug_scripts.py";
// The registry value that holds that folder.
inline constexpr const char* module_system_folder_key = "module_system_folder";

inline constexpr const char* debugger_help_text =
    "When the game freezes, press 1 to process the next line, 2 to step into the currently called script, 3 "
    "to step out of the current script or to proceed to the next occurence of the line that we want the "
    "debugger to stop at, 4 to process the whole script, and 5 to leave the debug mode.";

struct Debug_colour {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Debug_colour&) const = default;
};

inline constexpr Debug_colour debug_black{0, 0, 0};
inline constexpr Debug_colour debug_quoted{0, 200, 0};           // quoted text of a finished line
inline constexpr Debug_colour debug_current{0, 0, 200};          // the line about to run
inline constexpr Debug_colour debug_current_quoted{0, 200, 200}; // its quoted text
inline constexpr Debug_colour debug_changed{200, 0, 0};          // a value the statement changed

// A coloured stretch of the text box, [start, end) in bytes; text outside every run is black.
struct Debug_text_run {
    int start = 0;
    int end = 0;
    Debug_colour colour;
};

// One statement of the chosen script, as the statement list shows it.
struct Debug_statement {
    std::string text;
    int index = 0;
};

// The keys a stopped run waits for (the number keys 1-5).
enum class Debugger_key { next_line = 1, step_into = 2, step_out = 3, run_to_end = 4, leave = 5 };

// Every word after "script_" in the names file, up to the next blank, in file order.
std::vector<std::string> read_debug_script_names(std::string_view names_text);
// The statements file without its comments ('#' to the end of the line).
std::string remove_debug_comments(std::string text);
// Each "(...)" entry of the script's statement list: after the quoted name, from the next '[' to the
// following ']'. Empty when the script is not there.
std::vector<Debug_statement> list_debug_statements(std::string_view text, std::string_view script);
// The trace text of statement i of the script: its entry with earlier values dropped and " = value"
// after every argument past the first that is not a plain number (value_of(k) gives argument k's,
// k from 0 for the first operand). start and end receive where the entry lies in text. Empty when
// the script or the statement is not there.
std::string format_debug_trace(std::string_view text, std::string_view script, int statement,
                               const std::function<std::int32_t(int)>& value_of, int& start, int& end);

class Script_debugger {
  public:
    // How tall the text box is, in pixels; the scroll rule keeps the traced line inside it.
    static constexpr int line_height = 17;
    static constexpr int box_height_default = 400;

    bool open = false;
    std::string folder; // the module's source folder, ending with '/'
    std::vector<std::string> script_names;
    std::vector<Debug_statement> statements; // of the chosen script
    int chosen_script = -1;                  // index into script_names
    int chosen_statement = -1;               // index into statements
    std::string text;                        // the statements file without comments; traces rewrite it
    std::vector<Debug_text_run> runs;
    int selection_start = 0;
    int selection_end = 0;
    int scroll_top = 0;
    int box_height = box_height_default;
    std::string error; // the last error, for its message box; empty when none
    // Asked for a key while a run is stopped; answers one of the five (leave when the program quits).
    // Without it, runs do not stop.
    std::function<Debugger_key()> wait_for_key;

    // Opens the window over the folder: reads the script names. False (and error set) when the names
    // file cannot be read; the window does not open then.
    bool open_window(const std::string& module_folder);
    // Closes the window and forgets the statement text.
    void close();
    // The "Debug" / "Stop" button; its caption for the new state.
    const char* toggle_debugging(Game& game);
    static const char* debug_button_caption(const Game& game);
    // A script chosen by index: loads the statement text on first use, lists its statements and sets the
    // game's debugged script with no break line. False (and error set) when the text cannot be read.
    bool choose_script(Game& game, int index);
    // A statement chosen by index into statements: the break line of the chosen script.
    void choose_statement(Game& game, int index);
    // Writes a trace line over the selection, coloured as the line about to run or as a finished one
    // (a finished line marks in red the values that changed), and scrolls it into view.
    void append_trace(const std::string& line, bool current);

  private:
    bool read_text();
};

extern Script_debugger script_debugger; // process-wide: the debugger window

// The breakpoint a script call passes to script `script`: the statement to stop at when that script is
// the one being debugged, 0 when the author stepped into this call, otherwise -1.
std::int32_t script_call_breakpoint(int script);
// Set by the step-into key while the statement it was pressed at runs: the call it makes stops at the
// callee's first statement. With it false and the game not debugging scripts, every call passes -1.
extern bool step_into_call; // process-wide: the debugger's
