// Window 21, the notes: troops, factions, locations, quests and information pages that have notes,
// listed by name as links beside the chosen entry's dated note lines; links in the texts lead to other
// entries, back and forward walk the visited ones, and the tab row it shares with the game log
// switches the category or goes to the log.
#pragma once

#include "program/src/screens/Game_window.h"

#include <cstdint>
#include <vector>

class qorContainer_widget;
class qorHyperlink_text_widget;
class qorPopup;
class qorScrollable_widget;
class qorSimple_button;
class qorWidget_base;
struct Notes;

// What a list of notes holds (also the kinds of the text links).
enum Note_kind : int {
    note_troops = 1,
    note_factions = 2,
    note_parties = 3,
    note_quests = 4,
    note_info_pages = 5,
};

// The tab row of the notes and the game log: game log, recent messages, quests, info pages, troops,
// locations, factions, then return.
enum Note_tab : int {
    tab_game_log = 0,
    tab_recent_messages,
    tab_quests,
    tab_info_pages,
    tab_troops,
    tab_locations,
    tab_factions,
    tab_return,
    note_tab_count
};
// Places the row by the layout's "note_button_*" values; without the tabs (multiplayer) only return.
void add_note_tab_row(qorContainer_widget& root, qorSimple_button* (&tabs)[note_tab_count], bool with_tabs);
// The note kind of a tab, 0 for the two logs and return.
int note_kind_of_tab(int tab);

class Notes_window : public Game_window {
  public:
    // Visited (kind, id) pairs, newest last.
    std::vector<std::int32_t> back_history;
    std::vector<std::int32_t> forward_history;
    std::int32_t category = -1;
    std::int32_t entry = -1;
    float saved_key_scroll = -1.0f; // the entry list's scroll to restore at the next build

    // The UI screen's widgets from the build to the next clear.
    qorPopup* root = nullptr;
    qorWidget_base* picture = nullptr;
    qorHyperlink_text_widget* key_text = nullptr;
    qorHyperlink_text_widget* data_text = nullptr;
    qorWidget_base* key_title = nullptr;
    qorWidget_base* entry_title = nullptr;
    qorContainer_widget* key_collection = nullptr;
    qorContainer_widget* data_collection = nullptr;
    qorScrollable_widget* key_scroller = nullptr;
    qorScrollable_widget* data_scroller = nullptr;
    qorSimple_button* tab_buttons[note_tab_count] = {};
    qorSimple_button* back_button = nullptr;
    qorSimple_button* forward_button = nullptr;
    qorSimple_button* map_button = nullptr;

    // Opened: the histories emptied, the game's chosen kind and entry shown.
    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }

    // The whole screen for one kind and entry; every navigation builds again.
    void build_notes(int kind, int id);

    // Puts the ids of one kind in the order of their shown names (bytes compared unsigned, a prefix
    // first, equal names kept in place); another kind leaves the list as it is.
    static void sort_entries(std::vector<std::int32_t>& ids, int kind);
    // Line i of an entry's notes: the module's note script answer when it gives one, else the stored
    // line. True when the script gave it.
    static bool note_line(int kind, int id, int line, qorString& text);
    // Whether an entry is in the list of its kind; false for an id outside its table.
    static bool is_listed(int kind, int id);
    // The entry's notes; null for an id outside its table.
    static Notes* notes_of(int kind, int id);

  private:
    void navigate(int kind, int id, bool save_scroll);
    float key_scroll_offset() const;
};
