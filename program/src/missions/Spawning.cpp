// The agents of a mission come from the spawn records of its template: troop counts scaled by the
// battle size, rounds that place one agent per record, the choice of party, stack and troop, and
// the creation of each agent with its horse.
#include "program/src/agents/Agent_scan_table.h"
#include "program/src/data/Flag_bits.h"
#include "program/src/data/Game.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Party.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Site.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Config.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/core/qorMath.h"
#include "qor/ui/qorUI_manager.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/services/Program_context.h"

#include <algorithm>
#include <cmath>

namespace {

// Spawn flags of a record.
constexpr std::uint32_t spawn_enemy_side = 0x1;
constexpr std::uint32_t spawn_player_side = 0x2;
constexpr std::uint32_t spawn_hero = 0x4;
constexpr std::uint32_t spawn_one = 0x8;
constexpr std::uint32_t spawn_visitors = 0x10;
constexpr std::uint32_t spawn_attacker = 0x40;
constexpr std::uint32_t spawn_defender = 0x80;
constexpr std::uint32_t spawn_skip_leader = 0x100;
constexpr std::uint32_t spawn_heroes_only_first = 0x200;
constexpr std::uint32_t spawn_heroes_only = 0x400;
constexpr std::uint32_t spawn_prefer_foot = 0x10000;
constexpr std::uint32_t spawn_prefer_archers = 0x20000;
constexpr std::uint32_t spawn_prefer_riders = 0x40000;
// Makes the search for a troop start at the party's last stack and walk towards the first.
constexpr std::uint32_t spawn_from_last_stack = 0x1000000;
// Like spawn_hero, this keeps the requested count free of battle scaling.
constexpr std::uint32_t spawn_exact = 0x2000000;
constexpr std::uint32_t spawn_preferences = spawn_prefer_foot | spawn_prefer_archers | spawn_prefer_riders;

// The low 28 bits of a requested value hold the count; the bits above are options and must be
// masked off before any arithmetic.
constexpr std::int32_t count_mask = 0x0FFFFFFF;
constexpr std::int32_t count_random = 0x20000000;
// Makes riders count as foot soldiers, both in the census and in the class filter.
constexpr std::uint32_t alter_riders_on_foot = 0x100;
constexpr int horse_slot = 8;
// A record places at most one agent per round, so one call adds at most 100 for it; the rest stay
// in agents_left for a later call.
constexpr int round_limit = 100;
constexpr int face_table_size = 32;
constexpr unsigned healthy_regular_members = 274; // no heroes, no prisoners, healthy soldiers only
constexpr std::int32_t mission_flag_player_wields = 0x1;
constexpr std::int32_t ai_flag_marked = 0x10;

const Mission_template* running_template(const Mission& mission) {
    const int index = mission.template_index;
    return index >= 0 && index < mission_template_count ? &mission_templates[index] : nullptr;
}

// Returns a pointer into the shared template table, so counters changed through it stay changed
// there. Null means no running template or an index past either limit.
Mission_template_group* spawn_record(const Mission& mission, int j) {
    const Mission_template* running = running_template(mission);
    if (!running || j < 0 || j >= running->group_count || j >= mission_spawn_record_limit) return nullptr;
    return &running->groups[j];
}

// The slot is found by the record's own index, not by its entry_point. Unlike scene_site, this
// does not accept the spare scene.
Site_entry* visitor_slot(const Mission& mission, int j) {
    if (!current_game || mission.site < 0 || mission.site >= current_game->scene_count) return nullptr;
    if (j < 0 || j >= site_entry_count) return nullptr;
    return &current_game->scenes[mission.site].entries[j];
}

// Attacker and defender bits take precedence over the plain enemy bit. Side a = 0 gives the
// player's side the attackers, 1 the defenders, and 2 leaves it to the player's side code. With a
// = 2 and s = 0, a defender record is the player's and an attacker record the enemy's.
bool on_enemy_side(const Mission& mission, std::uint32_t flags) {
    if ((flags & (spawn_attacker | spawn_defender)) == 0) return (flags & spawn_enemy_side) != 0;
    const int a = mission.attacker_side;
    const int s = mission.player_side_code;
    const bool player_side =
        ((flags & spawn_attacker) && a == 0) || ((flags & spawn_defender) && a == 1) ||
        (a == 2 && (((flags & spawn_attacker) && s == 1) || ((flags & spawn_defender) && s == 0)));
    return !player_side;
}

Troop* troop_record(int troop) {
    return current_game ? const_cast<Troop*>(current_game->troop_record(troop)) : nullptr;
}

bool is_rider(const Troop& troop) {
    // Goes by the troop's guarantee flag, not by what it carries; the census below looks at the
    // horse slot for heroes instead.
    return (troop.flags & troop_flag_guarantee_horse) != 0;
}

bool is_archer(const Troop& troop) {
    return (troop.flags & troop_flag_guarantee_ranged) != 0;
}

// Classes the census found among the soldiers not yet sent.
struct Class_census {
    // A class left false has nobody to send, and the filter then lets other classes take its
    // place.
    bool foot = false;
    bool archers = false;
    bool riders = false;
};

// The class filter of a record for a stack at position index.
bool passes_class_filter(std::uint32_t flags, std::uint32_t alter, const Troop_stack& stack, int index,
                         const Troop& troop, const Class_census& census) {
    if ((stack.flags & 1) != 0) return false;
    const bool hero = troop.is_hero();
    if ((flags & spawn_heroes_only) && !hero) return false;
    // Regular soldiers pass this test at any position; only heroes past the first stack are turned
    // away.
    if ((flags & spawn_heroes_only_first) && hero && index != 0) return false;
    if ((flags & spawn_skip_leader) && hero && index == 0) return false;
    if ((flags & spawn_preferences) == 0) return true;
    const bool foot = !is_rider(troop) || (alter & alter_riders_on_foot) != 0;
    // A preference is met by a fitting troop, or by any troop once the census found none of that
    // class. A record that prefers riders thus goes on with foot soldiers when the riders run out.
    // With several preferences set, meeting one is enough.
    if ((flags & spawn_prefer_foot) && ((foot && !is_archer(troop)) || !census.foot)) return true;
    if ((flags & spawn_prefer_archers) && ((foot && is_archer(troop)) || !census.archers)) return true;
    if ((flags & spawn_prefer_riders) && (!foot || !census.riders)) return true;
    return false;
}

} // namespace

