#include "Battle_fixture.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Config.h"
#include "qor/core/Module_settings.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"

#include <climits>
#include <cmath>

namespace {

class Agent_actions : public Battle_fixture {};

} // namespace

TEST_F(Agent_actions, ArbitrationByPriority) {
    make_actions(600);
    actions.actions[10].master_flags = 2;
    actions.actions[11].master_flags = 2;
    actions.actions[20].master_flags = 50;
    actions.actions[20].flags = 0x400;
    actions.actions[21].master_flags = 49;
    actions.actions[22].master_flags = 50;
    Agent& a = spawn();
    Action_channel& lower = a.action_channels[0];
    Action_channel& upper = a.action_channels[1];

    // A plain stop on an idle channel: accepted, nothing held.
    EXPECT_TRUE(a.set_action(0, -1));
    EXPECT_EQ(lower.request_flags, 0u);
    EXPECT_EQ(lower.held_flags, 0u);
    // Held at priority 2: the stop (priority 1) is refused; equal priority wins, the later one.
    ASSERT_TRUE(a.set_action(0, 10));
    EXPECT_FALSE(a.set_action(0, -1));
    EXPECT_TRUE(a.set_action(0, 11));
    EXPECT_EQ(lower.next_action, 11);
    EXPECT_FALSE(a.set_action(0, 1)) << "priority 1 below the held 2";

    // A whole-body action of priority 50 takes the upper body from 49, not from 50.
    upper.action = 21;
    ASSERT_TRUE(a.set_action(1, 21));
    lower.held_flags = 0;
    ASSERT_TRUE(a.set_action(0, 20));
    EXPECT_EQ(upper.next_action, -1);
    EXPECT_EQ(upper.held_flags, 0u) << "a stop holds nothing";
    upper.action = 22;
    ASSERT_TRUE(a.set_action(1, 22));
    ASSERT_TRUE(a.set_action(0, 20));
    EXPECT_EQ(upper.next_action, 22);

    // Codes at or past the record count; no action set makes every code invalid, stops stay.
    // The right-hand item's mesh shows its first frame only under flag 0x10000000.
    actions.actions[30].master_flags = 0x10000000 | 60;
    qorMeta_mesh bow_meta;
    auto* bow = new qorMesh; // the meta mesh's
    bow_meta.add_mesh(0, bow);
    a.items[2].kind = 0;
    a.wielded_item[0] = 2;
    a.body_meshes[11] = &bow_meta;
    upper = Action_channel{};
    ASSERT_TRUE(a.set_action(1, 30));
    EXPECT_EQ(bow->anim_time, 0.0f);
    ASSERT_TRUE(a.set_action(1, -64));
    EXPECT_EQ(bow->anim_time, -1.0f);
    a.body_meshes[11] = nullptr;
    a.wielded_item[0] = -1;

    EXPECT_FALSE(a.set_action(0, 600));
    EXPECT_FALSE(a.set_action(2, 1));
    a.action_set = nullptr;
    EXPECT_FALSE(a.set_action(1, 0));
    EXPECT_TRUE(a.set_action(1, -64));
}

