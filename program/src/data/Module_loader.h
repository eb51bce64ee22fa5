// Loading a module for a new game one step per frame, and loading a save game the same way. The
// loader's state lives in plain objects that the start and loading windows own.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Game_session;
class Game;
class qorIO_Stream;
struct qorPostfx_params;

// A post-effect parameter set of postfx.txt.
struct Postfx_params {
    qorString name;
    std::int32_t flags = 0;
    std::uint32_t tonemap_operator = 0;
    float params[3][4] = {
        {128.0f, 1.0f, 1.0f, 1.0f}, {1.02f, 1.3725f, 1.0588f, 0.8235f}, {1.0f, 1.0f, 1.0f, 1.0f}};
};
// The module's data (Module_data.h): made anew with another module.
extern std::vector<Postfx_params>& postfx_params;

// The graphics manager's form of a set.
qorPostfx_params graphics_postfx_params(const Postfx_params& params);
// Hands the set of that name to the graphics manager (the first set when none has it, nothing when the
// module has none).
void select_postfx_params(const char* name);

// postfx.txt into postfx_params: a missing file gives the single "pfx_default".
void load_postfx_file();
// The module's text files in their order (sounds.txt ... actions.txt).
void load_module_text_files();
// Before the resources go: lets go of the heads built from the skins and of the item kinds (both hold
// copies of resource meshes), then makes the module's data anew, which leaves no module current.
void free_module_text_tables();
// The game's record files (factions.txt ... simple_triggers.txt) and the view constants.
void load_module_data(Game& game);

struct Module_loader {
    int load_step = 0;
    int step_entry = -1;
    int step_entry_count = 0;
    qorString status_text;

    // One step; true once every step is done.
    bool load_module_step();
    // The progress bar's value: (step + entry / count) / 7.
    float progress() const;
};

// Loading a save game (mode 1) or starting without one (0: new campaign, 2-5: the non-campaign starts).
enum class Savegame_load_result { running, done, failed };

struct Savegame_loader {
    int mode = 1;
    int slot = 0;
    int step = 0;
    qorString status_text;
    std::string error;          // the load error, when failed
    std::unique_ptr<Game> game; // the half-built game; its session's once done, deleted on a load error
    struct Open_save;
    std::unique_ptr<Open_save> save;
    // The session current before the game being built took a fresh one; back on a load error.
    std::unique_ptr<Game_session> session_before;

    Savegame_loader();
    ~Savegame_loader();
    // One step a frame. A load error is logged and shown, and the half-built game deleted; nothing
    // outside it has changed.
    // Once done, the new session that is current plays the game.
    Savegame_load_result load_savegame_step();
};
