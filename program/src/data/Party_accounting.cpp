// What a party's troop list adds up to: counts, skills, limits, experience and map speed.
#include "program/src/data/Flag_bits.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Party.h"
#include "program/src/data/Party_troops.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/services/Program_context.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorDet_math.h"

#include <algorithm>
#include <climits>

namespace {

// Reduces a party's stack list to numbers such as head counts, best skill, limits and map speed,
// and edits that list. Much of it rests on layout: stack 0 is the leader, and member stacks come
// before prisoner stacks. Wounds of regulars are kept in the stack, while a hero's are looked up
// by troop. The map speed combines the party skill with each troop's own speed over the merged
// party tree, and is stored in base_speed as well as returned.
constexpr std::uint32_t skill_flag_leader_bonus = 0x10;

} // namespace

// The skill adds 0.04 a level to a base factor, and the sum is scaled by 6.9. A mounted hero with
// riding 5 gets (0.2 + 1.25) * 6.9 = 10.005, and one on foot with athletics 5 gets (0.2 + 1.05) *
// 6.9 = 8.625.
float Troop::map_speed() const {
    int skill = 25;
    float k = 1.0f;
    if (is_hero()) {
        // A hero is mounted or not by what equipment slot 8 holds at the moment, while a regular
        // goes by its troop flag.
        const bool mounted = equipment[8].kind >= 0;
        skill = mounted ? skill_riding : skill_athletics;
        k = mounted ? 1.25f : 1.05f;
    } else if (flags & troop_flag_mounted) {
        skill = skill_riding;
        k = 1.2f;
    }
    return (static_cast<float>(get_skill_level(skill)) * 0.04f + k) * 6.9f;
}

namespace {

// Masks that need to know whether the stack's troop is a hero.
constexpr unsigned hero_masks =
    count_no_leader | count_no_heroes | count_no_wounded_heroes | count_no_regulars | count_healthy;

// Exclusions each drop the whole stack, whereas count_healthy only takes the wounded off a regular
// one: 20 soldiers with 6 wounded count as 14. A wounded hero still counts under count_healthy
// unless count_no_wounded_heroes is set too.
inline int stack_members(const Game& game, const Troop_stack& stack, int index, unsigned mask) {
    const int count = std::max(stack.count, 0);
    // The hero lookup is skipped when no bit needs it. A new mask bit that depends on heroes must
    // join hero_masks, or this branch will ignore it.
    if (!(mask & hero_masks)) {
        if ((mask & count_no_player) && stack.troop == game.player_troop) return 0;
        if ((mask & count_no_prisoners) && is_prisoner_stack(stack)) return 0;
        return count;
    }
    const bool hero = party_troop_is_hero(game, stack.troop);
    if ((mask & count_no_player) && stack.troop == game.player_troop) return 0;
    // Only a hero in stack 0 is left out as leader; a regular standing first is still counted.
    if ((mask & count_no_leader) && hero && index == 0) return 0;
    if ((mask & count_no_heroes) && hero) return 0;
    if ((mask & count_no_wounded_heroes) && hero && party_troop_is_wounded(game, stack.troop)) return 0;
    if ((mask & count_no_regulars) && !hero) return 0;
    if ((mask & count_no_prisoners) && is_prisoner_stack(stack)) return 0;
    if ((mask & count_healthy) && !hero) return std::max(count - std::max(stack.wounded, 0), 0);
    return count;
}

} // namespace

int Party::count_stack_members(const Game& game, int index, unsigned mask) const {
    if (index < 0 || index >= stack_count) return 0;
    return stack_members(game, stacks[static_cast<std::size_t>(index)], index, mask);
}

