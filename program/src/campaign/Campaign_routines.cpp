// The campaign's routines over all parties: what the player's party sees, the hourly pass (healing,
// food, the weather), the ageing and spotting of tracks and the icon scale of static places.
#include "program/src/campaign/Campaign_steps.h"
#include "program/src/campaign/Map_view.h"

#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Party_troops.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/shell/Config.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"

#include <algorithm>
#include <cmath>

namespace {

// Index into the player's equipment; hourly_update feeds the party from the item there.
constexpr int food_slot = 9;
constexpr int lame_modifier = 30;
// Such parties stay fully visible at any distance; only their detected state follows the range.
constexpr std::uint32_t party_flag_always_drawn = 0x4000;
// Has no effect on the main party, which hourly_routine updates regardless.
constexpr std::uint32_t party_flag_skip_hourly = 0x80000;

// The flag is stored before the script runs, so the script already finds the party in its new
// state.
void detect(Party& party, int code) {
    party.detected = code == script_game_event_detect_party ? 1 : 0;
    call_game_script_2(code, party.id, 0);
}

// Ids above 0 only. A party attached to nobody has no valid host and gives false.
bool in_battle(const Game& game, int party) {
    return game.parties.is_valid_id(party) && game.parties.get(party).map_event > 0;
}

// Whole hour from 0 to 23: 49.5 hours after the start leave 1.5, so 1. A clock behind the start
// counts as hour 0.
int campaign_hour_of_day(const Game& game) {
    const double hours = static_cast<double>(Clocks[campaign_clock] - game.campaign_timer.start) /
                         static_cast<double>(ticks_per_unit);
    return static_cast<int>(std::fmod(std::max(hours, 0.0), 24.0));
}

} // namespace

// Each call moves the visibility of parties and map events towards shown or hidden by dt, and
// reports a party coming into or going out of sight to the scripts once per change, with detected
// as the memory. Attached, disabled and half-transparent parties and those without an entity are
// passed over.
void Game::update_party_visibility(float dt) {
    if (!parties.is_valid_id(main_party_id)) return;
    Party& main = parties.get(main_party_id);
    const float range = main.spotting_range(*this);
    // The map view draws each party by its visibility and detected state (always when revealed).
    main.detected = 1;
    for (int id = parties.first_valid_id(); id != parties.next_id; parties.next_valid_id(id)) {
        if (id == main_party_id) continue;
        Party& party = parties.get(id);
        if (party.attached_to >= 0 || (party.flags & (party_flag_disabled | party_flag_half_transparent)) ||
            !party.entity)
            continue;
        float dist = 0.0f;
        // On a revealed map the distance stays 0, so the range tests treat each party as being
        // beside the player.
        if (!map_revealed) {
            const float dx = party.position[0] - main.position[0];
            const float dy = party.position[1] - main.position[1];
            dist = std::sqrt(dx * dx + dy * dy);
        }
        if (party.flags & party_flag_always_drawn) {
            party.visibility = 1.0f;
            // Two limits keep a party near the edge from flipping between states: with range 10 it
            // is detected at 5 and lost only beyond 20.
            if (!party.detected && dist <= range * 0.5f) {
                party.changed = 1;
                detect(party, script_game_event_detect_party);
            } else if (party.detected && dist > 2.0f * range) {
                party.changed = 1;
                detect(party, script_game_event_undetect_party);
            }
        } else {
            // The party's size can shorten the range but not stretch it: with range 10, a size of
            // 0.6 gives 6 and a size of 1.5 still gives 10.
            bool seen = dist <= range && dist <= range * party.spotting_size(*this);
            if (seen) {
                // Preset to seen, so a script that sets no result leaves the party in sight; a
                // result of 0 hides it.
                script_result() = 1;
                call_game_script_2(script_game_check_party_sees_party, main_party_id, id);
                seen = script_result() != 0;
            }
            if (seen) {
                // Fading in is six times as fast as fading out: 1/30 of a unit of dt against 1/5.
                // A value below -100 is taken as broken and set to full.
                party.visibility += 30.0f * dt;
                if (party.visibility > 1.0f || party.visibility < -100.0f) party.visibility = 1.0f;
                if (!party.detected) detect(party, script_game_event_detect_party);
            } else if (!map_revealed) {
                party.visibility -= 5.0f * dt;
                if (party.visibility < 0.0f) party.visibility = 0.0f;
                if (party.detected) detect(party, script_game_event_undetect_party);
            }
        }
        if (map_revealed) {
            // Set last, so that a script's refusal above can't hide a party on a revealed map.
            party.visibility = 1.0f;
            party.detected = 1;
        }
    }
    // Events need only the comparison, so squared distances save the root. They fade at the
    // parties' rates, but have no detected state and call no script.
    const float range_squared = range * range;
    for (int slot = 0; slot < map_events.slot_count; ++slot) {
        Map_event& event = map_events.record_of_slot(slot);
        if (!event.in_use) continue;
        if (map_revealed) {
            event.visibility = 1.0f;
            continue;
        }
        const float dx = event.position[0] - main.position[0];
        const float dy = event.position[1] - main.position[1];
        if (dx * dx + dy * dy <= range_squared) {
            event.visibility += 30.0f * dt;
            if (event.visibility > 1.0f || event.visibility < -100.0f) event.visibility = 1.0f;
        } else {
            event.visibility -= 5.0f * dt;
            if (event.visibility < 0.0f) event.visibility = 0.0f;
        }
    }
}

