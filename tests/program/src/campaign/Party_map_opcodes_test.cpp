// The party rows that reach the campaign map, run through the script engine on a small map: map events
// ended and left, encounters begun, parties spawned and moved, random map points, AI delays, icons and
// particle effects, and the messages of the ids they refuse.
#include "Map_fixture.h"
#include "tests/program/src/script/script_test_support.h"

#include "program/src/campaign/Campaign_opcodes.h"
#include "program/src/campaign/Map_view.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Map_event.h"
#include "program/src/data/Map_icon.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Script_variables.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorEntity.h"

#include <algorithm>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Terrain codes for grid_map_text: the tests stand parties on the low x side, which is land, and
// look for water beyond x = 5.
constexpr int land = 3;
constexpr int water = 0;

// Gives each test a half land, half water map, a main party on the land side at (2.5, 2.5), four
// map icons and the registered campaign rows. Tests hold party ids and drive the game through run,
// then read the game state, the script registers or the engine log to see what the row did.
class Party_map_rows : public Campaign_test {
  protected:
    // The base set-up has to run first, because the lines after it already use game. Everything
    // set here that lives outside game is put back in TearDown.
    void SetUp() override {
        Campaign_test::SetUp();
        // Land in the left half, water in the right half of a 10 x 10 map.
        std::vector<int> codes(100);
        // The remainder by 10 is the column, which is the map's x: index 42 is column 2 and so
        // land, index 37 is column 7 and so water. The shore therefore runs along x = 5 in every
        // row.
        for (int i = 0; i < 100; ++i)
            codes[static_cast<std::size_t>(i)] = i % 10 < 5 ? land : water;
        load_map_text(grid_map_text(10, 10, codes));
        register_campaign_opcodes();
        main = add_party(2.5f, 2.5f, 3);
        game->parties.get(main).add_troops(*game, 0, 1, 0, 0, true);
        game->main_party_id = main;
        // Icon ids 0 to 3 are valid from here on. The refusal test counts on this when it passes
        // 4, 7 and -1 as bad icon ids.
        map_icon_count = 4;
        map_icons = std::make_unique<Map_icon[]>(4);
        meta_mission.init();
        fixed_point_multiplier() = 100;
    }
    // The icons, the meta mission and the multiplier are globals that outlive the fixture, so they
    // are reset here; otherwise a value such as the casualty step 7 would leak into the next test.
    // The base class goes last, the reverse of SetUp.
    void TearDown() override {
        map_icons.reset();
        map_icon_count = 0;
        meta_mission.init();
        fixed_point_multiplier() = 0;
        Campaign_test::TearDown();
    }

    // Looks the party up again on each call, so a test can keep plain ids across rows that create,
    // move or release parties.
    Party& get(int id) { return game->parties.get(id); }
    // Loads the rows into a fresh block and executes them at once, so no statement carries over
    // from one call to the next. The result is the block's own: false when a row fails, as a
    // refused encounter does.
    static bool run(const std::vector<Op>& ops) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(0);
    }
    // Copies the log text gathered since the last clear. A test that looks for the message of one
    // particular row must clear Engine_log before running it.
    static std::string log() { return Engine_log.buffer.c_str(); }

    int main = -1;
};

