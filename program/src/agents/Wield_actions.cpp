// The draw and put-back actions and sounds of a wield change, chosen by where the item is carried,
// and the stance flags the animation scoring reads.
#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Agent_sounds.h"
#include "program/src/data/Item_kind.h"
#include "program/src/shell/Sound_kind_table.h"
#include "qor/core/qorClock.h"

namespace {

// One way of carrying an item: code and variant are the key, the rest are the action codes and
// sounds for drawing it and putting it back.
struct Carry_action {
    int code, variant;
    int draw, draw_sound, put_back, put_back_sound;
};

// The variant matters as much as the code: code 1 draws with 145, 147 or 165 for variants 0, 1 and
// 2. Pairs without a row get table_action's fallback.
constexpr Carry_action carry_actions[] = {
    {1, 0, 145, 68, 146, 69}, {2, 0, 149, 72, 150, 73},  {3, 0, 155, 82, 156, 83},  {4, 0, 157, 82, 158, 83},
    {9, 0, 161, 80, 162, 81}, {10, 0, 163, 80, 164, 81}, {12, 0, 149, 72, 150, 73}, {0, 1, 159, 74, 160, 75},
    {1, 1, 147, 70, 148, 71}, {5, 1, 151, 78, 152, 79},  {7, 1, 153, 76, 154, 77},  {1, 2, 165, 68, 166, 69},
    {2, 2, 167, 82, 168, 83},
};

constexpr int snd_draw_other = 88;
constexpr int snd_draw_spear = 76;
constexpr int snd_draw_bow = 84;
constexpr int snd_put_back_bow = 85;
constexpr int snd_draw_shield = 86;
constexpr int snd_put_back_shield = 87;

const Carry_action* find_carry_action(const Item_kind& kind) {
    const int k = carry_code(kind);
    const int v = carry_variant(kind);
    for (const Carry_action& row : carry_actions)
        if (row.code == k && row.variant == v) return &row;
    return nullptr;
}

// This pair has no row in carry_actions; it only picks between the two sets of bow codes.
bool is_bow_at_back(const Item_kind& kind) {
    return carry_code(kind) == 11 && carry_variant(kind) == 0;
}

// Bows and shields have codes of their own in either hand.
bool special_action(const Item_kind& kind, bool draw, int& code, int& sound) {
    // For other item types code and sound stay untouched and the result is false, which tells the
    // caller to choose them itself.
    const int type = kind.get_type();
    if (type == item_type_bow) {
        code = draw ? (is_bow_at_back(kind) ? 173 : 171) : (is_bow_at_back(kind) ? 174 : 172);
        sound = draw ? snd_draw_bow : snd_put_back_bow;
        return true;
    }
    if (type == item_type_shield) {
        code = draw ? 169 : 170;
        sound = draw ? snd_draw_shield : snd_put_back_shield;
        return true;
    }
    return false;
}

void table_action(const Item_kind& kind, bool draw, int& code, int& sound) {
    if (const Carry_action* row = find_carry_action(kind)) {
        code = draw ? row->draw : row->put_back;
        sound = draw ? row->draw_sound : row->put_back_sound;
    } else if (draw) {
        // A polearm without a row borrows the draw action and sound of row {7, 1}.
        const bool polearm = kind.get_type() == item_type_polearm;
        code = polearm ? 153 : 143;
        sound = polearm ? snd_draw_spear : snd_draw_other;
    } else {
        // The fallback for putting back is one silent action; -1 means no sound.
        code = 144;
        sound = -1;
    }
}

const Item_kind* kind_of_index(int kind) {
    Item item;
    item.kind = kind;
    return item.get_kind();
}

// Called for the right hand, then the left with the first result. Adding types combine: one-handed
// 2 plus shield 0x1000 gives 0x1002. Types that return a bare number discard what the other hand
// gave.
int stance_of(const Item_kind* kind, int flags) {
    if (!kind) return flags;
    switch (kind->get_type()) {
    case item_type_two_handed:
        // Without this flag a two-handed type counts like a one-handed weapon.
        if ((kind->flags & kind_two_handed) != 0) return 4;
        return flags + 2;
    case item_type_one_handed:
        return flags + 2;
    case item_type_polearm:
        return flags + 8;
    case item_type_shield:
        return flags + 0x1000;
    case item_type_bow:
        return 16;
    case item_type_crossbow:
    case item_type_thrown:
        return 32;
    default:
        return flags;
    }
}

} // namespace

// Compares each hand with the slot it held at the last call. The table pair takes right-hand items
// found by carry position, the other pair takes bows, shields and whatever the left hand holds, so
// a weapon and a shield changed together don't overwrite each other.
void Agent::play_wield_actions() {
    int table_code = -1, table_sound = -1;
    int other_code = -1, other_sound = -1;
    for (int hand = 0; hand < 2; ++hand) {
        if (wielded_item[hand] == last_wielded_item[hand]) continue;
        // Saved before the next line overwrites it, since an emptied hand needs its old slot to
        // find what was put back. Recording the new slot keeps the next call from playing the
        // change again.
        const int old_slot = last_wielded_item[hand];
        last_wielded_item[hand] = wielded_item[hand];
        const Item now = get_wielded_item(hand);
        const Item_kind* drawn = now.get_kind();
        if (!drawn) {
            // A hand that was empty before, or whose old slot no longer holds an item, has nothing
            // to animate.
            if (old_slot < 0 || old_slot >= agent_weapon_slots) continue;
            const Item_kind* old = items[old_slot].get_kind();
            if (!old) continue;
            if (hand == 1) {
                // While two_handed is set, emptying the left hand plays nothing.
                if (two_handed) continue;
                if (!special_action(*old, false, other_code, other_sound)) {
                    other_code = 170;
                    other_sound = -1;
                }
            } else if (!special_action(*old, false, other_code, other_sound)) {
                table_action(*old, false, table_code, table_sound);
            }
        } else if (special_action(*drawn, true, other_code, other_sound)) {
        } else if (hand == 1) {
            // A left-hand item that is neither bow nor shield borrows the shield's draw action,
            // without its sound.
            other_code = 169;
            other_sound = -1;
        } else {
            table_action(*drawn, true, table_code, table_sound);
        }
    }

    // Any refresh ends a reload, even one that changes no hand (a pick-up, the alternate mode, a
    // script): the reload would otherwise play on and credit nothing.
    if (is_reload_action(action_channels[upper_channel].action))
        set_action(upper_channel, static_cast<int>(0xfeffffbau));
    // The upper channel gets one action, and the carry table's wins, yet both sounds can play:
    // drawing an item of row {1, 0} with a shield plays action 145 and sounds 86 and 68.
    const int code = table_code != -1 ? table_code : other_code;
    if (code != -1) set_action(upper_channel, code);
    // Spawning agents equip silently.
    if (Clocks[mission_clock] > ticks_per_unit) {
        const qorVector where = position.add(position_correction);
        if (other_sound != -1) play_engine_sound(other_sound, where, 1.0f, nullptr);
        if (table_sound != -1) play_engine_sound(table_sound, where, 1.0f, nullptr);
    }

    // Rebuilt from both hands on every call, changed or not, so the flags can't drift from what is
    // wielded.
    int flags = 0;
    flags = stance_of(kind_of_index(get_wielded_item_kind(0)), flags);
    flags = stance_of(kind_of_index(get_wielded_item(1).kind), flags);
    stance_flags = flags;
    // Both states are cleared even when no hand changed, so a call also drops any attack or
    // defence state in progress.
    weapon_action_state = 0;
    defence_state = 0;
}
