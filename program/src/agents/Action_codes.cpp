/*
 * Maps an action code, an index from 0 to 669, to its name and to what combat reads from it:
 * phase, direction, and the parry or block reaction that answers it. Attacks in 200-309 and
 * defences in 310-314 and 319-383 come in blocks of five consecutive codes, so a lookup finds the
 * block's first code by integer division and reads the role from the offset. Further attack codes
 * between 477 and 493 lie outside the blocks and are listed by hand. The one piece of shared state
 * is the name table, built on first use and constant afterwards; everything else computes from its
 * arguments.
 */
#include "program/src/agents/Action_codes.h"

#include <array>
#include <string>

namespace {

// Names without their "act_" prefix, for the ranges that are not families.
constexpr const char* names_0_199[] = {
    "stand",
    "stand_man",
    "stand_player_first_person",
    "jump",
    "jump_loop",
    "jump_end",
    "jump_end_hard",
    "stand_unarmed",
    "stand_single",
    "stand_greatsword",
    "stand_staff",
    "stand_crossbow",
    "turn_right",
    "turn_left",
    "turn_right_single",
    "turn_left_single",
    "turn_right_staff",
    "turn_left_staff",
    "turn_right_greatsword",
    "turn_left_greatsword",
    "prepare_kick_0",
    "prepare_kick_1",
    "prepare_kick_2",
    "prepare_kick_3",
    "kick_right_leg",
    "kick_left_leg",
    "run_forward",
    "run_forward_onehanded",
    "run_forward_staff",
    "run_forward_greatsword",
    "run_forward_hips_right",
    "run_forward_hips_left",
    "run_forward_right",
    "run_forward_right_onehanded",
    "run_forward_right_staff",
    "run_forward_right_greatsword",
    "run_forward_right_hips_right",
    "run_forward_right_hips_left",
    "run_forward_left",
    "run_forward_left_onehanded",
    "run_forward_left_staff",
    "run_forward_left_greatsword",
    "run_forward_left_hips_right",
    "run_forward_left_hips_left",
    "run_backward",
    "run_backward_onehanded",
    "run_backward_staff",
    "run_backward_greatsword",
    "run_backward_hips_right",
    "run_backward_hips_left",
    "run_backward_right",
    "run_backward_right_onehanded",
    "run_backward_right_staff",
    "run_backward_right_greatsword",
    "run_backward_right_hips_right",
    "run_backward_right_hips_left",
    "run_backward_left",
    "run_backward_left_onehanded",
    "run_backward_left_staff",
    "run_backward_left_greatsword",
    "run_backward_left_hips_right",
    "run_backward_left_hips_left",
    "run_right",
    "run_right_onehanded",
    "run_right_twohanded",
    "run_right_polearm",
    "run_right_hips_right",
    "run_right_hips_left",
    "run_left",
    "run_left_onehanded",
    "run_left_twohanded",
    "run_left_polearm",
    "run_left_hips_right",
    "run_left_hips_left",
    "walk_forward",
    "walk_forward_onehanded",
    "walk_forward_staff",
    "walk_forward_greatsword",
    "walk_forward_hips_right",
    "walk_forward_hips_left",
    "walk_backward",
    "walk_backward_onehanded",
    "walk_backward_staff",
    "walk_backward_greatsword",
    "walk_backward_hips_right",
    "walk_backward_hips_left",
    "walk_right",
    "walk_right_onehanded",
    "walk_right_twohanded",
    "walk_right_polearm",
    "walk_right_hips_right",
    "walk_right_hips_left",
    "walk_left",
    "walk_left_onehanded",
    "walk_left_twohanded",
    "walk_left_polearm",
    "walk_left_hips_right",
    "walk_left_hips_left",
    "walk_forward_right",
    "walk_forward_right_onehanded",
    "walk_forward_right_twohanded",
    "walk_forward_right_polearm",
    "walk_forward_right_hips_right",
    "walk_forward_right_hips_left",
    "walk_forward_left",
    "walk_forward_left_onehanded",
    "walk_forward_left_twohanded",
    "walk_forward_left_polearm",
    "walk_forward_left_hips_right",
    "walk_forward_left_hips_left",
    "walk_backward_left",
    "walk_backward_left_onehanded",
    "walk_backward_left_twohanded",
    "walk_backward_left_polearm",
    "walk_backward_left_hips_right",
    "walk_backward_left_hips_left",
    "walk_backward_right",
    "walk_backward_right_onehanded",
    "walk_backward_right_twohanded",
    "walk_backward_right_polearm",
    "walk_backward_right_hips_right",
    "walk_backward_right_hips_left",
    "walk_forward_crouch",
    "stand_to_crouch",
    "crouch_to_stand",
    "ride_0",
    "ride_1",
    "lancer_ride_1",
    "lancer_charge_parried",
    "ride_2",
    "ride_3",
    "ride_4",
    "lancer_ride_4",
    "lancer_ride_4_no_shield",
    "ride_rear",
    "ride_spur",
    "ride_jump",
    "ride_jump_end",
    "ride_turn_right",
    "ride_turn_left",
    "mount_horse",
    "dismount_horse",
    "lancer_ride_0",
    "equip_default",
    "unequip_default",
    "equip_sword",
    "unequip_sword",
    "equip_greatsword",
    "unequip_greatsword",
    "equip_axe_left_hip",
    "unequip_axe_left_hip",
    "equip_crossbow",
    "unequip_crossbow",
    "equip_spear",
    "unequip_spear",
    "equip_dagger_front_left",
    "unequip_dagger_front_left",
    "equip_dagger_front_right",
    "unequip_dagger_front_right",
    "equip_axe_back",
    "unequip_axe_back",
    "equip_revolver_right",
    "unequip_revolver_right",
    "equip_pistol_front_left",
    "unequip_pistol_front_left",
    "equip_katana",
    "unequip_katana",
    "equip_wakizashi",
    "unequip_wakizashi",
    "equip_shield",
    "unequip_shield",
    "equip_bow_back",
    "unequip_bow_back",
    "equip_bow_left_hip",
    "unequip_bow_left_hip",
    "cancel_attack_onehanded",
    "cancel_attack_twohanded",
    "cancel_attack_polearm",
    "ready_bow",
    "release_bow",
    "ready_bow_mounted",
    "release_bow_mounted",
    "ready_crossbow",
    "release_crossbow",
    "reload_crossbow",
    "reload_crossbow_horseback",
    "ready_javelin",
    "release_javelin",
    "ready_throwing_knife",
    "release_throwing_knife",
    "ready_throwing_axe",
    "release_throwing_axe",
    "ready_stone",
    "release_stone",
    "ready_pistol",
    "release_pistol",
    "reload_pistol",
    "ready_musket",
    "release_musket",
    "reload_musket",
};
// These four sit between the fist's block (310-314) and the shield's (319-323). They belong to no
// family, so defence_family_of answers nullptr for them.
constexpr const char* names_315_318[] = {
    "defend_shield_forward",
    "defend_shield_up",
    "defend_shield_right",
    "defend_shield_left",
};
// Position decides the code: entry i is code 384 + i. The numeric ranges in is_fall_action depend
// on this order; entry 44, fall_face_hold, is 428, where its range starts.
constexpr const char* names_384_452[] = {
    "strike_head_left",
    "strike_head_right",
    "strike_head_front",
    "strike_head_back",
    "strike_chest_left",
    "strike_chest_right",
    "strike_chest_front",
    "strike_chest_back",
    "strike_abdomen_left",
    "strike_abdomen_right",
    "strike_abdomen_front",
    "strike_abdomen_back",
    "strike_legs_left",
    "strike_legs_right",
    "strike_legs_front",
    "strike_legs_back",
    "strike2_head_left",
    "strike2_head_right",
    "strike2_head_front",
    "strike2_head_back",
    "strike2_chest_left",
    "strike2_chest_right",
    "strike2_chest_front",
    "strike2_chest_back",
    "strike2_abdomen_left",
    "strike2_abdomen_right",
    "strike2_abdomen_front",
    "strike2_abdomen_back",
    "strike2_legs_left",
    "strike2_legs_right",
    "strike2_legs_front",
    "strike2_legs_back",
    "strike3_head_left",
    "strike3_head_right",
    "strike3_head_front",
    "strike3_head_back",
    "strike3_chest_left",
    "strike3_chest_right",
    "strike3_chest_front",
    "strike3_abdomen_left",
    "strike3_abdomen_right",
    "strike3_abdomen_front",
    "strike3_abdomen_back",
    "strike_head_front_left_reloc",
    "fall_face_hold",
    "fall_chest_front",
    "fall_abdomen_hold_front",
    "fall_head_front",
    "fall_right_front",
    "fall_body_back",
    "fall_rider_right_forward",
    "fall_rider_right",
    "fall_rider_left",
    "rider_fall_right",
    "rider_fall_roll",
    "strike_chest_front_stop",
    "strike_fall_back_rise",
    "strike_fall_back_rise_upper",
    "cheer",
    "cheer_stand",
    "stand_townguard",
    "stand_lady",
    "stand_lord",
    "dance",
    "pose_1",
    "pose_2",
    "pose_3",
    "pose_4",
    "pose_5",
};
constexpr const char* names_553_569[] = {
    "horse_stand",          "horse_pace_1",        "horse_pace_2",        "horse_pace_3",
    "horse_pace_4",         "horse_walk_backward", "horse_rear",          "horse_jump",
    "horse_jump_end",       "horse_turn_right",    "horse_turn_left",     "horse_turn_right_head",
    "horse_turn_left_head", "horse_slow",          "horse_fall_in_place", "horse_fall_right",
    "horse_fall_roll",
};

// A block of five attack codes from base: ready, release, continued release, blocked, parried. The
// suffix goes behind the prefix that names() picks for each of the five.
struct Family {
    int base;
    const char* suffix;
};

// The bases must run from 200 to 305 in steps of five without a gap, because attack_family_base
// computes a base instead of searching here. The directions are not stored in this table:
// attack_direction_of_family repeats the bases in its switch, so a changed family needs both
// edited.
constexpr Family attack_families[] = {
    {200, "swingright_fist"},
    {205, "swingleft_fist"},
    {210, "direct_fist"},
    {215, "uppercut_fist"},
    {220, "slashright_twohanded"},
    {225, "slashleft_twohanded"},
    {230, "thrust_twohanded"},
    {235, "overswing_twohanded"},
    {240, "thrust_onehanded"},
    {245, "thrust_onehanded_horseback"},
    {250, "thrust_onehanded_lance"},
    {255, "slashright_onehanded"},
    {260, "slashleft_onehanded"},
    {265, "overswing_onehanded"},
    {270, "slash_horseback_right"},
    {275, "slash_horseback_left"},
    {280, "slash_horseback_polearm_right"},
    {285, "slash_horseback_polearm_left"},
    {290, "overswing_staff"},
    {295, "thrust_staff"},
    {300, "slashleft_staff"},
    {305, "slashright_staff"},
};

// Defence family bases with their own direction.
struct Defence_family {
    // First of five codes: defend, keep, then three parries.
    int base;
    const char* suffix;
    // 0 forward, 1 right, 2 left, 3 up; 5 marks the fist and the shield, which have no direction
    // of their own.
    int direction;
};

// The order matters here: defence_family_of turns a code into an index of this array, and its
// static_assert stops the build when a base is out of place.
constexpr Defence_family defence_families[] = {
    {310, "fist", 5},
    {319, "shield", 5},
    {324, "forward_greatsword", 0},
    {329, "up_twohanded", 3},
    {334, "right_twohanded", 1},
    {339, "left_twohanded", 2},
    {344, "forward_onehanded", 0},
    {349, "up_onehanded", 3},
    {354, "right_onehanded", 1},
    {359, "left_onehanded", 2},
    {364, "forward_staff", 0},
    {369, "up_staff", 3},
    {374, "right_staff", 1},
    {379, "left_staff", 2},
};

// Builds the table inside the initialiser of a local static, so it happens once, on the first
// call, and concurrent first callers wait for it. The strings are not changed afterwards, which is
// what lets action_name hand out pointers into them.
const std::array<std::string, action_name_count>& names() {
    static const std::array<std::string, action_name_count> table = [] {
        std::array<std::string, action_name_count> t;
        // Writes without a bounds check; first + count must stay within action_name_count.
        const auto copy = [&t](int first, const char* const* list, int count) {
            for (int i = 0; i < count; ++i)
                t[static_cast<std::size_t>(first + i)] = std::string("act_") + list[i];
        };
        // The list lengths have to match their ranges: 200, 4, 69 and 17 names. A name left out of
        // a list would shift the later ones down by one code and leave an empty string at the
        // range's end.
        copy(0, names_0_199, static_cast<int>(std::size(names_0_199)));
        copy(315, names_315_318, static_cast<int>(std::size(names_315_318)));
        copy(384, names_384_452, static_cast<int>(std::size(names_384_452)));
        copy(553, names_553_569, static_cast<int>(std::size(names_553_569)));
        // Offsets from the base carry the meaning: for base 235 the ready code is 235, release
        // 236, continue 237, blocked 238 and parried 239. The attack tests below rely on the same
        // offsets.
        for (const Family& f : attack_families) {
            const std::string s = f.suffix;
            t[static_cast<std::size_t>(f.base)] = "act_ready_" + s;
            t[static_cast<std::size_t>(f.base + 1)] = "act_release_" + s;
            t[static_cast<std::size_t>(f.base + 2)] = "act_release_" + s + "_continue";
            t[static_cast<std::size_t>(f.base + 3)] = "act_blocked_" + s;
            t[static_cast<std::size_t>(f.base + 4)] = "act_parried_" + s;
        }
        for (const Defence_family& f : defence_families) {
            const std::string s = "act_defend_" + std::string(f.suffix);
            t[static_cast<std::size_t>(f.base)] = s;
            t[static_cast<std::size_t>(f.base + 1)] = s + "_keep";
            t[static_cast<std::size_t>(f.base + 2)] = s + "_parry_1";
            t[static_cast<std::size_t>(f.base + 3)] = s + "_parry_2";
            t[static_cast<std::size_t>(f.base + 4)] = s + "_parry_3";
        }
        // Fills the rest of both ranges: n = 1 gives 453 and 570, n = 100 gives 552 and 669. The
        // human codes thus end right before the first horse code, 553.
        for (int n = 1; n <= 100; ++n) {
            t[static_cast<std::size_t>(452 + n)] = "act_unused_human_anim_" + std::to_string(n);
            t[static_cast<std::size_t>(569 + n)] = "act_unused_horse_anim_" + std::to_string(n);
        }
        return t;
    }();
    return table;
}

// The family base of an attack code in 200-309, or -1.
int attack_family_base(int code) {
    if (code < 200 || code > 309) return -1;
    // Integer division drops the offset within the block: 237 gives 200 + 37 / 5 * 5 = 235.
    return 200 + (code - 200) / 5 * 5;
}

// The fist's five codes, then from 319 on families of five without gaps. Every agent asks this each
// frame, mostly for codes outside every family.
const Defence_family* defence_family_of(int code) {
    // Checked at compile time because the index arithmetic below reads the array without a search:
    // 14 entries, the fist first, then bases 319, 324 and so on up to 379.
    static_assert([] {
        if (std::size(defence_families) != 14 || defence_families[0].base != 310) return false;
        for (int i = 1; i < 14; ++i)
            if (defence_families[i].base != 319 + 5 * (i - 1)) return false;
        return true;
    }());
    if (code < 310 || code > 383) return nullptr;
    if (code <= 314) return &defence_families[0];
    if (code < 319) return nullptr;
    // Entry 0 is the fist, hence the 1. Code 331 gives 1 + 12 / 5 = 3, the family based at 329;
    // the last code, 383, gives 1 + 64 / 5 = 13, the last entry.
    return &defence_families[1 + (code - 319) / 5];
}

// Takes a family base, not any code of the family: 221 would fall into the default and read as a
// thrust.
int attack_direction_of_family(int base) {
    switch (base) {
    case 200:
    case 220:
    case 255:
    case 270:
    case 280:
    case 305:
        return 1;
    case 205:
    case 225:
    case 260:
    case 275:
    case 285:
    case 300:
        return 2;
    case 210:
    case 235:
    case 265:
    case 290:
        return 3;
    default:
        return 0; // 215, 230, 240, 245, 250, 295
    }
}

} // namespace

