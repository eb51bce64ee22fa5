// The Game's party operations: the table, attachment trees, counts and troop transfers.
#include "program/src/data/Faction.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Party_troops.h"
#include "program/src/services/Program_context.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorError.h"
#include "qor/core/qorMath.h"

#include <algorithm>
#include <climits>

namespace {

// The format must take exactly two ints in this order. The text is built in a 160-character buffer
// before it goes to the engine log, so messages have to stay short.
void log_warning(const char* format, int a, int b) {
    char text[160];
    format_text(text, sizeof text, format, a, b);
    Engine_log.write_c_string(text);
}

} // namespace

// Visits party and everything attached below it, depth first and parents before children. A record
// is marked with the walk's serial when it is reached, so one listed twice or lying in a cycle is
// still visited once. When visit returns false the whole walk ends, not just that branch.
template <class Visit> void Game::walk_party_tree(int party, Visit&& visit) const {
    // Raising the serial makes the marks of earlier walks stale without touching the records.
    if (++party_walk_serial == 0) {
        // The serial wrapped: old marks could match again.
        for (int slot = 0; slot < parties.slot_count; ++slot)
            parties.record_of_slot(slot).walk_mark = 0;
        // Zero is what cleared marks hold, so a walk must not run under it, or each record would
        // look visited already.
        party_walk_serial = 1;
    }
    // The stack is a shared member. This walk uses only the entries from base upwards and leaves
    // whatever lies below them alone.
    const std::size_t base = party_walk_stack.size();
    party_walk_stack.push_back(party);
    while (party_walk_stack.size() > base) {
        const int id = party_walk_stack.back();
        party_walk_stack.pop_back();
        if (!parties.is_valid_id(id)) continue;
        Party& record = parties.get(id);
        if (record.walk_mark == party_walk_serial) continue;
        record.walk_mark = party_walk_serial;
        if (!visit(record)) break;
        // Pushed last to first because the stack pops from its end: with children 5 and 9, party 5
        // and its whole subtree are visited before 9.
        for (std::size_t i = record.attached.size(); i-- > 0;)
            party_walk_stack.push_back(record.attached[i]);
    }
    // When visit stops the walk early, ids are still waiting here; they are dropped so that the
    // stack is as it was found.
    party_walk_stack.resize(base);
}

int Game::create_party() {
    const int id = parties.allocate();
    parties.get(id).reset();
    return id;
}

// Turns a troop id into its record, or null when the id is outside the table, as -1 is. The hero
// and wounded tests below rest on that null and answer false for such ids.
const Troop* Game::troop_record(int troop) const {
    return troop >= 0 && troop < troop_count ? &troops[troop] : nullptr;
}

bool Game::is_hero_troop(int troop) const {
    const Troop* record = troop_record(troop);
    return record && record->is_hero();
}

// Health is compared with a threshold, and the player's troop has a separate one. Hit points equal
// to the threshold do not count as wounded.
bool Game::is_troop_wounded(int troop) const {
    const Troop* record = troop_record(troop);
    if (!record) return false;
    const float threshold = troop == player_troop ? module_settings.player_wounded_treshold
                                                  : module_settings.hero_wounded_treshold;
    return record->hit_points < threshold;
}

// Mixes party, troop, soldier and extra into a repeatable number: the same inputs give the same
// seed. Party 2, troop 10, soldier 3 and extra 0 give 63342 + 4470 + 3 + 17883 = 85698. A negative
// party reads no stack and counts its troop as -1.
std::int32_t Game::party_stack_seed(int party, int stack, int soldier, int extra) const {
    const int troop = party < 0 ? -1 : parties.get(party).stack_troop(stack);
    // Ids above 67806 overflow 32 bits: the seed wraps as the unsigned sum does.
    const std::uint32_t seed =
        static_cast<std::uint32_t>(extra) + static_cast<std::uint32_t>(party) * 31671u +
        static_cast<std::uint32_t>(troop) * 447u + static_cast<std::uint32_t>(soldier) + 17883u;
    return static_cast<std::int32_t>(seed);
}

