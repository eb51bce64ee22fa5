// Death: the fall chosen, knock-downs, killed or knocked unconscious, a horse's fall with its rider,
// the host's message and the kill feed.
#include "../agents/Event_triggers.h"
#include "Combat_fixture.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/data/Party.h"
#include "program/src/data/Script_variables.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Shared by every Killing_network object, including the one the kill feed test installs, because
// the list sits outside the struct. SetUp empties it, so a test's count starts at zero.
inline std::vector<Agent_killed_message> killed_messages;

// Records the deaths a host tells its players of.
struct Killing_network : Recording_network {
    void send_agent_killed(const Agent_killed_message& m) override { killed_messages.push_back(m); }
};

// Gives each test a killer on team 0 and a victim on team 1, both with swords. The tests put the
// victim, or a horse, in some state, call die() or choose_fall_action() directly and then read the
// agent's fields, the queued actions, the recorded trigger runs and the messages sent.
class Death : public Combat_fixture {
  protected:
    std::unique_ptr<Event_triggers> triggers;
    Killing_network killing;
    Agent* killer = nullptr;
    Agent* victim = nullptr;
    // Passed to die() as its cells argument. The host test expects the first value to arrive in
    // the message as it was given.
    const std::int32_t no_cells[3] = {-10000, -10000, -10000};

    void SetUp() override {
        Combat_fixture::SetUp();
        make_enemies();
        // Killed (-27), knocked down (-26) and dismounted (-56).
        triggers = std::make_unique<Event_triggers>(battle, std::initializer_list<int>{-26, -27, -56});
        killed_messages.clear();
        install_network(killing);
        killer = &armed(kind_sword, -1, 0);
        killer->position = {0.0f, 2.0f, 0.0f, 0.0f};
        victim = &armed(kind_sword, -1, 1);
        // The tests set this troop's flags and name in game.troops[2] to steer how the victim dies
        // and how the kill feed names it.
        victim->troop_no = 2;
        victim->set_yaw(0.0f); // facing +y, toward the killer
        // With the side axis along x, the x component of a blow's direction is exactly its
        // sideways share, which the fall table relies on.
        victim->movement_frame.x_axis = {1.0f, 0.0f, 0.0f, 0.0f};
        language_string_table.set_text("ui_value_killed_teammate", "%s killed a teammate!");
        language_string_table.set_text("ui_horse_crippled", "Your horse is crippled.");
    }
    void TearDown() override {
        // The triggers were built on the battle, so they are released before the base fixture
        // takes its own state down.
        triggers.reset();
        Combat_fixture::TearDown();
    }

    bool event_fired(int event) const { return triggers->runs(event) > 0; }
    // The event's first run since the last clear: the event, then trigger parameters 1-3; null when
    // it did not run.
    const std::vector<std::int64_t>* event(int event) {
        const std::vector<Event_triggers::Run> runs = triggers->runs_of(event);
        if (runs.empty()) return nullptr;
        // The values are copied into a member because runs is local and ends with the call. The
        // next call that finds a run overwrites them, so read one event's result before asking for
        // another.
        first_run = {event, runs[0].parameters[0], runs[0].parameters[1], runs[0].parameters[2]};
        return &first_run;
    }
    std::vector<std::int64_t> first_run;
};

