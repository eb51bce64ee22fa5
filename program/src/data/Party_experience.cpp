// How troops grow: experience shared over a party, the daily training of the player's party by its
// heroes, the promotion of soldiers ready to upgrade, and the restocking of every troop's items.
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Party.h"
#include "program/src/data/Party_troops.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/render/Render_hooks.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>

namespace {

// Hands out experience and turns it into better troops. Points are split by weight, heroes gaining
// through add_hero_experience and regulars through Party::add_xp_to_stack, which raises a stack's
// upgrade_ready. train_party then spends those ready soldiers through promote_ready_soldiers,
// whereas daily training only announces them. Daily training gathers its gains per stack before
// giving any out. Apart from that, the code rolls for hits on a troop and resets the state word of
// troops' items.
constexpr std::uint32_t white = 0xFFFFFFFF;
// Experience a trainee gets a day by its trainer's training level.
constexpr int training_table[11] = {0, 4, 10, 16, 23, 30, 38, 46, 55, 65, 80};

// Hero experience goes through the level-up rules when the battle library is wired, else straight
// into the record.
void add_hero_experience(Game& game, int troop, float points) {
    // The upper bound is the largest float below 2^31, so the cast cannot overflow. Negative
    // points become 0.
    const int n = static_cast<int>(std::clamp(points, 0.0f, 2147483520.0f));
    if (program_context().combat_rules().add_troop_experience(troop, n)) return;
    if (troop >= 0 && troop < game.troop_count)
        game.troops[troop].experience =
            saturated_count(static_cast<std::int64_t>(game.troops[troop].experience) + n);
}

// The fraction is cut off, so a small share can come to nothing.
int share_of(float points) {
    return static_cast<int>(std::clamp(points, 0.0f, 2147483520.0f));
}

void post(const char* key, std::uint32_t colour) {
    UI_manager.queue_message(language_string_table.get_text(key), colour);
}

// Halves round down: floor, plus 1 when the fraction is above one half.
std::int64_t round_half_down(double value) {
    // 2.5 gives 2, 2.6 gives 3 and -2.5 gives -3.
    const double whole = std::floor(value);
    return static_cast<std::int64_t>(whole) + (value - whole > 0.5 ? 1 : 0);
}

int upgradeable_soldiers(const Game& game, const Party& party) {
    std::int64_t sum = 0;
    for (int i = 0; i < party.count_member_stacks(); ++i) {
        const Troop_stack& stack = party.stacks[static_cast<std::size_t>(i)];
        if (!party_troop_is_hero(game, stack.troop)) sum += std::max(stack.upgrade_ready, 0);
    }
    return saturated_count(sum);
}

// The last member stack of the troop other than skip; -1 for none.
int last_member_stack_of(const Party& party, int troop, int skip) {
    for (int i = party.count_member_stacks(); i-- > 0;)
        if (i != skip && party.stacks[static_cast<std::size_t>(i)].troop == troop) return i;
    return -1;
}

// Ready soldiers of each regular member stack become soldiers of the troop the path leads to.
void promote_ready_soldiers(Game& game, Party& party, bool second_path) {
    Soldier_seed_table* seeds = party.id == game.main_party_id ? &game.stack_random_table : nullptr;
    for (int i = 0; i < party.count_member_stacks();) {
        Troop_stack& source = party.stacks[static_cast<std::size_t>(i)];
        const Troop* troop = party_troop(game, source.troop);
        // Capped by the count, since a stack may have lost soldiers after they became ready.
        const int ready = std::min(source.upgrade_ready, source.count);
        if (!troop || troop->is_hero() || ready <= 0) {
            ++i;
            continue;
        }
        // The second path falls back to the first for a troop that has no second upgrade.
        const int target =
            second_path && troop->upgrade_troop_2 != 0 ? troop->upgrade_troop_2 : troop->upgrade_troop_1;
        if (target <= 0) {
            ++i;
            continue;
        }
        // Upgraded soldiers take the wounds that cannot stay behind.
        const int carried_wounds = std::max(0, source.wounded + ready - source.count);
        // Newcomers raise the count of a stack they join but not its upgrade_ready, so they do not
        // add to what that stack can promote when the loop reaches it.
        const int existing = last_member_stack_of(party, target, i);
        if (existing >= 0) {
            Troop_stack& into = party.stacks[static_cast<std::size_t>(existing)];
            into.count = saturated_count(static_cast<std::int64_t>(into.count) + ready);
            into.wounded = saturated_count(static_cast<std::int64_t>(into.wounded) + carried_wounds);
            if (ready == source.count) {
                party.remove_stack(i, seeds);
                continue; // the next stack moved into this index
            }
        } else if (ready == source.count) {
            // The whole stack changes troop in place. Its wounded remain its own, but xp and
            // readiness were earned towards the old troop's upgrade and start again.
            source.troop = target;
            source.xp = 0;
            source.upgrade_ready = 0;
            ++i;
            continue;
        } else {
            // A refused stack leaves the soldiers where they are, still ready. An accepted one goes
            // behind the members, so this stack keeps its index.
            if (party.add_troops(game, target, ready, 0, carried_wounds, false) < 0) {
                ++i;
                continue;
            }
        }
        // Looked up again by index, as add_troops may have altered the list.
        Troop_stack& rest = party.stacks[static_cast<std::size_t>(i)];
        rest.count -= ready;
        // Needs the lowered count: in the example of 10 soldiers, 2 remain and both are wounded.
        rest.wounded = std::min(rest.wounded, rest.count);
        rest.upgrade_ready = 0;
        ++i;
    }
    // Set even when nobody was promoted.
    party.changed = 1;
}

} // namespace

