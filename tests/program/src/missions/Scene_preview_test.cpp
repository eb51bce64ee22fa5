// A scene drawn into the tableau being drawn: its terrain code (varied from the main party's place on
// ground that follows the map), its generated ground and its props in the tableau's scene; nothing
// without a tableau or for a scene without generated ground; the battle's shadow state and random
// sequence left alone; the ground lit by the tableau's ambient.
#include "tests/program/src/script/script_test_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Site.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Scene_preview.h"
#include "program/src/script/Tableau_manager.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <memory>
#include <string>

namespace {

// A small generated ground: 40 m square.
std::string small_ground_code() {
    Terrain_code code;
    code.set_size_x(40);
    code.set_size_y(40);
    code.set_polygon_size(2);
    code.set_hill_height(10.0f);
    code.set_shade_occluded(true);
    char text[51];
    code.to_text(text);
    return text;
}

class Scene_preview : public Script_test {
  protected:
    std::unique_ptr<Mission> mission;
    qorMeta_mesh kind_mesh;

    void SetUp() override {
        Script_test::SetUp();
        register_battle_opcodes();
        reset_clocks();
        game_session().set_game(std::make_unique<Game>());
        Game& game = *current_game;
        game.scenes = std::make_unique<Site[]>(2);
        game.scene_count = 2;
        for (int i = 0; i < 2; ++i) {
            Site& site = game.scenes[i];
            site.id = i == 0 ? "scn_preview_a" : "scn_preview_b";
            site.terrain_code = small_ground_code().c_str();
            site.flags = 0x100;
            site.objects_loaded = 1; // no file to read
        }
        game.campaign_seed = 4242;
        game.main_party_id = game.parties.allocate();
        Party& party = game.parties.get(game.main_party_id);
        party.position[0] = 17.6f;
        party.position[1] = -3.2f;
        mission = std::make_unique<Mission>();
        set_current_mission(mission.get());
        mission->mission_number = 4;
        // The material any other falls back on, as the core packs give it.
        qorMaterial* fallback = resource_manager.allocate_block<qorMaterial>(1);
        fallback->name = "default";
        resource_manager.register_resource(fallback, "core_materials", 0);
        // One prop kind with a mesh: a prop of the scene shows it.
        auto* piece = new qorMesh;
        piece->add_rectangle({0, 0, 0, 0}, 1.0f, 1.0f, 0, 1, 1, 1, 0xffffffff);
        kind_mesh.add_mesh(0, piece);
        scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(1);
        scene_prop_kind_count = 1;
        scene_prop_kinds[0].id = "spr_stone";
        scene_prop_kinds[0].meta_mesh = &kind_mesh;
    }
    void TearDown() override {
        tableau_manager.scenes.clear();
        resource_manager.clear();
        scene_prop_kinds.reset();
        scene_prop_kind_count = 0;
        set_current_mission(nullptr);
        mission.reset();
        Script_test::TearDown();
    }

    static bool run_block(const std::vector<Op>& ops) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(0);
    }
    Site& site(int i) { return current_game->scenes[i]; }
    Party& party() { return current_game->parties.get(current_game->main_party_id); }
    static void add_prop(Site& site, float x, float y) {
        Mission_object object;
        object.meta_type = meta_type_scene_prop;
        object.kind = 0;
        object.id = "spr_stone";
        object.frame.o = {x, y, 0.0f, 1.0f};
        site.objects.push_back(object);
    }
    static int entities(const qorScene& scene) {
        return static_cast<int>(scene.active_entities.size() + scene.pending_entities.size());
    }
    // An entity at (x, y) showing a copy of the kind's mesh.
    static bool has_prop_at(const qorScene& scene, float x, float y) {
        for (const auto* list : {&scene.active_entities, &scene.pending_entities})
            for (const qorEntity* entity : *list)
                if (!entity->meta_meshes.empty() && entity->meta_meshes.front()->level_count == 1 &&
                    entity->meta_meshes.front()->levels[0].size() == 1 && entity->frame.o.x == x &&
                    entity->frame.o.y == y)
                    return true;
        return false;
    }
};

} // namespace

TEST_F(Scene_preview, OnGroundThatFollowsTheMapTheCodeComesFromTheMainPartysPlace) {
    site(0).flags = 0x300;
    Terrain_code own;
    own.parse(site(0).terrain_code.c_str());
    // A river crossing is a river in a region of its own kind.
    party().terrain = 7;
    const Terrain_code crossing = scene_preview_code(site(0), *current_game);
    EXPECT_EQ(crossing.region_type(), 7);
    EXPECT_TRUE(crossing.place_river());
    EXPECT_FALSE(crossing.shade_occluded());
    EXPECT_NE(crossing.terrain_seed(), own.terrain_seed());
    EXPECT_EQ(crossing.size_x(), 40);
    // The same seed, sequence number and whole-number position give the same code.
    party().position[0] = 17.1f;
    mission->mission_number = 7; // 7 mod 3 = 4 mod 3
    const Terrain_code again = scene_preview_code(site(0), *current_game);
    for (int w = 0; w < 6; ++w)
        EXPECT_EQ(again.words[w], crossing.words[w]) << w;
    // A steppe forest is rugged within 25-49, for any place.
    party().terrain = 12;
    for (float x = 0.0f; x < 200.0f; x += 13.0f) {
        party().position[0] = x;
        const int ruggedness = scene_preview_code(site(0), *current_game).ruggedness();
        EXPECT_GE(ruggedness, 25) << x;
        EXPECT_LE(ruggedness, 49) << x;
    }
}