// Updates the parties, then lets cloud and haze drift. Haze tends to build up from hour 1 to 7 and
// to thin out from 11 to 17, faster under thick and thin cloud respectively; in the other hours
// only the small random steps act.
void Game::hourly_routine() {
    for (int id = parties.first_valid_id(); id != parties.next_id; parties.next_valid_id(id)) {
        Party& party = parties.get(id);
        if (id != main_party_id && (party.flags & (party_flag_disabled | party_flag_skip_hourly))) continue;
        party.hourly_update(*this);
    }
    float& cloud = campaign_values.cloud_cover;
    float& haze = campaign_values.haze_density;
    cloud += (random_float() - 0.5f) * 0.1f;
    const int hour = campaign_hour_of_day(*this);
    if (hour >= 1 && hour <= 7 && haze < 0.9f) {
        const float k = cloud > 0.4f ? 1.5f : 1.0f;
        // The step runs from -0.005 to 0.045 before k, so haze mostly grows but may slip back; the
        // daytime branch mirrors it.
        haze += (random_float() - 0.1f) * 0.05f * k;
    } else if (hour >= 11 && hour <= 17 && haze > 0.1f) {
        const float k = cloud < 0.6f ? 1.5f : 1.0f;
        haze -= (random_float() - 0.1f) * 0.05f * k;
    }
    // Cloud above 0.55 adds a little haze and cloud below it takes some away, at most 0.0055 an
    // hour.
    haze += random_float() * (cloud - 0.55f) * 0.01f;
    haze += (random_float() - 0.5f) * 0.1f;
    // The steps above may overshoot either end, so the limits are applied once all of them are
    // done.
    haze = std::clamp(haze, 0.0f, 1.0f);
    cloud = std::clamp(cloud, 0.0f, 1.0f);
}

