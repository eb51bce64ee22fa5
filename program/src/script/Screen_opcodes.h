// What the screen opcodes reach of the game windows; the program sets the hooks, unset ones are
// skipped.
#pragma once

class qorString;

struct Screen_opcode_hooks {
    // Whether the question window (window 0) is on top.
    bool (*question_window_on_top)() = nullptr;
    // Sets the question window up as a message box and pushes it.
    void (*show_message_box)(const qorString& text, const qorString& title) = nullptr;
    // Sets it up as a yes/no question answering into answer, and pushes it.
    void (*ask_question)(const qorString& text, const qorString& yes, const qorString& no,
                         int* answer) = nullptr;
    // The game is left: the program frees it, resets the windows and opens the loading window once
    // the scripts and windows that still use it have returned (the row has already cleared
    // current_game).
    void (*leave_game)() = nullptr;
    // Pushes the group window (30) over the current window for the troop.
    void (*open_group_window)(int troop) = nullptr;
};
extern Screen_opcode_hooks screen_opcode_hooks;
