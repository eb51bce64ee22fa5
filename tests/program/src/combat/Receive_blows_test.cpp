// The victim's update of a kept blow, experience and proficiency.
#include "../agents/Event_triggers.h"
#include "Combat_fixture.h"
#include "program/src/combat/Blows.h"
#include "program/src/combat/Receive_blows.h"
#include "../script/script_test_support.h"
#include "program/src/data/Party.h"
#include "program/src/data/Script.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/data/Script_variables.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"

#include <cmath>

namespace {

// Sets up an attacker and a victim on enemy teams and runs the second half of a blow: a test
// stores a blow on the victim with keep(), may edit the stored copy, and calls receive_blows to
// apply it. Health, sounds, messages, experience and the random seed are then compared with worked
// values. The message templates are loaded in SetUp, because the tests compare finished lines of
// text.
class Receive_blows : public Combat_fixture {
  protected:
    qorStrategic_entity body;
    Agent* attacker = nullptr;
    Agent* victim = nullptr;

    void SetUp() override {
        Combat_fixture::SetUp();
        make_enemies();
        body.skeleton = new qorSkeleton;
        body.skeleton->channels.resize(2);
        attacker = &armed(kind_sword, -1, 0);
        attacker->troop_no = 0; // the player's hero troop
        victim = &armed(kind_sword, -1, 1);
        victim->troop_no = 2;
        victim->body_entity = &body;
        victim->position = {0.0f, 1.0f, 0.0f, 0.0f};
        module_settings.damage_interrupt_attack_threshold = 3.0f;
        config.verbose_damage = 1;
        config.combat_difficulty = 2;
        config.friend_combat_difficulty = 2;
        language_string_table.set_text("ui_value_killed_by_value", "%s killed by %s.");
        language_string_table.set_text("ui_you_got_number_experience", "You got %d experience.");
        language_string_table.set_text("ui_you_have_advanced_to_level_number", "Level %d.");
        language_string_table.set_text("ui_shot_difficulty", "Shot difficulty: %.1f");
    }
    void TearDown() override {
        // The agents borrow the fixture's body entity and do not own it. Their pointers are
        // cleared before the base class tears down, so nothing there can follow or release it.
        // Slots without an agent give null and are skipped.
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* a = battle.agent_at(id)) a->body_entity = nullptr;
        Combat_fixture::TearDown();
    }

    // Stores a blow on whichever agent victim points at and returns the stored blow itself, so
    // changes made through the reference reach receive_blows. Raw and final damage are equal, as
    // if armour took nothing, and a weapon of -1 stands for a blow without one.
    Blow& keep(float damage, int from, int weapon = kind_sword) {
        Blow blow;
        blow.attacker = from;
        blow.damage = damage;
        blow.raw_damage = damage;
        blow.weapon = weapon;
        blow.push_direction = {0.0f, 1.0f, 0.0f, 0.0f};
        blow.bone = 12;
        victim->store_received_blow(blow, false);
        return victim->stored_blow;
    }
};