// The helper is tied to the event by its map_event alone and is neither attacker nor defender.
// Releasing just the two sides would leave it pointing at a freed slot, which a later battle could
// take over.
TEST_F(Party_map_rows, EndingAPartysMapEventReleasesEveryPartyInItAndFreesTheEvent) {
    const int raiders = add_party(3.0f, 3.0f, 5);
    const int helper = add_party(3.5f, 3.0f, 5);
    const float point[2] = {3.0f, 3.0f};
    const int event = game->create_battle_event(point, raiders, main);
    get(helper).map_event = event; // joined without being a side
    get(helper).behaviour = behaviour_in_battle;
    // Counted before the row runs, so that the later comparison shows the event was dropped
    // without casualties being worked out.
    const int troops_before = static_cast<int>(get(raiders).num_troops());

    EXPECT_TRUE(run({{op_end_party_map_event, {raiders}}}));
    for (int party : {raiders, main, helper}) {
        EXPECT_EQ(get(party).map_event, -1) << party;
        EXPECT_EQ(get(party).behaviour, 0) << party;
    }
    // The slot number is still good for a lookup after the event has ended; in_use is what tells a
    // free record from a live one.
    EXPECT_FALSE(game->map_events.record_of_slot(event).in_use);
    EXPECT_EQ(get(raiders).num_troops(), troops_before) << "no battle aftermath";
    EXPECT_TRUE(game->parties.is_valid_id(raiders));

    // A party in no event: nothing happens.
    EXPECT_TRUE(run({{op_end_party_map_event, {raiders}}}));
    // The log is not cleared in this test, so this covers both runs: the one that ended the event
    // and the one that found none.
    EXPECT_EQ(log().find("SCRIPT ERROR"), std::string::npos) << log();
}

// What leaving does depends on how the party is tied to the battle: an attached escort, a helper
// that merely carries the event's slot, or one of the two sides. The three are tried in that order
// because the last one ends the event the others need.
TEST_F(Party_map_rows, LeavingAnEncounterDetachesAnEscortLetsAHelperGoAndEndsASidesBattle) {
    const int raiders = add_party(3.0f, 3.0f, 5);
    const int escort = add_party(3.0f, 3.5f, 2);
    const int helper = add_party(3.5f, 3.0f, 2);
    const float point[2] = {3.0f, 3.0f};
    const int event = game->create_battle_event(point, raiders, main);
    game->attach_party(escort, raiders);
    get(escort).attached_as_escort = 1;
    get(helper).map_event = event;

    // The escort has no event of its own here, just its link to the raiders. Leaving cuts that
    // link and the battle goes on.
    EXPECT_TRUE(run({{op_party_leave_encounter, {escort}}}));
    EXPECT_EQ(get(escort).attached_to, -1);
    EXPECT_TRUE(game->map_events.record_of_slot(event).in_use);

    EXPECT_TRUE(run({{op_party_leave_encounter, {helper}}}));
    EXPECT_EQ(get(helper).map_event, -1);
    EXPECT_TRUE(game->map_events.record_of_slot(event).in_use) << "the sides fight on";

    // The raiders are the attacker, and a battle cannot go on without a side, so the defender is
    // released as well and the slot is freed.
    EXPECT_TRUE(run({{op_party_leave_encounter, {raiders}}}));
    EXPECT_EQ(get(raiders).map_event, -1);
    EXPECT_EQ(get(main).map_event, -1);
    EXPECT_FALSE(game->map_events.record_of_slot(event).in_use);
}

// The escort itself is in no event. Its opponent is found by going up to the party it is attached
// to, the raiders, and taking the other side of their battle, the main party.
TEST_F(Party_map_rows, TheEventRowsSetItsScriptValueAndFindTheOtherSideFromTheTopParty) {
    const int raiders = add_party(3.0f, 3.0f, 5);
    const int escort = add_party(3.0f, 3.5f, 2);
    const int loner = add_party(1.0f, 1.0f, 2);
    const float point[2] = {3.0f, 3.0f};
    const int event = game->create_battle_event(point, raiders, main);
    game->attach_party(escort, raiders);

    // The script passes the whole number 42 and the event holds it as a float.
    EXPECT_TRUE(run({{op_set_map_event_script_value, {raiders, 42}}}));
    EXPECT_EQ(game->map_events.record_of_slot(event).script_value, 42.0f);
    EXPECT_TRUE(run({{op_store_party_event_opponent, {reg(1), escort}},
                     {op_store_party_event_opponent, {reg(2), main}},
                     {op_store_party_event_opponent, {reg(3), loner}}}));
    EXPECT_EQ(game_session().registers[1], main);
    EXPECT_EQ(game_session().registers[2], raiders);
    // A party in no event gets -1, which scripts can tell from a party id.
    EXPECT_EQ(game_session().registers[3], -1);
}

