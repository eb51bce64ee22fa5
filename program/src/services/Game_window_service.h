// What the shell's module switch, the game data and the mission ask of the game windows above them.
// The screens library answers (program/src/app/Screen_wiring.cpp installs its provider).
#pragma once

class Mission;

class Game_window_service {
  public:
    virtual ~Game_window_service() = default;
    // The current game ended: its windows let go of it, then the game and its session go.
    virtual void destroy_game() = 0;
    // Every tutorial mark cleared (a new campaign); every window made anew (a game loaded).
    virtual void clear_tutorial_marks() = 0;
    virtual void reset_windows() = 0;
    // Precipitation, sun flare, edit cursor and overlays, crosshairs and arrows: the battle screen's
    // entities, which a run without the program's screens goes without.
    virtual void create_auxiliary_entities(Mission& mission) = 0;
};
