// What the battle wiring hands the animation, gait and riding code from the game data, the mission
// and the multiplayer session.
#include "program/src/app/Battle_wiring.h"
#include "program/src/app/Mission_wiring.h"
#include "program/src/app/Multiplayer_wiring.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/agents/Gait_actions.h"
#include "program/src/services/Program_context.h"
#include "program/src/agents/Riding.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Mission_template.h"
#include "program/src/combat/Ai_think.h"
#include "program/src/combat/Team.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/missions/Mission.h"
#include "program/src/data/Game.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Scene_preparation_stack.h"
#include "qor/scene/qorScene.h"
#include "qor/render/qorMeta_mesh.h"
#include "program/src/multiplayer/Network_manager.h"
#include "tests/program/src/services/Test_network.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Battle_wiring : public ::testing::Test {
  protected:
    void SetUp() override { install_battle_hooks(); }
    void TearDown() override {
        Game_variables.clear();
        item_kinds.reset();
        item_kind_count = 0;
        mission_templates.reset();
        mission_template_count = 0;
        network_context().session.own_slot = -1;
    }
};

// The program's step of a script loop over the agents goes from one agent in use to the next, past
// freed ones, and ends at the pool's count; without a mission it ends at once, at 0.
TEST_F(Battle_wiring, TheAgentLoopStepsOverTheAgentsInUse) {
    install_mission_hooks();
    Mission* const previous = running_mission();
    auto mission = std::make_unique<Mission>();
    set_current_mission(mission.get());
    mission->reset_for_start();
    for (int k = 0; k < 6; ++k)
        ASSERT_NE(mission->agents.claim(k), nullptr);
    mission->agents.free(1);
    mission->agents.free(2);
    mission->agents.free(5); // the last: the count drops to 5
    Mission_service& service = program_context().mission();
    struct Step {
        int after;
        bool found;
        int next;
    };
    const Step steps[] = {{-1, true, 0}, {0, true, 3},  {1, true, 3}, {3, true, 4},
                          {4, false, 5}, {5, false, 5}, {-7, true, 0}};
    for (const Step& step : steps) {
        int agent = step.after;
        EXPECT_EQ(service.next_agent_in_use(agent), step.found) << step.after;
        EXPECT_EQ(agent, step.next) << step.after;
    }
    set_current_mission(nullptr);
    int agent = 3;
    EXPECT_FALSE(service.next_agent_in_use(agent));
    EXPECT_EQ(agent, 0);
    set_current_mission(previous);
}

// The session's own slot, as combat and riding ask the program's session for it.
TEST_F(Battle_wiring, LocalPlayerSlot) {
    const Saved_network_parts saved;
    install_network_service();
    EXPECT_EQ(program_context().session().local_player_slot(), -1);
    network_context().session.own_slot = 7;
    EXPECT_EQ(program_context().session().local_player_slot(), 7);
    saved.restore();
}

TEST_F(Battle_wiring, NavigationMeshFacesOfTheBattle) {
    Mission* previous = has_current_mission() ? &current_mission() : nullptr;
    auto mission = std::make_unique<Mission>();
    set_current_mission(mission.get());
    const qorVector inside{0.5f, 0.25f, 0.0f, 0.0f};
    qorScene scene(-8, -8, 8, 8, 2, 2, 0);
    mission->scene = &scene;
    AI_mesh& mesh = mission->ai_mesh;
    AI_mesh_vertex* c[4] = {mesh.new_vertex(), mesh.new_vertex(), mesh.new_vertex(), nullptr};
    c[1]->position.x = 1.0f;
    c[2]->position.y = 1.0f;
    AI_mesh_edge* s[4] = {mesh.new_edge(), mesh.new_edge(), mesh.new_edge(), nullptr};
    for (int i = 0; i < 3; ++i) {
        s[i]->vertex_a = c[i];
        s[i]->vertex_b = c[(i + 1) % 3];
    }
    AI_mesh_face* face = mesh.new_face(3, c, s);
    mesh.update_derived_data();
    scene.set_ai_mesh(&mesh);
    EXPECT_EQ(scene.find_ai_mesh_face(inside), face);
    // Removing the face reaches the agents and every division of every team record.
    const int id = mission->agents.allocate();
    Agent& agent = *mission->agents.record_at(id);
    agent.in_use = 1;
    agent.ai_mesh_face = face;
    mission->teams[0].divisions.resize(9);
    mission->teams[250].divisions.resize(9);
    mission->teams[0].divisions[8].order_face = face;
    mission->teams[250].divisions[0].order_face = face;
    mesh.remove_face(face);
    EXPECT_EQ(agent.ai_mesh_face, nullptr);
    EXPECT_EQ(mission->teams[0].divisions[8].order_face, nullptr);
    EXPECT_EQ(mission->teams[250].divisions[0].order_face, nullptr);
    EXPECT_EQ(scene.find_ai_mesh_face(inside), nullptr);
    scene.set_ai_mesh(nullptr);
    mission->scene = nullptr;
    set_current_mission(previous);
}

