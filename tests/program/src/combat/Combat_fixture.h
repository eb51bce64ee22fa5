// The weapon fixture with the message log put back after each test, the armour step as the program has
// it and a mission that keeps what it is asked for.
#pragma once

#include "../agents/Weapon_fixture.h"
#include "program/src/agents/Agent_blows.h"
#include "program/src/combat/Blows.h"
#include "program/src/data/Mission_template.h"
#include "program/src/services/Null_providers.h"
#include "qor/ui/qorUI_manager.h"

#include <string>
#include <utility>
#include <vector>

// What the mission is asked to make, kept for the test; the rest as without a mission.
class Fixture_battle_mission : public Null_battle_mission_service {
  public:
    // Item objects asked for (item kind, lifetime) and particle emitters (kind, count); the emitters
    // are answered from particle_systems in order while it has any, then with none.
    std::vector<std::pair<int, float>> item_objects;
    std::vector<std::pair<int, int>> emitters;
    std::vector<qorParticle_system*> particle_systems;
    std::vector<std::pair<Item, Item>> replaced_player_items; // old, new

    void replace_player_item(const Item& old_item, const Item& new_item) override {
        replaced_player_items.emplace_back(old_item, new_item);
    }
    void spawn_item_object(int item_kind, int, const qorFrame&, float lifetime, const qorVector&,
                           const qorVector&) override {
        item_objects.emplace_back(item_kind, lifetime);
    }
    qorParticle_system* create_particle_emitter(int kind, const qorFrame&, int count) override {
        emitters.emplace_back(kind, count);
        return emitters.size() <= particle_systems.size() ? particle_systems[emitters.size() - 1] : nullptr;
    }
};

// The armour step as the program has it; labels as without the combat rules.
class Fixture_combat_rules : public Null_combat_service {
  public:
    bool apply_armour(Agent& victim, Blow& blow) override {
        ::apply_armour(victim, blow);
        return true;
    }
};

class Combat_fixture : public Weapon_fixture {
  protected:
    Fixture_battle_mission battle_rules;
    Fixture_combat_rules armour_rules;

    void SetUp() override {
        Weapon_fixture::SetUp();
        program_context().set_battle_mission(battle_rules);
        program_context().set_combat(armour_rules);
        language_string_table.set_text("ui_speed_bonus_plus", "Speed bonus: +%d%%");
        language_string_table.set_text("ui_speed_bonus", "Speed bonus: %d%%");
        language_string_table.set_text("ui_received_number_damage", "Received %d damage.");
        language_string_table.set_text("ui_delivered_number_damage", "Delivered %d damage.");
        language_string_table.set_text("ui_hit_shield_on_back", "Hit shield on back!");
        UI_manager.clear_message_log();
        UI_manager.history.clear();
    }
    void TearDown() override {
        mission_templates.reset();
        mission_template_count = 0;
        battle.template_index = 0;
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

    // The battle runs a template with flag 0x2 (a field battle).
    void run_field_battle_template() {
        mission_templates = std::make_unique<Mission_template[]>(1);
        mission_template_count = 1;
        mission_templates[0].flags = 0x2;
        battle.template_index = 0;
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const qorString& line : UI_manager.history)
            out.emplace_back(line.c_str());
        return out;
    }
};