// Ages all tracks, marks those near the player as spotted and drops the expired ones. Once
// spotted, a track stays so until it is removed. Without a valid main party the tracks only age.
void Game::update_tracks(float dt) {
    int t = 0;
    if (parties.is_valid_id(main_party_id))
        t = parties.get(main_party_id).get_skill_level(*this, skill_tracking);
    float m = (static_cast<float>(t) * 0.125f + 1.0f) * module_settings.track_spotting_multiplier;
    if (is_campaign_night()) m *= 0.3f;
    // No squared distance is below -0.1, so without the skill nothing is spotted. Otherwise m is
    // the radius: skill 4 gives 1.5 times the multiplier, and 0.3 of that at night.
    const float limit = t == 0 ? -0.1f : m * m;
    const float* at = parties.is_valid_id(main_party_id) ? parties.get(main_party_id).position : nullptr;
    for (std::size_t i = 0; i < map_tracks.size();) {
        Map_track& track = map_tracks[i];
        track.age += dt;
        if (at && !(track.info & map_track_spotted)) {
            const float dx = track.position[0] - at[0];
            const float dy = track.position[1] - at[1];
            const float dz = track.position[2] - at[2];
            if (dx * dx + dy * dy + dz * dz < limit) track.info |= map_track_spotted;
        }
        // Four bits of the track's info vary its lifetime. At skill 0 it lasts from 8 * 16 / 32 =
        // 4 to 8 * 31 / 32 = 7.75; a higher skill keeps tracks for longer.
        const float r = static_cast<float>((track.info >> 16) & 15u);
        if (track.age > static_cast<float>(t + 8) * (16.0f + r) / 32.0f) {
            track = map_tracks.back(); // the order is not kept
            map_tracks.pop_back();
            // The index stays put, because the track moved here from the end has yet to be aged in
            // this pass.
            continue;
        }
        ++i;
    }
}

// A zoom of 0 gives 0.8 and a zoom of 10 gives 1.36. Only static, labelled places with an entity
// are marked for a new icon.
void Game::update_map_icon_scale(float zoom) {
    map_icon_scale = (zoom * 0.07f + 1.0f) * 0.8f;
    for (int id = parties.first_valid_id(); id != parties.next_id; parties.next_valid_id(id)) {
        Party& party = parties.get(id);
        if (party.entity && (party.flags & party_flag_static) && !(party.flags & party_flag_no_label))
            party.icon_dirty = 1;
    }
}