TEST_F(Receive_blows, DifficultyLightensThePlayersBlowsAndItsHorses) {
    battle.player_agent = victim->id;
    config.combat_difficulty = 0;
    keep(40.0f, attacker->id);
    receive_blows(*victim);
    // Difficulty 0 lets a quarter through: 40 becomes 10, and 100 health falls to 90. The message
    // below names the reduced figure.
    EXPECT_FLOAT_EQ(victim->hit_points, 90.0f);
    // The blow is used up, so a second update would not apply it again.
    EXPECT_EQ(victim->has_stored_blow, 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Received 10 damage."});

    Agent& horse = spawn(true, 1);
    horse.hit_points = 100.0f;
    // The rider link is what earns the horse the player's reduction; the horse itself is not the
    // player's agent.
    horse.rider_id = victim->id;
    Blow blow;
    blow.damage = 40.0f;
    blow.attacker = attacker->id;
    horse.store_received_blow(blow, false);
    receive_blows(horse);
    EXPECT_FLOAT_EQ(horse.hit_points, 90.0f);
    config.combat_difficulty = 1;
    horse.store_received_blow(blow, false);
    receive_blows(horse);
    // Difficulty 1 lets half through: 20 of the 40, taking the horse from 90 to 70.
    EXPECT_FLOAT_EQ(horse.hit_points, 70.0f);
}

TEST_F(Receive_blows, TheMissionTriggerMayReplaceTheDamage) {
    Event_triggers triggers(battle, {-28});
    // The trigger's result takes the place of the damage, and a result of 0 counts as a real
    // answer, not as no answer.
    triggers.set_result(-28, 0);
    keep(12.7f, attacker->id);
    receive_blows(*victim);
    EXPECT_EQ(triggers.runs(-28), 1);
    // The trigger receives whole numbers, so 12.7 arrives as 12.
    EXPECT_EQ(triggers.parameter(-28, 3), 12) << "the damage, rounded";
    EXPECT_FLOAT_EQ(victim->hit_points, 100.0f);
    EXPECT_EQ(played_sounds(), std::vector<std::uint32_t>{117}) << "the hit still sounds";
}

TEST_F(Receive_blows, HitSoundsByDamageArmourAndBluntness) {
    struct Row {
        float damage;
        int absorbed;
        int weapon;
        std::uint32_t sound;
    };
    // The cutting sounds start at 117 and the blunt ones at 121. A heavy blow adds 1 and strong
    // absorption adds 2, so a mace hit of 20 with 20 absorbed gives 121 + 1 + 2 = 124. Bare hands
    // and arrows have one sound each here.
    const Row rows[] = {{5, 0, kind_sword, 117},   {5, 20, kind_sword, 119}, {20, 0, kind_sword, 118},
                        {20, 20, kind_sword, 120}, {5, 0, kind_mace, 121},   {5, 20, kind_mace, 123},
                        {20, 0, kind_mace, 122},   {20, 20, kind_mace, 124}, {5, 0, -1, 101},
                        {5, 0, kind_bow, 100}};
    for (const Row& row : rows) {
        recorder.played.clear();
        // The rows add up to 110 damage, so without this the victim would die before the end and
        // the last rows would no longer test a plain hit.
        victim->hit_points = 100.0f;
        Blow& kept = keep(row.damage, attacker->id, row.weapon);
        kept.absorbed = row.absorbed;
        // The blunt sounds follow the damage type, which keep() leaves at its default, so it is
        // set on the stored blow.
        kept.damage_type = row.weapon == kind_mace ? 2 : 0;
        receive_blows(*victim);
        ASSERT_EQ(played_sounds().size(), 1u);
        EXPECT_EQ(played_sounds()[0], row.sound) << row.damage << " " << row.absorbed << " " << row.weapon;
    }
    recorder.played.clear();
    // A damage of 20 would normally sound; the flag alone must suppress it.
    keep(20.0f, attacker->id).flags = blow_flag_silent;
    receive_blows(*victim);
    EXPECT_TRUE(played_sounds().empty());
}

TEST_F(Receive_blows, AHeadArrowStaysOnlyInTheDying) {
    Missile arrow;
    arrow.ammo.set_kind(kind_bow); // anything but a bare stone
    // The same blow of 60 is survived at 100 health and deadly at 50, so health alone decides
    // between removing the arrow and leaving it in the body.
    for (float health : {100.0f, 50.0f}) {
        victim->life_state = life_alive;
        victim->hit_points = health;
        Blow& kept = keep(60.0f, attacker->id, kind_bow);
        kept.missile = &arrow;
        kept.bone = 9;
        // The first pass leaves the arrow removed, so it is put back in flight for the second.
        arrow.state = missile_flying;
        receive_blows(*victim);
        if (health < 60.0f) {
            EXPECT_EQ(arrow.state, missile_stuck_in_agent);
            EXPECT_EQ(arrow.stuck_agent, victim->id);
            EXPECT_EQ(arrow.stuck_bone, 9);
        } else {
            EXPECT_EQ(arrow.state, missile_removed) << health;
        }
    }
}

TEST_F(Receive_blows, SmallBlowsDoNotInterruptButKicksDo) {
    // Gives the upper body an action to be interrupted. A next_action of -1 means that no reaction
    // was started.
    victim->action_channels[upper_channel].action = 255;
    keep(2.0f, attacker->id);
    receive_blows(*victim);
    EXPECT_EQ(victim->action_channels[upper_channel].next_action, -1) << "below the threshold";
    Blow& kick = keep(2.0f, attacker->id, -1);
    // The damage is the same 2 points, below the threshold of 3, so the reaction can only come
    // from this flag.
    kick.always_interrupts = 1;
    receive_blows(*victim);
    EXPECT_NE(victim->action_channels[upper_channel].next_action, -1);
    // A blow for less than 1 point on a strong troop holds even with a threshold of 0.
    module_settings.damage_interrupt_attack_threshold = 0.0f;
    game.troops[2].attributes[0] = 30;
    // The kick above left a reaction here, which would hide whether the weak blow started one.
    victim->action_channels[upper_channel].next_action = -1;
    keep(0.5f, attacker->id);
    receive_blows(*victim);
    EXPECT_EQ(victim->action_channels[upper_channel].next_action, -1);
}

TEST_F(Receive_blows, PushesDrawInOrderAndKnockDownsPlay440And441) {
    // The hit sound's pitch takes the first draw; a second draw below 0.3 pushes a blow above 15, and
    // two further draws shape the push.
    std::uint32_t seed = 1;
    // Looks for a seed whose second draw falls below 0.3, so the push is certain and does not
    // depend on luck. The first draw is thrown away because the pitch uses it.
    for (;; ++seed) {
        Random_seed = seed;
        random_float();
        if (random_float() < 0.3f) break;
    }
    Random_seed = seed;
    random_float();
    random_float();
    // Replays the generator past the pitch and the push check to learn the two draws that shape
    // the push. Declarators are evaluated from left to right, so u1 is the third draw and u2 the
    // fourth.
    const float u1 = random_float(), u2 = random_float();
    // Rewinds the generator, so receive_blows sees the same four draws in the same order. An extra
    // draw added before the push would shift u1 and u2 and fail the test.
    Random_seed = seed;
    victim->movement_frame = {};
    keep(20.0f, attacker->id);
    receive_blows(*victim);
    EXPECT_NEAR(victim->free_velocity.x, (u1 - 0.5f) * 0.5f, 1e-5f);
    // 50 * 0.02 is 1, so the forward speed lies between 0.6 and 1.6, while the sideways speed
    // above stays within 0.25 either way.
    EXPECT_NEAR(victim->free_velocity.y, (u2 + 0.6f) * 50.0f * 0.02f, 1e-5f);
    EXPECT_EQ(victim->motion_flags & 1, 0);
    EXPECT_EQ(victim->pushed_by, attacker->id);

    Agent& other = armed(kind_sword, -1, 1);
    other.troop_no = 2;
    other.body_entity = &body;
    // keep() stores on whatever victim points at, so the pointer has to move to the fresh agent,
    // which carries no push from the first half.
    victim = &other;
    Blow& charge = keep(20.0f, attacker->id, kind_mace);
    // The couched flag is added to the stored blow; with it, a blow of 20 knocks the victim down
    // and starts a separate fall action on each channel.
    charge.flags = blow_flag_couched;
    receive_blows(other);
    EXPECT_EQ(other.action_channels[lower_channel].next_action, 440);
    EXPECT_EQ(other.action_channels[upper_channel].next_action, 441);
}

TEST_F(Receive_blows, KillsCountAndEarnExperience) {
    battle.player_agent = attacker->id;
    config.verbose_casualties = 1;
    config.verbose_experience = 1;
    game.started = 1;
    game.troops[0].name = "Rodrik";
    game.troops[0].custom_name = 1;
    game.troops[2].name = "Levy";
    game.troops[2].custom_name = 1;
    game.troops[2].level = 10;
    game.troops[0].level = 1;
    module_settings.player_xp_multiplier = 1.5f;
    // More than the victim's 100 health, so one blow kills.
    keep(150.0f, attacker->id);
    receive_blows(*victim);
    EXPECT_EQ(victim->life_state, life_killed);
    EXPECT_EQ(victim->body_state, body_state_out);
    EXPECT_EQ(trigger_parameters()[1], attacker->id) << "the death trigger names the killer";
    EXPECT_EQ(game.player_kills, 1);
    EXPECT_EQ(attacker->kill_count, 1);
    EXPECT_EQ(xp_for_defeat(game.troops[2]), 40);
    // A level 10 troop is worth 40, and the player's multiplier of 1.5 makes it 60. Troop 0
    // receives it because SetUp made it the attacker's troop.
    EXPECT_EQ(game.troops[0].experience, 60);
    const std::vector<std::string> lines = messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "You got 60 experience."), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Levy killed by Rodrik."), lines.end());
    EXPECT_EQ(line_colour("Levy killed by Rodrik."), 0xff44ddaau) << "an enemy of the player's team";
    // The blow also trains the weapon skill, apart from the experience for the kill.
    EXPECT_GT(game.troops[0].proficiencies[0], 0.0f);
}