TEST_F(Agent_actions, StopsCarryTheirFlagWordAndReachClientsEncoded) {
    make_actions(10);
    actions.actions[3].master_flags = 0x01000000 | 5;
    Agent& a = spawn();
    fixture_role = 2;
    const struct {
        int code;
        const char* stored; // "set" stamped, "store" unstamped, "" nothing sent
        int value;
    } cases[] = {
        {static_cast<int>(0xdffffff1u), "set", -31}, // 0x20000000 with priority 15
        {-15, "set", -30},
        {-15, "", 0},                                  // the same request again sends nothing
        {-1, "store", -2},                             // a plain stop is stored without a stamp
        {static_cast<int>(0xfeffffdfu), "store", -66}, // 0x01000000 with priority 33
        {4, "set", 4},
        {3, "store", 3},
    };
    for (const auto& c : cases) {
        network_log.clear();
        // A stop on an idle channel is the state it already has: only a busy one tells clients.
        a.action_channels[1] = Action_channel{};
        if (!std::string(c.stored).empty()) a.action_channels[1].next_action = 7;
        ASSERT_TRUE(a.set_action(1, c.code)) << c.code;
        if (std::string(c.stored).empty()) {
            EXPECT_TRUE(network_log.empty()) << c.code;
            continue;
        }
        ASSERT_EQ(network_log.size(), 1u) << c.code;
        EXPECT_EQ(network_log[0].what, c.stored) << c.code;
        EXPECT_EQ(network_log[0].a, a.id);
        EXPECT_EQ(network_log[0].b, replicated_field_channel_1_action);
        EXPECT_EQ(network_log[0].c, c.value) << c.code;
    }

    // A whole-body action that takes the upper body tells clients of both channels.
    actions.actions[6].master_flags = 50;
    actions.actions[6].flags = 0x400;
    a.action_channels[0] = Action_channel{};
    a.action_channels[1] = Action_channel{};
    a.action_channels[1].action = 4;
    a.action_channels[1].next_action = 4;
    a.action_channels[1].held_flags = 49;
    network_log.clear();
    ASSERT_TRUE(a.set_action(0, 6));
    ASSERT_EQ(network_log.size(), 2u);
    EXPECT_EQ(network_log[0].b, replicated_field_channel_0_action);
    EXPECT_EQ(network_log[0].c, 6);
    EXPECT_EQ(network_log[1].what, "set");
    EXPECT_EQ(network_log[1].b, replicated_field_channel_1_action);
    EXPECT_EQ(network_log[1].c, -100);

    // The most negative code is a stop with flag word 0x80000000 (priority 0), no overflow: it
    // yields to a channel held at priority 1.
    a.action_channels[0] = Action_channel{};
    a.action_channels[0].action = 2;
    a.action_channels[0].held_flags = 1;
    EXPECT_FALSE(a.set_action(0, INT_MIN));
    a.action_channels[0].held_flags = 0;
    EXPECT_TRUE(a.set_action(0, INT_MIN));
    EXPECT_EQ(a.action_channels[0].next_action, -1);

    // Single player and clients replicate nothing; the player's own requests are recorded.
    fixture_role = 1;
    battle.player_agent = a.id;
    network_log.clear();
    a.action_channels[0] = Action_channel{};
    ASSERT_TRUE(a.set_action(0, static_cast<int>(0xdffffff6u)));
    ASSERT_EQ(network_log.size(), 1u);
    EXPECT_EQ(network_log[0].what, "predict");
    EXPECT_EQ(network_log[0].c, static_cast<int>(0xdffffff6u));
    EXPECT_EQ(network_log[0].d, 1) << "the prediction bit counts on a client";
}

TEST_F(Agent_actions, ReloadStagesAndTheReloadFactor) {
    make_actions(600);
    Agent& a = spawn();
    // A firearm in the right hand.
    item_kind_count = 1;
    item_kinds = std::make_unique<Item_kind[]>(1);
    item_kinds[0].flags = 9;
    a.items[0].kind = 0;
    a.wielded_item[0] = 0;
    a.weapon_action_state = 5;
    module_settings.use_phased_reload = 1;
    const struct {
        int playing;
        float progress;
        std::uint32_t bits;
    } stages[] = {{473, 0.81f, 0x200}, {473, 0.5f, 0x100},  {473, 0.2f, 0x000}, {474, 0.71f, 0x200},
                  {474, 0.6f, 0x000},  {196, 0.51f, 0x100}, {196, 0.4f, 0x000}, {184, 0.9f, 0x000}};
    for (const auto& s : stages) {
        a.items[0].word = 0x00000F07; // used count 7, stale stage bits
        a.action_channels[1] = Action_channel{};
        a.action_channels[1].action = s.playing;
        a.action_channels[1].progress = s.progress;
        ASSERT_TRUE(a.set_action(1, 5));
        const std::uint32_t expected = s.bits ? (0x07u | s.bits) : 0xF07u;
        EXPECT_EQ(a.items[0].word, expected) << s.playing << " at " << s.progress;
    }
    module_settings.use_phased_reload = 0;
    a.items[0].word = 0;
    a.action_channels[1].progress = 0.9f;
    a.action_channels[1].action = 473;
    ASSERT_TRUE(a.set_action(1, 5));
    EXPECT_EQ(a.items[0].word, 0u) << "without phased reloads nothing is kept";
    item_kinds.reset();
    item_kind_count = 0;

    // Only the eight reload codes follow the reload multiplier.
    a.wielded_item[0] = -1;
    a.reload_speed_multiplier = 2.0f;
    int scaled = 0;
    for (int code = 0; code < 600; ++code) {
        a.action_channels[0] = Action_channel{};
        ASSERT_TRUE(a.set_action(0, code));
        if (a.action_channels[0].speed == 2.0f)
            ++scaled;
        else
            EXPECT_EQ(a.action_channels[0].speed, 1.0f) << code;
    }
    EXPECT_EQ(scaled, 8);
}