// Level 20 gives n = 30, so with a uniform draw from 0 to 1 the chance is 3 in 30, or 10%; a
// hero's extra 10 lowers it to 7.5%. A modifier of 5 doubles f and halves the chance, and -5 does
// the reverse. The clamp makes modifiers beyond those two have no further effect. A missing record
// counts as a regular of level 0.
bool Game::troop_is_hit(int troop, int modifier) const {
    const Troop* record = troop_record(troop);
    int n = static_cast<int>(0.75f * static_cast<float>(record ? record->level : 0) + 15.0f);
    if (record && record->is_hero()) n += 10;
    float f = 1.0f;
    if (modifier >= 1)
        f = 1.0f + 0.2f * static_cast<float>(modifier);
    else if (modifier < 0)
        f = 1.0f / (1.0f - 0.2f * static_cast<float>(modifier));
    f = std::clamp(f, 0.5f, 2.0f);
    return random_float() * f * static_cast<float>(n) < 3.0f;
}

// Splits the points by weight: 10 for a hero in stack 0, 3 for another hero, 1 for each regular
// soldier. For a leader, one companion and 7 soldiers the total is 20, so 100 points give 50, 15
// and 35.
void Game::share_party_experience(int party, int points) {
    if (!parties.is_valid_id(party)) return;
    Party& record = parties.get(party);
    const int members = record.count_member_stacks();
    std::int64_t total = 0;
    for (int i = 0; i < members; ++i) {
        const Troop_stack& stack = record.stacks[static_cast<std::size_t>(i)];
        // These weights must match those used in the second loop, or the shares no longer add up
        // to the points.
        total += is_hero_troop(stack.troop) ? (i == 0 ? 10 : 3) : std::max(stack.count, 0);
    }
    if (total < 1) return;
    const float unit = static_cast<float>(points) / static_cast<float>(total);
    for (int i = 0; i < members; ++i) {
        const Troop_stack& stack = record.stacks[static_cast<std::size_t>(i)];
        if (is_hero_troop(stack.troop))
            add_hero_experience(*this, stack.troop,
                                static_cast<float>(static_cast<int>(unit * (i == 0 ? 10.0f : 3.0f))));
        else
            record.add_xp_to_stack(*this, i, share_of(unit * static_cast<float>(stack.count)));
    }
    // Only the player's party is told, and the message shows the points put in, not the sum of the
    // truncated shares.
    if (party != main_party_id) return;
    const std::int64_t shown = round_half_down(points);
    if (shown == 0) return;
    char text[256];
    format_text(text, sizeof text,
                language_string_table.get_text("ui_shared_number_experience_within_party").c_str(),
                static_cast<int>(shown));
    UI_manager.queue_message(qorString(text), white);
}