TEST_F(Receive_blows, ExperienceIsCappedAndLevelsStopAtTheTable) {
    game.started = 1;
    config.verbose_experience = 1;
    game.troops[0].level = 1;
    // The module's level-up script runs once a level with the troop as its first of two parameters.
    static std::vector<std::int64_t> level_ups;
    level_ups.clear();
    // Borrows an existing opcode as a probe: the level-up script holds just this operation, so
    // each run of the script records its troop. The old body is saved for putting back.
    const Opcode_body saved = replace_opcode_body(last_executed_opcode, [](Opcode_call& c) {
        if (*c.context.parameter_count == 2 && c.context.parameters[1] == 0)
            level_ups.push_back(c.context.parameters[0]);
    });
    script_table.resize(1);
    script_table.scripts[0].name = game_script_names[script_game_troop_level_up];
    load_ops(script_table.scripts[0].block, {{last_executed_opcode, {}}}, "level up");
    // Binding comes after the script has its name, since that name is how the level-up event is
    // matched to it.
    script_table.bind_game_script_codes();
    add_troop_experience(game, 0, 40000);
    // The opcode table and script table outlive this test, so both are put back before the checks.
    replace_opcode_body(last_executed_opcode, saved);
    script_table.resize(0);
    // Thirteen entries, each 0 for troop 0: one for every step from level 1 to 14.
    EXPECT_EQ(level_ups, std::vector<std::int64_t>(13, 0));
    // One award is capped at 29999, so the 40000 is not paid in full.
    EXPECT_EQ(game.troops[0].experience, 29999);
    EXPECT_EQ(game.troops[0].level, 14) << "29999 passes 28832, the start of level 14";
    // Thirteen levels at 10 weapon points each; skill points come one per level.
    EXPECT_EQ(game.troops[0].weapon_points, 130);
    EXPECT_EQ(game.troops[0].skill_points, 13);
    const std::vector<std::string> lines = messages();
    // One line for the experience and thirteen for the levels.
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines.front(), "You got 29999 experience.");
    EXPECT_EQ(lines.back(), "Level 14.");
    EXPECT_EQ(line_colour("Level 14."), 0x00fff000u) << "its alpha byte is 0";

    game.troops[1].level = troop_max_level;
    // Five below the largest value, so a plain addition would overflow a signed integer. The total
    // stops at INT32_MAX - 1 instead, and the top level does not rise.
    game.troops[1].experience = INT32_MAX - 5;
    add_troop_experience(game, 1, 29999);
    EXPECT_EQ(game.troops[1].experience, INT32_MAX - 1);
    EXPECT_EQ(game.troops[1].level, troop_max_level);
    add_troop_experience(game, 99, 10); // no such troop
}

