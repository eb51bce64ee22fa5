// The player's encounter in the battle set-up record: set up for the battle map event the main
// party is in, completed after the module's encounter script, and changed by the flag words the
// module reports while its menus run. Beside it the party operations of the campaign screens: the
// weekly wage and the release of the holding party.
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Party_troops.h"
#include "program/src/data/Script_variables.h"
#include "program/src/script/Game_scripts.h"
#include "qor/core/Game_script_codes.h"

#include <algorithm>
#include <string>

namespace {

// Template ids release_holding_party() gives to spawn_party_from_template(): 1 for the regular
// soldiers and for a hero who is no prisoner, 2 for a captured hero.
constexpr int group_template = 1;
constexpr int prisoner_template = 2;
constexpr int player_faction = 0;
// Bits of the word apply_encounter_flags() takes. Bits 8-11 of the same word hold a number, the
// advantage correction, so no flag may be put there.
constexpr std::uint32_t flag_ended = 0x1;
constexpr std::uint32_t flag_ended_too = 0x2;
constexpr std::uint32_t flag_encounter_action = 0x4;
constexpr std::uint32_t flag_side_0 = 0x10;
constexpr std::uint32_t flag_side_1 = 0x20;
constexpr std::uint32_t flag_ally_joins = 0x40;
constexpr std::uint32_t flag_not_defending = 0x1000;
constexpr std::uint32_t flag_defending = 0x2000;
constexpr std::uint32_t flag_not_attacking = 0x4000;
constexpr std::uint32_t flag_attacking = 0x8000;
constexpr std::uint32_t flag_resolve_alone = 0x2000000;
// Tested in the record's own encounter_flags, not in the word the module reports; that one asks
// for an ally with flag_ally_joins.
constexpr std::uint32_t ally_flag = 0x80;
constexpr std::uint32_t resolved_state = 0x143;
// Pending actions of the screens' dispatcher.
constexpr std::uint32_t action_encounter = 0x1;
constexpr std::uint32_t action_conclude = 0x200;

// Relation to faction 0 below zero; exactly zero is not hostile, and neither is a party whose
// faction is out of range or has no relations. The party id is not checked here, so the caller
// must know it is valid.
bool hostile_to_player(const Game& game, int party) {
    const int faction = game.parties.get(party).faction;
    if (faction < 0 || faction >= game.faction_count) return false;
    const std::vector<float>& relations = game.factions[faction].relations;
    return !relations.empty() && relations[player_faction] < 0.0f;
}

// The mission reads which side attacks: 0 when the player's side does.
void set_attacker_side(Meta_mission& record) {
    // Derived from encounter_flags, so it must be set again after each change of
    // encounter_player_defends; both callers do it once their flag changes are done.
    record.attacker_side = (record.encounter_flags & encounter_player_defends) ? 1 : 0;
}

} // namespace

// Fills the record for one map event. init() runs first, so the values set after it are the ones
// that stay.
void Meta_mission::setup_battle_event(int event_id) {
    Game& game = *current_game;
    init();
    map_event = event_id;
    battle_pending = 1;
    player_side_code = 0;
    side_chosen = 1;
    encounter_flags = 1;
    encounter_type = 3;
    const int main = game.main_party_id;
    const Map_event& event = game.map_events.record_of_slot(event_id);
    // As attacker or defender the player has one enemy party, put in side_parties[0], with -1 for
    // no second one. player_side is 1 for the attacker, 0 for the defender and 2 for neither.
    if (event.attacker == main) {
        side_parties[0] = event.defender;
        side_parties[1] = -1;
        player_side = 1;
    } else if (event.defender == main) {
        side_parties[0] = event.attacker;
        side_parties[1] = -1;
        player_side = 0;
    } else if (event.type == Map_event::battle_type) {
        // The player only came upon a battle of others: both sides are kept, defender first, and
        // the side stays open until begin_encounter() or a reported flag settles it.
        side_parties[0] = event.defender;
        side_parties[1] = event.attacker;
        encounter_flags = encounter_side_open | 1;
        side_chosen = 0;
        player_side = 2;
        encounter_type = 4;
    }
    // Stays set until apply_encounter_flags() reports the end of the encounter.
    game.encounter_flag = 1;
}