// A soldier's stance is its division's riding order: a mount order keeps AI soldiers standing, a
// dismount order lets them crouch; a soldier of no division record has none.
TEST_F(Battle_wiring, ASoldiersStanceIsItsDivisionsRidingOrder) {
    Mission* previous = has_current_mission() ? &current_mission() : nullptr;
    auto mission = std::make_unique<Mission>();
    set_current_mission(mission.get());
    const int id = mission->agents.allocate();
    Agent& agent = *mission->agents.record_at(id);
    agent.in_use = 1;
    agent.set_team_record_index(3);
    agent.set_division(2);
    mission->teams[3].divisions.resize(9);
    for (int order : {0, 1, 2}) {
        mission->teams[3].divisions[2].riding_order = order;
        EXPECT_EQ(ai_division_stance(agent), order);
    }
    mission->teams[3].divisions.clear();
    EXPECT_EQ(ai_division_stance(agent), 0) << "the team has no such division";
    set_current_mission(previous);
}

// Characters outside a battle are dressed by the mission's spawn chooser: a slot whose mask bit is set
// takes the first listed kind that fits it (each listed kind dresses one slot), or nothing; the other
// slots keep the troop's own items.
TEST_F(Battle_wiring, CharactersOutsideABattleAreDressedByTheSpawnsChooser) {
    install_mission_hooks();
    enum : int {
        own_sword = 1,
        sword = 2,
        other_sword = 3,
        own_helm = 4,
        helm = 5,
        coat = 6,
        kind_total = 7
    };
    item_kinds = std::make_unique<Item_kind[]>(kind_total);
    item_kind_count = kind_total;
    for (int k : {own_sword, sword, other_sword})
        item_kinds[k].flags = item_type_one_handed;
    for (int k : {own_helm, helm})
        item_kinds[k].flags = item_type_head_armor;
    item_kinds[coat].flags = item_type_body_armor;
    Game game;
    game.troops = std::make_unique<Troop[]>(1);
    game.troop_count = 1;
    game.troops[0].equipment[0].set_kind(own_sword);
    game.troops[0].equipment[4].set_kind(own_helm);
    Game* previous = current_game;
    lend_current_game(&game);
    struct Case {
        const char* what;
        Equipment_choice choice;
        int slots[6]; // the kinds of slots 0-5 afterwards, -1 empty
    };
    const Case cases[] = {
        {"no mask: the troop's own", {0, 2, {helm, coat}}, {own_sword, -1, -1, -1, own_helm, -1}},
        {"the head from the list", {0x10, 2, {coat, helm}}, {own_sword, -1, -1, -1, helm, -1}},
        {"head and body", {0x30, 2, {coat, helm}}, {own_sword, -1, -1, -1, helm, coat}},
        {"each kind once", {0x3, 2, {other_sword, sword}}, {other_sword, sword, -1, -1, own_helm, -1}},
        {"nothing fits: empty", {0x10, 1, {coat}}, {own_sword, -1, -1, -1, -1, -1}},
        {"kinds past the count are not listed", {0x10, 1, {coat, helm}}, {own_sword, -1, -1, -1, -1, -1}},
        {"kinds outside the table fit nothing", {0x11, 2, {-5, 900}}, {-1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Item items[10];
        ASSERT_TRUE(program_context().battle_mission().choose_equipment(0, c.choice, items));
        for (int slot = 0; slot < 6; ++slot)
            EXPECT_EQ(items[slot].kind < 0 ? -1 : items[slot].kind, c.slots[slot]) << "slot " << slot;
    }
    lend_current_game(previous);
}

} // namespace