// Turns battle size and advantage into a multiplier for troop counts. Size 0.5 gives b = 3.25; an
// advantage of 15 gives x = 2, so the result is 6.5. The clamp holds x between 0.2, reached at
// -12, and 2.5, reached at 22.5.
float battle_scale(float battle_size, int advantage) {
    const float b = 4.0f * battle_size + 1.25f;
    const float x = (static_cast<float>(advantage) + 15.0f) / 15.0f;
    return b * (x < 0.2f ? 0.2f : (x >= 2.5f ? 2.5f : x));
}

// Adds agents to a record's waiting count and returns how many were added. Nothing is placed here;
// spawn_reinforcement_rounds does that later.
int Mission::add_spawn_troops(int record, std::int32_t value) {
    Mission_template_group* group = spawn_record(*this, record);
    if (!group) return 0;
    int n = value & count_mask;
    if (n == 0) return 0;
    const std::uint32_t flags = group->flags_a;
    if (flags & (spawn_hero | spawn_exact)) {
        // as given
    } else if (flags & spawn_one) {
        n = 1;
    } else if (flags & spawn_visitors) {
        const Site_entry* slot = visitor_slot(*this, record);
        // The visitors waiting in the slot replace the requested count, which matters only in
        // being non-zero.
        n = slot ? static_cast<int>(slot->troops.size()) : 0;
    } else {
        const int sign = on_enemy_side(*this, flags) ? -1 : 1;
        // The advantage changes sign for the enemy, so what enlarges one side shrinks the other.
        // With size 0.5, advantage 5 and a request for 10, the player's side gets 43 and the enemy
        // 22. The lower bound keeps a small request from rounding away.
        n = std::max(
            round_to_int(battle_scale(config.battle_size, sign * battle_advantage) * static_cast<float>(n)),
            1);
    }
    if (value & count_random) {
        const float r = random_float();
        // For r from 0 to 1 the factor runs from 0.6 to 1.4, so 10 becomes 6 to 14, while a single
        // agent still rounds to 1.
        n = round_to_int((0.6f + 0.8f * r) * static_cast<float>(n));
    }
    group->agents_left += n;
    // A record marked as exhausted would be passed over by the rounds, so new troops reopen it.
    spawn_exhausted[record] = 0;
    return n;
}