// The pointer belongs to the static table, so the caller must not free it.
const char* action_name(int code) {
    if (code < 0 || code >= action_name_count) return nullptr;
    return names()[static_cast<std::size_t>(code)].c_str();
}

// Only the ready and release codes of a family count as an attack here. Code 236 gives phase 1,
// direction 3; 237, the continued release of the same swing, gives the default phase -1 with
// direction 0, so test the phase before using the direction.
Attack_action_direction get_attack_action_direction(int code) {
    const int base = attack_family_base(code);
    if (base >= 0 && code - base <= 1) return {code - base, attack_direction_of_family(base)};
    // Three ready and release pairs outside the families; the first two are overhead, the last a
    // thrust.
    switch (code) {
    case 478:
        return {0, 3};
    case 479:
        return {1, 3};
    case 484:
        return {0, 3};
    case 485:
        return {1, 3};
    case 489:
        return {0, 0};
    case 490:
        return {1, 0};
    default:
        return {};
    }
}

// Stages stop at the first parry. Code 331 is 329 + 2 and gives stage 2, direction 3, while 332
// and 333, the other parries of that family, give -1 for both.
Defend_action_direction get_defend_action_direction(int code) {
    const Defence_family* f = defence_family_of(code);
    if (!f || code - f->base > 2) return {};
    return {code - f->base, f->direction};
}

