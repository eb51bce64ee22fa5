// What the shell's module switch, the game data, the mission, the scripts and the multiplayer session ask
// of the game windows above them. The screens library answers (program/src/app/Screen_wiring.cpp installs its
// provider).
#pragma once

class qorCamera;
class qorString;

class Game_window_service {
  public:
    virtual ~Game_window_service() = default;
    // The current game ended: its windows let go of it, then the game and its session go.
    virtual void destroy_game() = 0;
    // Every tutorial mark cleared (a new campaign); every window made anew (a game loaded).
    virtual void clear_tutorial_marks() = 0;
    virtual void reset_windows() = 0;

    // The inventory window's item information panel for an item (kind, modifier) at a point, with its
    // further arguments.
    virtual void show_item_information(int item_kind, int modifier, float x, float y, int a, int b,
                                       int value) = 0;
    // With the mission window on top: whether one of its runtimes shows the presentation (0 or 1);
    // -1 when the mission window is not on top.
    virtual int mission_presentation_shown(int presentation) = 0;
    // Whether the battle screen is the current window with its order panel built.
    virtual bool order_panel_shown() = 0;
    // Whether the battle screen is the current window over a running mission, showing the message log
    // (the multiplayer session's download and map lines go there only then).
    virtual bool battle_shows_messages() = 0;

    // What the screen opcodes reach of the game windows.
    // Whether the question window (window 0) is on top.
    virtual bool question_window_on_top() = 0;
    // Sets the question window up as a message box and pushes it.
    virtual void show_message_box(const qorString& text, const qorString& title) = 0;
    // Sets it up as a yes/no question answering into answer, and pushes it.
    virtual void ask_question(const qorString& text, const qorString& yes, const qorString& no,
                              int* answer) = 0;
    // Pushes the group window (30) over the current window for the troop.
    virtual void open_group_window(int troop) = 0;

    // What the window tests of scripts ask: the game window on top of the window stack (-1 for none),
    // and the battle screen's camera (null while there is none).
    virtual int current_window() = 0;
    virtual const qorCamera* battle_camera() = 0;
};