// Moves child from its old parent, if it has one, to the new one. The link is kept at both ends,
// in the child's attached_to and in the parent's attached list, and the two must change together.
// A link that would close a cycle is logged and refused, with the old attachment left as it was.
void Game::attach_party(int child, int parent) {
    Party& record = parties.get(child);
    Party& target = parties.get(parent);
    // Leaving here keeps the child from being listed twice, and an attachment that already stands
    // keeps its escort mark.
    if (record.attached_to == parent) return;
    // The new parent must not lie in the child's own tree, or the root walk would never end.
    for (int id = parent, steps = 0; id >= 0 && steps <= parties.slot_count; ++steps) {
        // With party 4 attached to 7, attaching 7 to 4 climbs from 4 to 7, meets the child and is
        // refused. Attaching a party to itself is caught on the first step.
        if (id == child) {
            log_warning("\nWARNING: party %d not attached to party %d: the attachment would close a cycle\n",
                        child, parent);
            return;
        }
        if (!parties.is_valid_id(id) && id != parent) break;
        id = parties.get(id).attached_to;
    }
    // This has to come before the new link is set, since detach_party takes the child off the old
    // parent's list and sets attached_to to -1.
    detach_party(child);
    record.attached_to = parent;
    target.attached.push_back(child);
    target.changed = 1;
}

// Undoes both ends of the link made by attach_party. A party without a parent passes through
// unchanged apart from having attached_to set to -1.
void Game::detach_party(int child) {
    if (!parties.is_valid_id(child)) return;
    Party& record = parties.get(child);
    const int parent = record.attached_to;
    // With no valid parent there is no list to mend, and only the child's own link is cleared.
    if (parties.is_valid_id(parent)) {
        Party& from = parties.get(parent);
        // The entry may be absent, so the search result is tested before erasing. The remaining
        // children keep their order, which is also the order in which a walk visits them.
        const auto at = std::find(from.attached.begin(), from.attached.end(), child);
        if (at != from.attached.end()) from.attached.erase(at);
        from.changed = 1;
        record.attached_as_escort = 0;
        record.changed = 1;
    }
    record.attached_to = -1;
}

// Attaches party as an escort during an encounter: which is 0 for the main party, 1 for the
// encounter party and 2 for the encounter helper. Other values give -1 and do nothing. Those three
// parties cannot themselves be attached this way.
void Game::attach_to_special_party(int party, int which) {
    if (party == encounter_party || party == encounter_helper || party == main_party_id || !encounter_flag)
        return;
    const int parent = which == 0   ? main_party_id
                       : which == 1 ? encounter_party
                       : which == 2 ? encounter_helper
                                    : -1;
    if (!parties.is_valid_id(parent) || !parties.is_valid_id(party)) return;
    // attach_party returns early for a party that already has this parent. Detaching first makes
    // it join anew, at the end of the list.
    detach_party(party);
    attach_party(party, parent);
    // attach_party may refuse because of a cycle, so the link is checked before the escort mark is
    // set. detach_party clears the mark again.
    if (parties.get(party).attached_to == parent) parties.get(party).attached_as_escort = 1;
}

// Climbs the attached_to links to the party at the top; an unattached party is its own root. The
// id is not checked here, so the caller must pass one that has a record.
int Game::root_party(int party) const {
    // At most one step per slot: a cycle ends the walk instead of hanging it.
    for (int steps = 0; steps <= parties.slot_count; ++steps) {
        const int parent = parties.get(party).attached_to;
        if (parent < 0) return party;
        party = parent;
    }
    return party;
}

// Appends the tree's ids after the n already in the array, party itself first, and moves n on.
// Parties beyond party_tree_max are left out without notice.
void Game::collect_party_tree(int party, int (&ids)[party_tree_max], int& n) const {
    // The visitor writes before it tests the space, so a full array has to be turned away here.
    if (n >= party_tree_max) return;
    walk_party_tree(party, [&](const Party& record) {
        ids[n++] = record.id;
        return n < party_tree_max;
    });
}

// Adds to the four totals without clearing them, so several trees can be summed. Callers who want
// a single tree start from zero, as get_party_tree_counts does.
void Game::count_party_tree(int party, std::int64_t& members, std::int64_t& wounded, std::int64_t& prisoners,
                            std::int64_t& heroes) const {
    walk_party_tree(party, [&](const Party& record) {
        for (int i = 0; i < record.stack_count; ++i) {
            const Troop_stack& stack = record.stacks[static_cast<std::size_t>(i)];
            // Bit 0 of a stack's flags marks prisoners. They go into their own total only, not
            // into members, wounded or heroes.
            if (stack.flags & 1) {
                prisoners += stack.count;
                continue;
            }
            members += stack.count;
            // A hero's health belongs to the troop, so the stack's wounded number is ignored and a
            // hero stack adds at most one wounded.
            if (party_troop_is_hero(*this, stack.troop)) {
                ++heroes;
                if (party_troop_is_wounded(*this, stack.troop)) ++wounded;
            } else {
                wounded += stack.wounded;
            }
        }
        return true;
    });
}