// The player gets the full points, and the same amount is then split evenly among the other heroes
// of the main party: 100 points among 3 of them is 33 each, the remainder being lost. Stack 0 is
// passed over in both loops as the player's place.
void Game::give_player_and_companions_experience(int points) {
    add_hero_experience(*this, player_troop, static_cast<float>(points));
    if (!parties.is_valid_id(main_party_id)) return;
    const Party& main = parties.get(main_party_id);
    const int members = main.count_member_stacks();
    int heroes = 0;
    for (int i = 1; i < members; ++i)
        heroes += is_hero_troop(main.stacks[static_cast<std::size_t>(i)].troop) ? 1 : 0;
    // Also keeps the division by heroes below from dividing by zero.
    if (members < 2 || heroes == 0) return;
    for (int i = 1; i < members; ++i) {
        const int troop = main.stacks[static_cast<std::size_t>(i)].troop;
        if (is_hero_troop(troop)) add_hero_experience(*this, troop, static_cast<float>(points / heroes));
    }
}

// Shares points much like share_party_experience, but the weight of 10 goes to the player's troop
// wherever it stands, not to stack 0. Afterwards every ready regular member is promoted, including
// those who were ready before the call.
void Game::train_party(int party, int points, int path) {
    if (!parties.is_valid_id(party)) return;
    // Path 2 is the second upgrade, any other nonzero value the first, and 0 picks one at random
    // for the whole party.
    const bool second_path = path != 0 ? path == 2 : ((random_draw() & 1) != 0);
    Party& record = parties.get(party);
    const int members = record.count_member_stacks();
    std::int64_t total = 0;
    for (int i = 0; i < members; ++i) {
        const Troop_stack& stack = record.stacks[static_cast<std::size_t>(i)];
        total +=
            is_hero_troop(stack.troop) ? (stack.troop == player_troop ? 10 : 3) : std::max(stack.count, 0);
    }
    const float unit = total > 0 ? static_cast<float>(points) / static_cast<float>(total) : 0.0f;
    for (int i = 0; i < members; ++i) {
        const Troop_stack& stack = record.stacks[static_cast<std::size_t>(i)];
        // Drawn once per stack, from 0.75 to 1.25, so the amounts given need not add up to points.
        const float g = random_float() * 0.5f + 0.75f;
        if (is_hero_troop(stack.troop))
            add_hero_experience(*this, stack.troop,
                                static_cast<float>(static_cast<int>(
                                    unit * (stack.troop == player_troop ? 10.0f : 3.0f) * g)));
        else
            record.add_xp_to_stack(*this, i, share_of(unit * static_cast<float>(stack.count) * g));
    }
    promote_ready_soldiers(*this, record, second_path);
}

int Game::count_player_upgradeable() const {
    return parties.is_valid_id(main_party_id) ? upgradeable_soldiers(*this, parties.get(main_party_id)) : 0;
}

