// Battles between parties on the campaign map: the battle event and its sides, a third party
// joining, the simulated casualties, the advantage shown before a battle and the clean-up after the
// player's battle.
#include "program/src/campaign/Campaign_opcodes.h"
#include "program/src/campaign/Map_mesh.h"
#include "program/src/campaign/Map_view.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Flag_bits.h"
#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Party_troops.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_validators.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_hooks.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Marks an encounter with no third party. It is far below the ids in use, so it can't be mistaken
// for the attacker's id that start_or_join_battle stores in encounter_helper when the player walks
// into a running battle.
constexpr std::int32_t no_helper = -100000;
// Counting and picking in inflict_casualties must share this mask: a position drawn against
// count_members is looked up with stack_at_member_position, and two different masks would point at
// the wrong soldier.
constexpr unsigned casualty_mask =
    count_healthy | count_no_player | count_no_prisoners | count_no_wounded_heroes;
// Unlike casualty_mask this one leaves the player in, as he counts as a fighter when the advantage
// is rated.
constexpr unsigned fighter_mask = count_healthy | count_no_prisoners;
constexpr std::uint32_t upgrade_message_colour = 0xFFBBFFBB;

// Members less wounded over the party and what is attached to it, never below 0. An invalid id
// counts as 0, so callers can pass an empty side.
std::int64_t healthy_tree_members(const Game& game, int party) {
    if (!game.parties.is_valid_id(party)) return 0;
    std::int64_t members = 0, wounded = 0, prisoners = 0, heroes = 0;
    game.get_party_tree_counts(party, members, wounded, prisoners, heroes);
    return std::max<std::int64_t>(members - wounded, 0);
}

// Halves round down: floor, plus 1 when the fraction is above one half.
int round_half_down(float value) {
    // The rule holds below zero too: 2.5 gives 2, 1.6 gives 2, -2.5 gives -3, and -1.6 has floor
    // -2 and fraction 0.4, so it gives -2.
    const float whole = std::floor(value);
    return static_cast<int>(whole) + (value - whole > 0.5f ? 1 : 0);
}

// Works on the two ground coordinates only; the height is not part of the result.
void midpoint(const Party& a, const Party& b, float (&out)[2]) {
    out[0] = (a.position[0] + b.position[0]) * 0.5f;
    out[1] = (a.position[1] + b.position[1]) * 0.5f;
}

} // namespace

// Links event and parties both ways: the event names its sides, and each side gets the event's id
// and the battle behaviour. The id replaces whatever map_event a side held, so a caller that must
// keep an earlier battle intact has to test for it first, as begin_party_encounter does. A
// negative side stands for nobody.
int Game::create_battle_event(const float point[2], int a, int b) {
    // A side id never given out is fatal before anything changes.
    if (a >= 0) parties.get(a);
    if (b >= 0) parties.get(b);
    const int id = map_events.allocate();
    Map_event& event = map_events.record_of_slot(id);
    // The reset has to come before the fields are filled, or it would wipe them.
    event.reset();
    event.type = Map_event::battle_type;
    event.position[0] = point[0];
    event.position[1] = point[1];
    event.attacker = a;
    event.defender = b;
    std::int64_t members = 0, wounded = 0, prisoners = 0, heroes = 0;
    if (a >= 0) count_party_tree(a, members, wounded, prisoners, heroes);
    if (b >= 0) count_party_tree(b, members, wounded, prisoners, heroes);
    event.start_troops = saturated_count(members);
    for (int side : {a, b}) {
        // A side that is negative or no longer valid stays named in the event, but there is no
        // party to mark.
        if (!parties.is_valid_id(side)) continue;
        Party& party = parties.get(side);
        party.behaviour = behaviour_in_battle;
        party.map_event = id;
    }
    // On the map the battle shows at once: its icon and label, on the face it lies on.
    if (map_scene)
        create_map_event_entity(*this, id);
    else
        event.place();
    return id;
}