void Mission::add_reinforcements(int record, std::int32_t value) {
    const Mission_template_group* group = spawn_record(*this, record);
    if (!group) {
        post_warning_line("Invalid entry no for add_reinforcements");
        return;
    }
    // The entry is reset before the troops are added, so the new wave does not go on from where
    // the last one stopped.
    reset_entry_record(std::clamp(group->entry_point, 0, mission_entry_count - 1));
    add_spawn_troops(record, value);
    // The flags only ask for a message. spawn_agent shows it when the first matching agent arrives
    // and then clears the flag.
    if (on_enemy_side(*this, group->flags_a))
        announce_new_enemies = 1;
    else
        announce_reinforcements = 1;
}

// The search goes on past a match, so the last one in pool order wins; -1 means there is none.
int Mission::find_last_agent_of_troop(int troop) const {
    int found = -1;
    for (int id = agents.first_used(); id < agents.count; agents.next_used(id))
        if (agents.record_at(id)->troop_no == troop) found = id;
    return found;
}

// Takes the records in turn, one agent each per round, so that no record uses up the free ids
// ahead of the others. With 3 and 1 agents left, and each try succeeding, the first round places
// two, the next two place one each, and the fourth places none and ends the loop.
void Mission::spawn_reinforcement_rounds() {
    const Mission_template* running = running_template(*this);
    if (!running) return;
    const int records = std::min(running->group_count, mission_spawn_record_limit);
    pool_full_this_frame = 0;
    for (int round = 0; round < round_limit; ++round) {
        bool placed = false;
        for (int j = 0; j < records && !pool_full_this_frame; ++j) {
            Mission_template_group& group = running->groups[j];
            const Site_entry* slot = (group.flags_a & spawn_visitors) ? visitor_slot(*this, j) : nullptr;
            // Waiting visitors are placed whatever agents_left and the exhausted mark say.
            const bool visitors = slot && !slot->troops.empty();
            if (!visitors && !(group.agents_left > 0 && !spawn_exhausted[j])) continue;
            // A failed draw leaves the counters alone, so the record gets another try in the next
            // round, if any other record placed an agent in this one.
            if (!spawn_from_entry_record(j)) continue;
            group.agents_left -= 1;
            // This count also feeds the face seed of visitors, which is why it changes only after
            // the agent was made.
            group.agents_placed += 1;
            advance_entry_spawn_position(group.entry_point);
            placed = true;
        }
        if (!placed || pool_full_this_frame) break;
    }
}

// Picks a troop for the record and creates its agent. False means no troop was taken, either
// because no id is free or because the choice came up empty.
bool Mission::spawn_from_entry_record(int j) {
    const Mission_template_group* group = spawn_record(*this, j);
    if (!group) return false;
    // Nothing is chosen (no draw, no troop taken) while the pool has no id for a new agent.
    if (agents.free_ids.empty() && agents.capacity >= agent_id_limit) {
        // Tells the rounds to stop at once, since no other record could get an id either.
        pool_full_this_frame = 1;
        if (!pool_full_warned) {
            pool_full_warned = 1;
            char line[160];
            format_text(line, sizeof line, "WARNING: all %d agent ids are in use; spawning waits.\n",
                        agent_id_limit);
            Engine_log.write_c_string(line);
        }
        return false;
    }
    const Spawn_choice choice = choose_spawn_troop(j);
    if (choice.troop < 0) return false;
    const Troop* troop = troop_record(choice.troop);
    // The clamp protects the array lookup only; the unclamped entry_point is what the spawn passes
    // on to the triggers.
    const int entry = std::clamp(group->entry_point, 0, mission_entry_count - 1);
    Agent_spawn spawn;
    spawn.frame = &entry_points[entry].current;
    spawn.entry = group->entry_point;
    spawn.from = choice;
    spawn.skin = troop ? troop->get_flags_low_nibble() : 0;
    spawn.alter_flags = static_cast<std::int32_t>(group->current_flags_b);
    spawn.ai_flags = static_cast<std::int32_t>(group->flags_c);
    spawn.override_count = group->current_override_count;
    spawn.overrides = group->current_overrides;
    const int agent = spawn_agent_with_horse(spawn);
    if (agent >= 0) agents.record_at(agent)->spawn_record = j;
    // True even if no agent came of it: the troop has already been marked as sent, so the caller
    // has to count it too.
    return true;
}