void Game::get_party_tree_counts(int party, std::int64_t& members, std::int64_t& wounded,
                                 std::int64_t& prisoners, std::int64_t& heroes) const {
    members = wounded = prisoners = heroes = 0;
    count_party_tree(party, members, wounded, prisoners, heroes);
}

// Counts the party's own stacks only, without attached parties. A hero stack is one member here
// whatever its count, whereas count_party_tree adds the count. An invalid party gives zeros.
void Game::get_party_counts(int party, std::int64_t& members, std::int64_t& wounded,
                            std::int64_t& prisoners) const {
    members = wounded = prisoners = 0;
    if (!parties.is_valid_id(party)) return;
    const Party& record = parties.get(party);
    for (int i = 0; i < record.stack_count; ++i) {
        const Troop_stack& stack = record.stacks[static_cast<std::size_t>(i)];
        if (stack.flags & 1) {
            prisoners += stack.count;
        } else if (is_hero_troop(stack.troop)) {
            ++members;
            if (is_troop_wounded(stack.troop)) ++wounded;
        } else {
            members += stack.count;
            wounded += stack.wounded;
        }
    }
}

// Adds up all stacks of the troop on the chosen side, members or prisoners, so a troop spread over
// several stacks is counted in full.
std::int64_t Game::count_troops_of_kind(int party, int troop, bool prisoners) const {
    if (!parties.is_valid_id(party)) return 0;
    const Party& record = parties.get(party);
    std::int64_t sum = 0;
    for (int i = 0; i < record.stack_count; ++i) {
        const Troop_stack& stack = record.stacks[static_cast<std::size_t>(i)];
        if (stack.troop == troop && ((stack.flags & 1) != 0) == prisoners) sum += stack.count;
    }
    return sum;
}

// Reads what the faction of a holds towards the faction of b, so swapping the arguments reads a
// different cell. A party compared with itself gives 1, and a missing faction gives 0.
float Game::party_relation(int a, int b) const {
    if (a == b) return 1.0f;
    const int fa = parties.get(a).faction;
    const int fb = parties.get(b).faction;
    if (fa < 0 || fa >= faction_count || fb < 0) return 0.0f;
    const std::vector<float>& relations = factions[fa].relations;
    // A faction's row may be shorter than the faction table; a relation past its end counts as 0.
    return static_cast<std::size_t>(fb) < relations.size() ? relations[static_cast<std::size_t>(fb)] : 0.0f;
}

// Tells whether all of a fits into b. With swap the sides change over, so the members of a need
// prisoner room. Say b holds 25 of 30 members and 4 of 10 prisoners, and a brings 5 members and 6
// prisoners: it fits exactly, but with swap 25 + 6 exceeds 30.
bool Game::can_join_party(int a, int b, bool swap) const {
    if (!parties.is_valid_id(a) || !parties.is_valid_id(b)) return false;
    const Party& from = parties.get(a);
    const Party& to = parties.get(b);
    // A party without this flag takes any number.
    if (!(to.flags & party_flag_limits)) return true;
    const std::int64_t members = swap ? from.num_prisoners() : from.num_members();
    const std::int64_t prisoners = swap ? from.num_members() : from.num_prisoners();
    return to.get_companion_limit(*this) >= to.num_members() + members &&
           to.get_prisoner_limit(*this) >= to.num_prisoners() + prisoners;
}