bool is_attack_ready_action(int code) {
    const int base = attack_family_base(code);
    return (base >= 0 && code == base) || code == 478 || code == 484 || code == 489;
}

// In a family the parried code is base + 4. The codes outside the families use another order:
// there the parried code is ready + 3 (481, 487, 492) and the blocked one ready + 4 (482, 488,
// 493). Codes 128 and 477 count as parried and as blocked, so the two tests do not exclude each
// other.
bool is_parried_attack_action(int code) {
    const int base = attack_family_base(code);
    return (base >= 0 && code == base + 4) || code == 128 || code == 477 || code == 481 || code == 487 ||
           code == 492;
}

bool is_blocked_attack_action(int code) {
    const int base = attack_family_base(code);
    return (base >= 0 && code == base + 3) || code == 128 || code == 477 || code == 482 || code == 488 ||
           code == 493;
}

// Accepts the same codes as is_attack_ready_action, by arithmetic on the code alone; a new attack
// outside the families has to be added to both.
bool is_attack_action(int code) {
    return (code >= 200 && code <= 305 && code % 5 == 0) || code == 478 || code == 484 || code == 489;
}

// Matches the codes of is_defend_start_action. The fist needs its own test, because 319 is not a
// whole number of fives after 310.
bool is_block_action(int code) {
    return code == 310 || (code >= 319 && code <= 379 && (code - 319) % 5 == 0);
}

