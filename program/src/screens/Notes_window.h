// Window 21, the notes: troops, factions, parties, quests and information pages listed by name. Here its
// record and the order of its lists.
#pragma once

#include "program/src/screens/Game_window.h"

#include <cstdint>
#include <vector>

// What a list of notes holds.
enum Note_kind : int {
    note_troops = 1,
    note_factions = 2,
    note_parties = 3,
    note_quests = 4,
    note_info_pages = 5,
};

class Notes_window : public Game_window {
  public:
    // Visited (kind, id) pairs, newest last.
    std::vector<std::int32_t> back_history;
    std::vector<std::int32_t> forward_history;

    bool closes_lower_windows() const override { return true; }

    // Puts the ids of one kind in the order of their shown names (bytes compared unsigned, a prefix
    // first, equal names kept in place); another kind leaves the list as it is.
    static void sort_entries(std::vector<std::int32_t>& ids, int kind);
};
