// The battle screen's own entities: rain or snow around the camera, and the sun flare.
#include "program/src/data/Game.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Site.h"
#include "program/src/data/Skybox.h"
#include "program/src/missions/Battle_weather.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Config.h"
#include "qor/core/Module_settings.h"
#include "qor/render/Render_context.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Prop_instances.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/Scene_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr float kind_rate = 400.0f;
constexpr float kind_life = 0.5f;
qorMesh streak;

struct Battle_screen_entities : ::testing::Test {
    std::unique_ptr<Mission> mission = std::make_unique<Mission>();
    std::unique_ptr<qorScene> scene = std::make_unique<qorScene>(-200.0f, -200.0f, 200.0f, 200.0f, 4, 4, 0);
    // Rain and snow, each a streak with the test's rate and life, fully visible all its life.
    struct Weather_kinds : Null_scene_host {
        int particle_kind_count() override { return 2; }
        void get_particle_kind(int, Particle_kind_view& out) override {
            out.mesh = &streak;
            out.emission_rate = kind_rate;
            out.lifetime = kind_life;
            for (auto& keys : out.keys)
                keys[0] = 0.0f, keys[1] = 1.0f, keys[2] = 1.0f, keys[3] = 1.0f;
        }
    } kinds;
    Scene_host& host_before = scene_host();
    int particles_before = config.enable_particles;
    int forced_before = module_settings.has_forced_particles;

    void SetUp() override {
        for (const char* name : {"flare"}) {
            qorMaterial* m = resource_manager.allocate_block<qorMaterial>(1);
            m->name = name;
            resource_manager.register_resource(m, "battle_screen_test", 0);
        }
        mission->scene = scene.get();
        particle_system_table.count = 2;
        particle_system_table.engine_codes[0] = 0; // rain
        particle_system_table.engine_codes[1] = 1; // snow
        set_scene_host(kinds);
        skybox_table.count = 1;
        skybox_table.skyboxes = std::make_unique<Skybox[]>(1);
        skybox_table.skyboxes[0].second_color[0] = 0.25f;
        skybox_table.skyboxes[0].light_intensity = 1.0f;
        mission->environment.skybox = 0;
        mission->environment.fog_distance = 1000.0f;
        config.enable_particles = 1;
        module_settings.has_forced_particles = 0;
    }
    void TearDown() override {
        mission->scene = nullptr;
        mission.reset();
        scene.reset(); // its meshes name the materials
        resource_manager.clear();
        set_scene_host(host_before);
        particle_system_table = Particle_system_table();
        skybox_table = Skybox_table();
        config.enable_particles = particles_before;
        module_settings.has_forced_particles = forced_before;
    }
    void weather(int rain_kind, float strength, std::uint32_t site_flags = 0) {
        mission->environment.rain_kind = rain_kind;
        mission->environment.rain_strength = strength;
        mission->site_flags = site_flags;
        create_battle_screen_entities(*mission);
    }
    const qorParticle_system* precipitation() const {
        const auto* entity = dynamic_cast<const qorStrategic_entity*>(mission->precipitation_entity);
        return entity && !entity->particle_systems.empty() ? entity->particle_systems.front() : nullptr;
    }
};

TEST_F(Battle_screen_entities, RainFallsWithTheWindAndItsStrength) {
    mission->environment.wind_x = 2.0f;
    mission->environment.wind_y = -4.0f;
    weather(1, 0.5f);
    const qorParticle_system* rain = precipitation();
    ASSERT_NE(rain, nullptr);
    EXPECT_FLOAT_EQ(rain->emission_rate, 0.5f * kind_rate) << "half strength, half the rain";
    EXPECT_FLOAT_EQ(rain->base_velocity.x, 0.35f * 2.0f / kind_life);
    EXPECT_FLOAT_EQ(rain->base_velocity.y, 0.35f * -4.0f / kind_life);
    EXPECT_FLOAT_EQ(rain->base_velocity.z, -10.0f / kind_life);
    // As bright as 1.2 x the sky's ambient red + 0.4.
    EXPECT_FLOAT_EQ(rain->red_keys[1], 0.7f);
    EXPECT_FLOAT_EQ(rain->green_keys[3], 0.7f);
    EXPECT_FLOAT_EQ(rain->alpha_keys[1], 1.0f) << "only the colours";
    EXPECT_GT(rain->particles_left, 0) << "it never runs dry";
    EXPECT_FLOAT_EQ(rain->local_frame.o.y, 6.5f);
    EXPECT_FLOAT_EQ(rain->local_frame.o.z, 6.0f);
    ASSERT_NE(mission->flare_entity, nullptr);
}

