// The party record's life cycle and its stack list primitives.
#include "program/src/data/Game.h"
#include "program/src/data/Party.h"
#include "program/src/data/Party_troops.h"

#include <algorithm>
#include <climits>

Party::Party() {
    reset();
    // Members and prisoners share one list, with entries past stack_count kept blank; reset() has
    // already set up that empty list and drawn four random numbers.
    follow_timer.reset(1.0f);
    particles_dirty = 0;
}

// Skips reset(), so building a party this way takes no random numbers and leaves the shared random
// sequence where it was. The stack list gets no reserved entries here either; set_stack_count() or
// add_troops() makes them later.
Party::Party(No_draw) {
    follow_timer.reset(1.0f);
}

// Leaves the name, the id strings and the notes alone, although name_set is cleared; destroy() is
// what empties those.
void Party::reset() {
    name_set = 0;
    std::fill(std::begin(position), std::end(position), 0.0f);
    direction[0] = 1;
    direction[1] = 0;
    heading_offset[0] = 0.1f;
    heading_offset[1] = 0;
    heading = 0;
    radius = 0.15f;
    visibility = -1000;
    detected = 0;
    faction = -1;
    ai_bits = 0;
    truce_sensitive = -1;
    terrain_bonus = 0;
    bonus_terrain = -1;
    morale = 0.7f;
    starvation = 0;
    saved_float = 0;
    map_event = -1;
    party_template = 0;
    template_value = 0;
    banner_icon = 0;
    extra_icon = 0;
    bob_amplitude = bob_frequency = spin_rate = pulse_rate = 0;
    unsaved_value = 1;
    flags = 0;
    flags2 = 0;
    // The vector holds blank reserved entries while stack_count is 0, so its size says nothing
    // about how many stacks are in use. Loops must run to stack_count.
    stacks.assign(party_reserved_stacks, Troop_stack());
    stack_count = 0;
    initiative_by_strength = 0;
    base_speed = 0;
    speed_multiplier = 1;
    changed = 1;
    icon_dirty = 1;
    attached.clear();
    attached_to = -1;
    attached_as_escort = 0;
    patrol_timer.restart();
    patrol_point_set = 0;
    default_behaviour = 0;
    default_point[0] = default_point[1] = 0;
    patrol_spread = 10.0f;
    think_timer.restart();
    think_interval = 0;
    icon_sound_timer.restart();
    behaviour = 0;
    behaviour_target = 0;
    behaviour_value = 0;
    behaviour_point[0] = behaviour_point[1] = 0;
    path_failed = 0;
    target_timer.restart();
    path_timer.restart();
    target_interval = 0;
    initiative = 1;
    battle_join_factor = 1;
    path_nodes.clear();
    path_points.clear();
    path_count = 0;
    path_index = 0;
    for (float* point : {path_end_point, steer_point, last_track_position})
        point[0] = point[1] = point[2] = point[3] = 0;
    path_goal_face_id = -1;
    current_face = -1;
    terrain = 0;
    path_valid = 0;
    repath = 0;
    last_followed_position[0] = -100000;
    last_followed_position[1] = -1000000;
    move_mode = 0;
    move_target_point[0] = move_target_point[1] = 0;
    move_target_party = -1;
    move_goal_face = -1;
    follow_timer.reset(1.0f);
    entity = nullptr;
    label_mesh = nullptr;
    icon_meshes[0] = icon_meshes[1] = icon_meshes[2] = nullptr;
    slots = Slot_array();
    particle_kinds.clear();
    particles_dirty = 0;
    truce_timer.restart();
    // The draw order is fixed: the pair of the scale first, then the two offsets.
    const float r1 = random_float();
    const float r2 = random_float();
    // Draws of 0.25 and 0.75 give 1.0 * 0.7 + 0.5 = 1.2.
    track_interval = (r1 + r2) * 0.7f + 0.5f;
    // Maps a draw of 0.25 to -0.5 and one of 0.5 to 0, so the offset can fall on either side.
    follow_offset[0] = random_float() * 2.0f - 1.0f;
    follow_offset[1] = random_float() * 2.0f - 1.0f;
}

void Party::destroy() {
    for (qorString& line : notes.lines)
        line.clear();
    slots = Slot_array();
    particle_kinds = {};
    attached = {};
    stacks = {};
    // The count must drop together with the list, or the counting loops would index entries that
    // are gone.
    stack_count = 0;
    path_nodes = {};
    path_points = {};
    name.clear();
    string_id.clear();
    extra_string.clear();
}