std::int64_t Party::count_members(const Game& game, unsigned mask) const {
    std::int64_t sum = 0;
    // Must give the same result as stack_members for this mask, so change both together. The test
    // is for equality: count_healthy combined with another bit takes the general loop below.
    if (mask == count_healthy) { // the strength every campaign decision weighs
        for (int i = 0; i < stack_count; ++i) {
            const Troop_stack& stack = stacks[static_cast<std::size_t>(i)];
            const int count = std::max(stack.count, 0);
            sum += party_troop_is_hero(game, stack.troop) ? count
                                                          : std::max(count - std::max(stack.wounded, 0), 0);
        }
        return sum;
    }
    for (int i = 0; i < stack_count; ++i)
        sum += stack_members(game, stacks[static_cast<std::size_t>(i)], i, mask);
    return sum;
}

// Maps a zero-based position among the counted members to its stack. With counts 1, 5 and 3,
// position 0 is in stack 0, positions 1 to 5 in stack 1, position 6 in stack 2, and position 9
// gives -1. The position has to come from a count made with the same mask.
int Party::stack_at_member_position(const Game& game, std::int64_t n, unsigned mask) const {
    std::int64_t sum = 0;
    for (int i = 0; i < stack_count; ++i) {
        const int count = count_stack_members(game, i, mask);
        sum += count;
        if (count != 0 && sum > n) return i;
    }
    return -1;
}

void Party::clamp_wounded(const Game& game) {
    for (int i = 0; i < stack_count; ++i) {
        Troop_stack& stack = stacks[static_cast<std::size_t>(i)];
        // The count is mended first because it is the cap for the wounded: a count of -2 with 3
        // wounded ends as 0 and 0.
        if (stack.count < 1) stack.count = 0;
        if (!party_troop_is_hero(game, stack.troop)) stack.wounded = std::min(stack.wounded, stack.count);
    }
}

// Moves a stack towards the front only, and those it passes shift back by one in unchanged order:
// with stacks A B C D, moving 3 to 1 gives A D B C. Other requests are ignored and do not set
// changed.
void Party::move_stack(int to, int from) {
    if (to < 0 || from >= stack_count || to >= from) return;
    std::rotate(stacks.begin() + to, stacks.begin() + from, stacks.begin() + from + 1);
    changed = 1;
}

// Members and prisoners are sorted apart, so the border between them stays put. The sort is
// stable: regular, hero A, regular, hero B becomes hero A, hero B and the two regulars in their
// old order. The first hero can thereby become stack 0.
void Party::sort_heroes_first(const Game& game) {
    const int members = count_member_stacks();
    for (const auto& [begin, end] : {std::pair{0, members}, std::pair{members, stack_count}}) {
        int next = begin;
        for (int i = begin; i < end; ++i)
            if (party_troop_is_hero(game, stacks[static_cast<std::size_t>(i)].troop)) move_stack(next++, i);
    }
}

// Returns the index of the new stack, or -1 when refused. It does not merge: a troop already
// present on the same side, member or prisoner, is refused. When there is no room, a hero may push
// out regular stacks of its own side, the last one first.
int Party::add_new_stack(Game& game, int troop, int count, int stack_flags, int wounded) {
    if (count == 0) return -1;
    const bool prisoner = (stack_flags & 1) != 0;
    for (int i = 0; i < stack_count; ++i) {
        const Troop_stack& stack = stacks[static_cast<std::size_t>(i)];
        if (stack.troop == troop && is_prisoner_stack(stack) == prisoner) return -1;
    }
    // The removal below finds its party by id. For a copy that carries the same id it would act on
    // the table's record instead of this one, hence the address test.
    const bool in_table = game.parties.is_valid_id(id) && &game.parties.get(id) == this;
    // Each round drops one regular stack, so the rounds are bounded by the stack count.
    for (int round = 0; round <= party_max_stacks; ++round) {
        changed = 1;
        const int member_stacks = count_member_stacks();
        const bool room = prisoner ? stack_count - member_stacks < party_max_member_stacks
                                   : member_stacks <= party_max_member_stacks - 1;
        if (room && stack_count < party_max_stacks) {
            const int index = stack_count;
            set_stack_count(stack_count + 1);
            Troop_stack& stack = stacks[static_cast<std::size_t>(index)];
            // The slot is reset so that fields not set below, such as xp, start from their
            // defaults.
            stack = Troop_stack();
            stack.count = count;
            stack.troop = troop;
            stack.flags = stack_flags;
            stack.wounded = wounded;
            // The stack was appended behind the prisoners, so a member has to move ahead of them,
            // and its final index is the one that move returns.
            return prisoner ? index : move_stack_before_prisoners(index);
        }
        if (!party_troop_is_hero(game, troop)) return -1;
        int drop = -1;
        for (int i = stack_count; i-- > 0;) {
            const Troop_stack& stack = stacks[static_cast<std::size_t>(i)];
            if (is_prisoner_stack(stack) == prisoner && !party_troop_is_hero(game, stack.troop)) {
                drop = i;
                break;
            }
        }
        // No regular stack left to give way: the hero is refused rather than looping for ever.
        if (drop < 0) return -1;
        // Copied, because the removal can overwrite or shift this slot while the values are still
        // being used.
        const Troop_stack dropped = stacks[static_cast<std::size_t>(drop)];
        const int before = stack_count;
        if (in_table) game.remove_troops_from_party(id, dropped.troop, dropped.count, prisoner, false);
        // If the list is no shorter, because the call was skipped or left the stack in place, the
        // stack is taken out directly.
        if (stack_count == before)
            remove_stack(drop, in_table && id == game.main_party_id ? &game.stack_random_table : nullptr);
    }
    return -1;
}