// Returns how many soldiers the party gained, measured on the stack rather than taken from n: a
// stack that goes from 10 to 14 gives 4. For the main party it also draws random values for the
// newcomers.
int Game::add_troops_to_party(int party, int troop, int n, bool prisoners) {
    Party& record = parties.get(party);
    // Only the stack the troops join changes, so its counts give what the party gained.
    std::int64_t before = 0;
    for (int i = 0; i < record.stack_count; ++i) {
        const Troop_stack& stack = record.stacks[static_cast<std::size_t>(i)];
        if (stack.troop == troop && is_prisoner_stack(stack) == prisoners) {
            before = stack.count;
            break;
        }
    }
    const int index = record.add_troops(*this, troop, n, prisoners ? 1 : 0, 0, false);
    // A negative index means that no stack took the troops.
    if (index < 0 || n <= 0) return 0;
    const std::int64_t after = record.stacks[static_cast<std::size_t>(index)].count;
    // Only the main party has rows in stack_random_table, and only its first soldier_seed_rows
    // stacks.
    if (party == main_party_id && index < soldier_seed_rows) {
        const std::int64_t last = std::min<std::int64_t>(after, 31);
        // Soldiers already there keep their values. Growing from 10 to 14 draws columns 10 to 13;
        // growing from 29 to 40 draws 29 and 30, because both ends are capped at 31.
        for (std::int64_t k = std::min<std::int64_t>(before, 31); k < last; ++k)
            stack_random_table[index][k] = random_draw();
    }
    return saturated_count(after - before);
}

// Takes troops from one stack only, the last that matches, and returns how many went. Asking for 8
// from a stack of 5 gives 5, even if another stack of the same troop remains.
int Game::remove_troops_from_party(int party, int troop, int n, bool prisoners, bool from_wounded) {
    Party& record = parties.get(party);
    if (n <= 0) return 0;
    for (int i = record.stack_count; i-- > 0;) {
        const Troop_stack& stack = record.stacks[static_cast<std::size_t>(i)];
        if (stack.troop != troop || ((stack.flags & 1) != 0) != prisoners) continue;
        // Settled before the removal, because stack refers into the list that the next call
        // changes.
        const int removed = std::min(n, std::max(stack.count, 0));
        record.remove_troops_from_stack(i, removed, party == main_party_id ? &stack_random_table : nullptr,
                                        from_wounded);
        return removed;
    }
    return 0;
}

// Draws a size for one template entry, so repeated calls differ. The two campaign values are
// percentages of the span between min_count and max_count. With 50 and 100, a draw of 0.5 gives 75
// percent; for an entry of 10 to 30 that is 10 + 15 = 25. Indices out of range give 0.
int Game::template_stack_size(int template_index, int entry) const {
    if (template_index < 0 || template_index >= party_template_count || entry < 0 ||
        entry >= party_template_stack_count)
        return 0;
    const Party_template_stack& stack = party_templates[template_index].stacks[entry];
    const float low = static_cast<float>(campaign_values.words_1080[0]);
    const float high = static_cast<float>(campaign_values.words_1080[1]);
    const float r = random_float();
    const float v = (r * (high - low) + low) * 0.01f * static_cast<float>(stack.max_count - stack.min_count);
    return saturated_count(static_cast<std::int64_t>(stack.min_count) + round_to_int(v));
}

// Adds a freshly drawn number of each template entry to the party. as_prisoners flips the entry's
// prisoner bit rather than setting it, so entries that are prisoners in the template then join as
// members.
void Game::add_template_troops(int party, int template_index, bool as_prisoners) {
    Party& record = parties.get(party);
    if (template_index < 0 || template_index >= party_template_count) return;
    for (int entry = 0; entry < party_template_stack_count; ++entry) {
        const Party_template_stack& stack = party_templates[template_index].stacks[entry];
        // A negative troop is an empty entry. Skipping it here also spends no random draw on it.
        if (stack.troop < 0) continue;
        const int n = template_stack_size(template_index, entry);
        if (n > 0)
            record.add_troops(*this, stack.troop, n, (stack.flags & 1) ^ (as_prisoners ? 1 : 0), 0, false);
    }
}

// Adds the troops of the whole tree to whatever target already holds; nothing is taken from the
// parties.
void Game::copy_party_tree_troops(int party, Party& target) {
    walk_party_tree(party, [&](const Party& record) {
        // Adding target's stacks to itself would change the list being read and double its troops.
        // Its attached parties are still walked.
        if (&record == &target) return true;
        for (int i = 0; i < record.stack_count; ++i) {
            const Troop_stack& stack = record.stacks[static_cast<std::size_t>(i)];
            target.add_troops(*this, stack.troop, stack.count, stack.flags, stack.wounded, false);
        }
        return true;
    });
}