// Heals heroes and wounded soldiers in any party; food, morale and lame horses follow for the main
// party alone. The rate r grows with surgery, so skill 5 doubles it. A protected rest doubles it
// again and is tested before the battle, which would stop healing altogether.
void Party::hourly_update(Game& game) {
    const bool main = id == game.main_party_id;
    const bool protected_rest = main && game.rest_hours > 0.0f && game.rest_protected;
    float r = 1.0f + 0.2f * static_cast<float>(get_skill_level(game, skill_surgery));
    if (protected_rest)
        r *= 2.0f;
    else if (map_event > 0 || in_battle(game, attached_to))
        r = 0.0f; // the battle in event 0 still heals: the rule reads ids above 0
    std::int64_t wounded_members = 0, members = 0;
    const int member_stacks = count_member_stacks();
    // Only the member stacks decide the crowding, though the healing loop further down walks all
    // stacks. With half the members wounded c is 0.625, with all of them 0.25.
    for (int i = 0; i < member_stacks; ++i) {
        wounded_members += stacks[static_cast<std::size_t>(i)].wounded;
        members += stacks[static_cast<std::size_t>(i)].count;
    }
    // Without members nobody crowds the wounded.
    const float c =
        members > 0 ? 1.0f - 0.75f * static_cast<float>(wounded_members) / static_cast<float>(members) : 1.0f;
    const int damage_option = std::clamp(config.combat_difficulty, 0, 2);
    const float k =
        main ? 0.75f + 0.25f * static_cast<float>(std::clamp(config.reduce_campaign_ai, 0, 2)) : 1.0f;
    for (int i = 0; i < stack_count; ++i) {
        Troop_stack& stack = stacks[static_cast<std::size_t>(i)];
        if (stack.troop >= 0 && stack.troop < game.troop_count && game.troops[stack.troop].is_hero()) {
            Troop& hero = game.troops[stack.troop];
            const float most = static_cast<float>(hero.get_max_hit_points());
            if (hero.hit_points < most) {
                float gain = (random_float() + 0.5f) * 0.33f * r;
                // The player's own healing is multiplied by 3, 2 or 1 as the option goes from 0 to
                // 2.
                if (stack.troop == game.player_troop) gain *= static_cast<float>(3 - damage_option);
                hero.hit_points += gain;
            }
            hero.hit_points = std::min(hero.hit_points, most);
            continue;
        }
        // With surgery 5 and half the members wounded, outside the main party, this is 0.02 * 2 *
        // 0.625 = 0.025 an hour for each wounded soldier.
        const float chance = 0.02f * r * k * c;
        // w keeps the starting number, so each wounded soldier gets one roll while stack.wounded
        // shrinks.
        for (int w = stack.wounded; w > 0; --w)
            if (random_float() < chance) --stack.wounded;
    }
    if (!main) return;
    if (module_settings.disable_food_slot == 0 && game.troop_count > 0 && game.player_troop >= 0 &&
        game.player_troop < game.troop_count) {
        Item& food = game.troops[game.player_troop].equipment[food_slot];
        // A protected rest eases hunger without touching the food.
        if (protected_rest) {
            starvation -= 0.03f;
        } else {
            if (food.kind < 0) {
                starvation += 0.03f;
            } else {
                // e is the expected number of portions for the hour. For 120 members it is 2.4:
                // two are eaten for certain and a third with a chance of 0.4. Hunger above 0.1
                // triples it.
                float e = 0.02f * static_cast<float>(std::max<std::int64_t>(members, 0));
                if (starvation > 0.1f) e *= 3.0f;
                const Item_kind* kind = food.get_kind();
                int capacity = kind ? kind->max_ammo : 0;
                // The bonus is 13 percent, rounded, and at least 1: 30 portions become 34, and 5
                // become 6.
                if (food.get_modifier() == item_modifier_plus)
                    capacity += std::max(
                        1, static_cast<int>(std::floor(0.13f * static_cast<float>(capacity) + 0.5f)));
                while (food.kind >= 0 && random_float() < e) {
                    const int eaten = std::min(food.get_used_count() + 1, std::max(capacity, 0));
                    // The portions eaten sit in the low byte of the word; the other bits must be
                    // kept.
                    food.word = (food.word & ~0xFFu) | static_cast<std::uint32_t>(eaten & 0xFF);
                    if (eaten >= capacity) food = Item();
                    e -= 1.0f;
                }
                starvation -= 0.03f;
                // A fed party recovers faster from real hunger: 0.25 falls to 0.22 and then to
                // 0.12.
                if (starvation > 0.1f) starvation -= 0.1f;
            }
            if (starvation > 0.1f) morale -= 0.002f;
            // Looked up again, as the loop may have finished the food and emptied the slot.
            const Item_kind* kind = food.get_kind();
            // The food kind's value rides in its head-armour word.
            morale += 0.000008f * static_cast<float>(kind ? kind->head_armor : 0);
        }
        starvation = std::clamp(starvation, 0.0f, 1.0f);
        morale = std::clamp(morale, 0.0f, 1.0f);
    }
    // Chance per hour for each lame horse in the player's inventory to recover: with surgery 4 it
    // is 0.004 at rest and 0.006 otherwise. Without the skill none recovers.
    float p = 0.001f * static_cast<float>(get_skill_level(game, skill_surgery));
    if (!(game.rest_hours > 0.0f)) p *= 1.5f;
    if (game.player_troop < 0 || game.player_troop >= game.troop_count) return;
    Troop& player = game.troops[game.player_troop];
    // The capacity is held to the array's size, so the loop can't run past the inventory.
    const int capacity = std::min(player.get_inventory_capacity(), troop_inventory_size);
    for (int slot = 0; slot < capacity; ++slot) {
        Item& item = player.inventory[slot];
        const Item_kind* kind = item.get_kind();
        if (!kind || kind->get_type() != item_type_horse || item.get_modifier() != lame_modifier) continue;
        if (random_float() < p) item.set_modifier(0);
    }
}