// Sums in 64 bits because one stack may already sit at the int32 limit: two stacks of
// 2,000,000,000 make 4,000,000,000.
std::int64_t Party::num_troops() const {
    std::int64_t sum = 0;
    for (int i = 0; i < stack_count; ++i)
        sum += stacks[static_cast<std::size_t>(i)].count;
    return sum;
}

// Relies on member stacks standing before prisoner stacks, the order that
// move_stack_before_prisoners() keeps. The result is therefore also the index of the first
// prisoner stack, or stack_count when there is none.
int Party::count_member_stacks() const {
    int i = 0;
    while (i < stack_count && !is_prisoner_stack(stacks[static_cast<std::size_t>(i)]))
        ++i;
    return i;
}

std::int64_t Party::num_members() const {
    std::int64_t sum = 0;
    for (int i = 0; i < stack_count; ++i) {
        const Troop_stack& stack = stacks[static_cast<std::size_t>(i)];
        // Stopping here is right only while no member stack follows a prisoner stack;
        // num_prisoners() scans the whole list and does not need that order.
        if (is_prisoner_stack(stack)) break;
        sum += stack.count;
    }
    return sum;
}

std::int64_t Party::num_prisoners() const {
    std::int64_t sum = 0;
    for (int i = 0; i < stack_count; ++i) {
        const Troop_stack& stack = stacks[static_cast<std::size_t>(i)];
        if (is_prisoner_stack(stack)) sum += stack.count;
    }
    return sum;
}

// Entries below the new count keep their contents and those from it upward are blanked. A count of
// 3 leaves stacks 0 to 2 and blanks the rest of the reserve.
void Party::set_stack_count(int n) {
    n = std::clamp(n, 0, party_max_stacks);
    stacks.resize(static_cast<std::size_t>(std::max(n, party_reserved_stacks)));
    for (std::size_t i = static_cast<std::size_t>(n); i < stacks.size(); ++i)
        stacks[i] = Troop_stack();
    stack_count = n;
}

// Finds the stack that troops of this kind would join, or returns stack_count for a new one at the
// end, or -1 when there is no room. Callers tell a new stack from an old one by comparing the
// result with stack_count.
int Party::find_stack_slot(const Game& game, int troop, int stack_flags, bool check_limits) const {
    if ((flags & party_flag_limits) && check_limits) {
        const bool prisoner = (stack_flags & 1) != 0;
        const std::int64_t count = prisoner ? num_prisoners() : num_members();
        const std::int64_t limit = prisoner ? get_prisoner_limit(game) : get_companion_limit(game);
        // Asks only whether one more fits, whatever amount the caller has in mind. With a limit of
        // 30 and 30 present the difference is 0, so even an existing stack is refused.
        if (limit - count < 1) return -1;
    }
    for (int i = 0; i < stack_count; ++i) {
        const Troop_stack& stack = stacks[static_cast<std::size_t>(i)];
        // Only bit 0, the prisoner bit, has to agree; stacks whose other flags differ still merge.
        if (stack.troop == troop && ((stack.flags ^ stack_flags) & 1) == 0) return i;
    }
    return stack_count >= party_max_stacks ? -1 : stack_count;
}

// Returns the index where the troops ended up, -1 when there was no slot, or 0 when the count adds
// nothing, which reads the same as index 0.
int Party::add_troops(const Game& game, int troop, int count, int stack_flags, int wounded,
                      bool ignore_limits) {
    // A negative count from a script would leave a stack below zero; it adds nothing, as 0 does.
    if (count <= 0) return 0;
    const int index = find_stack_slot(game, troop, stack_flags, !ignore_limits);
    if (index < 0) {
        changed = 1;
        return -1;
    }
    wounded = std::max(wounded, 0);
    // Makes room before a reference into the vector is taken, since growing may move the entries.
    // After destroy() the list is empty, and this brings the reserve back.
    if (stacks.size() < static_cast<std::size_t>(std::max(stack_count + 1, party_reserved_stacks)))
        stacks.resize(static_cast<std::size_t>(std::max(stack_count + 1, party_reserved_stacks)));
    int result = index;
    if (index < stack_count) {
        Troop_stack& stack = stacks[static_cast<std::size_t>(index)];
        stack.count = saturated_count(static_cast<std::int64_t>(stack.count) + count);
        stack.wounded = saturated_count(static_cast<std::int64_t>(stack.wounded) + wounded);
    } else {
        ++stack_count;
        Troop_stack& stack = stacks[static_cast<std::size_t>(index)];
        // Blanks the entry first so that fields not set below, such as upgrade_ready, start from
        // their defaults.
        stack = Troop_stack();
        stack.troop = troop;
        stack.count = count;
        stack.wounded = wounded;
        stack.flags = stack_flags;
        // A new member stack was appended behind the prisoners and has to move forward, so the
        // returned index may be lower than the slot found.
        if (!(stack_flags & 1)) result = move_stack_before_prisoners(index);
    }
    changed = 1;
    return result;
}