// Rebuilds target as the sum of the tree, with heroes at the front. What target held before is
// lost.
void Game::collect_party_tree_troops(int party, Party& target) {
    target.set_stack_count(0);
    // The vector may be longer than stack_count; only the first stack_count entries are in use.
    target.stacks.resize(party_reserved_stacks);
    copy_party_tree_troops(party, target);
    target.sort_heroes_first(*this);
}

// Fills party_tree_stacks with the tree's troops, one stack per troop and prisoner bit, and
// returns their number. It replaces the previous result. Marks indexed by troop find an existing
// stack without a search, which matters for large trees.
int Game::merge_party_tree_troops(int party) {
    // Each troop has two cells, member and prisoner: troop 6 uses 12 and 13.
    const std::size_t marks = static_cast<std::size_t>(std::max(troop_count, 0)) * 2;
    if (party_merge_mark.size() != marks) {
        party_merge_mark.assign(marks, 0);
        party_merge_index.assign(marks, 0);
        party_merge_serial = 0;
    }
    // As with the walk's marks, a new serial makes all cells stale at once, and a real clearing is
    // needed only when it wraps.
    if (++party_merge_serial == 0) {
        std::fill(party_merge_mark.begin(), party_merge_mark.end(), 0);
        party_merge_serial = 1;
    }
    party_merge_members.clear();
    party_merge_prisoners.clear();
    walk_party_tree(party, [&](const Party& record) {
        for (int i = 0; i < record.stack_count; ++i) {
            const Troop_stack& stack = record.stacks[static_cast<std::size_t>(i)];
            if (stack.count <= 0) continue;
            const bool prisoner = (stack.flags & 1) != 0;
            std::vector<Troop_stack>& list = prisoner ? party_merge_prisoners : party_merge_members;
            // Same troop and prisoner bit: one stack, as Party::add_troops merges them.
            int index = -1;
            const std::size_t key = static_cast<std::size_t>(stack.troop) * 2 + (prisoner ? 1 : 0);
            // The unsigned comparison also rejects negative ids, which turn into huge values. Such
            // troops have no cell, so their list is searched instead.
            if (static_cast<unsigned>(stack.troop) < static_cast<unsigned>(troop_count)) {
                if (party_merge_mark[key] == party_merge_serial) index = party_merge_index[key];
            } else {
                for (std::size_t j = 0; j < list.size(); ++j)
                    if (list[j].troop == stack.troop) index = static_cast<int>(j);
            }
            if (index >= 0) {
                Troop_stack& merged = list[static_cast<std::size_t>(index)];
                merged.count = saturated_count(static_cast<std::int64_t>(merged.count) + stack.count);
                merged.wounded =
                    saturated_count(static_cast<std::int64_t>(merged.wounded) + std::max(stack.wounded, 0));
                continue;
            }
            // The limit covers both lists together. A new kind of troop past it is dropped, but
            // the walk goes on because later stacks can still merge into those kept.
            if (party_merge_members.size() + party_merge_prisoners.size() >= party_max_stacks) continue;
            if (static_cast<unsigned>(stack.troop) < static_cast<unsigned>(troop_count)) {
                party_merge_mark[key] = party_merge_serial;
                // The list's size before the append is the index the new stack will get.
                party_merge_index[key] = static_cast<std::int32_t>(list.size());
            }
            Troop_stack& added = list.emplace_back();
            added.troop = stack.troop;
            added.count = stack.count;
            added.flags = stack.flags;
            added.wounded = std::max(stack.wounded, 0);
        }
        return true;
    });
    party_tree_stacks.clear();
    // Two passes over each list put heroes first without sorting: hero members, other members,
    // hero prisoners, other prisoners. Within each group the order of the walk is kept.
    for (const std::vector<Troop_stack>* list : {&party_merge_members, &party_merge_prisoners}) {
        for (const Troop_stack& stack : *list)
            if (party_troop_is_hero(*this, stack.troop)) party_tree_stacks.push_back(stack);
        for (const Troop_stack& stack : *list)
            if (!party_troop_is_hero(*this, stack.troop)) party_tree_stacks.push_back(stack);
    }
    return static_cast<int>(party_tree_stacks.size());
}

