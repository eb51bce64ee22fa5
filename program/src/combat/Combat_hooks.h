// What the combat code asks of the multiplayer session and the campaign;
// empty entries do nothing (or answer no, 0).
#pragma once

#include <cstdint>

class Agent;
struct Item;

struct Combat_hooks {
    // Multiplayer options: allies may hurt each other, the percentages of an ally's blow that the
    // ally and the attacker take; a player's ping in seconds (by agent).
    bool (*friendly_fire)() = nullptr;
    // Multiplayer option: melee blows of players may strike allies.
    bool (*melee_friendly_fire)() = nullptr;
    int (*ally_damage_percent)() = nullptr;
    int (*attacker_damage_percent)() = nullptr;
    float (*player_ping_seconds)(int agent) = nullptr;
    // The player's inventory takes the item with a new modifier (the campaign's wear of shields).
    void (*replace_player_item)(const Item& item, int new_modifier) = nullptr;
    // The mission's copy of the player troop's equipment entry of a slot (0-9); null without a mission.
    Item* (*player_equipment_copy)(int slot) = nullptr;
    // The current mission template has flag 0x2; flag 0x1 (no blood).
    bool (*template_has_flag_2)() = nullptr;
    bool (*template_has_flag_1)() = nullptr;
    // AI teams may charge on their own: the template has flag 0x2, the mission's charge switch is on
    // and a team hostile to the given one (0-7) still has agents.
    bool (*auto_charge_allowed)(int team) = nullptr;
};
extern Combat_hooks combat_hooks;