// The saved event record has no place for the scripts' value: a loaded event starts it at 0 again.
TEST_F(Party_map_rows, ASavedEventKeepsItsSidesAndStartsItsScriptValueAgain) {
    const int raiders = add_party(3.0f, 3.0f, 5);
    const float point[2] = {3.0f, 3.0f};
    const int event = game->create_battle_event(point, raiders, main);
    // Set through the defender this time: either side's id leads to the same event record.
    EXPECT_TRUE(run({{op_set_map_event_script_value, {main, -12}}}));
    qorIO_binary_stream stream;
    game->map_events.record_of_slot(event).write_record(stream);
    // Writing leaves the buffer's position at the end, so it must go back to the start before the
    // record can be read.
    stream.buffer.rewind();
    Map_event loaded;
    // Given a value that is neither 0 nor the saved event's -12, so that the 0 expected below can
    // come from read_record alone and not from a fresh Map_event.
    loaded.script_value = 3.0f;
    loaded.read_record(stream);
    EXPECT_EQ(loaded.attacker, raiders);
    EXPECT_EQ(loaded.defender, main);
    EXPECT_EQ(loaded.script_value, 0.0f);
    // The live event still has its value: writing a record does not alter it.
    EXPECT_EQ(game->map_events.record_of_slot(event).script_value, -12.0f);
}

// The main party becomes the attacker and the named party the defender. A refusal makes run return
// false and must leave the other party without an event.
TEST_F(Party_map_rows, BeginningAnEncounterMakesABattleWithTheMainPartyUnlessItRestsOrFightsAlready) {
    const int raiders = add_party(4.5f, 2.5f, 5);
    EXPECT_TRUE(run({{op_begin_party_encounter, {raiders}}}));
    const int event = get(main).map_event;
    ASSERT_GE(event, 0);
    EXPECT_EQ(get(raiders).map_event, event);
    const Map_event& record = game->map_events.record_of_slot(event);
    EXPECT_EQ(record.attacker, main);
    EXPECT_EQ(record.defender, raiders);
    // The battle lies halfway between the two parties: (2.5 + 4.5) / 2 = 3.5.
    EXPECT_FLOAT_EQ(record.position[0], 3.5f);
    EXPECT_EQ(game->encounter_party, raiders);

    // Already in a battle: refused, and nothing changes.
    const int others = add_party(1.5f, 1.5f, 5);
    EXPECT_FALSE(run({{op_begin_party_encounter, {others}}}));
    EXPECT_EQ(get(others).map_event, -1);

    // Resting protected: refused.
    game->map_events.record_of_slot(event).end(*game);
    // The refusal needs both values: hours of rest still to go and the protection flag.
    game->rest_hours = 5.0f;
    game->rest_protected = 1;
    EXPECT_FALSE(run({{op_begin_party_encounter, {others}}}));
    EXPECT_EQ(get(others).map_event, -1);
    // The flag stays at 1 while the hours drop to 0, which shows that protection without remaining
    // rest does not stop an encounter.
    game->rest_hours = 0.0f;
    EXPECT_TRUE(run({{op_begin_party_encounter, {others}}}));
    EXPECT_GE(get(others).map_event, 0);
}