TEST_F(Battle_screen_entities, NoEmitterOrFlareWithoutParticlesIndoorsOrWithoutRain) {
    struct Case {
        int particles;
        int forced;
        int rain;
        std::uint32_t site_flags;
        bool emitter;
        bool flare;
    } cases[] = {
        {0, 0, 2, 0, false, false}, // snow, particles off, none forced
        {0, 1, 2, 0, true, true},   // the module forces them
        {1, 0, 1, site_flag_indoor, false, false},
        {1, 0, 0, 0, false, true}, // dry: a flare only
        {1, 0, 3, 0, false, true}, // no such kind
    };
    for (const Case& c : cases) {
        mission->precipitation_entity = mission->flare_entity = nullptr;
        config.enable_particles = c.particles;
        module_settings.has_forced_particles = c.forced;
        weather(c.rain, 1.0f, c.site_flags);
        EXPECT_EQ(mission->precipitation_entity != nullptr, c.emitter) << c.particles << c.forced << c.rain;
        EXPECT_EQ(mission->flare_entity != nullptr, c.flare) << c.particles << c.forced << c.rain;
    }
    // A kind outside the table makes nothing.
    particle_system_table.engine_codes[0] = 7;
    mission->precipitation_entity = nullptr;
    weather(1, 1.0f);
    EXPECT_EQ(mission->precipitation_entity, nullptr);
}

TEST_F(Battle_screen_entities, RainFollowsTheCameraLevelEvenLookingStraightDown) {
    weather(1, 1.0f);
    ASSERT_NE(mission->precipitation_entity, nullptr);
    struct Case {
        qorVector back; // the camera's axis 2
    } cases[] = {{{0.0f, -1.0f, 0.0f, 0.0f}}, {{0.6f, 0.0f, 0.8f, 0.0f}}, {{0.0f, 0.0f, 1.0f, 0.0f}}};
    for (const Case& c : cases) {
        qorFrame camera;
        camera.z_axis = c.back;
        camera.o = {10.0f, 20.0f, 5.0f, 1.0f};
        mission->set_camera_frame(camera, 1.0f);
        const qorFrame& f = mission->precipitation_entity->frame;
        EXPECT_FLOAT_EQ(f.o.x, 10.0f);
        EXPECT_FLOAT_EQ(f.o.z, 5.0f);
        EXPECT_FLOAT_EQ(f.z_axis.z, 1.0f);
        for (const qorVector* axis : {&f.x_axis, &f.y_axis, &f.z_axis})
            for (float v : {axis->x, axis->y, axis->z})
                EXPECT_TRUE(std::isfinite(v)) << c.back.z;
        if (c.back.z < 1.0f) {
            // Level, and along the view where the view is not vertical.
            EXPECT_NEAR(f.y_axis.z, 0.0f, 1e-6f);
            EXPECT_GT(-dot_product(f.y_axis, c.back), 0.0f);
        }
    }
}

