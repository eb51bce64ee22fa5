// The hit sweep's rules that need no skeleton: missing weapon frames, the crush-through power against
// the defender's resistance, the relation tests for unknown ids, the kill icons, and swings and
// missiles that strike a wall or a prop with hit points.
#include "Combat_fixture.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/combat/Hit_sweep.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Statement_block.h"
#include "program/src/script/Opcodes.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {

// The tests drive sweep_hits and its helper rules directly, then read the outcome from the return
// code, the attack record, the prop's record and the script registers. The first fixture adds
// nothing to Combat_fixture and covers the rules that need no scene. The second builds a wall and
// ties it to a mission object, so that a swing or missile crossing x = 0 runs small scripts that
// leave their results in registers. Item kinds, prop kinds, registers, trigger parameters and the
// battle are shared globals, so each test sets the values it depends on before it sweeps.
class Hit_sweep : public Combat_fixture {};

TEST_F(Hit_sweep, MissingOrBrokenWeaponFramesSweepNothing) {
    make_enemies();
    Agent& a = armed(kind_sword);
    Attack_record attack;
    attack.direction = 1;
    Blow blow;
    // Starts away from 1 so that the check below proves the sweep writes the factor even when it
    // gives up early.
    float factor = 0.5f;
    // An origin x below -10000000 marks a sword frame as not set; -20000000 is well past that
    // limit.
    attack.prev_sword_frame.o.x = -20000000.0f;
    Engine_log.reset();
    EXPECT_EQ(sweep_hits(a.id, a.items[0], nullptr, blow, attack, factor), sweep_nothing);
    EXPECT_FLOAT_EQ(factor, 1.0f);
    EXPECT_TRUE(std::string(Engine_log.buffer.c_str()).empty()) << "no previous frame is silent";

    attack.prev_sword_frame.o = {0.0f, 0.0f, 1.0f, 1.0f};
    // With a valid previous frame, a missing current one is unexpected, so this case must leave a
    // message in the log while the one above must not.
    attack.cur_sword_frame.o.x = -20000000.0f;
    EXPECT_EQ(sweep_hits(a.id, a.items[0], nullptr, blow, attack, factor), sweep_nothing);
    EXPECT_NE(std::string(Engine_log.buffer.c_str()).find("attack_rec.cur_sword_frame.o.x < -10000000.0f"),
              std::string::npos);

    // NaN compares false with everything, so the "less than -10000000" test cannot catch it. The
    // sweep has to reject it in another way, and before any agent is counted as hit.
    attack.cur_sword_frame.o = {std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(sweep_hits(a.id, a.items[0], nullptr, blow, attack, factor), sweep_nothing);
    EXPECT_EQ(attack.agents_hit, 0);
}

TEST_F(Hit_sweep, CrushThroughWeighsPowerAgainstResistance) {
    // A blow crushes through when power divided by resistance passes this value. Against the
    // shield's 5.5 that takes a power of 13.2: 14.4 passes, 11.2 does not.
    module_settings.crush_through_treshold = 2.4f;
    item_kinds[kind_greatsword].flags |= 0x1ull << 32; // may crush through
    item_kinds[kind_greatsword].weight = 6.0f;
    Agent& defender = armed(kind_sword, kind_shield, 1);
    Item great;
    great.set_kind(kind_greatsword);
    Item sword;
    sword.set_kind(kind_sword);
    struct Case {
        const Item* weapon;
        float raw;
        int damage_type;
        int direction;
        float damage_factor;
        bool crushes;
    };
    // The shield's resistance is 2.5 x 0.2 + 5 = 5.5; the two-handed greatsword doubles its power
    // and its weight gives (6 + 4) / 5 = 2 more.
    const Case cases[] = {
        {&great, 60.0f, 0, 3, 1.0f, false},  // 60 x 0.02 x 2 x 4 = 9.6 -> 1.75
        {&great, 60.0f, 2, 3, 1.0f, true},   // blunt: 14.4 -> 2.62
        {&great, 60.0f, 2, 0, 1.0f, false},  // a thrust halves it: 1.31
        {&great, 70.0f, 0, 1, 1.0f, false},  // 11.2 -> 2.04
        {&great, 70.0f, 0, 1, 1.3f, true},   // held to 1.3: 14.56 -> 2.65
        {&sword, 200.0f, 2, 3, 1.3f, false}, // no crush-through bit: no power
    };
    for (const Case& c : cases) {
        Blow blow;
        blow.raw_damage = c.raw;
        blow.damage_type = c.damage_type;
        Attack_record attack;
        attack.direction = c.direction;
        attack.damage_factor = c.damage_factor;
        EXPECT_EQ(crushes_through(defender.id, *c.weapon, blow, attack), c.crushes)
            << c.raw << " " << c.direction;
    }
    // Without a shield the defender's one-handed sword resists with 1.5 x 0.2 + 5 = 5.3.
    defender.wielded_item[1] = -1;
    // The same weapon now meets a resistance of 5.3, so the power needed is 5.3 x 2.4 = 12.72.
    // Each point of raw damage gives 0.02 x 2 x 4 x 1.3 = 0.208, which puts the limit near 61.2,
    // between the 60 and 62 tried here.
    Blow blow;
    blow.raw_damage = 60.0f;
    blow.damage_type = 0;
    Attack_record overhead;
    overhead.direction = 3;
    overhead.damage_factor = 1.3f;
    EXPECT_FALSE(crushes_through(defender.id, great, blow, overhead)) << "12.48 / 5.3 = 2.35";
    blow.raw_damage = 62.0f;
    EXPECT_TRUE(crushes_through(defender.id, great, blow, overhead)) << "12.9 / 5.3 = 2.43";
}

// For the four pairs tried, the two functions give opposite answers. An id without an agent,
// whether -1 or the unused 900, and on either side of the call, counts as an enemy and not as an
// ally.
TEST_F(Hit_sweep, UnknownIdsAreEnemiesAndNeverAllies) {
    make_enemies();
    Agent& a = armed(kind_sword, -1, 0);
    Agent& b = armed(kind_sword, -1, 0);
    Agent& c = armed(kind_sword, -1, 1);
    EXPECT_TRUE(is_enemy_or_unknown(-1, a.id));
    EXPECT_TRUE(is_enemy_or_unknown(a.id, 900));
    EXPECT_FALSE(is_enemy_or_unknown(a.id, b.id));
    EXPECT_TRUE(is_enemy_or_unknown(a.id, c.id));
    EXPECT_FALSE(get_agent_relation(-1, a.id));
    EXPECT_FALSE(get_agent_relation(a.id, 900));
    EXPECT_TRUE(get_agent_relation(a.id, b.id));
    EXPECT_FALSE(get_agent_relation(a.id, c.id));
}

TEST_F(Hit_sweep, KillIconsFollowTheWeapon) {
    Agent& human = armed(-1);
    Agent& horse = spawn(true, 0);
    // Rewrites the fields of one shared item kind, so the weapon's type comes from the flags of
    // the case and not from the name kind_sword.
    auto make = [](int k, std::uint64_t flags, int swing, std::uint32_t capabilities) {
        Item_kind& kind = item_kinds[k];
        kind.flags = flags;
        kind.swing_damage = swing;
        kind.capabilities = capabilities;
    };
    struct Case {
        std::uint64_t flags;
        int swing;
        std::uint32_t capabilities;
        int bone;
        bool on_horse;
        int icon;
    };
    // Custom icons follow 19 plus the value in bits 24 to 26: 0x1000000 gives 20, 0x4000000 gives
    // 23 and 0x7000000 gives 26. The swing damage carries its damage type from bit 8 up, so 20 |
    // 0x200 is 20 points of type 2. The head is bone 9 on the human but bone 7 on the horse, which
    // is why bone 9 on the horse still gives the crossbow's 5.
    const Case cases[] = {
        {item_type_one_handed, 20, 0, 12, false, 12},
        {item_type_one_handed | 0x4000000, 20, 0, 12, false, 23}, // custom bits win over the axe
        {item_type_one_handed, 20 | 0x200, 0, 12, false, 16},
        {item_type_one_handed, 20 | 0x300, 0, 12, false, 12},
        {item_type_two_handed, 20 | 0x200, 0, 12, false, 19},
        {item_type_two_handed, 20 | 0x100, 0, 12, false, 18},
        {item_type_two_handed, 20, 0, 12, false, 13},
        {item_type_polearm, 20, 0, 12, false, 17},
        {item_type_bow, 0, 0, 9, false, 0},
        {item_type_bow, 0, 0, 12, false, 4},
        {item_type_bow, 0, 0, 7, true, 0},
        {item_type_crossbow, 0, 0, 9, true, 5},
        {item_type_thrown, 0, 0x30000, 12, false, 6},
        {item_type_thrown, 0, 0x20000, 12, false, 7},
        {item_type_thrown, 0, 0x40000, 12, false, 8},
        {item_type_thrown, 0, 0x10000, 12, false, 9},
        {item_type_thrown, 0, 0x50000, 12, false, 0}, // another class keeps -1, which becomes 0
        {item_type_pistol, 0, 0, 12, false, 10},
        {item_type_musket, 0, 0, 12, false, 11},
        {item_type_one_handed | 0x1000000, 20, 0, 12, false, 20},
        {item_type_bow | 0x7000000, 0, 0, 12, false, 26},
        {item_type_bow | 0x7000000, 0, 0, 9, false, 0}, // a head shot keeps its icon
    };
    for (const Case& c : cases) {
        make(kind_sword, c.flags, c.swing, c.capabilities);
        Blow blow;
        blow.weapon = kind_sword;
        blow.bone = c.bone;
        (c.on_horse ? horse : human).get_kill_icon(blow);
        EXPECT_EQ(blow.kill_icon, c.icon) << std::hex << c.flags << std::dec << " bone " << c.bone;
    }
    // A weapon of -1 names no item kind, so the icon has to be settled without looking into
    // item_kinds.
    Blow fists;
    fists.weapon = -1;
    human.get_kill_icon(fists);
    EXPECT_EQ(fists.kill_icon, 2);
}

// A wall across the x = 0 plane as the body of a mission object whose prop kind counts its struck
// (-42) and destroyed (-43) events in registers and keeps the damage the struck event was given.
class Prop_strikes : public Combat_fixture {
  protected:
    // Indices into the session's script registers. They outlive a test, so SetUp sets all three to
    // 0.
    static constexpr int register_struck = 7;
    static constexpr int register_destroyed = 8;
    static constexpr int register_damage = 9;
    qorScene scene{-50.0f, -50.0f, 50.0f, 50.0f, 3, 3, mission_clock};
    qorEntity* wall = nullptr;
    // Kept so that a test can read the face's flags after the prop breaks.
    qorQuad* face = nullptr;
    int object = -1;
    Agent* attacker = nullptr;

    void SetUp() override {
        Combat_fixture::SetUp();
        make_enemies();
        battle.scene = &scene;
        item_kinds[kind_sword].weapon_length = 100;
        scene_prop_kind_count = 1;
        scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(1);
        // The first and third triggers both answer the struck event: one counts it, the other
        // stores the damage. The second counts destructions.
        Simple_trigger_list& triggers = scene_prop_kinds[0].triggers;
        triggers.triggers = std::make_unique<Simple_trigger[]>(3);
        triggers.count = 3;
        event_trigger(triggers.triggers[0], -42, register_struck, 1);
        event_trigger(triggers.triggers[1], -43, register_destroyed, 1);
        copy_parameter(triggers.triggers[2], -42, register_damage, 2);
        for (const int r : {register_struck, register_destroyed, register_damage})
            game_session().registers[r] = 0;
        wall = scene.create_entity(entity_type_strategic);
        face = new qorQuad({0, -3, 0, 0}, {0, 3, 0, 0}, {0, 3, 3, 0}, {0, -3, 3, 0});
        // The identity frame leaves the corners where they are, but the call is still needed: it
        // makes the face's world copy and normal.
        face->transform(qorFrame{});
        face->flags = 8;
        // First link of the chain that leads from a struck face to a script: the face names its
        // entity, the entity names the mission object through owner_kind and owner_id, and the
        // record's sub_kind_id picks the prop kind whose triggers run.
        face->set_owner_id(wall->id);
        wall->extra_body_parts.push_back(face);
        scene.add_body_part(face);
        object = battle.mission_objects.allocate();
        Mission_object_record& record = *battle.mission_objects.record_at(object);
        record.reset_fields();
        record.meta_type = 0;
        // Index of the single prop kind allocated above.
        record.sub_kind_id = 0;
        record.entity = wall;
        // Both start at 100, so the damage taken is 100 minus the hit points left.
        record.hit_points_max = record.hit_points = 100.0f;
        wall->owner_kind = mission_object_entity_kind;
        wall->owner_id = object;
        attacker = &armed(kind_sword, -1, 0);
        // Inside the part of the release in which the scene is tested; at 0.3 the wall is ignored.
        attacker->action_channels[upper_channel].progress = 0.5f;
        // Starts the timer afresh so that the first blow of a test is not throttled.
        battle.prop_damage_timer.restart();
    }
    void TearDown() override {
        // The scene is a member of this fixture and dies with it, so the global battle must let go
        // of the pointer first.
        battle.scene = nullptr;
        scene_prop_kinds.reset();
        scene_prop_kind_count = 0;
        Combat_fixture::TearDown();
    }
    // Builds a trigger with a single operation that adds value to a register. The negative event
    // code is stored in the interval field, which is a float.
    static void event_trigger(Simple_trigger& trigger, int event, int reg, std::int64_t value) {
        trigger.interval = static_cast<float>(event);
        trigger.block.operations = std::make_unique<Operation[]>(1);
        trigger.block.count = 1;
        Operation& op = trigger.block.operations[0];
        op.opcode_word = op_add;
        op.operand_count = 2;
        op.operands[0] = make_operand(tag_register, reg);
        // A plain number without a tag is a constant, unlike the register operand before it.
        op.operands[1] = value;
    }
    // Reuses the trigger built for adding and swaps the opcode, so the second operand now means
    // the number of the parameter to copy and no longer an amount to add.
    static void copy_parameter(Simple_trigger& trigger, int event, int reg, int parameter) {
        event_trigger(trigger, event, reg, parameter);
        trigger.block.operations[0].opcode_word = op_store_trigger_parameter;
    }
    Mission_object_record& record() { return *battle.mission_objects.record_at(object); }
    // A side swing whose weapon crosses the wall at shoulder height.
    int swing(Attack_record& attack) {
        attack.direction = 1;
        attacker->attack.direction = 1;
        // The blade moves from x = -0.6 to 0.6 at height 1.3 and so meets the wall halfway. The
        // two frames differ only in x.
        attack.prev_sword_frame = qorFrame{};
        attack.prev_sword_frame.o = {-0.6f, 0.0f, 1.3f, 1.0f};
        attack.cur_sword_frame = attack.prev_sword_frame;
        attack.cur_sword_frame.o.x = 0.6f;
        Blow blow;
        float factor = 1.0f;
        // The blow and factor are thrown away, but the attack record belongs to the caller.
        // Passing the same record again continues one swing; a new record starts another.
        return sweep_hits(attacker->id, attacker->items[0], nullptr, blow, attack, factor);
    }
    static std::int64_t reg(int r) { return game_session().registers[r]; }
};

TEST_F(Prop_strikes, ASwingIntoAWallWithoutHitPointsBounces) {
    // The entity still carries the owner id, but the slot it names is free, so the hit has to be
    // treated as plain scene.
    battle.mission_objects.free(object); // the wall belongs to no object
    Attack_record attack;
    EXPECT_EQ(swing(attack), sweep_scene);
    EXPECT_EQ(attack.hit_object, 0);
    EXPECT_FLOAT_EQ(attack.damage_factor, 1.0f);
    EXPECT_EQ(reg(register_struck), 0);
    // Outside the scene window of the release the wall is not tested at all.
    attacker->action_channels[upper_channel].progress = 0.3f;
    // The record is reused with hit_object still 0, so the progress of 0.3 alone explains the
    // result.
    EXPECT_EQ(swing(attack), sweep_nothing);
}

TEST_F(Prop_strikes, APropWithHitPointsTakesTheBlowUntilItBreaks) {
    // This bit makes the prop take damage. Without it the 100 hit points in the record are left
    // untouched.
    scene_prop_kinds[0].flags = 0x8000;
    Attack_record attack;
    EXPECT_EQ(swing(attack), sweep_nothing) << "a prop with hit points stops the swing like nothing";
    EXPECT_EQ(attack.hit_object, 1);
    // A factor of 0 marks the swing as spent, although the return code is the same as for a miss.
    EXPECT_FLOAT_EQ(attack.damage_factor, 0.0f);
    EXPECT_EQ(reg(register_struck), 1);
    const float first = 100.0f - record().hit_points;
    // The last part of this test relies on this: an unthrottled blow must take more than 1 hit
    // point to finish off the prop.
    EXPECT_GT(first, 1.0f);
    EXPECT_EQ(reg(register_damage), static_cast<std::int64_t>(first)) << "parameter 2 is the damage";
    // The array counts from 0 while the script's parameter numbers count from 1. Slot 2 is
    // therefore the script's parameter 3, and the damage it reads as parameter 2 sits in slot 1.
    EXPECT_EQ(trigger_parameters()[2], attacker->id);
    EXPECT_EQ(trigger_parameters()[5], -1) << "a swing names no missile";
    EXPECT_FLOAT_EQ(position_registers()[2].o.x, static_cast<float>(attacker->id));
    EXPECT_NEAR(position_registers()[1].o.x, 0.0f, 1e-4f) << "the hit frame sits on the wall";

    // The rest of the swing tests nothing.
    EXPECT_EQ(swing(attack), sweep_nothing);
    EXPECT_EQ(reg(register_struck), 1);

    // A second swing at once is throttled by the first: the timer ran below 0.
    EXPECT_LT(battle.prop_damage_timer.get_elapsed_time(), 0.0f);
    // A new record, so that only the timer can weaken this blow and not the spent state of the
    // first one.
    Attack_record second;
    swing(second);
    const float throttled = 100.0f - first - record().hit_points;
    EXPECT_LT(throttled, first);
    EXPECT_GT(throttled, 0.0f);

    // Once the hit points run out the prop is destroyed once, and its body leaves the scene queries.
    record().hit_points = 1.0f;
    // Moves the mission clock on so that the throttle left by the earlier swings has worn off.
    Clocks[mission_clock] += 200000;
    Attack_record third;
    swing(third);
    EXPECT_LE(record().hit_points, 0.0f);
    EXPECT_EQ(reg(register_destroyed), 1);
    // The destroyed event has its own layout: the object in slot 0 and the attacker in slot 1,
    // where the struck event has the damage.
    EXPECT_EQ(trigger_parameters()[0], object);
    EXPECT_EQ(trigger_parameters()[1], attacker->id);
    // Flag 0x2 on the face is what keeps later scene queries from finding it.
    EXPECT_NE(face->flags & 0x2, 0u);
    Attack_record after;
    EXPECT_EQ(swing(after), sweep_nothing);
    // The return code cannot tell a broken prop from a whole one, since both give sweep_nothing;
    // hit_object can.
    EXPECT_EQ(after.hit_object, 0) << "the broken prop is no longer found";
    EXPECT_EQ(reg(register_destroyed), 1);
}

TEST_F(Prop_strikes, ThePropsOwnTeamDoesNoDamageButTheEventRuns) {
    scene_prop_kinds[0].flags = 0x8000;
    // The prop still has the hit-point bit, so the shared team is the only reason why no damage is
    // done.
    record().team = attacker->team;
    Attack_record attack;
    swing(attack);
    EXPECT_FLOAT_EQ(record().hit_points, 100.0f);
    EXPECT_EQ(reg(register_struck), 1);
    EXPECT_EQ(reg(register_damage), 0);
    EXPECT_GE(battle.prop_damage_timer.get_elapsed_time(), 0.0f) << "no throttle for a harmless blow";
}

// The struck event's script finds the struck object's frame as the spawn frame (opcode 702).
TEST_F(Prop_strikes, TheStruckEventSeesTheObjectsFrameAsTheSpawnFrame) {
    constexpr int spawn_register = 5;
    // Replaces the counting operation of the struck trigger, so register_struck stays at 0 in this
    // test.
    Simple_trigger& struck = scene_prop_kinds[0].triggers.triggers[0];
    Operation& op = struck.block.operations[0];
    op.opcode_word = op_store_spawn_position;
    op.operand_count = 1;
    op.operands[0] = spawn_register;
    record().frame = qorFrame{};
    record().frame.o = {0.0f, 0.5f, 1.25f, 1.0f};
    // If the sweep did not set the spawn frame before running the event, the script would read
    // these nines.
    game.spawn_frame.o = {9.0f, 9.0f, 9.0f, 1.0f}; // left from an earlier spawn
    Attack_record attack;
    swing(attack);
    EXPECT_EQ(attack.hit_object, 1);
    const qorVector seen = position_registers()[spawn_register].o;
    EXPECT_FLOAT_EQ(seen.y, 0.5f);
    EXPECT_FLOAT_EQ(seen.z, 1.25f);
}

// The prop kind's flags are 0 here, so the 100 hit points in the record do not matter. The event
// runs with a damage of 0 and the swing keeps its full factor.
TEST_F(Prop_strikes, APropWithoutHitPointsHearsTheStrikeAndBouncesTheSwing) {
    Attack_record attack;
    EXPECT_EQ(swing(attack), sweep_scene);
    EXPECT_EQ(attack.hit_object, 1);
    EXPECT_EQ(reg(register_struck), 1);
    EXPECT_EQ(reg(register_damage), 0);
    EXPECT_FLOAT_EQ(record().hit_points, 100.0f);
    EXPECT_FLOAT_EQ(attack.damage_factor, 1.0f);
}

TEST_F(Prop_strikes, MissilesEndInThePropOrInTheGround) {
    struct Case {
        std::uint64_t prop_flags;
        bool object;
        int code;
        int end; // the missile's state after the sweep
        int struck;
    };
    // Bit 0x8000 lets the prop take damage and hold the missile, 0x80000 added to it removes the
    // missile instead, and 0x10000 holds it without the hit-point bit. The prop's hit points are
    // not restored between cases, so an added case must not break it or the later ones would find
    // no wall.
    const Case cases[] = {
        {0x8000, true, sweep_missile_ended, missile_stuck_in_object, 1},
        {0x8000 | 0x80000, true, sweep_missile_ended, missile_removed, 1},
        {0x10000, true, sweep_missile_ended, missile_stuck_in_object, 1},
        {0, true, sweep_object_ground, missile_stuck_in_ground, 1}, // a prop that keeps no missiles
        {0, false, sweep_scene, missile_stuck_in_ground, 0},        // plain scene
    };
    Agent& archer = armed(kind_bow, -1, 0);
    for (const Case& c : cases) {
        scene_prop_kinds[0].flags = c.prop_flags;
        // An owner kind of 0 cuts the link to the mission object, and the same wall then counts as
        // plain scene.
        wall->owner_kind = c.object ? mission_object_entity_kind : 0;
        game_session().registers[register_struck] = 0;
        // Cleared so that the case without an object can show that no event wrote the slot.
        trigger_parameters()[5] = 0;
        Missile missile;
        missile.ammo.set_kind(kind_spear);
        missile.shooter = archer.id;
        missile.launcher.set_kind(kind_bow);
        // The path from x = -1 to x = 1 at height 1 crosses the wall at its middle.
        missile.previous_position = {-1.0f, 0.0f, 1.0f, 1.0f};
        missile.position = {1.0f, 0.0f, 1.0f, 1.0f};
        missile.launch_speed = 50.0f;
        missile.base_damage = 30.0f;
        Attack_record attack = missile.attack;
        Blow blow;
        float factor = 1.0f;
        EXPECT_EQ(sweep_hits(archer.id, missile.launcher, &missile, blow, attack, factor), c.code)
            << std::hex << c.prop_flags;
        EXPECT_EQ(missile.state, c.end) << std::hex << c.prop_flags;
        EXPECT_EQ(reg(register_struck), c.struck) << std::hex << c.prop_flags;
        // A struck prop is told the item kind of the missile, in the slot where a swing leaves -1.
        EXPECT_EQ(trigger_parameters()[5], c.struck ? missile.ammo.kind : 0);
    }
}

TEST_F(Prop_strikes, AHostTellsThePlayersOfAStruckProp) {
    // The local network class below cannot use ordinary local variables of the test, but it can
    // use static ones.
    static int sent_object = -1;
    static int sent_hit_points = 0;
    scene_prop_kinds[0].flags = 0x8000;
    // Makes the session a host, the role that has to report the hit to the players.
    fixture_role = 2;
    // Every attacker is slot 3's player.
    struct Prop_hit_network : Recording_network {
        int find_player_by_agent(int) override { return 3; }
        void send_mission_object_hit(int object, int, const qorFrame&, int hit_points, bool) override {
            sent_object = object;
            sent_hit_points = hit_points;
        }
    };
    // Static so that the installed network still exists after the test body ends.
    static Prop_hit_network prop_hits;
    install_network(prop_hits);
    Attack_record attack;
    swing(attack);
    EXPECT_EQ(sent_object, object);
    // The players are sent the hit points left after the blow, cut to a whole number, and not the
    // damage.
    EXPECT_EQ(sent_hit_points, static_cast<int>(record().hit_points));
}

} // namespace