// The row stores 1 - value for 0 and 1, so 0 gives 1 and 1 gives 0. For 2 the same sum would give
// -1 and for -1 it would give 2, so those are ignored.
TEST_F(Party_map_rows, TheCasualtyStepTakesOneMinusZeroOrOneAndIgnoresOtherValues) {
    const struct {
        std::int64_t value;
        std::int32_t step;
    } cases[] = {{0, 1}, {1, 0}, {2, 7}, {-1, 7}};
    for (const auto& c : cases) {
        // Set again for each case to a number the row cannot produce, so that an ignored value
        // shows as 7 and not as the result of the case before.
        meta_mission.casualty_step = 7;
        EXPECT_TRUE(run({{op_set_casualty_step, {c.value}}}));
        EXPECT_EQ(meta_mission.casualty_step, c.step) << c.value;
    }
}

TEST_F(Party_map_rows, SpawningNearAPartyReadsTheSpawnRadiusAndTheTroopPartyMovesWithTheMainParty) {
    const int near = add_party(2.5f, 7.5f, 1);
    // The radius is a field of game and not an operand, so it has to be set before the row runs
    // and holds for later spawns until it is changed.
    game->spawn_radius = 1.0f;
    EXPECT_TRUE(run({{op_spawn_party_near_party, {near, 1}}}));
    // The spawning row leaves the new party's id in register 0.
    const int spawned = static_cast<int>(game_session().registers[0]);
    ASSERT_TRUE(game->parties.is_valid_id(spawned));
    EXPECT_EQ(get(spawned).party_template, 1);
    EXPECT_LE(std::hypot(get(spawned).position[0] - 2.5f, get(spawned).position[1] - 7.5f), 1.0f);

    // With radius 0 there is no room for a random offset, so the position can be compared exactly.
    game->spawn_radius = 0.0f;
    EXPECT_TRUE(run({{op_spawn_party_near_party, {near, 2}}}));
    const int exact = static_cast<int>(game_session().registers[0]);
    EXPECT_EQ(get(exact).position[0], 2.5f);
    EXPECT_EQ(get(exact).position[1], 7.5f);

    get(main).base_speed = 4.0f;
    get(main).speed_multiplier = 1.5f;
    EXPECT_TRUE(run({{op_create_troop_party, {2}}}));
    // The id is taken from the pool here: ids count upwards, so the newest party is one below
    // next_id.
    const int troop_party = game->parties.next_id - 1;
    const Party& made = get(troop_party);
    EXPECT_EQ(made.stack_troop(0), 2);
    EXPECT_EQ(made.position[0], 2.5f);
    EXPECT_EQ(made.position[1], 2.5f);
    EXPECT_NE(made.flags & party_flag_limits, 0u);
    EXPECT_EQ(made.behaviour_value, 6.0f);
    EXPECT_EQ(made.default_behaviour, 0);
    // The speed values come from the main party, set just above, so the new party keeps pace with
    // it.
    EXPECT_EQ(made.base_speed, 4.0f);
    EXPECT_EQ(made.speed_multiplier, 1.5f);
}

TEST_F(Party_map_rows, MovingAPartyPlacesItOnTheMapAtTheRegisterOrNearTheOtherParty) {
    const int party = add_party(1.5f, 1.5f, 2);
    qorFrame& frame = position_registers()[4];
    frame = qorFrame{};
    frame.o = qorVector{3.5f, 6.5f, 0.0f, 1.0f};
    // The party's heading comes from the register's y axis, scaled to unit length: (0, -2) becomes
    // (0, -1).
    frame.y_axis = qorVector{0.0f, -2.0f, 0.0f, 0.0f};
    EXPECT_TRUE(run({{op_move_party_to_register, {party, 4}}}));
    EXPECT_EQ(get(party).position[0], 3.5f);
    EXPECT_EQ(get(party).position[1], 6.5f);
    EXPECT_EQ(get(party).direction[0], 0.0f);
    EXPECT_EQ(get(party).direction[1], -1.0f);
    // Moving also looks up the ground at the new place; x = 3.5 is in the land half.
    EXPECT_EQ(get(party).terrain, land);

    const int other = add_party(2.5f, 8.5f, 2);
    EXPECT_TRUE(run({{op_move_party_near_party, {party, other, 1}}}));
    EXPECT_LE(std::hypot(get(party).position[0] - 2.5f, get(party).position[1] - 8.5f), 1.0f);
    // A face index of 0 or more means that the party was placed on a map face and not just given
    // new coordinates.
    EXPECT_GE(get(party).current_face, 0);
}