// The rain's entity stands at the camera: the scene's view culling keeps it (its box reaches past the
// view), so the streaks are built into the frame's batch mesh. It had a box of no size at the camera,
// behind the near plane, and no streak was ever drawn.
TEST_F(Battle_screen_entities, TheRainIsDrawnAroundTheCamera) {
    weather(1, 1.0f);
    ASSERT_NE(mission->precipitation_entity, nullptr);
    if (streak.get_positions().empty()) { // a streak of two triangles
        for (float z : {-0.35f, 0.35f})
            for (float x : {-0.01f, 0.01f})
                streak.add_vertex(streak.add_position({x, 0.0f, z, 1.0f}), 0.0f, 0.0f, 0xFFFFFFFFu,
                                  {0.0f, -1.0f, 0.0f, 0.0f});
        streak.add_face(0, 1, 3);
        streak.add_face(0, 3, 2);
    }
    qorFrame camera;
    camera.z_axis = {0.0f, -1.0f, 0.0f, 0.0f}; // looking along +y, level
    camera.y_axis = {0.0f, 0.0f, 1.0f, 0.0f};
    camera.x_axis = {1.0f, 0.0f, 0.0f, 0.0f};
    camera.o = {10.0f, 20.0f, 5.0f, 1.0f};
    mission->set_camera_frame(camera, 1.0f);
    scene->update_entities(0.1f);
    const qorParticle_system* rain = precipitation();
    ASSERT_NE(rain, nullptr);
    ASSERT_FALSE(rain->particles.empty());
    Render_context context;
    context.camera.set_perspective(1.3f, 1.25f, 0.03f, 1000.0f);
    context.camera.frame = camera;
    scene->render(context, false);
    ASSERT_NE(rain->batch_mesh, nullptr) << "the rain was culled";
    EXPECT_EQ(rain->batch_mesh->get_positions().size(),
              rain->particles.size() * streak.get_positions().size());
}

TEST_F(Battle_screen_entities, TheFlareShowsOnlyTowardsTheSun) {
    weather(0, 0.0f);
    ASSERT_NE(mission->flare_entity, nullptr);
    // The sun's light travels along +y, down a little: it stands towards -y.
    auto* sun = new Scene_light;
    sun->kind = scene_light_directional;
    sun->direction[1] = 0.9f;
    sun->direction[2] = -0.43588989f;
    scene->lights.push_back(sun);
    qorFrame camera;
    camera.z_axis = {0.0f, 1.0f, 0.0f, 0.0f}; // looking along -y
    mission->set_camera_frame(camera, 1.0f);
    EXPECT_TRUE(mission->flare_entity->visible);
    EXPECT_LT(mission->flare_entity->frame.o.y, -400.0f) << "out where the sun is";
    camera.z_axis = {0.0f, -1.0f, 0.0f, 0.0f}; // its back to the sun
    mission->set_camera_frame(camera, 1.0f);
    EXPECT_FALSE(mission->flare_entity->visible);
}

} // namespace

// The edit mode's cursor carries a copy of the pack's "edit_cursor" after its selection highlight (which
// the edit mode draws into), and reaches 290.5 m; the hover and the preview reach 33.5 m. All hidden.
TEST_F(Battle_screen_entities, TheEditCursorCarriesTheCursorMeshAndTheOverlaysTheirReach) {
    qorMesh* cursor = resource_manager.allocate_block<qorMesh>(1);
    cursor->name = "edit_cursor";
    cursor->add_rectangle({0, 0, 0, 0}, 2.0f, 2.0f, 0, 1, 1, 1, 0xffffffff);
    resource_manager.register_resource(cursor, "battle_screen_test", 0);
    resource_manager.sort_meshes();
    mission->create_edit_overlays();
    const qorEntity* edit_cursor = mission->edit_cursor_entity;
    ASSERT_NE(edit_cursor, nullptr);
    ASSERT_EQ(edit_cursor->meshes.size(), 2u);
    EXPECT_TRUE(edit_cursor->meshes[0]->vertices.empty()) << "the highlight comes first";
    const qorMesh* copy = edit_cursor->meshes[1];
    EXPECT_NE(copy, cursor) << "a copy, not the pack's own";
    EXPECT_EQ(copy->source, cursor);
    EXPECT_STREQ(copy->name.c_str(), "edit_cursor");
    EXPECT_FLOAT_EQ(edit_cursor->bounds.radius, 290.5f);
    for (const qorEntity* other : {mission->hover_entity, mission->preview_entity}) {
        ASSERT_NE(other, nullptr);
        EXPECT_FLOAT_EQ(other->bounds.radius, 33.5f);
        EXPECT_EQ(other->visible, 0);
    }
    EXPECT_EQ(edit_cursor->visible, 0);
}
