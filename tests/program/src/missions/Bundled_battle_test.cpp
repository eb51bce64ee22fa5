// The bundled module's marsh battle: two of its parties spawned from the template's records on flat
// ground with a real physics world, whole bodies and rolled equipment.
#include "program/src/agents/Agent_body.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Module_record_io.h"
#include "program/src/data/Party.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Config.h"
#include "platform/system/Path_resolver.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"
#include "tests/program/src/missions/Bundled_battle_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

// Fields agents of the bundled module through Mission on flat ground in a physics world and checks
// who arrives, where they stand and what stays when they are removed. The fixture fills global
// tables, a Game and a Mission, and takes them down again after each test. One test spawns
// straight from the template's records without running a frame; the other swaps in a template of
// its own and lets update_frame do the spawning. Both set side parties and entry points after
// start and before they ask for troops.
constexpr int reedholm = 1;
constexpr int ilvara_band = 4;

// The config values are saved by the member initialisers, before SetUp runs, so TearDown can
// restore them even when SetUp skips or stops at a failed assertion.
class Bundled_battle : public ::testing::Test {
  protected:
    std::unique_ptr<Game> game;
    std::unique_ptr<Mission> mission;
    // Stays empty when SetUp skips; TearDown reads that as a working folder that was not changed.
    std::filesystem::path previous;
    float battle_size_before = config.battle_size;
    int corpse_limit_before = config.corpse_limit;

    void SetUp() override {
#ifndef SORV_GENERATED_DIR
        GTEST_SKIP() << "the content generator is not part of this build";
#else
        reset_clocks();
        reset_random_generators();
        // A fixed value, so that the rolls do not depend on the tests that ran before.
        Random_seed_2 = 7;
        config.battle_size = 0.0f;
        // Has to come before load_bundled_soldiers, which moves the working folder to the data
        // folder.
        previous = std::filesystem::current_path();
        game = std::make_unique<Game>();
        load_bundled_soldiers(*game, SORV_DATA_DIR);
        // The shared loader leaves out mission templates and parties; both are read here, once it
        // has set the module folder and the current game.
        load_mission_templates_file();
        qorInput_text_file_stream parties;
        ASSERT_TRUE(parties.open(game->get_module_file_path("parties.txt").c_str()));
        // The header has to be consumed first, because the party table is read from where the
        // stream then stands.
        read_module_file_header(parties);
        std::string error;
        ASSERT_TRUE(game->read_party_table(parties, true, error)) << error;

        mission = std::make_unique<Mission>();
        // Gives a square of 300 by 300; the entry points of both tests lie within 40 of its
        // centre, far from the edge.
        make_flat_battlefield(*mission, 150.0f);
#endif
    }
    // Takes things down in order of use: the mission goes while physics and the game still exist,
    // and the current game is cleared before the Game it points to is freed.
    void TearDown() override {
        mission.reset();
        physics_manager().reset();
        clear_current_game();
        game.reset();
        config.battle_size = battle_size_before;
        config.corpse_limit = corpse_limit_before;
        mission_templates.reset();
        // Goes to zero with the table, since template_named indexes the table up to this count.
        mission_template_count = 0;
        free_item_kinds();
        skin_table = Skin_table();
        action_set = Action_set{};
        resource_manager.clear();
        current_module_path.clear();
        // Setting an empty path would throw, so a skipped SetUp must not get here.
        if (!previous.empty()) std::filesystem::current_path(previous);
        platform::clear_path_cache();
    }

    // Returns an index, so a fatal assertion cannot be used here; an unknown id records a failure
    // and gives 0, and the test goes on with that template.
    int template_named(const char* id) {
        for (int i = 0; i < mission_template_count; ++i)
            if (mission_templates[i].id == id) return i;
        ADD_FAILURE() << id;
        return 0;
    }
};

} // namespace