// The operands are the register to write, the register holding the centre, and the radius. The
// land and water rows fail when no point is found, while the reachable row succeeds and just logs
// it.
TEST_F(Party_map_rows, RandomMapPointsAreOnTheAskedGroundOrTheRowFailsWithAWarning) {
    qorFrame& centre = position_registers()[2];
    centre = qorFrame{};
    centre.o = qorVector{4.5f, 5.0f, 0.0f, 1.0f}; // land, one square from water
    // A fixed seed makes the twenty rounds draw the same points on each run. With centre x = 4.5
    // and radius 2 the tries span x from 2.5 to 6.5, so both land and water are within reach.
    Random_seed = 11;
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(run({{op_random_land_point, {3, 2, 2}}}));
        EXPECT_LT(position_registers()[3].o.x, 5.0f);
        EXPECT_TRUE(run({{op_random_water_point, {3, 2, 2}}}));
        EXPECT_GT(position_registers()[3].o.x, 5.0f);
        EXPECT_TRUE(run({{op_store_random_reachable_point, {3, 2, 2}}}));
        EXPECT_LE(std::hypot(position_registers()[3].o.x - 4.5f, position_registers()[3].o.y - 5.0f), 2.0f);
    }
    // Radius 0: every try is the centre, so land holds and water cannot be found.
    EXPECT_TRUE(run({{op_random_land_point, {3, 2, 0}}}));
    EXPECT_EQ(position_registers()[3].o.x, 4.5f);
    // Cleared so that the message looked for next can come from no row but the one about to run.
    Engine_log.clear();
    EXPECT_FALSE(run({{op_random_water_point, {3, 2, 0}}}));
    EXPECT_NE(log().find("No water map point found within 0 of (4.5, 5) after 50000 tries"),
              std::string::npos)
        << log();
    // Off the map nothing is reachable: the tries stop and say so.
    centre.o = qorVector{50.0f, 50.0f, 0.0f, 1.0f};
    Engine_log.clear();
    // Expected to return true although nothing was found: the script goes on, and the log is the
    // sole sign.
    EXPECT_TRUE(run({{op_store_random_reachable_point, {3, 2, 5}}}));
    EXPECT_NE(log().find("No reachable map point found"), std::string::npos) << log();
    // A negative radius is no circle: the land row fails without drawing.
    centre.o = qorVector{2.5f, 2.5f, 0.0f, 1.0f};
    // Drawing a random number changes the seed, so an equal seed afterwards proves that the row
    // stopped before its first try.
    const std::uint32_t seed = Random_seed;
    EXPECT_FALSE(run({{op_random_land_point, {3, 2, -1}}}));
    EXPECT_EQ(Random_seed, seed);
}

// The timer counts up, so a start of -3 means three more hours before it reads 0. A negative delay
// is taken as 0: -4 gives 0 and not 4, and it also replaces the -3 left by the first row.
TEST_F(Party_map_rows, DelayingADecisionMakesTheThinkTimerReadMinusTheHours) {
    const int party = add_party(1.5f, 1.5f, 2);
    EXPECT_TRUE(run({{op_delay_party_decision, {party, 3}}}));
    EXPECT_FLOAT_EQ(get(party).think_timer.get_elapsed_time(), -3.0f);
    EXPECT_TRUE(run({{op_delay_party_decision, {party, -4}}}));
    EXPECT_FLOAT_EQ(get(party).think_timer.get_elapsed_time(), 0.0f);
}