bool is_defend_start_action(int code) {
    const Defence_family* f = defence_family_of(code);
    return f && code == f->base;
}

// Starts from a defend or keep code only, so a parry that is already playing yields -1. Keep code
// 330 with level 1 gives 329 + 3 = 332; a level other than 0 and 1, negative ones included, gives
// the third parry.
int choose_parry_action(int defence_code, int level) {
    const Defence_family* f = defence_family_of(defence_code);
    if (!f || defence_code - f->base > 1) return -1;
    if (level == 0) return f->base + 2;
    if (level == 1) return f->base + 3;
    return f->base + 4;
}

// Answers for release codes alone: 236 gives 239, but the ready code 235 gives -1. A family code
// returns before the switch, which handles the three releases outside the families.
int get_parried_action(int release_code) {
    const int base = attack_family_base(release_code);
    if (base >= 0) return release_code == base + 1 ? base + 4 : -1;
    switch (release_code) {
    case 479:
        return 481;
    case 485:
        return 487;
    case 490:
        return 492;
    default:
        return -1;
    }
}

// Same shape as get_parried_action with the blocked code instead: 236 gives 238, and 479 gives
// 482.
int get_blocked_action(int release_code) {
    const int base = attack_family_base(release_code);
    if (base >= 0) return release_code == base + 1 ? base + 3 : -1;
    switch (release_code) {
    case 479:
        return 482;
    case 485:
        return 488;
    case 490:
        return 493;
    default:
        return -1;
    }
}