// Completes the record after the encounter script; menu <= 0 means the script opened none. The
// main party must exist, since it is read without a check.
void Meta_mission::begin_encounter(int menu) {
    Game& game = *current_game;
    encounter_menu = menu;
    // The battle may have ended since the set-up and its slot been freed, so the index and in_use
    // are both tested before the event is used.
    const bool event_live = map_event >= 0 && map_event < game.map_events.slot_count &&
                            game.map_events.record_of_slot(map_event).in_use;
    const Map_event* event = event_live ? &game.map_events.record_of_slot(map_event) : nullptr;
    if (player_side == 2 && menu <= 0 && event) {
        side_parties[0] = event->defender;
        side_parties[1] = event->attacker;
        const bool defender_hostile =
            game.parties.is_valid_id(event->defender) && hostile_to_player(game, event->defender);
        const bool attacker_hostile =
            game.parties.is_valid_id(event->attacker) && hostile_to_player(game, event->attacker);
        // Exactly one hostile side settles the choice: with a hostile defender the code is 0, so
        // side_parties[0] is the enemy. Two hostile sides, or none, leave it to the player.
        if (defender_hostile != attacker_hostile) {
            encounter_flags &= ~encounter_side_open;
            side_chosen = 1;
            player_side_code = defender_hostile ? 0 : 1;
        } else {
            encounter_flags |= encounter_side_open;
            side_chosen = 0;
            player_side_code = 0;
        }
    }
    if (side_chosen) {
        // The rating needs to know who the enemy is, so an open side skips it, and no encounter
        // action is queued either.
        rate_encounter();
        if (menu <= 0) pending_actions |= action_encounter;
    }
    const Party& main = game.parties.get(game.main_party_id);
    if (main.flags & party_flag_half_transparent) encounter_flags |= encounter_half_transparent;
    if (event && event->defender == main.id)
        encounter_flags |= encounter_player_defends;
    else if (event && event->attacker == main.id)
        encounter_flags |= encounter_player_attacks;
    set_attacker_side(*this);
    prepare_encounter();
}

// Applies one reported word. The old advantage is kept first, and the side choices come before the
// advantage is worked out, because that depends on which party is the enemy.
void Meta_mission::apply_encounter_flags(std::uint32_t flags) {
    Game& game = *current_game;
    const int before = battle_advantage;
    if (flags & (flag_ended | flag_ended_too)) ended = 1;
    if (flags & flag_encounter_action) pending_actions |= action_encounter;
    if (flags & flag_side_0) choose_side(0);
    if (flags & flag_side_1) choose_side(1);
    // The clearing bit is tested first, so it wins when a word carries both; with neither, the
    // flag keeps its value. The attacking pair works the same way.
    if (flags & flag_not_defending)
        encounter_flags &= ~encounter_player_defends;
    else if (flags & flag_defending)
        encounter_flags |= encounter_player_defends;
    if (flags & flag_not_attacking)
        encounter_flags &= ~encounter_player_attacks;
    else if (flags & flag_attacking)
        encounter_flags |= encounter_player_attacks;
    if (flags & flag_ally_joins) {
        encounter_flags |= encounter_ally_joined;
        ally_present = 1;
    }
    if ((encounter_type == 3 || encounter_type == 4) && !(encounter_flags & encounter_side_open)) {
        // Bits 8-11: 0..8 as they are, 9..15 for -1..-7.
        int d = static_cast<int>((flags >> 8) & 15);
        // 0xA00 gives d = 10 and so 8 - 10 = -2.
        if (d >= 9) d = 8 - d;
        const int enemy = side_parties[player_side_code & 1];
        const int other = side_parties[1 - (player_side_code & 1)];
        // Worked out anew from the parties rather than added to the old value, so repeated reports
        // do not pile up. The cap comes after the correction: 5 with d = 3 gives 6, not 8.
        battle_advantage = std::min(game.battle_advantage(game.main_party_id, enemy, other) + d, 6);
        advantage_change = battle_advantage - before;
        // With an ally there, the encounter ends without a battle of the player's own when the
        // module asks for it or no menu is open; ended then leads to the conclusion below.
        if (((encounter_flags & ally_flag) || ally_present) &&
            ((flags & flag_resolve_alone) || encounter_menu <= 0)) {
            state_word = resolved_state;
            result_word = 1;
            ended = 1;
        }
    }
    game.remove_empty_stacks(game.main_party_id);
    for (int party : side_parties)
        if (party >= 0) game.remove_empty_stacks(party);
    set_attacker_side(*this);
    // ended stays set through later calls; end_reported makes sure the conclusion is queued once.
    if (ended && !end_reported) {
        pending_actions |= action_conclude;
        end_reported = 1;
        game.encounter_flag = 0;
    }
}