// Three outcomes: a new event when the defender's root is in none, the player entering a running
// one, or another party attaching itself to the side that fights the root. False means nothing was
// started or joined. In a new event with the player, the main party is put in the attacker's place
// even when it was the one attacked; encounter_player_attacked keeps the difference, 1 meaning
// that the other party came at the player.
bool Game::start_or_join_battle(int attacker, int defender) {
    // Attached parties fight through the party at the top of their tree, so the event is looked up
    // and recorded on the root.
    const int root = root_party(defender);
    Party& root_record = parties.get(root);
    Party& attacker_record = parties.get(attacker);
    float point[2];
    if (root_record.map_event < 0) {
        if (attacker == main_party_id) {
            encounter_party = root;
            encounter_helper = no_helper;
            encounter_player_attacked = 0;
            midpoint(attacker_record, root_record, point);
            create_battle_event(point, main_party_id, root);
        } else if (defender == main_party_id) {
            // A protected rest turns the attack away before any encounter field or event is
            // touched.
            if (rest_hours > 0.0f && rest_protected) return false;
            const int enemy = root_party(attacker);
            encounter_party = enemy;
            encounter_helper = no_helper;
            encounter_player_attacked = 1;
            midpoint(parties.get(main_party_id), parties.get(enemy), point);
            create_battle_event(point, main_party_id, enemy);
        } else {
            midpoint(root_record, attacker_record, point);
            create_battle_event(point, attacker, root);
        }
        return true;
    }
    const int slot = root_record.map_event;
    // An event number whose slot is no longer in use is refused; no new battle is opened in its
    // place.
    if (slot >= map_events.slot_count || !map_events.record_of_slot(slot).in_use) return false;
    const Map_event& event = map_events.record_of_slot(slot);
    if (attacker == main_party_id) {
        // The player enters with the event's own sides unchanged: its defender becomes the
        // encounter party and its attacker the helper. Only the main party's map_event is set.
        encounter_party = event.defender;
        encounter_helper = event.attacker;
        encounter_player_attacked = 0;
        attacker_record.map_event = slot;
        return true;
    }
    // The newcomer helps whoever fights the root. If party 12 attacks 40 and party 7 now attacks
    // 40, the opponent is 12 and 7 attaches to it, unless their relation is below -0.01; a
    // relation of 0 is good enough.
    const int opponent = event.defender == root ? event.attacker : event.defender;
    if (!parties.is_valid_id(opponent) || party_relation(opponent, attacker) < -0.01f) return false;
    attach_party(attacker, opponent);
    attacker_record.attached_as_escort = 1;
    return true;
}

// Opens a battle between exactly these two parties, without going up to their roots and without
// joining a running one. An old event number whose slot is free again does not bar a party.
bool Game::begin_party_encounter(int a, int b) {
    if (rest_hours > 0.0f && rest_protected) return false;
    // A party stays in one map event at a time: a second event would leave the first with a side that
    // no longer names it.
    if (a == b || !parties.is_valid_id(a) || !parties.is_valid_id(b)) return false;
    Party& first = parties.get(a);
    Party& second = parties.get(b);
    for (const Party* side : {&first, &second})
        if (side->map_event >= 0 && side->map_event < map_events.slot_count &&
            map_events.record_of_slot(side->map_event).in_use)
            return false;
    float point[2];
    midpoint(first, second, point);
    create_battle_event(point, a, b);
    if (a == main_party_id) {
        encounter_party = b;
        encounter_helper = no_helper;
        encounter_player_attacked = 0;
    }
    return true;
}

// Deals n hits one at a time, each on a member drawn evenly from the healthy ones of the whole
// party tree, so larger parties lose more. Deaths and wounds go into the parties' own stacks and,
// if record is given, are listed there too. An attempt that finds no victim is still used up.
void Game::inflict_casualties(int party, int n, Party* record) {
    if (!parties.is_valid_id(party)) return;
    int tree[party_tree_max];
    int size = 0;
    collect_party_tree(party, tree, size);
    std::int64_t healthy = healthy_tree_members(*this, party);
    const Party& first = parties.get(party);
    // The casualty mask leaves the player out, so he must leave the total as well; otherwise the
    // draw could land one past the last eligible soldier.
    if (first.stack_troop(0) == player_troop && !is_troop_wounded(player_troop)) --healthy;
    // Emptied before the early return, so that a call without losses doesn't leave an older list
    // standing.
    if (record) record->set_stack_count(0);
    if (n < 1 || healthy <= 0) return;
    // The eligible soldiers of each party of the tree, counted again only where a hit changed them.
    std::int64_t eligible[party_tree_max];
    for (int i = 0; i < size; ++i)
        eligible[i] =
            parties.is_valid_id(tree[i]) ? parties.get(tree[i]).count_members(*this, casualty_mask) : 0;
    for (int attempt = 0; attempt < n && healthy > 0; ++attempt) {
        // r is a position in the row of all eligible soldiers, party after party. With 3 and 5
        // eligible and r = 4, the first party is passed over (0 + 3 <= 4) and the second is asked
        // for its position 1.
        const std::int64_t r = random_int(static_cast<int>(std::min<std::int64_t>(healthy, INT32_MAX)));
        std::int64_t before = 0;
        for (int i = 0; i < size; ++i) {
            if (before + eligible[i] <= r) {
                before += eligible[i];
                continue;
            }
            Party& victim_party = parties.get(tree[i]);
            const int index = victim_party.stack_at_member_position(*this, r - before, casualty_mask);
            if (index < 0) break;
            Troop_stack& stack = victim_party.stacks[static_cast<std::size_t>(index)];
            const int troop = stack.troop;
            // The hit can be refused here; nothing has been changed yet, and the attempt is spent.
            if (!troop_is_hit(troop, 0)) break;
            const Troop* troop_data = troop_record(troop);
            int wounded = 1;
            // Heroes don't die here and their stack stays as it is; the wound is in their hit
            // points. With a threshold of 20, a hero at 60 drops to 20 - 15 = 5 and one at 10
            // drops to 0.
            if (troop_data && troop_data->is_hero()) {
                Troop& hero = troops[troop];
                hero.hit_points = std::max(
                    std::min(hero.hit_points, module_settings.player_wounded_treshold) - 15.0f, 0.0f);
            } else if (random_float() < 0.65f ||
                       (troop_data && (troop_data->flags & troop_flag_always_dies))) {
                // About 65 in 100 ordinary hits kill, and troops with the always-dies flag are
                // killed by each hit. The dead leave the count, while the wounded stay in it and
                // are only marked.
                --stack.count;
                wounded = 0;
            } else {
                ++stack.wounded;
            }
            if (record) record->add_troops(*this, troop, 1, 0, wounded, true);
            victim_party.changed = 1;
            // Only this party changed, so only its number is counted anew. Together with the
            // lowered total this keeps the next draw in step with the eligible soldiers.
            eligible[i] = victim_party.count_members(*this, casualty_mask);
            --healthy;
            break;
        }
    }
}

