/*
 * Pins the numbering of the action codes, 0 to 669, and the functions that classify a code from
 * its number. Chosen names are checked first, then a sweep over the whole table checks that the
 * attack and defence functions agree with each other, and small tables cover the edges between
 * groups. A result of -1 means none for a phase, a stage or a mapped code. The functions are
 * called on plain numbers without setup, so the tests share no state and their order does not
 * matter.
 */
#include "program/src/agents/Action_codes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

TEST(Action_codes, NamesOfFixedCodesAndFamilies) {
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {0, "act_stand"},
        {25, "act_kick_left_leg"},
        {73, "act_run_left_hips_left"},
        {124, "act_crouch_to_stand"},
        {141, "act_dismount_horse"},
        {177, "act_cancel_attack_polearm"},
        {199, "act_reload_musket"},
        {200, "act_ready_swingright_fist"},
        {202, "act_release_swingright_fist_continue"},
        {308, "act_blocked_slashright_staff"},
        {309, "act_parried_slashright_staff"},
        {313, "act_defend_fist_parry_2"},
        {318, "act_defend_shield_left"},
        {320, "act_defend_shield_keep"},
        {383, "act_defend_left_staff_parry_3"},
        {422, "act_strike3_chest_front"},
        {427, "act_strike_head_front_left_reloc"},
        {452, "act_pose_5"},
        {453, "act_unused_human_anim_1"},
        {552, "act_unused_human_anim_100"},
        {553, "act_horse_stand"},
        {569, "act_horse_fall_roll"},
        {570, "act_unused_horse_anim_1"},
        {669, "act_unused_horse_anim_100"},
    };
    // EXPECT_STREQ accepts a null pointer and treats it as different from any text, so a code
    // without a name fails the check instead of crashing.
    for (const auto& c : cases)
        EXPECT_STREQ(action_name(c.code), c.name) << c.code;
    EXPECT_EQ(action_name(-1), nullptr);
    EXPECT_EQ(action_name(670), nullptr);
}

// Every code of the table at once: names, attack phases, parried and blocked forms, defence stages.
TEST(Action_codes, SweepOfEveryCodeKeepsTheTablesConsistent) {
    std::set<std::string> seen;
    int ready = 0, release = 0, parried = 0, blocked = 0, defend_start = 0, staged = 0;
    for (int code = 0; code < action_name_count; ++code) {
        // Building a string from a null pointer is undefined, so the sweep relies on each code
        // below action_name_count having a name.
        const std::string name = action_name(code);
        // With start position 0, rfind can match only at the beginning, which makes this a prefix
        // test.
        EXPECT_EQ(name.rfind("act_", 0), 0u) << code;
        EXPECT_TRUE(seen.insert(name).second) << "duplicate " << name;

        const Attack_action_direction a = get_attack_action_direction(code);
        // Phase 0 is ready, 1 is release and -1 is no attack phase.
        EXPECT_EQ(is_attack_ready_action(code), a.phase == 0) << code;
        if (a.phase == 0) {
            ++ready;
            const Attack_action_direction r = get_attack_action_direction(code + 1);
            EXPECT_EQ(r.phase, 1) << "release = ready + 1 for " << code;
            EXPECT_EQ(r.direction, a.direction) << code;
            if (code < 310) {
                EXPECT_NE(name.find("act_ready_"), std::string::npos);
            }
        }
        if (a.phase == 1) {
            ++release;
            const int p = get_parried_action(code);
            const int b = get_blocked_action(code);
            EXPECT_TRUE(is_parried_attack_action(p)) << code;
            EXPECT_TRUE(is_blocked_attack_action(b)) << code;
            EXPECT_EQ(get_attack_action_direction(p).phase, -1);
            EXPECT_EQ(get_attack_action_direction(b).phase, -1);
            // Below 310 an attack takes five codes in a row: 200 ready, 201 release, 202 continue,
            // 203 blocked, 204 parried. From release 201 that gives 201 + 2 and 201 + 3.
            if (code < 310) {
                EXPECT_EQ(p, code + 3);
                EXPECT_EQ(b, code + 2);
            }
        } else {
            // Only a release code maps to a parried or blocked form.
            EXPECT_EQ(get_parried_action(code), -1) << code;
            EXPECT_EQ(get_blocked_action(code), -1) << code;
        }
        if (a.phase == -1) {
            EXPECT_EQ(a.direction, 0) << code;
        }
        parried += is_parried_attack_action(code);
        blocked += is_blocked_attack_action(code);

        const Defend_action_direction d = get_defend_action_direction(code);
        // A defence also takes five codes: 310 start, 311 keep, then parries 312, 313 and 314. The
        // parry is counted from the start code whether start or keep is passed in, and a choice of
        // 7 still gives the third parry.
        if (is_defend_start_action(code)) {
            ++defend_start;
            EXPECT_EQ(d.stage, 0) << code;
            EXPECT_EQ(get_defend_action_direction(code + 1).stage, 1);
            EXPECT_EQ(get_defend_action_direction(code + 2).stage, 2);
            EXPECT_EQ(choose_parry_action(code, 0), code + 2);
            EXPECT_EQ(choose_parry_action(code + 1, 1), code + 3);
            EXPECT_EQ(choose_parry_action(code, 7), code + 4);
            EXPECT_EQ(name.find("_keep"), std::string::npos);
            EXPECT_EQ(std::string(action_name(code + 1)), name + "_keep");
        }
        if (d.stage >= 0) ++staged;
        // The last start code is 379, so its stages end at 381. Its second and third parries, 382
        // and 383, have no stage.
        if (code < 310 || code > 381) {
            EXPECT_EQ(d.stage, -1) << code;
            EXPECT_EQ(d.direction, -1) << code;
        }
    }
    EXPECT_EQ(ready, 25);
    EXPECT_EQ(release, 25);
    // 22 groups of five fill 200 to 309, three more attacks lie from 478 on, and 128 and 477 count
    // as both parried and blocked.
    EXPECT_EQ(parried, 22 + 3 + 2);
    EXPECT_EQ(blocked, 22 + 3 + 2);
    // Groups of five from 324 to 383 give 12 starts; 310 and 319 make 14.
    EXPECT_EQ(defend_start, 14);
    EXPECT_EQ(staged, 14 * 3);
}