TEST_F(Scene_preview, TheSitesOwnCodeWhereTheMapHasNoSay) {
    Terrain_code own;
    own.parse(site(0).terrain_code.c_str());
    own.set_shade_occluded(false);
    party().terrain = 7;
    struct Case {
        const char* what;
        std::uint32_t flags;
        bool mission, party;
    };
    const Case cases[] = {
        {"ground that does not follow the map", 0x100, true, true},
        {"no battle", 0x300, false, true},
        {"no main party", 0x300, true, false},
    };
    for (const Case& c : cases) {
        site(0).flags = c.flags;
        set_current_mission(c.mission ? mission.get() : nullptr);
        const int main = current_game->main_party_id;
        if (!c.party) current_game->main_party_id = -1;
        const Terrain_code code = scene_preview_code(site(0), *current_game);
        current_game->main_party_id = main;
        for (int w = 0; w < 6; ++w)
            EXPECT_EQ(code.words[w], own.words[w]) << c.what << " word " << w;
    }
    set_current_mission(mission.get());
}

TEST_F(Scene_preview, TheSceneIsBuiltIntoTheNewestTableauSceneAndTheShadowStays) {
    add_prop(site(1), 12.0f, 20.0f);
    Tableau_scene* below = tableau_manager.push_scene();
    Tableau_scene* newest = tableau_manager.push_scene();
    ASSERT_NE(newest, nullptr);
    qorScene battle;
    sun_shadow.scene = &battle;
    sun_shadow.bounds_min = {1.0f, 2.0f, 3.0f, 0.0f};
    Random_seed = 12345;
    EXPECT_TRUE(run_block({{op_setup_scene_preview, {1}}}));
    EXPECT_EQ(entities(*below->scene), 0);
    EXPECT_GT(entities(*newest->scene), 1) << "the ground and the prop";
    EXPECT_NE(newest->scene->terrain_height_grid, nullptr);
    EXPECT_TRUE(has_prop_at(*newest->scene, 12.0f, 20.0f)) << "the prop where it stands";
    EXPECT_EQ(sun_shadow.scene, &battle);
    EXPECT_EQ(sun_shadow.bounds_min.x, 1.0f);
    EXPECT_EQ(Random_seed, 12345u) << "the battle's random sequence";
    sun_shadow = Sun_shadow_state{};
}

TEST_F(Scene_preview, NothingIsBuiltWithoutATableauOrGeneratedGroundAndABadSceneIsReported) {
    add_prop(site(1), 12.0f, 20.0f);
    // No tableau being drawn: nothing to build into.
    EXPECT_TRUE(run_block({{op_setup_scene_preview, {1}}}));
    Tableau_scene* scene = tableau_manager.push_scene();
    site(1).flags = 0x200; // no generated ground
    EXPECT_TRUE(run_block({{op_setup_scene_preview, {1}}}));
    EXPECT_EQ(entities(*scene->scene), 0);
    for (std::int64_t bad : {-1, 2}) {
        Engine_log.reset();
        EXPECT_TRUE(run_block({{op_setup_scene_preview, {bad}}}));
        EXPECT_NE(log_text().find("Invalid Scene ID"), std::string::npos) << bad << log_text();
    }
    // No game: nothing.
    site(1).flags = 0x100;
    {
        const Scoped_current_game none(nullptr);
        EXPECT_TRUE(run_block({{op_setup_scene_preview, {1}}}));
    }
    EXPECT_EQ(entities(*scene->scene), 0);
}

// With effects the ground's layers bake the scene's ambient into their vertex colours as they are
// built. The tableau's scene takes the tableau ambient only after its block, so a preview built with
// the scene's own (black) ambient drew a black board: the ground carries the tableau ambient, the
// default (1, 1, 1) or what the block set before the preview.
TEST_F(Scene_preview, TheGroundIsLitByTheTableauAmbient) {
    // The brightest vertex of the scene's meshes: the mean of its red, green and blue, / 255.
    auto ground_light = [](const qorScene& scene) {
        float brightest = 0.0f;
        for (const auto* list : {&scene.active_entities, &scene.pending_entities})
            for (const qorEntity* entity : *list)
                for (const qorMesh* mesh : entity->meshes)
                    for (const qorMesh_vertex& v : mesh->vertices) {
                        const qorVector c = unpack_colour(v.colour);
                        brightest = std::max(brightest, (c.x + c.y + c.z) / 3.0f);
                    }
        return brightest;
    };
    struct Case {
        const char* what;
        std::vector<Op> before;
        float light;
    };
    const Case cases[] = {
        {"the tableau's default ambient", {}, 1.0f},
        {"an ambient the block set",
         {{op_set_fixed_point_multiplier, {100}}, {op_set_tableau_ambient, {40, 40, 40}}},
         0.4f},
    };
    const bool effects = effects_enabled;
    effects_enabled = true;
    for (const Case& c : cases) {
        Tableau_scene* scene = tableau_manager.push_scene();
        EXPECT_NE(scene, nullptr);
        if (!scene) break;
        std::vector<Op> block = c.before;
        block.push_back({op_setup_scene_preview, {1}});
        EXPECT_TRUE(run_block(block)) << c.what;
        EXPECT_NEAR(ground_light(*scene->scene), c.light, 0.02f) << c.what;
        tableau_manager.delete_scene(scene);
    }
    effects_enabled = effects;
}