int Game::battle_advantage(int player, int enemy, int ally) const {
    const std::int64_t e = healthy_tree_members(*this, enemy);
    std::int64_t p = parties.is_valid_id(player) ? parties.get(player).count_members(*this, fighter_mask) : 0;
    if (ally >= 0) p += healthy_tree_members(*this, ally);
    int a = 0;
    if (p > 0 && e > 0) {
        // Small battles weigh less: half at 25 fighters or fewer, full weight from 50 on.
        const float size = std::clamp(static_cast<float>(p + e) / 50.0f, 0.5f, 1.0f);
        const float ratio = static_cast<float>(p) / static_cast<float>(e);
        // Mirrors the ratio around even strength, so that being outnumbered three to one costs as
        // much as outnumbering by three to one gains.
        const float g = ratio >= 1.0f ? ratio - 1.0f : 1.0f - 1.0f / ratio;
        a = round_half_down(size * g);
    } else if (p > 0) {
        a = 20; // nobody left to face
    } else if (e > 0) {
        a = -20;
    }
    // Integer division: a tactics skill of 5 adds 2. When nobody is healthy on either side, the
    // skills alone decide.
    if (parties.is_valid_id(player)) a += parties.get(player).get_skill_level(*this, skill_tactics) / 2;
    if (parties.is_valid_id(enemy)) a -= parties.get(enemy).get_skill_level(*this, skill_tactics) / 2;
    return std::clamp(a, -20, 20);
}

// Covers the party's own stacks, not attached parties, and leaves the heroes' hit points as they
// are.
void Game::clear_hero_wounds(int party) {
    if (!parties.is_valid_id(party)) return;
    Party& record = parties.get(party);
    for (int i = 0; i < record.stack_count; ++i) {
        Troop_stack& stack = record.stacks[static_cast<std::size_t>(i)];
        if (is_hero_troop(stack.troop)) stack.wounded = 0;
    }
}

// ---- The player's encounter

void Meta_mission::rate_encounter() {
    Game& game = *current_game;
    const int enemy = side_parties[player_side_code & 1];
    const int ally = side_parties[1 - (player_side_code & 1)];
    const std::int64_t members =
        game.parties.is_valid_id(enemy) ? game.parties.get(enemy).count_members(game, count_no_prisoners) : 0;
    size_class = members <= 3 ? 0 : members <= 10 ? 1 : members <= 50 ? 2 : 3;
    battle_advantage = std::min(game.battle_advantage(game.main_party_id, enemy, ally), 6);
}

void Meta_mission::choose_side(int side) {
    // Recorded before the checks, so even a side that is then turned down stays in player_side.
    if (encounter_type != 4) player_side = side;
    if (side < 0 || side > 1 || side_parties[1 - side] < 0) return;
    encounter_flags &= ~encounter_side_open;
    // The code names the opposing side: choosing side 0 stores 1, which makes side_parties[1] the
    // enemy. rate_encounter reads it, so it must be set before that call.
    player_side_code = 1 - side;
    side_chosen = 1;
    if (encounter_type == 4 && side == 0) encounter_flags |= encounter_player_defends;
    rate_encounter();
}