// The gap at 439 is deliberate in the range test: that code is strike_chest_front_stop, a hit
// reaction, while 440 is strike_fall_back_rise and counts as a fall.
bool is_fall_action(int code) {
    return (code >= 428 && code <= 438) || code == 440 || code == act_horse_fall_right ||
           code == act_horse_fall_roll;
}

bool is_reload_action(int code) {
    switch (code) {
    case 184:
    case 185:
    case 196:
    case 199:
    case 473:
    case 474:
    case 475:
    case 483:
        return true;
    default:
        return false;
    }
}

// With several bits held the first test that matches wins: 0x600 gives 2, not 1. No bit held also
// gives 0, the same as a thrust, so a caller that must tell them apart has to test the bits
// itself.
int attack_direction_from_input(std::uint32_t movement_flags) {
    if (movement_flags & 0x1000u) return 0;
    if (movement_flags & 0x800u) return 3;
    if (movement_flags & 0x200u) return 2;
    if (movement_flags & 0x400u) return 1;
    return 0;
}

// Inverse of attack_direction_from_input for 0 to 3. The -1 for other values has every bit set, so
// it must be checked before it is combined into a movement word.
int attack_direction_to_input_flag(int direction) {
    switch (direction) {
    case 0:
        return 0x1000;
    case 1:
        return 0x400;
    case 2:
        return 0x200;
    case 3:
        return 0x800;
    default:
        return -1;
    }
}

