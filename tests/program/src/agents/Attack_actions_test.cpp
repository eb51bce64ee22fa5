// Attack and defence codes by weapon, the attack direction and the defence state.
#include "Weapon_fixture.h"
#include "program/src/agents/Action_codes.h"
#include "program/src/shell/qorInput_manager.h"

namespace {

// Moves the mission clock by hand, converting seconds to ticks and cutting off any fraction. The
// agents' timers read this clock, so the tests need no real waiting.
void advance(float seconds) {
    Clocks[mission_clock] += static_cast<std::int64_t>(seconds * static_cast<float>(ticks_per_unit));
}

// Returns the ready and release codes for hand 0. The outputs start at -2 so that a call that
// writes nothing cannot be mistaken for -1, the answer for a direction the weapon lacks.
std::pair<int, int> melee(const Agent& a, int direction) {
    int ready = -2, release = -2;
    a.get_melee_attack_actions(0, direction, &ready, &release);
    return {ready, release};
}

using Attack_actions = Weapon_fixture;

// Direction 0 is the thrust, 1 the right swing, 2 the left swing and 3 the overhead. On horseback
// the sword's thrust has codes of its own, the overhead keeps those used on foot, and the side
// swings are missing until the kind gets the bits for them. In every pair the release code follows
// the ready code directly.
TEST_F(Attack_actions, WeaponsChooseTheirReadyAndReleaseCodes) {
    Agent& swordsman = armed(kind_sword, kind_shield);
    struct Row {
        int direction;
        std::pair<int, int> foot, riding;
    };
    const Row rows[] = {{0, {240, 241}, {245, 246}},
                        {3, {265, 266}, {265, 266}},
                        {1, {255, 256}, {-1, -1}},
                        {2, {260, 261}, {-1, -1}}};
    for (const Row& row : rows) {
        swordsman.horse_id = -1;
        EXPECT_EQ(melee(swordsman, row.direction), row.foot) << row.direction;
        // Setting horse_id is enough to select the mounted codes; -1 puts the agent back on foot.
        swordsman.horse_id = 5;
        EXPECT_EQ(melee(swordsman, row.direction), row.riding) << row.direction;
        EXPECT_EQ(swordsman.can_attack_in_direction(0, row.direction), row.riding.first != -1);
    }
    // Horseback side swings need their own bits; the polearm family comes with the second word's bit.
    item_kinds[kind_sword].capabilities |= 0x800000 | 0x1000000;
    // The loop left horse_id at 5, so these are still mounted swings. The kind is edited in place,
    // and the agent picks up the change at the next call.
    EXPECT_EQ(melee(swordsman, 1), std::make_pair(270, 271));
    EXPECT_EQ(melee(swordsman, 2), std::make_pair(275, 276));
    item_kinds[kind_sword].capabilities |= 0x100000ull << 32;
    EXPECT_EQ(melee(swordsman, 1), std::make_pair(280, 281));
    EXPECT_EQ(melee(swordsman, 2), std::make_pair(285, 286));

    Agent& two_hander = armed(kind_greatsword);
    EXPECT_EQ(melee(two_hander, 3), std::make_pair(235, 236));
    // With a shield in the other hand the greatsword's overhead changes from 235 to 265, the code
    // the sword uses.
    two_hander.items[1].set_kind(kind_shield);
    two_hander.wielded_item[1] = 1;
    EXPECT_EQ(melee(two_hander, 3), std::make_pair(265, 266));

    Agent& boxer = armed(-1);
    const std::pair<int, int> fists[] = {{215, 216}, {200, 201}, {205, 206}, {210, 211}};
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(melee(boxer, d), fists[d]);

    Agent& shooter = armed(kind_pistol);
    int ready = -2, release = -2;
    shooter.get_ranged_attack_actions(0, 1, &ready, &release);
    EXPECT_EQ(std::make_pair(ready, release), std::make_pair(194, 195));
    shooter.crouch_mode = 1;
    shooter.get_ranged_attack_actions(0, 1, &ready, &release);
    EXPECT_EQ(std::make_pair(ready, release), std::make_pair(471, 472));
}

// A shield gives 319 and bare fists 310 whatever the direction, while a weapon's code depends on
// both its class and the key. The keep code is the defend code plus 1. For the same key the
// greatsword lies 20 below the sword and the spear 20 above: 344, 324 and 364.
TEST_F(Attack_actions, DefenceFamiliesFollowTheShieldOrTheWeaponClass) {
    Agent& shield_bearer = armed(kind_sword, kind_shield);
    Agent& swordsman = armed(kind_sword);
    Agent& two_hander = armed(kind_greatsword);
    Agent& spearman = armed(kind_spear);
    Agent& boxer = armed(-1);
    struct Row {
        std::uint32_t input;
        int sword, greatsword, spear;
    };
    const Row rows[] = {
        {0x10000, 344, 324, 364}, {0x2000, 354, 334, 374}, {0x4000, 359, 339, 379}, {0x8000, 349, 329, 369}};
    for (const Row& row : rows) {
        int defend = 0, keep = 0;
        shield_bearer.get_defend_actions(row.input, &defend, &keep);
        EXPECT_EQ(std::make_pair(defend, keep), std::make_pair(319, 320));
        boxer.get_defend_actions(row.input, &defend, &keep);
        EXPECT_EQ(std::make_pair(defend, keep), std::make_pair(310, 311));
        swordsman.get_defend_actions(row.input, &defend, &keep);
        EXPECT_EQ(std::make_pair(defend, keep), std::make_pair(row.sword, row.sword + 1));
        two_hander.get_defend_actions(row.input, &defend, &keep);
        EXPECT_EQ(defend, row.greatsword);
        spearman.get_defend_actions(row.input, &defend, &keep);
        EXPECT_EQ(defend, row.spear);
    }
    // Codes between two family starts belong to a family as well: 322 counts as a shield defence
    // and stops a swing, whereas 312, among the fists, does not stop a thrust. 356, from the
    // sword's 0x2000 row, meets direction 1 but not 3. 317 belongs to no family and gives -1.
    EXPECT_TRUE(defend_family_blocks_direction(322, 2));
    EXPECT_FALSE(defend_family_blocks_direction(312, 0));
    EXPECT_TRUE(defend_family_blocks_direction(356, 1));
    EXPECT_FALSE(defend_family_blocks_direction(356, 3));
    EXPECT_EQ(defend_action_family(317), -1);
}

TEST_F(Attack_actions, InputChoicesAreRevisedOnlyShortlyAfterThePress) {
    Agent& a = armed(kind_sword);
    a.control.movement_flags = 0x4000;
    a.choose_actions_from_input();
    EXPECT_EQ(a.next_defend_code, 359);
    advance(0.05f);
    a.control.movement_flags = 0x4000 | 0x10000;
    a.choose_actions_from_input();
    EXPECT_EQ(a.next_defend_code, 344) << "a second key within 0.1 s changes the defence";
    advance(0.1f);
    a.control.movement_flags = 0x4000;
    a.choose_actions_from_input();
    EXPECT_EQ(a.next_defend_code, 344) << "too late to change";

    a.control.movement_flags = 0x400;
    a.choose_actions_from_input();
    EXPECT_EQ(a.next_ready_code, 255) << "a fresh press";
    advance(0.1f);
    a.control.movement_flags = 0x1000;
    a.choose_actions_from_input();
    EXPECT_EQ(a.next_ready_code, 240) << "within 0.13 s of the press";
    advance(0.1f);
    a.control.movement_flags = 0x800;
    a.choose_actions_from_input();
    EXPECT_EQ(a.next_ready_code, 240) << "0.2 s after the press";

    // With no earlier keys on record the next attack key counts as a fresh press. So 0x800,
    // refused a moment ago, now gives the overhead and its ready code 265.
    a.previous_movement_flags = 0;
    a.control.movement_flags = 0x800;
    a.choose_actions_from_input();
    a.start_player_attack();
    EXPECT_EQ(a.attack.direction, 3);
    EXPECT_EQ(a.action_channels[upper_channel].next_action, 265);
}

// The touch mark is cleared in both states, but only state 1 puts 439 on the upper channel. State
// 2 must come first, because 439 would otherwise remain from the other pass and hide that nothing
// was set.
TEST_F(Attack_actions, ACollisionInterruptsARangedReadyOnlyWhileReadying) {
    Agent& archer = armed(kind_bow);
    for (int state : {2, 1}) {
        archer.weapon_action_state = state;
        archer.touching_enemy = 1;
        archer.interrupt_ranged_ready();
        EXPECT_EQ(archer.touching_enemy, 0);
        EXPECT_EQ(archer.action_channels[upper_channel].next_action, state == 1 ? 439 : -1) << state;
    }
}

// The attacker's position relative to the victim's facing, here +y, tells front from back; the
// blow's direction tells the side, and the bone picks the zone. The last row writes its code as an
// offset, 410 - 16 = 394, for kind 0.
TEST_F(Attack_actions, HitReactionsByZoneSideAndKind) {
    Agent& victim = armed(kind_sword);
    Agent& attacker = armed(kind_sword);
    victim.position = {0.0f, 0.0f, 0.0f, 0.0f};
    victim.movement_dir = {0.0f, 1.0f, 0.0f, 0.0f};
    // The blow holds only the attacker's id, so moving the attacker between rows is enough to
    // change the side it comes from.
    victim.stored_blow.attacker = attacker.id;
    struct Row {
        qorVector from;
        qorVector direction;
        int bone, kind, expected;
    };
    const Row rows[] = {
        {{0.0f, -2.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, 9, 1, 403},  // head from behind
        {{0.0f, -2.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, 12, 2, 426}, // strike3 chest back
        {{0.0f, 2.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, 12, 1, 405},  // chest, from the right
        {{0.0f, 2.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}, 4, 1, 412},  // legs, from the left
        {{0.0f, 2.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f, 0.0f}, 0, 0, 410 - 16},
    };
    for (const Row& row : rows) {
        attacker.position = row.from;
        victim.stored_blow.direction = row.direction;
        victim.stored_blow.bone = row.bone;
        EXPECT_EQ(victim.choose_hit_reaction_action(row.kind), row.expected) << row.bone;
    }
}

// Each obstacle is set alone and undone before the next, so every refusal has one cause: a raised
// shield, held flags of 30 on the lower channel (29 still passes), a timer at 0, or a weapon in
// state 1. The id -1 is answered with false.
TEST_F(Attack_actions, JumpingNeedsFreeChannelsAndACooledTimer) {
    Agent& a = armed(kind_sword, kind_shield);
    a.jump_timer.reset(1.0f);
    EXPECT_TRUE(can_agent_jump(a.id));
    a.defend_blend = 0.2f;
    EXPECT_FALSE(can_agent_jump(a.id)) << "a raised shield";
    a.defend_blend = 0.0f;
    a.action_channels[lower_channel].held_flags = 30;
    EXPECT_FALSE(can_agent_jump(a.id));
    a.action_channels[lower_channel].held_flags = 29;
    a.jump_timer.reset(0.0f);
    EXPECT_FALSE(can_agent_jump(a.id)) << "the timer reads 0";
    Agent& archer = armed(kind_bow);
    archer.jump_timer.reset(1.0f);
    archer.weapon_action_state = 1;
    EXPECT_FALSE(can_agent_jump(archer.id));
    EXPECT_FALSE(can_agent_jump(-1));
}

// Random_seed shows whether a draw took place: it stays at 77 as long as no random number is used.
// That matters for the callers' sequence, since an unneeded draw would shift all later ones.
TEST_F(Attack_actions, TheAutomaticDirectionDrawsOnlyWhenThereIsAChoice) {
    Agent& boxer = armed(-1);
    Random_seed = 77;
    EXPECT_EQ(boxer.choose_attack_direction(0), 0);
    EXPECT_EQ(Random_seed, 77u) << "an empty hand weighs nothing: no draw";

    item_kinds[kind_spear].thrust_damage = 1;
    Agent& spearman = armed(kind_spear);
    EXPECT_EQ(spearman.choose_attack_direction(0), 0);
    EXPECT_EQ(Random_seed, 77u) << "N = 1: no draw";
    // With a damage of 30 a draw does happen, but the thrust is the only direction with weight, so
    // the answer is still 0.
    item_kinds[kind_spear].thrust_damage = 30;
    EXPECT_EQ(spearman.choose_attack_direction(0), 0) << "a weapon that only thrusts";
    EXPECT_NE(Random_seed, 77u);

    // Only the left swing has weight: both draws give 2, so the second becomes 1, which the weapon
    // lacks; the player's key asks for the right swing, so the fallback draws once more.
    item_kinds[kind_mace].capabilities = 0x8 | (0x100ull << 32);
    Agent& player = armed(kind_mace);
    battle.player_agent = player.id;
    config.attack_direction_control = 3;
    // Direction value 3 stands for the right swing, which this mace lacks, so the player's wish
    // cannot settle the matter.
    battle.input_direction = 3;
    Random_seed = 5;
    EXPECT_EQ(player.choose_attack_direction(0), 2);
    // Works out the seed after exactly two draws by repeating the generator's step. A different
    // seed at the end shows that the number of draws was not two.
    std::uint32_t two_steps = 5;
    for (int i = 0; i < 2; ++i)
        two_steps = two_steps * 214013u + 2531011u;
    EXPECT_NE(Random_seed, two_steps) << "the second direction was not the first";

    // A rider swings to the side it looks at. It heads along +y, so looking along +x gives a
    // negative angle and the right swing, 1; looking along -x gives the left swing, 2. The two
    // capability bits are needed for side swings on horseback.
    Agent& rider = armed(kind_sword);
    rider.horse_id = 3;
    rider.movement_dir = {0.0f, 1.0f, 0.0f, 0.0f};
    item_kinds[kind_sword].capabilities |= 0x800000 | 0x1000000;
    rider.control.look_dir = {1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_LT(signed_angle_2d(rider.movement_dir, rider.control.look_dir), 0.0f);
    EXPECT_EQ(rider.choose_attack_direction(0), 1);
    rider.control.look_dir = {-1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(rider.choose_attack_direction(0), 2);
}

// In mode 1 the larger mouse movement decides: (-10, 2) is a sideways move and gives 1, while (0,
// 10) gives 3. Inverting the mouse or choosing mode 2 turns that vertical answer into 0. Mode 3
// ignores the mouse and maps the key values 0 to 3 to the directions 3, 0, 2 and 1.
TEST_F(Attack_actions, ThePlayersDirectionFromMouseOrKeys) {
    Agent& a = armed(kind_sword);
    struct Row {
        int mode, invert, dx, dy, expected;
    };
    const Row rows[] = {
        {1, 0, 0, 10, 3}, {1, 1, 0, 10, 0}, {2, 0, 0, 10, 0}, {1, 0, -10, 2, 1}, {1, 0, 10, 0, 2}};
    config.control_mouse_movement_y_scale = 1.0f;
    for (const Row& row : rows) {
        config.attack_direction_control = row.mode;
        config.invert_mouse = row.invert;
        input_manager.mouse_moved_x = row.dx;
        input_manager.mouse_moved_y = row.dy;
        EXPECT_EQ(a.get_player_attack_direction(-1), row.expected)
            << row.mode << " " << row.dx << " " << row.dy;
    }
    input_manager.mouse_moved_x = input_manager.mouse_moved_y = 0;
    config.attack_direction_control = 3;
    const int keys[] = {3, 0, 2, 1};
    for (int value = 0; value < 4; ++value) {
        battle.input_direction = value;
        EXPECT_EQ(a.get_player_attack_direction(-1), keys[value]);
    }
    // Without the thrust the down key falls back on the overhead.
    item_kinds[kind_sword].capabilities &= ~0x1ull;
    battle.input_direction = 1;
    EXPECT_EQ(a.get_player_attack_direction(-1), 3);
}

// The shield goes straight to state 2 and the keep code 320, with no separate raising phase. At
// 0.05 s the delay has not passed and the state falls back to 0; at 0.11 s it holds. So 8 over the
// shield's speed must lie between those two times, which means a speed between about 73 and 160.
TEST_F(Attack_actions, ADelayedShieldCountsAfterEightOverItsSpeed) {
    Agent& a = armed(kind_sword, kind_slow_shield);
    a.controller = controller_player;
    a.update_defence();
    a.control.movement_flags = 0x2000;
    a.choose_actions_from_input();
    a.update_defence();
    EXPECT_EQ(a.defence_state, 2);
    EXPECT_EQ(a.action_channels[upper_channel].next_action, 320);
    advance(0.05f);
    a.update_defence();
    EXPECT_EQ(a.defence_state, 0) << "not yet allowed: dropped";
    advance(0.06f);
    a.update_defence();
    a.update_defence();
    EXPECT_EQ(a.defence_state, 2) << "0.11 s after the press";
}

// 256 is the release code of the right swing. In single player a defence may still start while its
// progress is below 0.5, so 0.3 allows it and 0.6 does not. A client does not start one at either
// value.
TEST_F(Attack_actions, AReleasedAttackKeepsTheDefenceBack) {
    for (int role : {0, 1}) {
        fixture_role = role;
        for (float progress : {0.3f, 0.6f}) {
            Agent& a = armed(kind_sword);
            a.controller = controller_player;
            a.control.movement_flags = 0x2000;
            a.choose_actions_from_input();
            a.action_channels[upper_channel].action = 256;
            a.action_channels[upper_channel].progress = progress;
            a.update_defence();
            const bool starts = role == 0 && progress < 0.5f;
            EXPECT_EQ(a.defence_state, starts ? 2 : 0) << role << " " << progress;
        }
    }
}

// Follows one defence through press, release and a new press. The first key gives 354; letting go
// while it is at 0.2 only marks it as released. The second key then starts 359 with keep code 360
// at once, without waiting for the first to finish.
TEST_F(Attack_actions, ARepressRestartsTheDefenceWithTheNewestDirection) {
    Agent& a = armed(kind_sword);
    a.controller = controller_player;
    a.control.movement_flags = 0x2000;
    a.choose_actions_from_input();
    a.start_defence(-1);
    EXPECT_EQ(a.defence_state, 1);
    EXPECT_EQ(a.defend_action, 354);
    // No animation runs in this test, so the channel is put into the state that a playing defence
    // would have.
    a.action_channels[upper_channel].action = 354;
    a.action_channels[upper_channel].progress = 0.2f;
    a.control.movement_flags = 0;
    a.choose_actions_from_input();
    a.update_defence();
    EXPECT_EQ(a.defence_released, 1);
    a.control.movement_flags = 0x4000;
    a.choose_actions_from_input();
    a.update_defence();
    EXPECT_EQ(a.defend_action, 359);
    EXPECT_EQ(a.keep_action, 360);
    EXPECT_EQ(a.action_channels[upper_channel].next_action, 359);
}

// 355 is a keep code left on the channel with no defence behind it. It is tolerated at 0.4 s and
// removed at 0.6 s, the limit being half a second on the defence timer.
TEST_F(Attack_actions, ALeftoverDefenceCodeStopsHalfASecondLater) {
    Agent& a = armed(kind_sword);
    a.action_channels[upper_channel].action = 355;
    a.action_channels[upper_channel].next_action = 355;
    a.defence_timer.restart();
    advance(0.4f);
    a.update_defence();
    EXPECT_EQ(a.action_channels[upper_channel].next_action, 355);
    advance(0.2f);
    a.update_defence();
    EXPECT_EQ(a.action_channels[upper_channel].next_action, -1);
}

// Compares the grid search with a plain walk that scores every attacker. Sixty are spread over a
// 30 m square around the defender, and each third one, 20 in all, readies a right swing; the rest
// play code 7 and must be ignored. The fixed seed makes the layout repeatable.
TEST_F(Attack_actions, TheThreatSearchOnTheGridFindsWhatTheWalkFinds) {
    make_enemies();
    Agent& defender = armed(kind_sword);
    defender.position = {50.0f, 50.0f, 0.0f, 0.0f};
    defender.control.look_dir = {0.0f, 1.0f, 0.0f, 0.0f};
    defender.grid_entry = battle.agent_grid.insert(&defender, 50.0f, 50.0f);
    Random_seed = 3;
    std::vector<Agent*> attackers;
    for (int i = 0; i < 60; ++i) {
        Agent& e = armed(kind_sword, -1, 1);
        e.position = {50.0f + (random_float() - 0.5f) * 30.0f, 50.0f + (random_float() - 0.5f) * 30.0f, 0.0f,
                      0.0f};
        const qorVector to = defender.position.subtract(e.position);
        e.control.look_dir = {to.x, to.y, 0.0f, 0.0f};
        e.control.look_dir.normalize();
        e.action_channels[upper_channel].action = i % 3 == 0 ? 255 : 7;
        // No update runs here to file the agents, so each is put into the grid by hand at its
        // final position. One left out would be seen by the walk but not by the search.
        e.grid_entry = battle.agent_grid.insert(&e, e.position.x, e.position.y);
        attackers.push_back(&e);
    }
    // The walk in id order, as the rule reads.
    int expected = -1;
    float best = 0.0f;
    for (Agent* e : attackers) {
        if (e->action_channels[upper_channel].action != 255) continue;
        const qorVector r = e->position.subtract(defender.position);
        // The score is the product of three factors limited to 0 and 1: nearness, being in front
        // of the defender, and facing it. An attacker 2 m straight ahead scores 1 / 2.5 = 0.4, and
        // one 2 m behind scores 0, as -2 + 0.8 is negative. The attackers all look at the
        // defender, so the third factor is 1 at these distances.
        const float s = std::clamp(1.0f / (r.length() + 0.5f), 0.0f, 1.0f) *
                        std::clamp(dot_product(r, defender.control.look_dir) + 0.8f, 0.0f, 1.0f) *
                        std::clamp(0.5f - dot_product(r, e->control.look_dir), 0.0f, 1.0f);
        // The strict comparison keeps the lowest id on a tie, and a score of 0 never counts as a
        // threat.
        if (s > best) {
            best = s;
            expected = e->id;
        }
    }
    // Without at least one real threat both searches could agree on -1 and the comparison would
    // prove nothing.
    ASSERT_NE(expected, -1);
    EXPECT_EQ(defender.find_threatening_attacker(), expected);
    EXPECT_EQ(defender.choose_defence_input(0), 0x4000u) << "a right swing is met by the left-bit defence";
}

} // namespace
