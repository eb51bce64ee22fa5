// The weapon fixture with the armour step wired, the message log and the combat code's hooks put
// back after each test.
#pragma once

#include "../agents/Weapon_fixture.h"
#include "program/src/agents/Agent_blows.h"
#include "program/src/combat/Blows.h"
#include "program/src/combat/Combat_hooks.h"
#include "qor/ui/qorUI_manager.h"

#include <string>
#include <vector>

class Combat_fixture : public Weapon_fixture {
  protected:
    Combat_hooks saved_hooks;
    Blow_hooks saved_blow_hooks;

    void SetUp() override {
        Weapon_fixture::SetUp();
        saved_hooks = combat_hooks;
        saved_blow_hooks = blow_hooks;
        blow_hooks.apply_armour = apply_armour; // as the program wires it
        language_string_table.set_text("ui_speed_bonus_plus", "Speed bonus: +%d%%");
        language_string_table.set_text("ui_speed_bonus", "Speed bonus: %d%%");
        language_string_table.set_text("ui_received_number_damage", "Received %d damage.");
        language_string_table.set_text("ui_delivered_number_damage", "Delivered %d damage.");
        language_string_table.set_text("ui_hit_shield_on_back", "Hit shield on back!");
        UI_manager.clear_message_log();
        UI_manager.history.clear();
    }
    void TearDown() override {
        combat_hooks = saved_hooks;
        blow_hooks = saved_blow_hooks;
        UI_manager.history.clear();
        UI_manager.ui_enabled = false;
        Weapon_fixture::TearDown();
    }

    // The colour of the message log's line with the text; 1 when no line has it.
    static std::uint32_t line_colour(const char* text) {
        for (int i = 0; i < ui_message_lines; ++i)
            if (UI_manager.log_texts[i] == text) return UI_manager.log_colours[i];
        return 1;
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const qorString& line : UI_manager.history)
            out.emplace_back(line.c_str());
        return out;
    }
};