// Uses different bits from the attack directions. Direction 5, which the fist and shield families
// carry, has no bit and gives -1.
int defend_direction_to_input_flag(int direction) {
    // The right and left families are raised by the opposite bits.
    switch (direction) {
    case 0:
        return 0x10000;
    case 1:
        return 0x4000;
    case 2:
        return 0x2000;
    case 3:
        return 0x8000;
    default:
        return -1;
    }
}

int defend_action_family(int code) {
    const Defence_family* f = defence_family_of(code);
    return f ? f->base : -1;
}

// Works for all five codes of a family, parries included, since it compares the family base. The
// shield stops every direction; a right or left defence stops swings from both sides, so 334 and
// 339 share a case.
bool defend_family_blocks_direction(int code, int attack_direction) {
    switch (defend_action_family(code)) {
    case 319:
        return true;
    case 324:
    case 344:
    case 364:
        return attack_direction == 0;
    case 329:
    case 349:
    case 369:
        return attack_direction == 3;
    case 334:
    case 339:
    case 354:
    case 359:
    case 374:
    case 379:
        return attack_direction == 1 || attack_direction == 2;
    default:
        return false; // 310 and codes of no family
    }
}

float swing_progress_factor(float x) {
    float g;
    if (x < 0.5f)
        g = x + 1.0f;
    else if (x < 0.6f)
        g = 1.5f;
    else if (x < 1.1f)
        g = (1.1f - x) * 0.6f + 1.2f;
    else
        g = 1.2f;
    if (g < 1.0f) return 1.0f;
    if (g > 2.0f) return 2.0f;
    return g;
}

// Slots 0 to 3 map to meshes 9 to 12 and slot 4 to mesh 3; the caller must check for -1 before
// indexing.
int weapon_slot_to_mesh_index(int slot) {
    if (slot >= 0 && slot <= 3) return 9 + slot;
    if (slot == 4) return 3;
    return -1;
}