// Takes the best level among the first stack and the unwounded heroes whose stack flags are 0. The
// first stack needs only an unwounded troop, not a hero.
int Party::get_skill_level(const Game& game, int skill) const {
    if (skill < 0 || skill >= skill_count) return 0;
    int leader = 0;
    if (stack_count > 0) {
        const int troop = stacks[0].troop;
        if (!party_troop_is_wounded(game, troop))
            leader = game.get_troop_skill_level(troop, skill, troop == game.player_troop);
    }
    int best = leader;
    for (int i = 1; i < stack_count; ++i) {
        const Troop_stack& stack = stacks[static_cast<std::size_t>(i)];
        if (stack.flags != 0 || !party_troop_is_hero(game, stack.troop) ||
            party_troop_is_wounded(game, stack.troop))
            continue;
        best =
            std::max(best, game.get_troop_skill_level(stack.troop, skill, stack.troop == game.player_troop));
    }
    // The bonus follows the leader's own level, not the best one: a leader at 5 beside a companion
    // at 7 gives 7 + 2 = 9. A wounded leader counts as 0 and brings none.
    if (skills[skill].flags & skill_flag_leader_bonus)
        best += (leader >= 2) + (leader >= 5) + (leader >= 8) + (leader >= 10);
    return best;
}

int Party::get_companion_limit(const Game& game) const {
    const int leader = stack_troop(0);
    const Troop* troop = party_troop(game, leader);
    const std::int64_t formula =
        static_cast<std::int64_t>(game.get_troop_skill_level(leader, skill_leadership, true)) *
            module_settings.skill_leadership_bonus +
        module_settings.base_companion_limit + (troop ? troop->companion_allowance : 0);
    // The script call starts from the formula's value, and its answer is used only when it returns
    // true.
    std::int64_t value = formula;
    if (program_context().game_scripts().party_companion_limit(id, value)) return saturated_count(value);
    return saturated_count(formula);
}

int Party::get_prisoner_limit(const Game& game) const {
    const std::int64_t formula = static_cast<std::int64_t>(game.get_troop_skill_level(
                                     stack_troop(0), skill_prisoner_management, true)) *
                                 module_settings.skill_prisoner_management_bonus;
    std::int64_t value = formula;
    if (program_context().game_scripts().party_prisoner_limit(id, value)) return saturated_count(value);
    return saturated_count(formula);
}