// The module's script comes first: if the call succeeds, its result is the wage. The result is
// cleared beforehand so that no earlier script's value is taken for it.
std::int32_t Game::total_weekly_wage() const {
    script_result() = 0;
    if (call_game_script_2(script_game_get_total_wage, 0, 0)) return saturated_count(script_result());
    const Party& main = parties.get(main_party_id);
    std::int64_t sum = 0;
    // Stack 0 of the main party is left out of the sum.
    for (int i = 1; i < main.count_member_stacks(); ++i) {
        const Troop_stack& stack = main.stacks[static_cast<std::size_t>(i)];
        const std::int64_t wage = get_troop_wage(stack.troop);
        // A hero is paid once whatever the stack's count; 25 regulars at 10 each add 250.
        sum += is_hero_troop(stack.troop) ? wage : wage * stack.count;
        sum = std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX); // saturates, never wraps
    }
    return saturated_count(sum);
}

// Spreads the holding party over new parties at the main party's position, then empties it. The
// position is copied and parties are looked up again after a spawn, so no reference is kept across
// a call that adds to the party store.
void Game::release_holding_party() {
    Party& holding = parties.get(holding_party);
    const Party& main = parties.get(main_party_id);
    const float x = main.position[0];
    const float y = main.position[1];
    // The group party takes the regular soldiers only: a hero member gets a party of its own below,
    // and a unique character must not stand on the map twice.
    if (holding.count_members(*this, count_no_prisoners | count_no_heroes) > 0) {
        const int group = spawn_party_from_template(x, y, group_template);
        if (group >= 0) {
            Party& target = parties.get(group);
            const Party& source = parties.get(holding_party);
            for (int i = 0; i < source.count_member_stacks(); ++i) {
                const Troop_stack& stack = source.stacks[static_cast<std::size_t>(i)];
                if (!is_hero_troop(stack.troop))
                    target.add_troops(*this, stack.troop, stack.count, stack.flags, 0, false);
            }
            std::string error;
            // The overload with an error text reports a failed placement instead of stopping the
            // program, and the release goes on.
            target.place_on_map(error);
        }
    }
    for (int i = 0; i < parties.get(holding_party).stack_count; ++i) {
        // A copy, not a reference, because the spawn below adds a party while the stack is still
        // needed.
        const Troop_stack stack = parties.get(holding_party).stacks[static_cast<std::size_t>(i)];
        if (!is_hero_troop(stack.troop)) continue;
        const int id =
            spawn_party_from_template(x, y, is_prisoner_stack(stack) ? prisoner_template : group_template);
        if (id < 0) continue;
        Party& party = parties.get(id);
        party.name = troops[stack.troop].get_name();
        party.name_set = 1;
        // One hero with flags 0, whatever count and flags the holding stack had.
        party.add_troops(*this, stack.troop, 1, 0, 0, false);
        std::string error;
        party.place_on_map(error);
    }
    // Last, since both loops read the stacks.
    parties.get(holding_party).set_stack_count(0);
}
