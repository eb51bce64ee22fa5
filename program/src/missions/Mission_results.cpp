// The end of a battle written back into the campaign: heroes keep the health they ended with, the
// player heals partly, the player's regular soldiers learn, and the killed and wounded leave their
// stacks, with the player's soldier seeds following them.
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Party_troops.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/missions/Mission.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"

#include <algorithm>

namespace {

constexpr std::uint32_t template_applies_results = 0x10;
constexpr std::int32_t mission_flag_no_results = 0x1;

// The format has to take three integers, in the order agent, party, stack.
void warn(const char* format, int agent, int party, int stack) {
    char text[200];
    format_text(text, sizeof text, format, agent, party, stack);
    Engine_log.write_c_string(text);
}

// The player heals part of what the battle took, by the first-aid skill of a party.
void heal_player(Game& game, const Agent& agent, int party) {
    // Callers pass any hero's agent; all but the player's return here unchanged.
    if (agent.troop_no != game.player_troop) return;
    const int skill =
        game.parties.is_valid_id(party) ? game.parties.get(party).get_skill_level(game, skill_first_aid) : 0;
    // Added to the health the caller has just copied from the agent, so that copy must come first.
    // With skill 4, a maximum of 60 and 20 left, the share is 0.3 of the missing 40, and the
    // player ends at 32. An invalid party counts as skill 0 and still gives a tenth. The max keeps
    // health above the maximum from turning into a loss.
    game.troops[agent.troop_no].hit_points +=
        (0.05f * static_cast<float>(skill) + 0.1f) * std::max(agent.max_hit_points - agent.hit_points, 0.0f);
}

// The seed leaves its place in the stack's list; a wounded soldier's goes among the wounded at the end.
void update_soldier_seeds(Game& game, int stack_index, std::int32_t seed, bool wounded) {
    // Only the first soldier_seed_rows stacks have a row of seeds.
    if (stack_index < 0 || stack_index >= soldier_seed_rows) return;
    const Party& party = game.parties.get(game.main_party_id);
    const int count = party.stacks[static_cast<std::size_t>(stack_index)].count;
    std::int32_t(&row)[soldier_seed_rows] = game.stack_random_table[stack_index];
    // For a killed soldier the count is already lowered. If his seed held the old last place, it
    // now lies beyond the count, is not found, and needs no move.
    const int searched = std::clamp(count, 0, soldier_seed_rows);
    const int found = static_cast<int>(std::find(row, row + searched, seed) - row);
    if (found >= searched) return;
    std::copy(row + found + 1, row + soldier_seed_rows, row + found);
    // The shift leaves the last seed twice in the row, so the freed place gets a new one.
    row[soldier_seed_rows - 1] = random_draw();
    // A wounded soldier still belongs to the count. With five soldiers A B C D E and C wounded,
    // the shift gives A B D E, and C is written back at index 4.
    if (wounded && count >= 1 && count <= soldier_seed_rows) row[count - 1] = seed;
}

void record_soldier_killed(Game& game, const Agent& agent) {
    Troop_stack& stack = game.parties.get(agent.party_no).stacks[static_cast<std::size_t>(agent.party_stack)];
    // The count drops before the seeds are updated, because their search covers only the soldiers
    // who remain.
    stack.count = std::max(stack.count - 1, 0);
    if (agent.party_no == game.main_party_id)
        update_soldier_seeds(game, agent.party_stack, agent.face_variant, false);
}

void record_soldier_wounded(Game& game, const Agent& agent) {
    Troop_stack& stack = game.parties.get(agent.party_no).stacks[static_cast<std::size_t>(agent.party_stack)];
    // Count stays as it is, since it includes the wounded. The sum is made in 64 bits so that it
    // cannot overflow before it is narrowed.
    stack.wounded = saturated_count(static_cast<std::int64_t>(stack.wounded) + 1);
    if (agent.party_no == game.main_party_id)
        update_soldier_seeds(game, agent.party_stack, agent.face_variant, true);
}

} // namespace

// Overwrites whatever the battle did to the player's inventory and equipment with the mission's
// copies. current_game must not be null here; end_mission tests it beforehand.
void Mission::restore_player_inventory() {
    Game& game = *current_game;
    if (game.player_troop < 0 || game.player_troop >= game.troop_count) return;
    Troop& player = game.troops[game.player_troop];
    std::copy(std::begin(player_inventory_copy), std::end(player_inventory_copy), player.inventory);
    std::copy(std::begin(player_equipment_copy), std::end(player_equipment_copy), player.equipment);
}