// Choosing has lasting effects: it removes visitors from their slot, raises moved_in, marks troops
// as spawned and updates the record's exhausted mark. Call it only when an agent will follow. A
// negative troop in the result means nobody was chosen.
Spawn_choice Mission::choose_spawn_troop(int j) {
    Spawn_choice out;
    Mission_template_group* group = spawn_record(*this, j);
    if (!group || !current_game) return out;
    Game& game = *current_game;
    const std::uint32_t flags = group->flags_a;
    const std::uint32_t alter = group->current_flags_b;
    // Bits 12 to 14 hold the team plus one: 0x3000 gives team 2, and zero gives -1, which the end
    // of this function replaces with the default.
    out.team = out.team_record = static_cast<int>((flags >> 12) & 7u) - 1;
    int side = -1;
    int default_team = -1;
    const int player_party = game.main_party_id;
    // Returns -1 for an empty or invalid list, and the party section below is then skipped.
    auto random_side_party = [this](int list) {
        if (list < 0 || list > 1 || side_party_count[list] <= 0) return -1;
        return side_parties[list][random_int(side_party_count[list])];
    };

    if (flags & spawn_visitors) {
        Site_entry* slot = visitor_slot(*this, j);
        if (slot && !slot->troops.empty()) {
            out.troop = slot->troops.back();
            slot->troops.pop_back();
            // The lists of teams are used up along with the troops, one from the back of each, and
            // either may run out first.
            if (current_network_role() != role_single_player) {
                if (!slot->teams.empty()) {
                    out.team = slot->teams.back();
                    slot->teams.pop_back();
                }
                if (!slot->team_records.empty()) {
                    out.team_record = slot->team_records.back();
                    slot->team_records.pop_back();
                }
            }
            // Without a fixed key the seed is computed from stable numbers, so the same visitor
            // gets the same face again. A face word of 1, 2 agents placed, site 3 and record 4
            // give 147 + 38 + 237 + 148 = 570. The unsigned arithmetic lets large values wrap.
            out.face_seed =
                slot->face_key != site_no_face_key
                    ? slot->face_key
                    : static_cast<std::int32_t>(static_cast<std::uint32_t>(game.visitor_face_word) * 147u +
                                                static_cast<std::uint32_t>(group->agents_placed) * 19u +
                                                static_cast<std::uint32_t>(site) * 79u +
                                                static_cast<std::uint32_t>(j) * 37u);
        }
    } else if (flags & spawn_hero) {
        if (group->entry_point == player_entry) {
            out.troop = game.player_troop;
        } else if (frame_count == 0) {
            // Finds the hero assigned to this site and entry: 0x00050003 means site 3, entry 5.
            // The loop does not stop at a match, so the highest such troop number wins. This
            // lookup happens only while frame_count is zero.
            for (int t = 1; t < game.troop_count; ++t) {
                const Troop& troop = game.troops[t];
                if (static_cast<int>(troop.site_and_entry & 0xFFFF) == site &&
                    static_cast<int>((troop.site_and_entry >> 16) & 0xFF) == group->entry_point &&
                    !troop.spawned)
                    out.troop = t;
            }
        }
    } else if (flags & (spawn_attacker | spawn_defender)) {
        if (on_enemy_side(*this, flags)) {
            default_team = 1;
            // The enemy's parties are listed under the player's side code and the player's own
            // side under 1 minus it; the branches below follow the same rule.
            side = player_side_code;
            out.party = random_side_party(side);
        } else {
            default_team = 0;
            const Troop* player = game.troop_record(game.player_troop);
            // Until the player has spawned, the player's own party is taken, so that the player
            // comes first. The side stays -1 then, and the census covers that party alone.
            if (player && !player->spawned) {
                out.party = player_party;
            } else {
                side = 1 - player_side_code;
                out.party = random_side_party(side);
            }
        }
    } else if (flags & spawn_enemy_side) {
        side = player_side_code;
        out.party = random_side_party(side);
        // Here the team bits of the record are overridden, whereas attacker and defender records
        // fall back on a default only when no team is given.
        out.team = out.team_record = 1;
    } else if (flags & spawn_player_side) {
        side = 1 - player_side_code;
        out.party = random_side_party(side);
        out.team = out.team_record = 0;
    } else {
        out.party = player_party;
        out.team = out.team_record = 0;
    }

    if (out.party != -1) {
        Party& party = game.parties.get(out.party);
        const bool backwards = (flags & spawn_from_last_stack) != 0;
        std::int64_t h = party.count_members(game, healthy_regular_members);
        // A party of heroes only has no regulars to weigh: the draw treats it as one.
        if (h <= 0) h = 1;
        // The record counts as exhausted until the census finds someone who can still be sent.
        spawn_exhausted[j] = 1;

        Class_census census;
        auto take_census = [&](const Party& member_party) {
            const int members = member_party.count_member_stacks();
            for (int i = 0; i < members; ++i) {
                const Troop_stack& stack = member_party.stacks[static_cast<std::size_t>(i)];
                const Troop* troop = game.troop_record(stack.troop);
                if (!troop) continue;
                const bool rider = is_rider(*troop) && (alter & alter_riders_on_foot) == 0;
                // A regular stack has soldiers to send while its count exceeds the wounded plus
                // those already sent: 10 soldiers with 3 wounded and 7 sent have none left.
                if (!troop->is_hero() && stack.count > stack.wounded + stack.moved_in) {
                    spawn_exhausted[j] = 0;
                    (rider ? census.riders : is_archer(*troop) ? census.archers : census.foot) = true;
                } else if (stack.moved_in == 0) {
                    // A hero, or a stack whose soldiers are all wounded: the troop's own health decides.
                    if (!game.is_troop_wounded(stack.troop)) {
                        spawn_exhausted[j] = 0;
                        (troop->equipment[horse_slot].kind < 0 ? census.foot : census.riders) = true;
                    }
                }
            }
        };
        if (side < 0) {
            take_census(party);
        } else {
            // The census covers the whole side, not just the party drawn. A drawn party that is
            // used up therefore does not close the record while another party still has troops.
            for (int p = 0; p < side_party_count[side]; ++p)
                if (game.parties.is_valid_id(side_parties[side][p]))
                    take_census(game.parties.get(side_parties[side][p]));
        }

        const bool player_party_chosen = out.party == player_party;
        // The player leads the party's arrivals: if the first stack has not been sent, it goes
        // without a class check or a random draw.
        if (player_party_chosen && party.stack_count > 0 && party.stacks[0].moved_in == 0) {
            out.stack = 0;
            out.troop = game.player_troop;
            party.stacks[0].moved_in = 1;
        } else {
            const int n = party.stack_count;
            // Stops at the first stack that is accepted. The random test can turn down all of
            // them, and then no troop is chosen this time.
            for (int k = 0; k < n && out.troop < 0; ++k) {
                const int i = backwards ? n - 1 - k : k;
                Troop_stack& stack = party.stacks[static_cast<std::size_t>(i)];
                const Troop* troop = game.troop_record(stack.troop);
                if (!troop) continue;
                const bool hero = troop->is_hero();
                if (hero) {
                    if (stack.moved_in != 0 || troop->spawned) continue;
                    // Wounds keep other heroes out of the battle, but not the player's troop.
                    if (stack.troop != game.player_troop && game.is_troop_wounded(stack.troop)) continue;
                } else if (stack.count <= stack.wounded + stack.moved_in) {
                    continue;
                }
                // The filter receives the stack's real position, so the leader rules still refer
                // to stack 0 when the walk goes backwards.
                if (!passes_class_filter(flags, alter, stack, i, *troop, census)) continue;
                if (!hero) {
                    // The chance to be taken is the stack's share of the party's healthy regulars
                    // plus a quarter: 40 of 80 gives 0.75, and 1 of 100 gives 0.26. The addition
                    // keeps small stacks in play. Soldiers already sent are not subtracted, so the
                    // chance does not fall as a stack empties.
                    const float share =
                        static_cast<float>(stack.count - stack.wounded) / static_cast<float>(h) + 0.25f;
                    if (random_float() > share) continue;
                }
                out.stack = i;
                out.troop = stack.troop;
                if (!hero) {
                    out.face_seed = random_draw();
                    if (player_party_chosen) {
                        // Soldiers of the player's party take their seed from a table, by stack
                        // and by number already sent, so the same soldier keeps the same face
                        // while the table stands. The lookup must come before moved_in is raised.
                        if (i < face_table_size && stack.moved_in >= 0 && stack.moved_in < face_table_size)
                            out.face_seed = game.stack_random_table[i][stack.moved_in];
                        else
                            out.face_seed = random_draw();
                    }
                }
                stack.moved_in += 1;
            }
        }
    }

    if (out.troop >= 0) {
        if (Troop* troop = troop_record(out.troop)) {
            troop->spawned = 1;
            // Heroes get -1 in place of a random face seed.
            if (troop->is_hero()) out.face_seed = -1;
        }
    }
    // Only attacker and defender records have a default to give; for visitors and heroes without
    // team bits the team remains -1.
    if (out.team == -1) out.team = out.team_record = default_team;
    return out;
}