void Game::daily_training() {
    // Comes before the main party check, so that parties are marked changed even when there is no
    // main party.
    for (int id = parties.first_valid_id(); id != parties.next_id; parties.next_valid_id(id))
        parties.get(id).changed = 1;
    if (!parties.is_valid_id(main_party_id)) return;
    Party& main = parties.get(main_party_id);
    // Capped to the size of gains, which is indexed by stack.
    const int members = std::min(main.count_member_stacks(), party_max_member_stacks);
    // Gains of every trainer add up per stack before any is given: a promotion cannot change who
    // trains whom within the day.
    std::int64_t gains[party_max_member_stacks] = {};
    std::int64_t total = 0;
    // The minimum is taken while unsigned, so a huge max_level cannot turn negative in the cast.
    const int max_level = static_cast<int>(std::min<std::uint32_t>(skills[skill_trainer].max_level, 100));
    for (int i = 0; i < members; ++i) {
        const int trainer = main.stacks[static_cast<std::size_t>(i)].troop;
        if (!is_hero_troop(trainer) || is_troop_wounded(trainer)) continue;
        std::int64_t level = troops[trainer].get_raw_skill(skill_trainer);
        level += program_context().game_scripts().skill_modifier(trainer, skill_trainer);
        // The script's modifier can push the level either way; it is held between 0 and the
        // skill's maximum. The table lookup then stops at 10, so higher levels still earn 80.
        level = std::clamp<std::int64_t>(level, 0, std::max(max_level, 0));
        const int xp = training_table[std::min<std::int64_t>(level, 10)];
        if (xp <= 0) continue;
        for (int j = 0; j < members; ++j) {
            if (j == i) continue;
            const Troop_stack& stack = main.stacks[static_cast<std::size_t>(j)];
            const Troop* trainee = troop_record(stack.troop);
            // A trainer teaches only those of a strictly lower level, so two heroes of equal level
            // do not train each other.
            if (!trainee || trainee->level >= troops[trainer].level) continue;
            std::int64_t gain = 0;
            if (trainee->is_hero())
                gain = is_troop_wounded(stack.troop) ? 0 : xp;
            else if (trainee->upgrade_troop_1 != 0)
                gain = static_cast<std::int64_t>(xp) * std::max(0, stack.count - stack.wounded);
            gains[j] += gain;
            total += gain;
        }
    }
    if (total == 0) return;
    post("ui_days_training_is_complete", white);
    char text[256];
    format_text(text, sizeof text,
                language_string_table.get_text("ui_total_experience_gained_through_training_number").c_str(),
                saturated_count(total));
    UI_manager.queue_message(qorString(text), white);
    // Taken before the gains are handed out, so the closing message appears only when this day's
    // training made more soldiers ready.
    const int ready_before = upgradeable_soldiers(*this, main);
    for (int j = 0; j < members; ++j) {
        if (gains[j] == 0) continue;
        const int troop = main.stacks[static_cast<std::size_t>(j)].troop;
        if (is_hero_troop(troop))
            add_hero_experience(*this, troop, static_cast<float>(saturated_count(gains[j])));
        else
            main.add_xp_to_stack(*this, j, saturated_count(gains[j]));
    }
    if (upgradeable_soldiers(*this, main) > ready_before)
        post("ui_some_soldiers_are_ready_to_upgrade", white);
}

// With player_only set, only refillable kinds are restored; otherwise every item of the types
// below is.
void Troop::restock_items(bool player_only) {
    const auto restock = [player_only](Item& item) {
        if (item.kind <= 0) return;
        const Item_kind* kind = item.get_kind();
        if (!kind || (player_only && !kind->is_refillable())) return;
        switch (kind->get_type()) {
        case item_type_horse:
        case item_type_shield:
        case item_type_with_hit_points:
            // Only the low 16 bits take the maximum hit points; the upper half of the word is
            // kept.
            item.word =
                (item.word & 0xFFFF0000u) | (static_cast<std::uint32_t>(item.get_max_hit_points()) & 0xFFFFu);
            break;
        case item_type_arrows:
        case item_type_bolts:
        case item_type_crossbow:
        case item_type_thrown:
        case item_type_pistol:
        case item_type_musket:
        case item_type_bullets:
            // For these types the restocked state is a zero low byte, with the rest of the word
            // unchanged.
            item.word &= ~0xFFu;
            break;
        default:
            break;
        }
    };
    for (Item& item : inventory)
        restock(item);
    for (Item& item : equipment)
        restock(item);
}

// Clears the same low byte for crossbows, pistols and muskets, with no refillable test.
void Troop::unload_weapons() {
    const auto unload = [](Item& item) {
        const Item_kind* kind = item.get_kind();
        if (!kind) return;
        const int type = kind->get_type();
        if (type == item_type_crossbow || type == item_type_pistol || type == item_type_musket)
            item.word &= ~0xFFu;
    };
    for (Item& item : inventory)
        unload(item);
    for (Item& item : equipment)
        unload(item);
}

void Game::restock_troop_items() {
    for (int i = 0; i < troop_count; ++i) {
        // The player's troop is restocked selectively, but unloading applies to everyone, so the
        // player's crossbows and firearms are cleared even where restocking passed them over.
        troops[i].restock_items(i == player_troop);
        troops[i].unload_weapons();
    }
}