TEST_F(Party_map_rows, SettingFlagsChangesTheWordAndMakesTheMapIconAgain) {
    // The icons name their meshes by string, so meshes with these names must be registered before
    // any icon is built.
    for (const char* name : {"icon_a", "icon_b"}) {
        auto* mesh = resource_manager.allocate_block<qorMesh>(1);
        mesh->name = name;
        resource_manager.register_resource(mesh, "core_ui_meshes", 0);
    }
    map_icons[1].mesh_name = "icon_a";
    map_icons[2].mesh_name = "icon_b";
    const int party = add_party(1.5f, 1.5f, 2);
    // The party needs its map entity before the icons are built, since that entity's mesh list is
    // where the test looks for the old icon.
    create_party_entity(*game, party);
    get(party).flags = 0x4501;
    // The low byte of the flags is the icon id: 0x4501 picks icon 1 and so the mesh icon_a.
    rebuild_party_icons(*game, get(party));
    ASSERT_NE(get(party).icon_meshes[0], nullptr);
    EXPECT_EQ(get(party).icon_meshes[0]->name, "icon_a");

    // The flag word has 64 bits, so a mask above 32 bits must survive: 0x4501 with 0x100000003 set
    // gives 0x100004503. The last operand selects setting with 1 and clearing with 0.
    EXPECT_TRUE(run({{op_set_party_flags, {party, 0x100000003LL, 1}}}));
    EXPECT_EQ(get(party).flag_word(), 0x100004503ull);
    // Clearing bit 0 turns the low byte from 3 into 2, so the party now shows icon 2, which is
    // icon_b.
    EXPECT_TRUE(run({{op_set_party_flags, {party, 0x1, 0}}}));
    EXPECT_EQ(get(party).flag_word(), 0x100004502ull);
    EXPECT_EQ(get(party).changed, 1);
    ASSERT_NE(get(party).icon_meshes[0], nullptr);
    EXPECT_EQ(get(party).icon_meshes[0]->name, "icon_b") << "the new icon is on the map";
    // Checked on the entity as well as in icon_meshes: a replaced icon left in this list would
    // still belong to the map entity.
    const std::vector<qorMesh*>& meshes = get(party).entity->meshes;
    EXPECT_TRUE(std::none_of(meshes.begin(), meshes.end(), [](const qorMesh* m) {
        return m->name == "icon_a";
    })) << "the old icon is gone";
}