// Calls spawn_agent twice with the same item. The first call gets it empty and fills in the
// rider's horse, if there is one; the second finds it filled and creates the horse. Returns the
// rider's id, or -1.
int Mission::spawn_agent_with_horse(const Agent_spawn& spawn) {
    Item horse_item;
    const int rider = spawn_agent(spawn, horse_item, -1);
    int horse = -1;
    if (rider >= 0 && horse_item.kind >= 0) {
        Agent_spawn mount;
        mount.frame = spawn.frame;
        mount.entry = spawn.entry;
        mount.from.party = spawn.from.party;
        mount.from.stack = spawn.from.stack;
        mount.from.troop = spawn.from.troop;
        horse = spawn_agent(mount, horse_item, rider);
        if (horse >= 0) {
            // Completes the link from rider to horse; the horse received its rider's id while it
            // was being created.
            agents.record_at(rider)->horse_id = horse;
            if (current_game && spawn.from.troop == current_game->player_troop) player_horse = horse;
        }
    }
    // The host announces both agents only after they are linked, the rider first.
    if (is_host_role(current_network_role())) {
        if (rider >= 0) program_context().host_messages().send_create_agent(rider);
        if (horse >= 0) program_context().host_messages().send_create_agent(horse);
    }
    return rider;
}

// Creates one agent, a horse if horse_item already holds an item and a person otherwise. For a
// person, horse_item returns the horse to be created next. Returns -1 if no id can be had, before
// any other state is changed.
int Mission::spawn_agent(const Agent_spawn& spawn, Item& horse_item, int rider) {
    const bool horse = horse_item.kind >= 0;
    const int role = current_network_role();
    int id = spawn.id;
    if (id < 0) {
        if (agents.free_ids.empty() && agents.capacity >= agent_id_limit) return -1;
        id = agents.allocate();
        agents.record_at(id)->reset();
    } else if (agents.is_valid(id) || !agents.claim(id)) {
        // A peer's create for an id that is taken or that the wire cannot carry: the caller drops it.
        return -1;
    }
    Agent& agent = *agents.record_at(id);
    const Troop* troop = troop_record(spawn.from.troop);
    const int player_troop = current_game ? current_game->player_troop : -1;

    const int local_slot = program_context().session().local_player_slot();
    // On a network the player is recognised by the slot, in single player by the troop. A horse
    // never qualifies, although its spawn carries the rider's troop.
    const bool is_player =
        !horse &&
        (((role == role_client || role == 3) && spawn.player_slot == local_slot && spawn.player_slot >= 0) ||
         (role == role_single_player && spawn.from.troop == player_troop));
    if (is_player) {
        // Set this early because the controller, the wielding, the messages and the mesh refresh
        // below compare the id with player_agent.
        player_agent = id;
        camera_point = spawn.frame ? spawn.frame->o : camera_point;
        if (role != role_single_player && current_game) current_game->player_troop = spawn.from.troop;
        // What was predicted for the player's last agent means nothing to this one.
        program_context().client_link().empty_prediction_rings();
        player_agent_spawned = 1;
    }
    if (role != role_single_player && spawn.player_slot >= 0)
        program_context().session().set_player_slot_agent(spawn.player_slot, id);

    agent.reset();
    agent.horse_item = horse ? horse_item : Item();
    agent.party_no = spawn.from.party;
    agent.party_stack = spawn.from.stack;
    agent.face_variant = spawn.from.face_seed;
    agent.troop_no = spawn.from.troop;
    agent.player_no = spawn.player_slot;
    agent.skin_no = spawn.skin;
    agent.alter_flags = spawn.alter_flags;
    agent.override_count = std::clamp(spawn.override_count, 0, max_item_overrides);
    for (int i = 0; i < agent_item_slots; ++i)
        agent.overrides[i] = spawn.overrides && i < agent.override_count ? spawn.overrides[i] : -1;
    // A team outside -1 to 7 is ignored, and the agent keeps the one reset gave it.
    if (spawn.from.team >= -1 && spawn.from.team <= 7) agent.team = spawn.from.team;
    agent.group_no = spawn.from.team_record;

    qorFrame frame;
    if (spawn.frame) frame = *spawn.frame;
    agent.position = frame.o;
    agent.position.w = 0.0f;
    // Agents start slightly above the entry point, except on a client, which keeps the height it
    // was given.
    if (role != role_client) agent.position.z += 0.3f;
    // Cells are 20 units wide. The floor matters below zero: x = -5 belongs to cell -1, while a
    // plain cast would put it in cell 0.
    agent.coarse_cell[0] = static_cast<std::int32_t>(std::floor(agent.position.x / 20.0f));
    agent.coarse_cell[1] = static_cast<std::int32_t>(std::floor(agent.position.y / 20.0f));
    agent.coarse_cell[2] = static_cast<std::int32_t>(std::floor(agent.position.z / 20.0f));
    qorVector forward{frame.y_axis.x, frame.y_axis.y, 0.0f, 0.0f};
    // A frame whose y axis points straight up or down has no heading left once flattened, so +y is
    // used.
    if (forward.normalize() <= 0.0f) forward = {0.0f, 1.0f, 0.0f, 0.0f};
    agent.movement_dir = forward;
    // The angle is zero along +y and grows counter-clockwise: facing +x gives -90 degrees, in
    // radians.
    agent.movement_dirf = std::atan2(-forward.x, forward.y);
    agent.control.look_dir = forward;
    agent.control.look_dirf = agent.movement_dirf;

    float health = 0.0f;
    if (!horse) {
        agent.is_horse = 0;
        agent.set_division(troop ? troop->troop_class : 0);
        agent.max_hit_points = troop ? static_cast<float>(troop->get_max_hit_points()) : 0.0f;
        health = agent.max_hit_points;
        // Heroes bring the hit points their troop record holds, while other soldiers start from
        // the maximum.
        if (troop && troop->is_hero()) {
            health = troop->hit_points;
        } else if (current_game && spawn.from.party >= 0 && spawn.from.party == current_game->main_party_id) {
            // The player's party brings its soldiers' wounds into battle.
            const float wounds = current_game->parties.get(spawn.from.party).saved_float;
            // A value of 0.5 or less means full health; above that, health falls evenly, so 1.0
            // leaves half of the maximum. Starting the formula at 0.5 avoids a jump there.
            if (wounds > 0.5f) health = (1.5f - wounds) * agent.max_hit_points;
        }
    } else {
        agent.is_horse = 1;
        agent.max_hit_points = static_cast<float>(horse_item.get_max_hit_points());
        health = agent.max_hit_points;
        agent.armour[0] = agent.armour[1] = agent.armour[2] = horse_item.get_body_armor();
        agent.rider_id = rider;
        agent.horse_owner_id = rider;
        // A horse has no team, group or division of its own, which also keeps it out of the leader
        // assignment below.
        agent.team = -1;
        agent.group_no = -1;
        agent.division = -1;
    }
    agent.base_hit_points = health;
    agent.set_health(health);
    agent.life_state = life_alive;
    note_agent_scan_fields(agent);
    agent.ai.first_word = spawn.ai_flags;
    agent.ai_flag_marked = (spawn.ai_flags & ai_flag_marked) != 0 ? 1 : 0;
    if (id == player_agent) {
        agent.agent_flags |= 1;
        agent.controller = controller_player;
    } else if (role == role_single_player || spawn.player_slot < 0) {
        agent.controller = controller_ai;
    }

    for (int slot = 0; slot < agent_item_slots; ++slot) {
        agent.items[slot] = Item();
        agent.item_usable[slot] = 1;
    }
    create_agent_body(agent);
    agent.ai.first_word = spawn.ai_flags;

    if (!horse) {
        std::uint8_t found = 0;
        horse_item = choose_slot_item(agent.troop_no, horse_slot, agent.alter_flags, agent.override_count,
                                      agent.overrides, false, found);
        // A horse to come: the wielding below picks what a rider can use.
        if (horse_item.kind >= 0) agent.horse_id = 0;
    }
    // A host arms the agents it creates. In single player this happens here only for the player's
    // agent, and only if the mission or its template asks for it.
    const bool wields =
        is_host_role(role) || (role == role_single_player && id == player_agent &&
                               ((mission_flags & mission_flag_player_wields) != 0 || template_has_flag_2()));
    if (wields) {
        agent.wield_next_item(1);
        agent.wield_next_item(0);
    }
    agent.refresh_wielded_items();
    agent.horse_id = -1;

    if ((role == role_single_player || (is_host_role(role) && spawn.player_slot >= 0)) &&
        agent.group_no >= 0 && agent.group_no < mission_team_count)
        teams[agent.group_no].assign_division_leaders(id, false);

    // The messages need a player agent to tell friend from foe; until there is one, the flags stay
    // set and wait. Clearing a flag on its first match keeps a wave to one message.
    if (const Agent* player = agent_at(player_agent); player && id != player_agent) {
        const char* key = nullptr;
        if (announce_new_enemies && agent.is_enemy_of(*player)) {
            announce_new_enemies = 0;
            key = "ui_new_enemies_have_arrived";
        } else if (announce_reinforcements && agent.is_ally_of(*player)) {
            announce_reinforcements = 0;
            key = "ui_reinforcements_have_arrived";
        }
        if (key) UI_manager.queue_message(language_string_table.get_text(key), 0xFFFFFFFFu);
    }
    if (id == player_agent) refresh_player_agent_meshes();

    // The triggers read these parameters, so they must be set before the check. Rider and horse
    // each pass through here, and during the rider's turn its horse does not exist yet.
    trigger_parameters()[0] = id;
    trigger_parameters()[1] = spawn.entry;
    check_mission_triggers(-25);
    return id;
}

// Makes the party's stacks count as unsent again. The spawned marks on troops are not touched, so
// a hero who has already appeared is still passed over by choose_spawn_troop.
void Mission::reset_party_spawn_counts(int party) {
    if (party == -1 || !current_game) return;
    Party& record = current_game->parties.get(party);
    for (int i = 0; i < record.stack_count; ++i)
        record.stacks[static_cast<std::size_t>(i)].moved_in = 0;
}
