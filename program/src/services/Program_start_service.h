// What the program's start-up answers the start-up window below it (program/src/screens/Starting_window.cpp):
// the scene, terrain, window and session options the command line chose, and the campaign start. The
// program's start-up wiring answers (program/src/app/Game_data_wiring.cpp installs its provider).
#pragma once

class Program_start_service {
  public:
    virtual ~Program_start_service() = default;
    // Once, when the module has loaded (the game exists and is current) ...
    virtual void module_loaded() = 0;
    // ... and every later frame while the window is current, with the game it owns (a new campaign
    // replaces it).
    virtual void loaded_frame() = 0;
};