// A change in the player's relation with a faction (1270, either operand order) recolours the labels of
// that faction's parties at the next map frame; the player's own label stays white.
TEST_F(Party_map_rows, APlayerRelationChangeRecoloursTheFactionsLabelsAtTheNextMapFrame) {
    const Label_font font;
    // Both factions start with relation 0 to each other, so the first change, to -1, is bound to
    // be a real one.
    game->faction_count = 2;
    game->factions = std::make_unique<Faction[]>(2);
    for (int f = 0; f < 2; ++f)
        game->factions[f].relations.assign(2, 0.0f);
    const int rival = add_party(3.0f, 3.0f, 5);
    get(main).faction = 0;
    get(rival).faction = 1;
    get(rival).visibility = 1.0f;
    for (int party : {main, rival}) {
        create_party_entity(*game, party);
        ASSERT_NE(get(party).label_mesh, nullptr);
    }
    // Reads the colour of the first vertex as that of the whole label. A label without vertices
    // gives 0, which the comparison with the main party's white would show up.
    const auto label_colour = [&](int party) {
        const std::vector<qorMesh_vertex>& vertices = get(party).label_mesh->vertices;
        return vertices.empty() ? 0u : vertices.front().colour;
    };
    // The label colour depends on this flag as well as on the relation, so the expected colours
    // are worked out with the party's own value.
    const bool detected = get(rival).detected != 0;
    struct Case {
        // Script values are hundredths of a relation: -100 is -1.0 and 40 is 0.4. The second case
        // swaps the operands, with the player's faction second.
        int a, b, value;
        float relation;
    } cases[] = {{0, 1, -100, -1.0f}, {1, 0, 40, 0.4f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Taken anew for each case, so the second starts from the first one's colour. The check
        // after it makes sure the expected colour differs; without that, an unchanged label could
        // pass.
        const std::uint32_t before = label_colour(rival);
        EXPECT_NE(before, relation_colour(c.relation, detected));
        EXPECT_TRUE(run({{op_set_faction_relation, {c.a, c.b, c.value}}}));
        EXPECT_EQ(label_colour(rival), before) << "the label changes with the map frame";
        // Stands in for the map frame: the row changes the relation, and presenting the party is
        // what brings the label up to date.
        for (int party : {main, rival})
            present_party(*game, get(party), false);
        EXPECT_EQ(label_colour(rival), relation_colour(c.relation, detected));
        EXPECT_EQ(label_colour(main), 0xFFFFFFFFu);
    }
}

TEST_F(Party_map_rows, IconRowsSetTheIconsAndTheParticleRowsKeepTheListOfTheMapEntity) {
    const int party = add_party(1.5f, 1.5f, 2);
    get(party).flags = 0x4502;
    // The icon replaces the low byte of the flags and leaves the rest: 0x4502 becomes 0x4503. The
    // banner icon has a field of its own.
    EXPECT_TRUE(run({{op_set_party_icon, {party, 3}}, {op_set_party_banner_icon, {party, 2}}}));
    EXPECT_EQ(get(party).flags, 0x4503u);
    EXPECT_EQ(get(party).banner_icon, 2);
    // After the icon id come the bob amplitude, bob frequency, spin rate and pulse rate in
    // hundredths: 50, 200, 0 and 125 give 0.5, 2.0, 0 and 1.25. Zero is accepted.
    EXPECT_TRUE(run({{op_set_party_extra_icon, {party, 1, 50, 200, 0, 125}}}));
    EXPECT_EQ(get(party).extra_icon, 1);
    EXPECT_FLOAT_EQ(get(party).bob_amplitude, 0.5f);
    EXPECT_FLOAT_EQ(get(party).bob_frequency, 2.0f);
    EXPECT_FLOAT_EQ(get(party).spin_rate, 0.0f);
    EXPECT_FLOAT_EQ(get(party).pulse_rate, 1.25f);
    // A negative value: nothing changes.
    EXPECT_TRUE(run({{op_set_party_extra_icon, {party, 2, 50, -1, 0, 125}}}));
    EXPECT_EQ(get(party).extra_icon, 1);

    // Without a map entity there is nothing to attach to; clearing empties the list.
    particle_system_table.count = 2;
    get(party).particle_kinds = {1};
    // Kind 0 is valid, as the count is 2, but this party was never given a map entity, so the row
    // succeeds and the list keeps its single entry.
    EXPECT_TRUE(run({{op_add_party_particle_system, {party, 0}}}));
    EXPECT_EQ(get(party).particle_kinds, std::vector<std::int32_t>{1});
    EXPECT_TRUE(run({{op_clear_party_particle_systems, {party}}}));
    EXPECT_TRUE(get(party).particle_kinds.empty());
    particle_system_table.count = 0;
}

// Every row refuses an id out of range and one in range but not in use with its own message, and
// changes nothing.
TEST_F(Party_map_rows, IdsOutOfRangeOrNotInUseEndTheRowWithTheirMessage) {
    // Created and removed at once, this gives an id that was handed out before but no longer
    // belongs to a party.
    const int gone = add_party(1.5f, 1.5f, 2);
    game->remove_party(gone);
    const int party = add_party(1.5f, 1.5f, 2);
    const float point[2] = {1.5f, 1.5f};
    // An event with one side and no defender is enough here: it gives the party a map_event and a
    // script value that a wrongly accepted row could disturb.
    const int event = game->create_battle_event(point, party, -1);
    // Makes 2 the first particle system id out of range, which one of the cases uses.
    particle_system_table.count = 2;
    const int parties_before = game->parties.next_id;
    const struct {
        Op op;
        const char* message;
    } cases[] = {
        {{op_end_party_map_event, {gone}}, "Invalid Party ID"},
        {{op_spawn_party_near_party, {gone, 1}}, "Invalid Party ID"},
        {{op_spawn_party_near_party, {party, 9}}, "Invalid Party Template ID"},
        {{op_create_troop_party, {4}}, "Invalid Troop ID"},
        {{op_begin_party_encounter, {99}}, "Invalid Party ID"},
        {{op_move_party_near_party, {gone, party, 1}}, "Invalid Party ID"},
        {{op_move_party_near_party, {party, gone, 1}}, "Invalid Party ID"},
        {{op_move_party_to_register, {party, 999}}, "Invalid Register ID"},
        {{op_move_party_to_register, {gone, 1}}, "Invalid Party ID"},
        {{op_store_random_reachable_point, {-1, 2, 1}}, "Invalid Register ID"},
        {{op_random_land_point, {3, 999, 1}}, "Invalid Register ID"},
        {{op_random_water_point, {999, 2, 1}}, "Invalid Register ID"},
        {{op_delay_party_decision, {gone, 2}}, "Invalid Party ID"},
        {{op_party_leave_encounter, {gone}}, "Invalid Party ID"},
        {{op_set_map_event_script_value, {-3, 5}}, "Invalid Party ID"},
        {{op_set_party_icon, {gone, 1}}, "Invalid Party ID"},
        {{op_set_party_icon, {party, 4}}, "Invalid Map Icon ID"},
        {{op_set_party_banner_icon, {party, -1}}, "Invalid Map Icon ID"},
        {{op_add_party_particle_system, {gone, 1}}, "Invalid Party ID"},
        {{op_add_party_particle_system, {party, 2}}, "Invalid particle_system ID"},
        {{op_clear_party_particle_systems, {gone}}, "Invalid Party ID"},
        {{op_store_party_event_opponent, {reg(5), gone}}, "Invalid Party ID"},
        {{op_set_party_extra_icon, {party, 7, 1, 1, 1, 1}}, "Invalid Map Icon ID"},
    };
    for (const auto& c : cases) {
        Engine_log.clear();
        // 77 is neither a party id in use here nor the -1 for no opponent, so a write to register
        // 5 by a refused row would show.
        game_session().registers[5] = 77;
        get(party).particle_kinds = {1};
        // The result of run is not looked at; the logged message and the unchanged state are what
        // decide.
        run({c.op});
        const std::string text = log();
        // The message carries the row's own opcode number, so an error logged by some other row
        // would not satisfy the check.
        EXPECT_NE(text.find(std::string("ON OPCODE ") + std::to_string(c.op.word) + ": " + c.message),
                  std::string::npos)
            << c.op.word << ": " << text;
        EXPECT_EQ(get(party).map_event, event) << c.op.word;
        EXPECT_EQ(get(party).flags & 0xFF, 0u) << c.op.word;
        EXPECT_EQ(get(party).banner_icon, 0) << c.op.word;
        EXPECT_EQ(get(party).extra_icon, 0) << c.op.word;
        EXPECT_EQ(get(party).position[0], 1.5f) << c.op.word;
        EXPECT_EQ(get(party).particle_kinds.size(), 1u) << c.op.word;
        EXPECT_EQ(game_session().registers[5], 77) << c.op.word;
        // No new id was handed out, so the spawning rows refused a bad template or troop before
        // making a party.
        EXPECT_EQ(game->parties.next_id, parties_before) << c.op.word;
        EXPECT_EQ(game->map_events.record_of_slot(event).script_value, 0.0f) << c.op.word;
    }
    // The table is global and TearDown does not reset it, so the count goes back to 0 here.
    particle_system_table.count = 0;
}

} // namespace