TEST_F(Bundled_battle, TheMarshBattleFieldsBothPartiesOnTheGroundWithTheirHorses) {
    Battle_setup setup;
    setup.parties[0] = reedholm;
    setup.parties[1] = ilvara_band;
    setup.player_side_code = 1; // the band is the enemy
    mission->start(template_named("marsh_battle"), 0, 0, setup);
    // The first index is the side, the second the party's place on it, and the count has to match
    // the places filled. The main party joins Reedholm on side 0 to bring the player in.
    mission->side_parties[0][0] = reedholm;
    mission->side_parties[0][1] = game->main_party_id;
    mission->side_party_count[0] = 2;
    mission->side_parties[1][0] = ilvara_band;
    mission->side_party_count[1] = 1;
    for (int e = 0; e < 4; ++e) {
        qorFrame f;
        // Gives x of -30, -10, 10 and 30; point 0 lies at y -20 and the other three at y 20, so
        // the sides start 40 apart.
        f.o = {static_cast<float>(e) * 20.0f - 30.0f, e < 1 ? -20.0f : 20.0f, 0.0f, 1.0f};
        Entry_record& entry = mission->entry_points[e];
        entry.base = entry.current = entry.previous = f;
    }
    const Mission_template& marsh = mission_templates[mission->template_index];
    // The entry points filled above and the record numbers checked below both assume four groups.
    ASSERT_EQ(marsh.group_count, 4);
    for (int j = 0; j < marsh.group_count; ++j)
        mission->add_spawn_troops(j, static_cast<std::int32_t>(marsh.groups[j].troop_count));
    // Places everybody at once and no frame follows, so the checks below can compare positions
    // exactly.
    mission->spawn_reinforcement_rounds();

    // Team 0: the player alone (the player's party); team 1: Ilvara and her four healthy riders.
    std::map<int, int> humans_by_team;
    std::map<int, int> by_troop;
    std::map<int, int> by_record;
    int horses = 0;
    int mounted = 0;
    const int reed_rider = 4;
    // The pool can have gaps: next_used moves id on to the next record in use, and the walk ends
    // when id reaches count.
    for (int id = mission->agents.first_used(); id < mission->agents.count; mission->agents.next_used(id)) {
        const Agent& a = *mission->agents.record_at(id);
        ASSERT_NE(a.body_entity, nullptr);
        const auto& body = static_cast<const qorStrategic_entity&>(*a.body_entity);
        ASSERT_NE(body.skeleton, nullptr) << "every body has its skeleton";
        EXPECT_GT(body.skeleton->bone_count, 0);
        EXPECT_EQ(a.position.z, 0.0f) << "on the ground";
        EXPECT_NE(a.ground_face, nullptr);
        EXPECT_EQ(body.frame.o.x, a.position.x);
        if (a.is_horse_agent()) {
            ++horses;
            // The link is checked from both ends: the horse names its rider, and that rider names
            // this horse.
            const Agent* rider = mission->agent_at(a.rider_id);
            ASSERT_NE(rider, nullptr);
            EXPECT_EQ(rider->horse_id, id);
            EXPECT_EQ(a.position.x, rider->position.x) << "under its rider";
            EXPECT_EQ(a.position.y, rider->position.y);
            EXPECT_EQ(a.horse_item.kind, rider->items[8].kind);
            continue;
        }
        ++humans_by_team[a.team];
        ++by_troop[a.troop_no];
        ++by_record[a.spawn_record];
        if (a.horse_id >= 0) ++mounted;
        if (id != mission->player_agent) {
            // Rolled: a melee weapon is guaranteed to every soldier and hero.
            bool armed = false;
            // Slots 0 to 3 hold the weapons; an empty one gives a null kind and is passed over.
            for (int slot = 0; slot < 4; ++slot)
                if (const Item_kind* kind = a.items[slot].get_kind())
                    armed = armed || kind->is_melee_weapon();
            EXPECT_TRUE(armed) << a.troop_no;
        }
        if (a.troop_no == reed_rider) {
            EXPECT_GE(a.items[8].kind, 0) << "a rider is guaranteed its horse";
            EXPECT_GE(a.horse_id, 0);
            const Item_kind* head = a.items[4].get_kind();
            ASSERT_NE(head, nullptr) << "and its helmet";
            EXPECT_EQ(head->get_type(), item_type_head_armor);
        }
        if (a.spawn_record == 3) {
            EXPECT_STREQ(a.items[4].get_kind()->id.c_str(), "itm_kettle_hat") << "the record's override";
        }
    }
    EXPECT_EQ(humans_by_team[0], 1);
    EXPECT_EQ(humans_by_team[1], 5);
    EXPECT_EQ(by_troop[game->player_troop], 1);
    EXPECT_EQ(by_troop[reed_rider], 4) << "the wounded rider stays behind";
    EXPECT_EQ(by_record[0], 1);
    EXPECT_GE(by_record[3], 1) << "the record with the helmet override placed someone";
    // How the five divide over records 1 to 3 is left open; only their sum is fixed.
    EXPECT_EQ(by_record[1] + by_record[2] + by_record[3], 5);
    EXPECT_EQ(horses, mounted);
    EXPECT_GE(horses, 4);
    ASSERT_GE(mission->player_agent, 0);
    EXPECT_EQ(mission->agents.record_at(mission->player_agent)->controller, controller_player);
    // Reedholm has no record of its own in this template: nobody of it came.
    EXPECT_EQ(game->parties.get(reedholm).stacks[0].moved_in, 0);
}

