// The skills the program reads by number, by number: the only place a skill number is written. A
// skill is an index into the module's table of 42 (skills.txt, Skill.h); the engine gives these
// indices their meaning whatever the module names them.
#pragma once

constexpr int skill_trade = 0;               // lowers buying and raises selling prices
constexpr int skill_leadership = 1;          // the party's companion limit, with the leader bonus
constexpr int skill_prisoner_management = 2; // the party's prisoner limit
constexpr int skill_first_aid = 10; // the player's allies' chance to survive a blow; health after battle
constexpr int skill_surgery = 11;   // wounded troops that recover on the campaign
constexpr int skill_inventory_management = 12; // inventory slots
constexpr int skill_spotting = 13;             // how far a party sees on the map
constexpr int skill_path_finding = 14;         // the party's speed on the map
constexpr int skill_tactics = 15;              // the battle advantage
constexpr int skill_tracking = 16;             // the tracks the player's party sees
constexpr int skill_trainer = 17;              // experience given to lower troops each day
constexpr int skill_horse_archery = 23;        // aim and reload while riding
constexpr int skill_riding = 24;               // the riding check and the horse's speed
constexpr int skill_athletics = 25;            // speed on foot
constexpr int skill_shield = 26;               // shield size and damage taken by the shield
constexpr int skill_weapon_master = 27;        // the cap of weapon proficiencies
constexpr int skill_power_draw = 33;           // bow damage and the draw a bow asks
constexpr int skill_power_throw = 34;          // thrown weapon damage
constexpr int skill_power_strike = 35;         // melee damage
constexpr int skill_ironflesh = 36;            // hit points