// Goes further than clear_hero_wounds by forcing the count to 1 as well. Only -1 is accepted as no
// party; other ids go straight to the lookup.
void Meta_mission::normalise_hero_stacks(int party) {
    if (party == -1) return;
    Game& game = *current_game;
    Party& record = game.parties.get(party);
    for (int i = 0; i < record.stack_count; ++i) {
        Troop_stack& stack = record.stacks[static_cast<std::size_t>(i)];
        if (!game.is_hero_troop(stack.troop)) continue;
        stack.count = 1;
        stack.wounded = 0;
    }
}

// Both stacks and soldiers per stack stop at soldier_seed_rows, the table's bound. Entries beyond
// the party's own soldiers keep what they held.
void Game::fill_party_seed_table(Soldier_seed_table& table, int party) const {
    const Party& record = parties.get(party);
    for (int i = 0; i < std::min(record.stack_count, soldier_seed_rows); ++i) {
        const int soldiers = std::min(record.stacks[static_cast<std::size_t>(i)].count, soldier_seed_rows);
        for (int k = 0; k < soldiers; ++k)
            table[i][k] = party_stack_seed(party, i, k, 0);
    }
}

// The sides must be chosen before this, as enemy and ally are read from player_side_code. The hero
// stacks are put right before the seeds are filled, because the number of seeds in a row follows
// the stack's count.
void Meta_mission::prepare_encounter() {
    Game& game = *current_game;
    casualty_step = 0;
    normalise_hero_stacks(game.main_party_id);
    for (int party : side_parties)
        if (party >= 0) normalise_hero_stacks(party);
    const int enemy = side_parties[player_side_code & 1];
    const int other = side_parties[1 - (player_side_code & 1)];
    if (enemy >= 0) game.fill_party_seed_table(game.enemy_seeds, enemy);
    if (other >= 0) game.fill_party_seed_table(game.ally_seeds, other);
    // Kept for conclude_battle, which announces upgrades only if this number has grown.
    upgradeable_at_start = game.count_player_upgradeable();
    for (std::int32_t& counter : counters)
        counter = 0;
    ended = 0;
    end_reported = 0;
    result_word = 0;
    state_word = 0;
    if (game.scratch_troop >= 0 && game.scratch_troop < game.troop_count)
        for (Item& item : game.troops[game.scratch_troop].inventory)
            item = Item();
}

// Clearing battle_pending first makes a repeated call do nothing until another battle is pending.
void Meta_mission::conclude_battle() {
    if (!battle_pending) return;
    battle_pending = 0;
    Game& game = *current_game;
    game.clear_hero_wounds(game.main_party_id);
    const int enemy = side_parties[player_side_code & 1];
    const int ally = side_parties[1 - (player_side_code & 1)];
    for (int party : {enemy, ally_present ? ally : -1}) {
        if (!game.parties.is_valid_id(party)) continue;
        game.clear_hero_wounds(party);
        game.parties.get(party).changed = 1;
    }
    // The event is finished only under these conditions; the main party leaves it below in either
    // case.
    if ((encounter_type == 3 || (state_word & 1)) && map_event >= 0 &&
        map_event < game.map_events.slot_count) {
        Map_event& event = game.map_events.record_of_slot(map_event);
        if (event.in_use) event.finish(game);
    }
    if (!game.parties.is_valid_id(game.main_party_id)) return;
    Party& main = game.parties.get(game.main_party_id);
    main.map_event = -1;
    main.behaviour = behaviour_hold;
    if (game.count_player_upgradeable() > upgradeable_at_start)
        UI_manager.queue_message(language_string_table.get_text("ui_some_soldiers_are_ready_to_upgrade"),
                                 upgrade_message_colour);
    main.changed = 1;
}

namespace {

// The main party as the list, or a list that fails its check, lists nothing: the losses still happen.
void inflict_party_casualties(Opcode_call& call) { // 1697
    const int party = call.int_value(0);
    if (!check_party_id(party) || !current_game) return;
    Game& game = *current_game;
    const int listed = call.int_value(2);
    Party* record =
        listed != game.main_party_id && check_party_id(listed) ? &game.parties.get(listed) : nullptr;
    if (call.value[1] > 0)
        game.inflict_casualties(party, static_cast<int>(std::min<std::int64_t>(call.value[1], INT_MAX)),
                                record);
}

} // namespace

void register_campaign_opcodes() {
    // The program wires the campaign more than once in a run (tests do); bodies go in once.
    static bool registered = false;
    if (registered) return;
    registered = true;
    register_opcode_body(op_inflict_party_casualties, inflict_party_casualties, "campaign battles");
    register_party_map_opcodes();
}