int Party::move_stack_before_prisoners(int index) {
    if (index < 0 || index >= stack_count) return index;
    if (is_prisoner_stack(stacks[static_cast<std::size_t>(index)])) return index;
    // Swapping step by step keeps the prisoners in their order. With members at 0 and 1 and
    // prisoners at 2 and 3, a member at 4 ends at 2 and the prisoners move to 3 and 4.
    while (index > 0 && is_prisoner_stack(stacks[static_cast<std::size_t>(index - 1)])) {
        std::swap(stacks[static_cast<std::size_t>(index - 1)], stacks[static_cast<std::size_t>(index)]);
        --index;
    }
    changed = 1;
    return index;
}

void Party::remove_stack(int index, Soldier_seed_table* seeds) {
    if (index < 0 || index >= stack_count) return;
    stacks.erase(stacks.begin() + index);
    const int new_count = stack_count - 1;
    // Erasing shortened the vector by one, so a short list grows back to the reserve here.
    stacks.resize(static_cast<std::size_t>(std::max(new_count, party_reserved_stacks)));
    // The freed entry (the old last one, or one grown back to keep 32) reads as unused.
    for (std::size_t i = static_cast<std::size_t>(new_count); i < stacks.size(); ++i)
        if (stacks[i].troop != -1 || stacks[i].count != 0) stacks[i] = Troop_stack();
    stack_count = new_count;
    changed = 1;
    // Seed rows follow the stacks by index. Removing stack 1 of 4 copies rows 2 and 3 into rows 1
    // and 2, if the table has that many rows. Removing the last stack shifts nothing.
    if (seeds && index < soldier_seed_rows && index < new_count) {
        const int last = std::min(soldier_seed_rows - 1, new_count);
        for (int row = index; row < last; ++row)
            std::copy(std::begin((*seeds)[row + 1]), std::end((*seeds)[row + 1]), (*seeds)[row]);
    }
}

// Returns true when the stack ran empty and was removed; later stacks have then moved down one
// index, which a caller looping over them must allow for.
bool Party::remove_troops_from_stack(int index, int n, Soldier_seed_table* seeds, bool from_wounded) {
    if (index < 0 || index >= stack_count) return false;
    Troop_stack& stack = stacks[static_cast<std::size_t>(index)];
    stack.count = saturated_count(static_cast<std::int64_t>(stack.count) - n);
    // Taking 7 from a stack of 10 with 4 wounded leaves 3. With from_wounded the wounded drop to
    // 0; otherwise the healthy leave first and the wounded are capped at 3.
    if (from_wounded)
        stack.wounded = std::max(0, saturated_count(static_cast<std::int64_t>(stack.wounded) - n));
    else
        stack.wounded = std::min(stack.wounded, stack.count);
    stack.upgrade_ready = std::min(stack.upgrade_ready, stack.count);
    changed = 1;
    if (stack.count > 0) return false;
    // Erasing from the vector ends the use of the stack reference, so nothing may read it after
    // this call.
    remove_stack(index, seeds);
    return true;
}

void Party::tidy_stacks(Soldier_seed_table* seeds) {
    // Runs from the end so that a removal shifts only stacks already handled, and none is skipped.
    for (int i = stack_count; i-- > 0;) {
        Troop_stack& stack = stacks[static_cast<std::size_t>(i)];
        if (stack.count < 1) {
            remove_stack(i, seeds);
            continue;
        }
        // std::clamp needs an upper bound not below the lower one; the test above guarantees a
        // count of at least 1.
        stack.upgrade_ready = std::clamp(stack.upgrade_ready, 0, stack.count);
        stack.wounded = std::clamp(stack.wounded, 0, stack.count);
    }
}