TEST(Action_codes, ClassificationEdgeCases) {
    // A release_continue code is none of the attack forms.
    EXPECT_EQ(get_attack_action_direction(202).phase, -1);
    EXPECT_FALSE(is_attack_ready_action(202));
    EXPECT_FALSE(is_parried_attack_action(202));
    EXPECT_FALSE(is_blocked_attack_action(202));
    EXPECT_TRUE(is_blocked_attack_action(203));
    EXPECT_TRUE(is_parried_attack_action(204));
    for (int code : {128, 477}) {
        EXPECT_TRUE(is_parried_attack_action(code));
        EXPECT_TRUE(is_blocked_attack_action(code));
    }
    EXPECT_EQ(get_defend_action_direction(313).stage, -1);
    EXPECT_EQ(get_defend_action_direction(313).direction, -1);
    // 311 is the keep code of the group starting at 310, so choice 2 gives 310 + 4.
    EXPECT_EQ(choose_parry_action(311, 2), 314);
    // 312 is itself a parry, and a parry can be chosen only from a start or keep code.
    EXPECT_EQ(choose_parry_action(312, 0), -1);
    EXPECT_EQ(get_defend_action_direction(316).stage, -1);
    EXPECT_EQ(get_defend_action_direction(335).direction, 1);
    EXPECT_EQ(get_defend_action_direction(339).direction, 2);
    EXPECT_EQ(get_defend_action_direction(349).direction, 3);
    EXPECT_EQ(get_defend_action_direction(321).direction, 5);

    const struct {
        int code, phase, direction;
    } attacks[] = {{200, 0, 1}, {206, 1, 2}, {236, 1, 3}, {241, 1, 0}, {296, 1, 0},
                   {301, 1, 2}, {305, 0, 1}, {479, 1, 3}, {484, 0, 3}, {490, 1, 0}};
    for (const auto& c : attacks) {
        EXPECT_EQ(get_attack_action_direction(c.code).phase, c.phase) << c.code;
        EXPECT_EQ(get_attack_action_direction(c.code).direction, c.direction) << c.code;
    }
    // The fixed offsets end at 309: here the parried form is two codes after its release, and the
    // blocked forms below are three after theirs.
    EXPECT_EQ(get_parried_action(479), 481);
    EXPECT_EQ(get_blocked_action(485), 488);
    EXPECT_EQ(get_blocked_action(490), 493);
}