// Hands all stacks of one party to another and removes the emptied giver. With swap, prisoners
// become members and members become prisoners.
void Game::transfer_party_troops(int from, int to, bool swap) {
    Party& source = parties.get(from);
    Party& target = parties.get(to);
    // Into itself would double the troops and then remove the party that holds them; a removed
    // party's stacks were handed on already.
    if (from == to || source.in_use != 1) return;
    for (int i = 0; i < source.stack_count; ++i) {
        const Troop_stack stack = source.stacks[static_cast<std::size_t>(i)];
        const int flags = swap ? stack.flags ^ 1 : stack.flags;
        const int s = target.add_troops(*this, stack.troop, stack.count, flags, 0, false);
        // The rest of the loop carries per-soldier values over, which only the main party's first
        // rows have.
        if (to != main_party_id || s < 0 || s >= soldier_seed_rows || stack.count <= 0) continue;
        std::int32_t incoming[soldier_seed_rows];
        const int n = std::min(stack.count, soldier_seed_rows);
        for (int k = 0; k < n; ++k)
            incoming[k] = party_stack_seed(from, i, k, 0);
        std::int32_t* row = stack_random_table[s];
        // The old values move right by n to make room in front, and the last n fall off the end.
        // With n = 3 the first old value lands in column 3. The ranges overlap, so the copy must
        // run from the back.
        std::copy_backward(row, row + soldier_seed_rows - n, row + soldier_seed_rows);
        std::copy(incoming, incoming + n, row);
    }
    // Last, because the seeds above are computed from the giver's stacks.
    remove_party(from);
}

// Hands a copy of each soldier in source, heroes excepted, to a random party of the tree. Parties
// with more healthy members are more likely to be drawn, and source itself is not reduced.
void Game::distribute_troops(const Party& source, int party) {
    int ids[party_tree_max];
    int n = 0;
    collect_party_tree(party, ids, n);
    // Running totals turn one draw into a weighted choice. Healthy counts of 4, 0 and 6 give 4, 4
    // and 10: a draw of 3 picks the first party and a draw of 4 the third, so the empty one is
    // passed over.
    std::int64_t cumulative[party_tree_max];
    std::int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        total += std::max<std::int64_t>(parties.get(ids[i]).count_members(*this, count_healthy), 0);
        cumulative[i] = total;
    }
    // Without a healthy member anywhere there are no weights to draw by, and nobody is handed out.
    if (total <= 0) return;
    const int draw_range = static_cast<int>(std::min<std::int64_t>(total, INT_MAX));
    // The source may be a party of the tree: its stacks are read as they stood.
    std::vector<Troop_stack> stacks(source.stacks.begin(), source.stacks.begin() + source.stack_count);
    for (const Troop_stack& stack : stacks) {
        if (is_hero_troop(stack.troop)) continue;
        for (int soldier = 0; soldier < stack.count; ++soldier) {
            const std::int64_t d = random_int(draw_range);
            const int pick = static_cast<int>(std::upper_bound(cumulative, cumulative + n, d) - cumulative);
            // The weights are not updated as soldiers arrive, so the odds stay those of the start.
            // The index is capped so that it cannot pass the last party.
            parties.get(ids[std::min(pick, n - 1)]).add_troops(*this, stack.troop, 1, stack.flags, 0, false);
        }
    }
}

// Takes a party out of play while its record stays in the table. The links to parent and children
// go first, then the map entity, and last the orders of parties that were aiming at it. An invalid
// id is ignored.
void Game::remove_party(int party) {
    if (!parties.is_valid_id(party)) return;
    Party& record = parties.get(party);
    if (record.attached_to >= 0) detach_party(party);
    record.attached_to = -1;
    for (int child : record.attached) {
        if (!parties.is_valid_id(child)) continue;
        Party& attached = parties.get(child);
        if (attached.attached_to != party) continue; // a stale entry must not free another parent's child
        attached.attached_to = -1;
        attached.attached_as_escort = 0;
        attached.changed = 1;
    }
    record.attached.clear();
    if (record.party_template >= 0 && record.party_template < party_template_count)
        ++party_templates[record.party_template].removed_count;
    // Catches parties that name this one as parent without standing in its attached list, which
    // the loop above cannot see.
    for (int id = parties.first_valid_id(); id != parties.next_id; parties.next_valid_id(id))
        if (id != party && parties.get(id).attached_to == party) parties.get(id).attached_to = -1;
    // The map view owns the entity; a removed party is hidden unless it is a static place that no
    // template made.
    if (!((record.flags & party_flag_static) && record.party_template < 1)) {
        program_context().campaign().release_party_entity(record);
        record.entity = nullptr;
        record.flags |= party_flag_disabled;
    }
    // The value 2 stands for a removed party; transfer_party_troops and break_attachment_cycles
    // work only on records with 1.
    record.in_use = 2;
    // No party may keep heading for the removed one. Current and default orders are tested
    // separately, so a party can lose one and keep the other.
    for (int id = parties.first_valid_id(); id != parties.next_id; parties.next_valid_id(id)) {
        Party& other = parties.get(id);
        if (other.behaviour_target == party) {
            other.behaviour = 0;
            other.behaviour_target = -1;
        }
        if (other.default_target == party) {
            other.default_behaviour = 0;
            other.default_target = -1;
        }
    }
}