void Party::add_xp_to_stack(Game& game, int index, int n) {
    if (index < 0 || index >= stack_count) return;
    Troop_stack& stack = stacks[static_cast<std::size_t>(index)];
    if (stack.troop < 0 || stack.troop >= game.troop_count) return;
    Troop& troop = game.troops[stack.troop];
    if (troop.is_hero()) {
        troop.experience = saturated_count(static_cast<std::int64_t>(troop.experience) + n);
        return;
    }
    // A troop with no upgrade path gathers no stack experience.
    if (troop.upgrade_troop_1 <= 0 && troop.upgrade_troop_2 <= 0) return;
    stack.xp += static_cast<float>(n);
    // Asked once: a script's answer does not change while one gain is spread.
    const int cost = game.get_upgrade_xp(stack.troop);
    // With 100 xp at a cost of 40, two soldiers become ready and 20 xp stay. A cost of zero or
    // less makes the whole stack ready, and the count bounds the loop.
    while (stack.upgrade_ready < stack.count && (cost <= 0 || stack.xp >= static_cast<float>(cost))) {
        ++stack.upgrade_ready;
        stack.xp -= static_cast<float>(cost);
    }
    // Once every soldier is ready the surplus is dropped, not saved for later recruits.
    if (stack.count <= stack.upgrade_ready) stack.xp = 0;
}

float Party::compute_base_speed(Game& game) {
    const int path_finding = get_skill_level(game, skill_path_finding);
    // Bits 16 to 23 of flags2 hold a number from 0 to 255, each unit weighing 50, so 2 adds 100.
    float weight = 50.0f * static_cast<float>((flags2 >> 16) & 0xFF);
    // The tree's troops merged and heroes first, as collect_party_tree_troops would give them.
    const int count = game.merge_party_tree_troops(id);
    std::int64_t members = 0, prisoners = 0, total = 0, horses = 0;
    float sum = 0;
    float lowest = 100000;
    for (int i = 0; i < count; ++i) {
        const Troop_stack& stack = game.party_tree_stacks[static_cast<std::size_t>(i)];
        const Troop* troop = party_troop(game, stack.troop);
        const float speed = troop ? troop->map_speed() : 6.9f;
        const std::int64_t n = stack.count;
        (is_prisoner_stack(stack) ? prisoners : members) += n;
        sum += static_cast<float>(n) * speed;
        lowest = std::min(lowest, speed);
        total += n;
        // Only heroes' inventories matter: goods add weight, and spare horses help to carry it.
        if (!troop || !troop->is_hero()) continue;
        const int capacity = std::min(troop->get_inventory_capacity(), troop_inventory_size);
        for (int slot = 0; slot < capacity; ++slot) {
            const Item_kind* kind = troop->inventory[slot].get_kind();
            if (!kind) continue;
            if (kind->get_type() == item_type_goods)
                weight += kind->weight;
            else if (kind->get_type() == item_type_horse)
                ++horses;
        }
    }
    const float morale_factor = (morale - 0.5f) * 0.05f + 1.0f;
    const float food_factor = 1.0f - starvation * 0.1f;
    if (lowest > 10000.0f) lowest = 0;
    // Guards the division by total below; an empty tree gets speed 0.
    if (sum == 0.0f || total <= 0) {
        base_speed = 0;
        return 0;
    }
    // A horse carries as much as four people, but adds only half a head to the size. With 30
    // members, 10 prisoners and 5 horses, load is 40 + 20 + 3 = 63 and size is 5 + 2 + 30 + 16 =
    // 53, the halves being cut to whole numbers. The added 16 keeps the logarithm's argument well
    // above 1.
    const float load = static_cast<float>(total + 4 * horses + 3);
    const float size = static_cast<float>(prisoners / 2 + horses / 2 + members + 16);
    // The troop part is four fifths average and one fifth slowest: an average of 9 with a slowest
    // of 7 gives 8.6.
    base_speed = (1.0f / (0.007f * weight / load + 1.0f)) *
                 (2.6f * (0.03f * static_cast<float>(path_finding) + 1.0f)) * morale_factor * food_factor *
                 (0.8f * sum / static_cast<float>(total) + 0.2f * lowest) / det_log(size);
    return base_speed;
}