TEST(Action_codes, InputBitsAndDirections) {
    // When two bits are set, one wins: 0x1000 over 0x800, 0x800 over 0x200, and 0x200 over 0x400.
    // No bits at all reads as direction 0.
    EXPECT_EQ(attack_direction_from_input(0x1000 | 0x800), 0);
    EXPECT_EQ(attack_direction_from_input(0x800 | 0x200), 3);
    EXPECT_EQ(attack_direction_from_input(0x200 | 0x400), 2);
    EXPECT_EQ(attack_direction_from_input(0x400), 1);
    EXPECT_EQ(attack_direction_from_input(0), 0);
    // Each direction's flag must read back as the same direction. The cast is needed because the
    // flag comes back signed, with -1 for a direction that has none.
    for (int direction = 0; direction < 4; ++direction)
        EXPECT_EQ(attack_direction_from_input(
                      static_cast<std::uint32_t>(attack_direction_to_input_flag(direction))),
                  direction);
    EXPECT_EQ(attack_direction_to_input_flag(4), -1);
    EXPECT_EQ(defend_direction_to_input_flag(0), 0x10000);
    EXPECT_EQ(defend_direction_to_input_flag(1), 0x4000);
    EXPECT_EQ(defend_direction_to_input_flag(2), 0x2000);
    EXPECT_EQ(defend_direction_to_input_flag(3), 0x8000);
    EXPECT_EQ(defend_direction_to_input_flag(-1), -1);
}

TEST(Action_codes, SwingFactorMeshIndexesAndCodeGroups) {
    // The factor is flat outside the curve: -3 gives the 1.0 of 0, and 7 gives the 1.2 of 1.1. In
    // between it climbs through 1.25 to 1.5 and then falls.
    const struct {
        float x, factor;
    } swings[] = {{-3.0f, 1.0f}, {0.0f, 1.0f}, {0.25f, 1.25f}, {0.55f, 1.5f},
                  {0.6f, 1.5f},  {1.1f, 1.2f}, {7.0f, 1.2f}};
    for (const auto& s : swings)
        EXPECT_NEAR(swing_progress_factor(s.x), s.factor, 1e-6f) << s.x;
    // NaN compares false with every number, so it is pinned separately; it must give the same 1.2
    // as large inputs.
    EXPECT_FLOAT_EQ(swing_progress_factor(std::nanf("")), 1.2f);

    // Slots 0 to 3 map to consecutive meshes, slot 4 breaks the run with 3, and slot 5 has none.
    const int meshes[] = {9, 10, 11, 12, 3, -1};
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_EQ(weapon_slot_to_mesh_index(slot), meshes[slot]);
    EXPECT_EQ(weapon_slot_to_mesh_index(-1), -1);

    int reloads = 0, falls = 0;
    // Runs one code past each end of the table, so both functions also meet codes that have no
    // name.
    for (int code = -1; code <= action_name_count; ++code) {
        reloads += is_reload_action(code);
        falls += is_fall_action(code);
    }
    EXPECT_EQ(reloads, 8);
    EXPECT_EQ(falls, 14);
    EXPECT_TRUE(is_reload_action(483));
    EXPECT_FALSE(is_fall_action(439));
}

TEST(Action_codes, AttackAndBlockActionsByCodeAlone) {
    // Only the ready code counts as an attack here: 200 does, while the releases 201, 479 and 490
    // do not.
    for (int code : {200, 205, 300, 305, 478, 484, 489})
        EXPECT_TRUE(is_attack_action(code)) << code;
    for (int code : {199, 201, 310, 479, 490, -1})
        EXPECT_FALSE(is_attack_action(code)) << code;
    // Likewise only start codes count as a block; keep codes 311 and 320 and parry 314 are
    // refused.
    for (int code : {310, 319, 324, 374, 379})
        EXPECT_TRUE(is_block_action(code)) << code;
    for (int code : {311, 314, 320, 384, 305, -1})
        EXPECT_FALSE(is_block_action(code)) << code;
}