// Only sets the mark on the faction's parties; nothing is redrawn here.
void Game::mark_faction_parties(int faction) {
    for (int id = parties.first_valid_id(); id != parties.next_id; parties.next_valid_id(id))
        if (parties.get(id).faction == faction) parties.get(id).icon_dirty = 1;
}

void Game::remove_empty_stacks(int party) {
    if (!parties.is_valid_id(party)) return;
    Party& record = parties.get(party);
    for (int i = 0; i < record.stack_count; ++i) {
        Troop_stack& stack = record.stacks[static_cast<std::size_t>(i)];
        // No more soldiers can be ready for an upgrade than the stack has: a count of 3 with 5
        // ready becomes 3.
        stack.upgrade_ready = std::min(stack.upgrade_ready, stack.count);
    }
    // Runs backwards so that removing a stack does not shift an unchecked one past the loop.
    for (int i = record.stack_count; i-- > 0;)
        if (record.stacks[static_cast<std::size_t>(i)].count < 1)
            record.remove_stack(i, party == main_party_id ? &stack_random_table : nullptr);
    record.clamp_wounded(*this);
}

// The game's scripts are asked first, and the built-in formula is used only when they give no
// answer. An unknown troop costs 1000 without asking them.
int Game::get_upgrade_xp(int troop) const {
    const Troop* record = troop_record(troop);
    if (!record) return 1000;
    std::int64_t value = 1000;
    if (program_context().game_scripts().upgrade_xp(troop, value)) return saturated_count(value);
    // The cost follows the experience of level + 3; the last levels take the table's last entry.
    const int entry = std::clamp(record->level + 3, 0, 63);
    // The fraction is cut off: a table value of 1100 gives 6.6 + 30, so 36.
    return static_cast<int>(troop_level_experience[entry] * 0.006 + 30);
}

// Repairs the table by detaching one party from each cycle and returns the number of cuts. If 3
// and 5 are attached to each other and 3 comes first, 3 is cut loose; the climb from 5 then ends
// at 3 and its link stays.
int Game::break_attachment_cycles() {
    int cut = 0;
    for (int slot = 0; slot < parties.slot_count; ++slot) {
        Party& start = parties.record_of_slot(slot);
        if (start.in_use != 1 || start.attached_to < 0) continue;
        // Follow the parents; coming back to the start means the start's own link closes a cycle.
        int id = start.attached_to;
        // A party hanging below a cycle without being part of it would circle without meeting
        // itself. The step limit ends that climb and leaves its link alone.
        for (int steps = 0; id >= 0 && steps <= parties.slot_count; ++steps) {
            if (id == start.id) {
                // Logged before the detaching, which overwrites attached_to.
                log_warning("\nWARNING: party %d was attached in a cycle; detached from party %d\n", start.id,
                            start.attached_to);
                detach_party(start.id);
                ++cut;
                break;
            }
            if (!parties.is_valid_id(id)) break;
            id = parties.get(id).attached_to;
        }
    }
    return cut;
}

// One reusable record, made on first use and owned by the game. It is not cleared between uses, so
// a caller must empty it first, as collect_party_tree_troops does with its target, and must not
// expect its contents to outlast the next user.
Party& Game::scratch_party() {
    if (!party_scratch) party_scratch = std::make_unique<Party>(Party::No_draw{});
    return *party_scratch;
}