// Two armies of the bundled troops spawned by the frame itself on flat ground with a real physics
// world, ten seconds of frames, then fifty soldiers removed and their bodies left to the corpse list.
TEST_F(Bundled_battle, TwoHundredAgentsHoldTheirFormationsAndLeaveCorpsesWithinTheLimit) {
    // An army has 45 + 45 + 5 = 95 soldiers, two have 190, and ten horsemen bring ten horses: the
    // 200 agents asserted below.
    constexpr int footman = 2, bowman = 3, horseman = 4;
    // Well under the fifty bodies removed later, so that the limit is really exceeded.
    config.corpse_limit = 20;
    int armies[2];
    for (int& army : armies) {
        army = game->create_party();
        Party& party = game->parties.get(army);
        party.add_troops(*game, footman, 45, 0, 0, true);
        party.add_troops(*game, bowman, 45, 0, 0, true);
        party.add_troops(*game, horseman, 5, 0, 0, true);
    }
    // An empty party that neither side lists, so it adds nobody to the 200.
    game->main_party_id = game->create_party();
    mission_templates = std::make_unique<Mission_template[]>(1);
    mission_template_count = 1;
    Mission_template& t = mission_templates[0];
    t.group_count = 4;
    t.groups = std::make_unique<Mission_template_group[]>(4);
    for (int j = 0; j < 4; ++j) {
        t.groups[j].entry_point = j;
        // Groups 0 and 1 get 0x2000002, groups 2 and 3 get 0x2000001, so each pair serves one army
        // and shares one edge of the field.
        t.groups[j].flags_a = (j < 2 ? 0x2u : 0x1u) | 0x2000000u; // side by record, exact counts
    }
    Battle_setup setup;
    setup.player_side_code = 1;
    mission->start(0, 0, 0, setup);
    for (int side = 0; side < 2; ++side) {
        mission->side_parties[side][0] = armies[side];
        mission->side_party_count[side] = 1;
    }
    // The same 150 each way as the ground made in SetUp.
    mission->scene_min_x = mission->scene_min_y = -150.0f;
    mission->scene_max_x = mission->scene_max_y = 150.0f;
    for (int e = 0; e < 4; ++e) {
        qorFrame f;
        f.o = {static_cast<float>(e % 2) * 40.0f - 20.0f, e < 2 ? -40.0f : 40.0f, 0.0f, 1.0f};
        Entry_record& entry = mission->entry_points[e];
        entry.base = entry.current = entry.previous = f;
    }
    for (int j = 0; j < 4; ++j)
        mission->add_spawn_troops(j, j % 2 == 0 ? 47 : 48);

    auto agents_in_use = [&] {
        int n = 0;
        for (int id = mission->agents.first_used(); id < mission->agents.count; mission->agents.next_used(id))
            ++n;
        return n;
    };
    std::vector<std::int64_t> division_runs;
    std::int64_t due = mission->division_timer.start;
    for (int frame = 0; frame < 600; ++frame) {
        mission->update_frame(1.0f / 60.0f, true);
        // A changed start means the timer was restarted during this frame, so the clock is noted
        // as the time of a run.
        if (mission->division_timer.start != due) {
            due = mission->division_timer.start;
            division_runs.push_back(Clocks[mission_clock]);
        }
        // Looks at heights once a second, on frames 59, 119 and so on up to 599.
        if (frame % 60 != 59) continue;
        for (int id = mission->agents.first_used(); id < mission->agents.count; mission->agents.next_used(id))
            ASSERT_GE(mission->agents.record_at(id)->position.z, -0.05f) << "below ground, frame " << frame;
    }
    ASSERT_EQ(agents_in_use(), 200);
    // Nine runs span eight gaps of at most about 1.117 s, some 8.9 s, which fits into the ten
    // seconds run.
    ASSERT_GE(division_runs.size(), 9u);
    for (std::size_t i = 1; i < division_runs.size(); ++i) {
        // The clock counts 100000 a second: 1.1 s is 110000 and a frame about 1667, so a run comes
        // less than one frame late.
        const std::int64_t gap = division_runs[i] - division_runs[i - 1];
        EXPECT_GE(gap, 110000);
        EXPECT_LT(gap, 110000 + 1667) << "the first frame past each 1.1 s";
    }

    // Every soldier holds a distinct rank of its formation, with finite offsets.
    std::map<const Division*, std::vector<int>> ranks;
    int soldiers = 0;
    for (int id = mission->agents.first_used(); id < mission->agents.count; mission->agents.next_used(id)) {
        const Agent& a = *mission->agents.record_at(id);
        if (!a.is_human()) continue;
        ++soldiers;
        Team& team = mission->teams[a.get_team_record_index()];
        const Division* d = team.division_at(a.get_division());
        ASSERT_NE(d, nullptr);
        // Merged divisions form up as one, so the link is followed until it names no division;
        // ranks are then compared within that root.
        while (team.division_at(d->merge_link))
            d = team.division_at(d->merge_link);
        ranks[d].push_back(a.division_rank);
        EXPECT_TRUE(std::isfinite(a.ai.formation_file) && std::isfinite(a.ai.formation_rank));
        EXPECT_LE(a.ai.formation_rank, 0.0f);
    }
    EXPECT_EQ(soldiers, 190);
    for (auto& [root, list] : ranks) {
        std::sort(list.begin(), list.end());
        // Sorted ranks have to read 0, 1, 2 and on. With 0, 1, 1, 3 index 2 would hold 1, so a
        // duplicate or a gap shows up.
        for (std::size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(list[i], static_cast<int>(i));
    }

    // Fifty soldiers taken away: their bodies are corpses up to the limit, the rest fade and go.
    auto fading_count = [&] {
        int n = 0;
        for (int id = mission->fading_out_entities.first_used(); id < mission->fading_out_entities.count;
             mission->fading_out_entities.next_used(id))
            ++n;
        return n;
    };
    int removed = 0;
    for (int id = mission->agents.first_used(); id < mission->agents.count && removed < 50;
         mission->agents.next_used(id)) {
        const Agent& a = *mission->agents.record_at(id);
        // Horses and riders are passed over, so each removal takes exactly one agent and 200 - 50
        // leaves 150.
        if (!a.is_human() || a.horse_id >= 0 || id == mission->player_agent) continue;
        mission->remove_agent(id, false);
        ++removed;
    }
    ASSERT_EQ(removed, 50);
    EXPECT_EQ(static_cast<int>(mission->corpses.size()), 20);
    // The 50 removed less the 20 kept as corpses.
    EXPECT_EQ(fading_count(), 30);
    // Four seconds of frames, enough for the fades to end, while the corpses have to stay.
    for (int frame = 0; frame < 240; ++frame)
        mission->update_frame(1.0f / 60.0f, true);
    EXPECT_EQ(fading_count(), 0) << "all gone after their fade";
    EXPECT_EQ(static_cast<int>(mission->corpses.size()), 20);
    EXPECT_EQ(agents_in_use(), 150);
}