void Mission::apply_agent_results() {
    Game& game = *current_game;
    const int player_level = game.player_troop >= 0 && game.player_troop < game.troop_count
                                 ? game.troops[game.player_troop].level
                                 : 0;
    for (int id = agents.first_used(); id < agents.count; agents.next_used(id)) {
        const Agent& agent = *agents.record_at(id);
        // Horses and agents whose troop is outside the table have nothing to write back.
        if (agent.is_horse != 0 || agent.troop_no < 0 || agent.troop_no >= game.troop_count) continue;
        Troop& troop = game.troops[agent.troop_no];
        // An agent outside any party stack has no count to change, but a hero still keeps his
        // health, and the player heals by the main party's first aid.
        if (agent.party_no < 0 || agent.party_stack < 0) {
            if (troop.is_hero()) {
                troop.hit_points = agent.hit_points;
                heal_player(game, agent, game.main_party_id);
            }
            continue;
        }
        // The party may have gone or changed while the battle ran (a script); its stack is checked.
        if (!game.parties.is_valid_id(agent.party_no) ||
            agent.party_stack >= game.parties.get(agent.party_no).stack_count ||
            game.parties.get(agent.party_no).stacks[static_cast<std::size_t>(agent.party_stack)].troop !=
                agent.troop_no) {
            warn("\nWARNING: agent %d: party %d has no stack %d of its troop; its results are skipped\n", id,
                 agent.party_no, agent.party_stack);
            continue;
        }
        // From here on the party, the stack and the troop are known to agree; the two record
        // functions rely on that, as they index the stack without a check.
        Party& party = game.parties.get(agent.party_no);
        if (troop.is_hero()) {
            troop.hit_points = agent.hit_points;
            heal_player(game, agent, agent.party_no);
        } else if (agent.party_no == game.main_party_id && troop.upgrade_troop_1 != 0) {
            std::int64_t xp = agent.regular_xp;
            // Soldiers above the player's level learn more slowly: seven levels above, 700 points
            // become 700 * 7 / 14 = 350. At or below the player's level they get the full amount.
            // The product comes before the division so that whole numbers lose little.
            if (troop.level > player_level) xp = xp * 7 / (troop.level - player_level + 7);
            party.add_xp_to_stack(game, agent.party_stack, saturated_count(xp));
        }
        // Heroes come through here as well as regulars; an agent in any other state leaves both
        // the count and the wounded as they were.
        if (agent.life_state == life_unconscious)
            record_soldier_wounded(game, agent);
        else if (agent.life_state == life_killed)
            record_soldier_killed(game, agent);
        party.changed = 1;
    }
}

// Has to run after apply_agent_results, which copies an agent's health even when it is below zero.
// A player at -10 of 50 with no first aid heals 6 to -4, and is then raised to 0.
void Meta_mission::clear_negative_hero_health(int party) {
    Game& game = *current_game;
    const Party& record = game.parties.get(party);
    for (int i = 0; i < record.stack_count; ++i) {
        const int troop = record.stacks[static_cast<std::size_t>(i)].troop;
        if (game.is_hero_troop(troop) && game.troops[troop].hit_points < 0.0f)
            game.troops[troop].hit_points = 0.0f;
    }
}

void Meta_mission::apply_mission_results() {
    current_mission().apply_agent_results();
    // For other encounter types the health stays exactly as the agents' results left it.
    if (encounter_type != 1 && encounter_type != 3 && encounter_type != 4) return;
    Game& game = *current_game;
    clear_negative_hero_health(game.main_party_id);
    for (int party : side_parties)
        if (game.parties.is_valid_id(party)) clear_negative_hero_health(party);
}

void Meta_mission::end_mission() {
    sound_manager.stop_sounds(false);
    Game* game = current_game;
    if (!game) return;
    Mission& mission = current_mission();
    // Stays null when the index is outside the table, and the template's flags then count as
    // unset.
    const Mission_template* used =
        mission.template_index >= 0 && mission.template_index < mission_template_count
            ? &mission_templates[mission.template_index]
            : nullptr;
    const int role = program_context().session().network_role();
    // The inventory goes back before the restock below, so the restock finds the player's own
    // items in place.
    if (role == 0 && used && (used->flags & template_keeps_inventory)) mission.restore_player_inventory();
    game->restock_troop_items();
    // Bit 1 of the flags asks for results and the mission's own flag can refuse them, but a
    // template with template_applies_results gets them in spite of that refusal.
    const bool applies = ((flags & 1) && !(mission.mission_flags & mission_flag_no_results)) ||
                         (used && (used->flags & template_applies_results));
    if (applies) apply_mission_results();
}
