// Window 30, the group box of a troop: a modal window over the party screen (or whatever a script runs
// over) listing the nine group names, group 8 first. Choosing an entry moves the troop into that group;
// Rename asks for a new name of the chosen group and writes it straight into the game's names.
#pragma once

#include "program/src/screens/Question_windows.h"

class qorListbox;
class qorSimple_button;

class Group_window : public Selection_window {
  public:
    static constexpr int group_count = 9;

    qorListbox* group_list = nullptr;
    qorWidget_base* info_text = nullptr;
    qorSimple_button* rename_button = nullptr;
    qorSimple_button* close_button = nullptr;
    std::int32_t shown_list_value = -1; // the list value seen in the last frame
    std::int32_t troop = -1;            // whose group is edited, -1 for none
    std::int32_t group = 0;             // 0..8
    qorString group_name;

    void build() override;
    void update(float dt) override;
    // After the rename question: the list shows the names again.
    void refresh() override;
    void close() override;

    // After the push: the list, the texts and the buttons for the troop.
    void open_for_troop(int troop_id);
    void update_information();
};

// Pushes window 30 over the current window and fills it for the troop; false when the window is missing.
bool open_group_window(int troop_id);
// The troop's group, 0 for one outside 0..8 or an unknown troop.
int troop_group(int troop_id);
