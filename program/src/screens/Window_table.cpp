// The table of the game's windows: each built window under its id, the others left empty until their
// screens exist.
#include "program/src/screens/Character_window.h"
#include "program/src/screens/Conversation_window.h"
#include "program/src/screens/Escape_window.h"
#include "program/src/screens/Face_gen_window.h"
#include "program/src/screens/Game_log_window.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Group_window.h"
#include "program/src/screens/Hosted_presentation_windows.h"
#include "program/src/screens/Initial_window.h"
#include "program/src/screens/Inventory_window.h"
#include "program/src/screens/Load_save_window.h"
#include "program/src/screens/Loading_window.h"
#include "program/src/screens/Map_window.h"
#include "program/src/screens/Multiplayer_client_window.h"
#include "program/src/screens/Menu_window.h"
#include "program/src/screens/Notes_window.h"
#include "program/src/screens/Party_window.h"
#include "program/src/screens/Options_windows.h"
#include "program/src/screens/Presentation_window.h"
#include "program/src/screens/Profile_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Quests_window.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/screens/Stats_window.h"
#include "program/src/screens/Tactical_window.h"
#include "program/src/services/Program_context.h"

#include <algorithm>

namespace {

// Pairs window ids with functions that make the windows, and fills the window manager's slots from
// those pairs. create_all_windows clears the old windows, runs each entry's function and stores
// the result under the entry's id; the terrain generation window is added separately, since the
// program's edit mode makes it. window_table_ids reports the same set of ids without making a
// window.
struct Table_entry {
    int id;
    Game_window* (*create)();
};

// Gives every window class a maker of one signature, so that they fit in one table. A class used
// here must derive from Game_window and be constructible without arguments.
template <class Window> Game_window* create() {
    return new Window;
}

// The id alone decides the slot, so the order of the rows sets only the order of construction.
// Each id may stand here once: a second row would overwrite the first one's pointer and leave that
// window without an owner.
constexpr Table_entry window_table[] = {
    {window_question, create<Yes_no_window>},
    {window_selection, create<Selection_window>},
    {window_starting, create<Starting_window>},
    {window_menu, create<Menu_window>},
    {window_presentation, create<Presentation_window>},
    {window_loading, create<Loading_window>},
    {window_initial, create<Initial_window>},
    {window_escape, create<Escape_window>},
    {window_load_save, create<Load_save_window>},
    {window_quests, create<Quests_window>},
    {window_credits, create<Credits_window>},
    {window_multiplayer_server, create<Multiplayer_server_window>},
    {window_banner_selection, create<Banner_selection_window>},
    {window_quick_battle, create<Quick_battle_window>},
    {window_map, create<Map_window>},
    {window_tactical, create<Tactical_window>},
    {window_inventory, create<Inventory_window>},
    {window_party, create<Party_window>},
    {window_character, create<Character_window>},
    {window_conversation, create<Conversation_window>},
    // The option screens and the statistics.
    {window_options, create<Options_window>},
    {window_graphics_options, create<Graphics_options_window>},
    {window_controls, create<Controls_window>},
    {window_stats, create<Stats_window>},
    // The group box over the party screen.
    {window_group, create<Group_window>},
    // The game log, the notes and the face generator.
    {window_game_log, create<Game_log_window>},
    {window_notes, create<Notes_window>},
    {window_face_gen, create<Face_gen_window>},
    // The multiplayer profiles and the server browser.
    {window_profile, create<Profile_window>},
    {window_multiplayer_client, create<Multiplayer_client_window>},
};

} // namespace

void create_all_windows() {
    // The old windows go first, because the assignments below overwrite the slots and would lose
    // any pointers still in them. Pointers to windows kept from before this call must not be used
    // after it.
    window_manager.delete_all_windows();
    for (const Table_entry& entry : window_table)
        window_manager.windows[entry.id] = entry.create();
    window_manager.windows[window_terrain_gen] = program_context().edit_mode().create_terrain_gen_window();
}

// The terrain generation window is added by hand here, just as it is in create_all_windows; a
// further window made outside the table has to be added in both. Sorting makes the result
// independent of the order of the rows.
std::vector<int> window_table_ids() {
    std::vector<int> ids;
    for (const Table_entry& entry : window_table)
        ids.push_back(entry.id);
    ids.push_back(window_terrain_gen);
    std::sort(ids.begin(), ids.end());
    return ids;
}