TEST_F(Agent_actions, WeaponSpeedFactorAndItsOptionFactors) {
    make_actions(5, 1 | 0x00200000);
    Game game;
    game.troops = std::make_unique<Troop[]>(1);
    game.troop_count = 1;
    game.troops[0].proficiencies[0] = 100.0f;
    lend_current_game(&game);
    item_kind_count = 1;
    item_kinds = std::make_unique<Item_kind[]>(1);
    item_kinds[0].flags = 2; // one-handed
    item_kinds[0].speed_rating = 100;
    Agent& a = spawn();
    a.troop_no = 0;
    a.items[0].kind = 0;
    a.wielded_item[0] = 0;
    const int saved_speed = config.combat_speed;

    config.combat_speed = 2;
    EXPECT_FLOAT_EQ(a.get_weapon_speed_factor(0, false), 1.0f);
    config.combat_speed = 4;
    EXPECT_FLOAT_EQ(a.get_weapon_speed_factor(0, false), 1.06f);
    config.combat_speed = 0;
    battle.player_agent = a.id;
    EXPECT_FLOAT_EQ(a.get_weapon_speed_factor(0, false), 1.0f) << "the player is spared a slower game";
    config.combat_speed = 4;
    EXPECT_FLOAT_EQ(a.get_weapon_speed_factor(0, false), 1.06f);
    fixture_role = 2;
    fixture_combat_speed = 0;
    EXPECT_FLOAT_EQ(a.get_weapon_speed_factor(0, false), 0.94f);
    fixture_role = 0;

    // Proficiency 0 loses 7 percent; an invalid troop reads proficiency 0.
    config.combat_speed = 2;
    game.troops[0].proficiencies[0] = 0.0f;
    EXPECT_FLOAT_EQ(a.get_weapon_speed_factor(0, false), 0.93f);
    a.troop_no = 5;
    EXPECT_FLOAT_EQ(a.get_weapon_speed_factor(0, false), 0.93f);
    // The request's speed is the factor, kept within 0.1..10.
    item_kinds[0].speed_rating = 5000;
    ASSERT_TRUE(a.set_action(1, 2));
    EXPECT_FLOAT_EQ(a.action_channels[1].speed, 10.0f);
    EXPECT_FLOAT_EQ(a.get_weapon_speed_factor(1, false), 1.0f) << "an empty hand";

    config.combat_speed = saved_speed;
    clear_current_game();
    item_kinds.reset();
    item_kind_count = 0;
}

TEST_F(Agent_actions, YawWrapsAndDismountTakesTheHorsesHeading) {
    make_actions(200);
    Agent& a = spawn();
    const struct {
        float in, out;
    } yaws[] = {{0.5f, 0.5f},
                {3.5f, 3.5f - 6.2831855f},
                {-7.0f, -7.0f + 6.2831855f},
                {1e9f, std::remainder(1e9f, 6.2831855f)}};
    for (const auto& y : yaws) {
        a.set_yaw(y.in);
        EXPECT_NEAR(a.movement_dirf, y.out, 1e-5f) << y.in;
        EXPECT_LE(std::fabs(a.movement_dirf), 3.1415927f);
        EXPECT_FLOAT_EQ(a.movement_dir.x, -std::sin(a.movement_dirf));
        EXPECT_FLOAT_EQ(a.movement_dir.y, std::cos(a.movement_dirf));
    }
    a.set_yaw(std::nanf(""));
    EXPECT_EQ(a.movement_dirf, 0.0f);

    Agent& horse = spawn(true);
    horse.set_yaw(1.25f);
    horse.direction_smoothing = 0.3f;
    a.horse_id = horse.id;
    ASSERT_TRUE(a.set_action(0, 141));
    EXPECT_FLOAT_EQ(a.movement_dirf, 1.25f);
    EXPECT_FLOAT_EQ(a.direction_smoothing, 0.3f);
}