// The rows also show which condition wins. The same missile to bone 9 gives 433 from behind but
// 428 from the front, and bone 7 gives 430 even with a sideways share of 0.9, so place and bone
// outrank the direction. A sideways blow gives 432 only in melee; a missile falls back to the
// front fall, 429.
TEST_F(Death, FallActionByWhereAndHowTheBlowStruck) {
    struct Case {
        const char* what;
        bool behind;
        int bone;
        bool missile;
        float side; // blow direction along the victim's side axis
        std::uint32_t seed;
        int fall;
    } cases[] = {
        {"the killer behind", true, 9, true, 0.0f, 1, 433},
        {"head by a missile", false, 9, true, 0.0f, 1, 428},
        {"abdomen", false, 0, false, 0.0f, 1, 430},
        {"chest bone 7", false, 7, false, 0.9f, 1, 430},
        {"side blow", false, 3, false, 0.9f, 1, 432},
        {"side blow of a missile", false, 3, true, 0.9f, 1, 429},
        {"front", false, 3, false, 0.1f, 1, 429},
    };
    for (const Case& c : cases) {
        killer->position = {0.0f, c.behind ? -2.0f : 2.0f, 0.0f, 0.0f};
        victim->stored_blow.bone = c.bone;
        victim->stored_blow.from_missile = c.missile ? 1 : 0;
        // The y part fills the direction up to length 1: a side of 0.9 leaves about 0.44 along y,
        // and 0.1 leaves about 0.99.
        victim->stored_blow.direction = {c.side, std::sqrt(1.0f - c.side * c.side), 0.0f, 0.0f};
        Random_seed = c.seed;
        EXPECT_EQ(victim->choose_fall_action(killer->id), c.fall) << c.what;
    }
    // A melee blow to the head: 428 when the draw is below 0.7, else 431.
    victim->stored_blow.bone = 9;
    victim->stored_blow.from_missile = 0;
    int face_hold = 0, head_front = 0;
    for (std::uint32_t seed = 1; seed < 200; ++seed) {
        Random_seed = seed * 2654435761u; // spread: small seeds all draw small first values
        // Looks ahead at the next draw and puts the seed back, so choose_fall_action() starts from
        // the same seed. The comparison with 0.7 holds only while the head fall uses the first
        // number drawn in that call.
        const float u = [] {
            const std::uint32_t keep = Random_seed;
            const float draw = random_float();
            Random_seed = keep;
            return draw;
        }();
        const int fall = victim->choose_fall_action(killer->id);
        EXPECT_EQ(fall, u < 0.7f ? 428 : 431) << seed;
        (fall == 428 ? face_hold : head_front) += 1;
    }
    // At a chance of 0.7 about 139 of the 199 seeds should give 428 and about 60 give 431, so both
    // must turn up and 428 must lead.
    EXPECT_GT(face_hold, head_front);
    EXPECT_GT(head_front, 0);
    // No valid attacker counts as standing at the origin: behind a victim facing away from it.
    victim->position = {0.0f, 5.0f, 0.0f, 0.0f};
    EXPECT_EQ(victim->choose_fall_action(-1), 433);
    // Riders draw among the three rider falls.
    victim->horse_id = spawn(true, 1).id;
    bool seen[3] = {};
    for (std::uint32_t seed = 1; seed < 30; ++seed) {
        Random_seed = seed;
        const int fall = victim->choose_fall_action(killer->id);
        ASSERT_GE(fall, 434);
        ASSERT_LE(fall, 436);
        // The two assertions above end the test on a fall outside 434 to 436, which keeps this
        // index within 0 to 2.
        seen[fall - 434] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST_F(Death, KnockDownOnlyRestoresHealthAndPlaysTheFall) {
    // With this flag die() does not kill: the victim stays alive and active, gets its base hit
    // points back and only plays the fall.
    victim->knock_down_only = 1;
    victim->base_hit_points = 37.4f;
    victim->hit_points = 0.0f;
    victim->die(killer->id, 12, no_cells, qorVector{});
    EXPECT_EQ(victim->life_state, life_alive);
    EXPECT_EQ(victim->body_state, body_state_active);
    EXPECT_FLOAT_EQ(victim->hit_points, 37.4f);
    // The whole-number copy is rounded up: 37.4 becomes 38, where rounding to nearest would give
    // 37.
    EXPECT_EQ(victim->hit_points_int, 38);
    EXPECT_EQ(victim->action_channels[0].next_action, 440);
    EXPECT_EQ(victim->action_channels[1].next_action, 441);
    EXPECT_EQ(victim->motion_flags & 1, 0);
    EXPECT_NEAR(victim->free_velocity.y, -0.6f, 1e-6f) << "pushed back against its facing";
    // A knock-down fires -27 with the victim and then the killer. Event -26 belongs to real deaths
    // and knock-outs, so it must stay silent here.
    ASSERT_NE(event(-27), nullptr);
    EXPECT_EQ((*event(-27))[1], victim->id);
    EXPECT_EQ((*event(-27))[2], killer->id);
    EXPECT_FALSE(event_fired(-26));
}

// Read the rows as rules that override each other. A regular dies, while a hero, a blunt blow
// (damage type 2) or a missing troop leaves the victim unconscious. Troop flag 0x80 turns the hero
// and blunt cases back into a kill, and mission flag 1 cancels 0x80 for the hero.
TEST_F(Death, KilledOrKnockedUnconscious) {
    struct Case {
        const char* what;
        std::uint64_t troop_flags;
        int mission_flags;
        int damage_type;
        int troop;
        bool player_ally;
        int life;
    } cases[] = {
        {"a regular cut down", 0, 0, 0, 2, false, life_killed},
        {"a hero", troop_flag_hero, 0, 0, 2, false, life_unconscious},
        {"a hero with flag 0x80", troop_flag_hero | 0x80, 0, 0, 2, false, life_killed},
        {"flag 0x80 under mission flag 1", troop_flag_hero | 0x80, 1, 0, 2, false, life_unconscious},
        {"a blunt blow", 0, 0, 2, 2, false, life_unconscious},
        {"flag 0x80 against a blunt blow", 0x80, 0, 2, 2, false, life_killed},
        {"no troop", 0, 0, 0, -1, false, life_unconscious},
    };
    for (const Case& c : cases) {
        // Each row needs a new agent, since die() leaves the last one out of the battle.
        Agent& v = armed(kind_sword, -1, 1);
        v.troop_no = c.troop;
        game.troops[2].flags = c.troop_flags;
        battle.mission_flags = c.mission_flags;
        v.stored_blow.damage_type = c.damage_type;
        triggers->clear();
        // The same seed before each death keeps a row from depending on how many numbers the
        // earlier rows drew.
        Random_seed = 5;
        v.die(killer->id, 12, no_cells, qorVector{});
        EXPECT_EQ(v.life_state, c.life) << c.what;
        EXPECT_EQ(v.body_state, body_state_out) << c.what;
        EXPECT_EQ(v.hit_points_int, 0) << c.what;
        ASSERT_NE(event(-26), nullptr) << c.what;
        // The third parameter tells the two outcomes apart: 1 for unconscious, 0 for killed.
        EXPECT_EQ((*event(-26))[3], c.life == life_unconscious ? 1 : 0) << c.what;
    }
}

TEST_F(Death, AnAllyOfThePlayerSurvivesWithThePartysSkill) {
    // Survival chance 0.25 + 0.04 x skill 10 of the player's party, a party without heroes: 0.25.
    game.main_party_id = game.create_party();
    // The player's agent is the killer object, moved to team 1 below. It strikes nobody here: the
    // victims die with -1 as the killer, so only the shared team matters.
    battle.player_agent = killer->id;
    killer->team = 1; // the victim's ally now
    int unconscious = 0, killed = 0;
    for (std::uint32_t seed = 1; seed < 400; ++seed) {
        Agent& v = armed(kind_sword, -1, 1);
        v.troop_no = 2;
        Random_seed = seed * 2654435761u;
        v.die(-1, 12, no_cells, qorVector{});
        (v.life_state == life_unconscious ? unconscious : killed) += 1;
        v.in_use = 0;
    }
    // For 399 draws at 0.25 the standard deviation is about 0.022, so the tolerance of 0.08 is
    // more than three times that. It accepts 68 to 131 unconscious victims.
    EXPECT_NEAR(static_cast<float>(unconscious) / 399.0f, 0.25f, 0.08f);
    EXPECT_GT(killed, 0);
}

TEST_F(Death, AFastHorseRollsItsRiderOff) {
    Agent& horse = spawn(true, 1);
    horse.hit_points = 50.0f;
    victim->horse_id = horse.id;
    horse.rider_id = victim->id;
    for (float speed : {3.6f, 3.0f}) {
        // The horse and rider are used for both speeds, and die() kills the horse and clears the
        // links on both sides, so all three are set again before each fall.
        horse.life_state = life_alive;
        horse.rider_id = victim->id;
        victim->horse_id = horse.id;
        horse.speed[1] = speed;
        triggers->clear();
        horse.die(killer->id, 3, no_cells, qorVector{});
        // The speeds lie on either side of the 3.5 limit: 3.6 gives the rolling fall 569 with
        // rider action 438, and 3.0 gives 568 with 437.
        const bool fast = speed > 3.5f;
        EXPECT_EQ(horse.life_state, life_killed);
        EXPECT_EQ(horse.body_state, body_state_out);
        EXPECT_EQ(horse.action_channels[0].next_action, fast ? 569 : 568);
        EXPECT_EQ(victim->action_channels[0].next_action, fast ? 438 : 437);
        EXPECT_EQ(victim->horse_id, -1);
        EXPECT_EQ(horse.rider_id, -1);
        EXPECT_EQ(victim->motion_flags & 1, 0);
        EXPECT_TRUE(victim->get_off_guard.armed);
        ASSERT_NE(event(-56), nullptr);
        EXPECT_EQ((*event(-56))[1], victim->id);
        EXPECT_EQ((*event(-56))[2], horse.id);
        ASSERT_NE(event(-26), nullptr);
        EXPECT_EQ((*event(-26))[1], horse.id);
        EXPECT_NEAR(horse.ragdoll_timer.get_elapsed_time(), -1.0f, 1e-3f)
            << "a fall without its action's settle time waits a second";
    }
}

// Only a fast fall holds the horse's own controls; a slow one leaves its timer alone.
TEST_F(Death, OnlyAFastFallHoldsTheHorse) {
    for (float speed : {3.6f, 3.0f}) {
        SCOPED_TRACE(speed);
        Agent& horse = spawn(true, 1);
        horse.hit_points = 50.0f;
        horse.speed[1] = speed;
        // Restarted just before the fall, so an untouched timer reads zero or slightly more, while
        // a held one reads -2.4 and has that many seconds to run before it reaches zero.
        horse.control_timer.restart();
        horse.die(killer->id, 3, no_cells, qorVector{});
        const float held = horse.control_timer.get_elapsed_time();
        if (speed > 3.5f)
            EXPECT_NEAR(held, -2.4f, 1e-3f);
        else
            EXPECT_GE(held, 0.0f);
    }
}

// The player's lame horse that falls dead in a campaign battle leaves the troop's equipment and the
// mirrored items, which go back to the troop after the battle: it does not come back.
TEST_F(Death, APlayersHorseThatFellDeadStaysGone) {
    language_string_table.set_text("ui_horse_fell_dead", "Your horse fell dead.");
    mission_templates[0].flags |= 0x2; // a campaign battle
    game.player_troop = 1;
    Item lame;
    // The kind and modifier are looked for again at the end, to show that the recorded item is the
    // one the horse carried.
    lame.set_kind(kind_mace);
    lame.set_modifier(30);
    battle.player_agent = victim->id;
    bool fell_dead = false;
    // The fall kills it only on one draw in five: the seeds go round until one does.
    for (std::uint32_t seed = 1; seed < 60 && !fell_dead; ++seed) {
        Agent& horse = spawn(true, 1);
        horse.hit_points = 50.0f;
        horse.horse_item = lame;
        horse.rider_id = victim->id;
        victim->horse_id = horse.id;
        battle.player_horse = horse.id;
        game.troops[1].equipment[8] = lame;
        // Emptied on each try, as the equipment slot is refilled, so the single entry expected
        // below can only come from the try that killed the horse.
        battle_rules.replaced_player_items.clear();
        Random_seed = seed;
        horse.die(killer->id, 3, no_cells, qorVector{});
        fell_dead = game.troops[1].equipment[8].kind == -1;
    }
    ASSERT_TRUE(fell_dead);
    ASSERT_EQ(battle_rules.replaced_player_items.size(), 1u);
    EXPECT_EQ(battle_rules.replaced_player_items[0].first.kind, kind_mace);
    EXPECT_EQ(battle_rules.replaced_player_items[0].first.get_modifier(), 30);
    // Each entry pairs the original item with what replaced it. An empty second item is what keeps
    // the horse from coming back.
    EXPECT_EQ(battle_rules.replaced_player_items[0].second.kind, -1);
}

TEST_F(Death, AHostTellsItsClientsWithTheImpulseClamped) {
    fixture_role = 2;
    victim->death_shot_bone = 9;
    victim->death_shot_direction = {0.0f, -1.0f, 0.0f, 0.0f};
    // Each impulse component is limited to the range -50 to 50 by itself, not scaled as a vector:
    // 80 becomes 50, -70 becomes -50, and 3 passes unchanged.
    victim->die(killer->id, 11, no_cells, qorVector{80.0f, -70.0f, 3.0f, 0.0f});
    ASSERT_EQ(killed_messages.size(), 1u);
    // A reference into the list, which would dangle if another message made the list grow. The
    // deaths below run as a client and send nothing, so it stays valid.
    const Agent_killed_message& m = killed_messages[0];
    EXPECT_EQ(m.victim, victim->id);
    EXPECT_EQ(m.attacker, killer->id);
    EXPECT_EQ(m.kill_icon, 11);
    EXPECT_EQ(m.kind, 2) << "3 only with sync_ragdoll_effects";
    EXPECT_FLOAT_EQ(m.impulse[0], 50.0f);
    EXPECT_FLOAT_EQ(m.impulse[1], -50.0f);
    EXPECT_FLOAT_EQ(m.impulse[2], 3.0f);
    EXPECT_EQ(m.shot_bone, 9);
    // The message carries the fall the host really chose, so a client can play the same one
    // without drawing its own.
    EXPECT_EQ(m.fall_action, victim->action_channels[0].next_action);
    EXPECT_EQ(m.cells[0], -10000);

    // A client takes the kind and the fall from the message.
    fixture_role = 1;
    Agent& other = armed(kind_sword, -1, 1);
    Agent_killed_message received = m;
    received.victim = other.id;
    received.fall_action = 431;
    other.die(killer->id, 11, no_cells, qorVector{}, &received);
    EXPECT_EQ(other.action_channels[0].next_action, 431);
    EXPECT_EQ(killed_messages.size(), 1u) << "a client sends nothing";
    // A fall code beyond the action set, or a stop request, from a peer plays nothing.
    for (int hostile : {100000, -7}) {
        Agent& third = armed(kind_sword, -1, 1);
        received.victim = third.id;
        received.fall_action = hostile;
        third.die(killer->id, 11, no_cells, qorVector{}, &received);
        // Only the animation is refused: the agent still dies or falls unconscious, and its
        // channel keeps -1, no queued action.
        EXPECT_EQ(third.life_state == life_killed || third.life_state == life_unconscious, true);
        EXPECT_EQ(third.action_channels[0].next_action, -1) << hostile;
    }
}

TEST_F(Death, KillFeedLinesAndColours) {
    battle.is_multiplayer = 1;
    config.verbose_casualties = 1;
    game.troops[1].name = "Spearman";
    game.troops[1].custom_name = 1;
    game.troops[2].name = "Levy";
    game.troops[2].custom_name = 1;
    // Names come from the troops: the players have none.
    struct Unnamed_network : Killing_network {
        std::string player_name(int) override { return {}; }
    };
    // Static, so the installed network still exists when TearDown runs after the test body has
    // ended.
    static Unnamed_network unnamed;
    // Slot 3 must match the two fixture entries below. They tie the local player to an agent of
    // team 0, which is what "our side" means in the table.
    network.local_slot = 3;
    install_network(unnamed);
    // The local player plays team 0's agent in slot 3.
    Agent& own = armed(kind_sword, -1, 0);
    own.troop_no = 1;
    fixture_ready[3] = true;
    fixture_player_agent[3] = own.id;
    struct Case {
        const char* what;
        int killer_team; // -1 no killer
        // A killer_team of -2 in the rows makes the victim its own killer.
        int victim_team;
        bool own_kill;
        bool blocked;
        std::uint32_t colour;
        const char* teammate_line;
    } cases[] = {
        {"our side kills an enemy", 0, 1, false, false, 0xff33dd11u, nullptr},
        {"our side kills a teammate", 0, 0, false, false, 0xff881100u, "Spearman killed a teammate!"},
        {"our side, ally damage blocked", 0, 0, false, true, 0xff33dd11u, nullptr},
        {"the enemy kills one of ours", 1, 0, false, false, 0xffff4422u, nullptr},
        {"the enemy kills its own", 1, 1, false, false, 0xff33dd11u, "Spearman killed a teammate!"},
        {"we kill ourselves", -2, 0, false, false, 0xffff4422u, nullptr},
        {"an enemy falls by itself", -2, 1, false, false, 0xff33dd11u, nullptr},
    };
    for (const Case& c : cases) {
        UI_manager.history.clear();
        UI_manager.clear_message_log();
        // Compare the second and third rows: the same teammate kill turns from 0xff881100 to the
        // ordinary 0xff33dd11 and loses its extra line once ally damage is blocked.
        battle.ally_damage_blocked = c.blocked ? 1 : 0;
        Agent& v = armed(kind_sword, -1, c.victim_team);
        v.troop_no = 2;
        int by = -1;
        if (c.killer_team >= 0) {
            Agent& k = armed(kind_sword, -1, c.killer_team);
            k.troop_no = 1;
            by = k.id;
        } else if (c.killer_team == -2) {
            by = v.id;
        }
        v.die(by, 12, no_cells, qorVector{});
        // A victim that is its own killer gets no killer name, so the line starts with the space
        // before the icon.
        const std::string line =
            c.killer_team >= 0 ? "Spearman <img=ico_swordone> Levy" : " <img=ico_swordone> Levy";
        EXPECT_EQ(line_colour(line.c_str()), c.colour) << c.what;
        const std::vector<std::string> lines = messages();
        if (c.teammate_line)
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.teammate_line), lines.end()) << c.what;
        else
            EXPECT_EQ(lines.size(), 1u) << c.what;
    }
}

} // namespace