TEST_F(Receive_blows, ShotDifficultyRisesWithDistanceAndCrossingSpeed) {
    battle.player_agent = attacker->id;
    config.verbose_shot_difficulty = 1;
    victim->position = {0.0f, 200.0f, 0.0f, 0.0f};
    Missile arrow;
    arrow.state = missile_stuck_in_agent;
    attacker->items[0].set_kind(kind_bow);
    Blow& kept = keep(5.0f, attacker->id, kind_bow);
    kept.missile = &arrow;
    receive_blows(*victim);
    const std::vector<std::string> lines = messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Shot difficulty: 12.0"), lines.end()) << "clamped to 12";
    // Cleared so that the search below cannot match the line from the long shot.
    UI_manager.history.clear();
    victim->position = {0.0f, 1.0f, 0.0f, 0.0f};
    Blow& near = keep(5.0f, attacker->id, kind_bow);
    near.missile = &arrow;
    receive_blows(*victim);
    const std::vector<std::string> near_lines = messages();
    // At 1 m the rating is 1.0, against the cap of 12 at 200 m.
    EXPECT_NE(std::find(near_lines.begin(), near_lines.end(), "Shot difficulty: 1.0"), near_lines.end());
}

// Every draw of a blow's way (armour, pitch, interruption, push) comes from the seeded generator in
// a fixed order: the same seed gives the same fight.
TEST_F(Receive_blows, TheSameSeedGivesTheSameBlows) {
    battle.player_agent = attacker->id;
    module_settings.armor_soak_factor_against_cut = 0.8f;
    module_settings.armor_reduction_factor_against_cut = 1.0f;
    victim->armour[1] = 20;
    attacker->attack.direction = 1;
    attacker->horse_id = 40; // rated by the swing's progress
    struct Run {
        std::vector<float> values;
        std::vector<std::string> lines;
        std::uint32_t seed = 0;
        bool operator==(const Run&) const = default;
    };
    // Runs twenty blows from a fixed starting state and records every value along the way. The
    // seed, message history, health, life state and velocity are reset first, because what the
    // first run left would make the second differ.
    const auto fight = [&] {
        Run run;
        Random_seed = 2024;
        UI_manager.history.clear();
        victim->hit_points = 100.0f;
        victim->life_state = life_alive;
        victim->free_velocity = {};
        for (int i = 0; i < 20; ++i) {
            // Moves the swing from 0.3 to 0.87, while the victim's speed cycles from -2 to 2 and
            // every third blow hits bone 9, so the blows take different paths through the damage
            // code.
            attacker->action_channels[upper_channel].progress = 0.3f + 0.03f * static_cast<float>(i);
            victim->speed[0] = static_cast<float>(i % 5) - 2.0f;
            Blow blow;
            blow.attacker = attacker->id;
            blow.bone = i % 3 == 0 ? 9 : 12;
            blow.push_direction = {0.0f, 1.0f, 0.0f, 0.0f};
            compute_blow_damage(attacker->items[0], nullptr, blow.raw_damage, blow.thrust, attacker->id,
                                victim->id, attacker->attack, true);
            run.values.push_back(blow.raw_damage);
            // Besides returning the damage, resolve_blow has to leave the blow on the victim,
            // since receive_blows follows with no store in between.
            run.values.push_back(resolve_blow(attacker->id, victim->id, blow));
            // A push clears this bit, as the push test shows, so it is set again to start each
            // blow from the same footing.
            victim->motion_flags |= 1;
            receive_blows(*victim);
            run.values.push_back(victim->hit_points);
            run.values.push_back(victim->free_velocity.y);
            // Keeps the victim alive for all twenty blows. The health is recorded before this, so
            // the refill does not hide a difference.
            if (victim->hit_points < 50.0f) victim->hit_points = 100.0f;
        }
        run.lines = messages();
        run.seed = Random_seed;
        return run;
    };
    const Run first = fight();
    const Run second = fight();
    // Exact comparison of floats is right here: the same operations on the same inputs must give
    // identical values, and a tolerance would hide a stray draw.
    EXPECT_EQ(first.values, second.values);
    EXPECT_EQ(first.lines, second.lines);
    // Equal final seeds mean that both runs consumed the generator alike, and the check below
    // makes sure that it was used at all.
    EXPECT_EQ(first.seed, second.seed);
    EXPECT_NE(first.seed, 2024u);
    EXPECT_GE(first.lines.size(), 20u) << "a damage line for each blow";
}

} // namespace
