#include "program/src/app/Scene_viewer.h"

#include "program/src/app/Character_figure.h"
#include "program/src/screens/Window_step.h"
#include "program/src/driver/Start_window.h"
#include "program/src/app/Terrain_preview.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/agents/Skin_heads.h"
#include "program/src/data/Game.h"
#include "program/src/data/Site.h"
#include "program/src/data/Skin.h"
#include "program/src/driver/Application.h"
#include "program/src/driver/Frame_step.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Render_context.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr float ground_tile_size = 20.0f; // the bundled ground_tile mesh
// The flat collision surface's squares: small, so that a ground shadow's mesh stays near its caster
// and its blob image (whose addressing repeats) is not seen again beside it.
constexpr float ground_face_size = 0.5f;
constexpr int grid_exponent = 5; // 32 x 32 cells over the scene's area

struct Viewer {
    bool on = false;
    bool failed = false;
    std::string scene_id;
    std::vector<Scene_viewer_step> steps;
    std::vector<Scene_viewer_frame_step> frame_steps;
    std::unique_ptr<qorScene> scene;
    std::unique_ptr<qorMesh> sky;
    Render_context context;
    int scene_index = -1;
    float turn = 0.0f;
};

Viewer& viewer() {
    static Viewer v;
    return v;
}

qorVector point(float x, float y, float z) {
    return {x, y, z, 1.0f};
}

// The scene's area from its record, at least 40 m across whatever the record says.
void scene_area(const Site& site, float low[2], float high[2]) {
    for (int a = 0; a < 2; ++a) {
        low[a] = std::min(site.min_corner[a], site.max_corner[a]);
        high[a] = std::max(site.min_corner[a], site.max_corner[a]);
        if (!std::isfinite(low[a]) || !std::isfinite(high[a]) || high[a] - low[a] > 10000.0f) {
            low[a] = -100.0f;
            high[a] = 100.0f;
        }
        const float middle = 0.5f * (low[a] + high[a]);
        low[a] = std::min(low[a], middle - 20.0f);
        high[a] = std::max(high[a], middle + 20.0f);
    }
}

// An empty id asks for the first scene.
int find_scene(const Game& game, const std::string& id) {
    if (id.empty()) return game.scene_count > 0 && game.scenes ? 0 : -1;
    return game.find_scene_id(id.c_str());
}

void report_unknown_scene(const Game& game, const std::string& id) {
    std::string known;
    for (int i = 0; i < game.scene_count; ++i) {
        if (i) known += ", ";
        known += game.scenes[i].id.c_str();
    }
    std::fprintf(stderr, "sorvantel: the module has no scene '%s' (its scenes: %s)\n", id.c_str(),
                 known.empty() ? "none" : known.c_str());
}

void add_sun(qorScene& scene) {
    // High in the south-west: short shadows that fall north-east of what casts them.
    scene.add_directional_light(qorVector{0.35f, 0.3f, -0.89f, 0.0f}, qorVector{1.0f, 0.97f, 0.9f, 0.0f});
    scene.ambient_colour = qorVector{0.35f, 0.35f, 0.4f, 1.0f};
    scene.ground_ambient_colour = qorVector{0.25f, 0.22f, 0.18f, 1.0f};
}

void place_objects(Scene_viewer_build& build) {
    for (const Mission_object& object : build.site.objects) {
        if (object.meta_type != meta_type_scene_prop && object.meta_type != meta_type_runtime_prop) continue;
        const qorVector scale{object.scale[0], object.scale[1], object.scale[2], 0.0f};
        build.scene.create_scene_prop(object.kind, object.frame, scale);
    }
}

const Mission_object* entry_point(const Site& site, int number) {
    for (const Mission_object& object : site.objects)
        if (object.meta_type == meta_type_entry_point && object.variation == number) return &object;
    return nullptr;
}

bool build_scene(Viewer& v, Game& game) {
    v.scene_index = find_scene(game, v.scene_id);
    if (v.scene_index < 0) {
        report_unknown_scene(game, v.scene_id);
        return false;
    }
    Site& site = game.scenes[v.scene_index];
    if (!site.objects_loaded) load_scene_objects(site, &game, false);
    float low[2], high[2];
    scene_area(site, low, high);
    v.scene = std::make_unique<qorScene>(low[0], low[1], high[0], high[1], grid_exponent, grid_exponent, 0);
    Scene_viewer_build build{*v.scene, site, v.scene_index};
    add_sun(*v.scene);
    build_outdoor_terrain(build);
    place_objects(build);
    build_character_figure(build);
    for (Scene_viewer_step step : v.steps)
        step(build);
    if (const qorMesh* sky = resource_manager.find_mesh("sky_dome")) v.sky.reset(qorMesh::create_copy(*sky));
    Engine_log.write_c_string("Viewing scene ");
    Engine_log.write_c_string(site.id.c_str());
    Engine_log.write_c_string("\n");
    return true;
}

// What the camera circles: entry point 0, where the figure stands, else the middle of the area.
qorVector camera_target(const Site& site) {
    if (const Mission_object* entry = entry_point(site, 0))
        return point(entry->frame.o.x, entry->frame.o.y, entry->frame.o.z + 1.0f);
    float low[2], high[2];
    scene_area(site, low, high);
    return point(0.5f * (low[0] + high[0]), 0.5f * (low[1] + high[1]), 1.0f);
}

void set_up_camera(Viewer& v, const Site& site, int width, int height) {
    Render_context& c = v.context;
    c.viewport = {0, 0, width, height, 0.0f, 1.0f};
    c.flags = context_clear_colour | context_clear_depth;
    c.clear_colour = 0xFFC8D7F0;
    c.fixed_lighting = 1;
    c.lights.assign(v.scene->lights.begin(), v.scene->lights.end());
    // 12 m out and 6 m up: the figure, what stands near it and the scene behind.
    constexpr float radius = 12.0f;
    const qorVector target = camera_target(site);
    const qorVector eye =
        point(target.x + radius * std::sin(v.turn), target.y - radius * std::cos(v.turn), target.z + 5.0f);
    c.camera.frame = look_at_frame(eye, target);
    c.camera.set_perspective(1.0f, static_cast<float>(width) / static_cast<float>(height), 0.5f, 1000.0f);
    v.scene->camera_position = eye;
}

void update_viewer(float dt) {
    Viewer& v = viewer();
    if (v.failed) return;
    if (!v.scene) {
        if (!start_module_loaded() || !current_game) return;
        if (!build_scene(v, *current_game)) {
            v.failed = true;
            game_quit_requested = true;
            return;
        }
        // The title, welcome and status lines would cover the scene.
        if (Starting_window* window = starting_window()) window->hide_status();
    }
    Site& site = current_game->scenes[v.scene_index];
    Scene_viewer_build build{*v.scene, site, v.scene_index};
    v.scene->update_entities(dt);
    for (Scene_viewer_frame_step step : v.frame_steps)
        step(build, dt);
    if (!application) return;
    const platform::Gfx_surface_desc& screen = application->back_buffer_desc;
    if (screen.width <= 0 || screen.height <= 0) return;
    // A fixed step a frame (a turn in 42 s at 60 frames a second): the picture of frame N is the same
    // on every machine, however long its frames took.
    v.turn += 0.0025f;
    set_up_camera(v, site, screen.width, screen.height);
    v.scene->render(v.context, true);
    if (v.sky) {
        // The dome goes around the scene's middle: its 500 m radius keeps it beyond everything.
        const qorFrame around;
        v.sky->render(v.context, around);
    }
    v.context.load_ondemand_textures(false);
}

void release_viewer() {
    Viewer& v = viewer();
    // The scene's copies go while their materials still exist.
    v.context.reset_after_frame();
    v.sky.reset();
    v.scene.reset();
}

} // namespace

void add_scene_viewer_step(Scene_viewer_step step) {
    if (step) viewer().steps.push_back(step);
}

void add_scene_viewer_frame_step(Scene_viewer_frame_step step) {
    if (step) viewer().frame_steps.push_back(step);
}

void build_flat_ground(Scene_viewer_build& build) {
    float low[2], high[2];
    scene_area(build.site, low, high);
    if (const qorMesh* tile = resource_manager.find_mesh("ground_tile")) {
        // Tiles reach a little past the area, so that its edge is not in view.
        const float margin = 2.0f * ground_tile_size;
        for (float x = low[0] - margin; x < high[0] + margin; x += ground_tile_size)
            for (float y = low[1] - margin; y < high[1] + margin; y += ground_tile_size) {
                qorEntity* entity = build.scene.create_entity(entity_type_static);
                entity->add_mesh(qorMesh::create_copy(*tile));
                qorFrame at;
                at.o = point(x + 0.5f * ground_tile_size, y + 0.5f * ground_tile_size, 0.0f);
                entity->set_frame(at);
            }
    }
    auto* manifold = new qorManifold;
    for (float x = low[0]; x < high[0]; x += ground_face_size)
        for (float y = low[1]; y < high[1]; y += ground_face_size) {
            const float x1 = std::min(x + ground_face_size, high[0]),
                        y1 = std::min(y + ground_face_size, high[1]);
            qorVector corners[4] = {point(x, y, 0), point(x1, y, 0), point(x1, y1, 0), point(x, y1, 0)};
            manifold->add_face(4, corners);
        }
    manifold->build_adjacency();
    build.scene.set_collision_manifold(manifold);
}

void build_stand_in_figure(Scene_viewer_build& build) {
    const Mission_object* entry = entry_point(build.site, 0);
    qorSkeleton_model* model = resource_manager.get_skeleton_model("skel_human");
    if (!entry || !model) return;
    auto* figure = static_cast<qorStrategic_entity*>(build.scene.create_entity(entity_type_strategic));
    figure->skeleton = new qorSkeleton;
    figure->skeleton->set_channel_count(1);
    figure->skeleton->init_from_model(*model);
    // The skin's pieces ride their bones rigidly: skeleton-space copies are moved into their bone's
    // space; feet and hands are modelled in it. The head is the face generator's whole head of skin
    // 0, drawn at 0.95 like every built head (the skin's own head mesh is a half).
    struct Piece {
        const char* mesh;
        int bone;
        bool in_bone_space;
    };
    const qorMesh* whole_head = nullptr;
    if (const qorMeta_mesh* head = generator_head().head;
        head && head->level_count > 0 && !head->levels[0].empty())
        whole_head = head->levels[0].front();
    constexpr Piece pieces[] = {{"skin_body", 7, false},   {"skin_head", 9, false},
                                {"skin_calf_l", 2, true},  {"skin_calf_r", 5, true},
                                {"skin_hand_L", 13, true}, {"skin_hand_R", 18, true}};
    for (const Piece& piece : pieces) {
        const bool head = piece.bone == 9 && whole_head;
        const qorMesh* mesh = head ? whole_head : resource_manager.find_mesh(piece.mesh);
        if (!mesh || piece.bone >= figure->skeleton->bone_count) continue;
        qorBone& bone = figure->skeleton->bones[static_cast<std::size_t>(piece.bone)];
        qorMesh* copy = qorMesh::create_copy(*mesh);
        if (head) {
            copy->scale_uniformly(0.95f); // owns its geometry from here: the generator's head may go
            copy->make_faces_unique();
            // Drawn rigidly here: the face texture's plain material instead of its skinned one.
            if (!skin_table.skins.empty() && !skin_table.skins[0].face_textures.empty())
                if (qorMaterial* plain = skin_table.skins[0].face_textures[0].lod_material)
                    copy->set_material(plain);
        }
        if (!piece.in_bone_space) copy->translate(bone.bind_frame.o.scaled(-1.0f));
        // Rigid on its bone, a piece is not skinned: the skin shader would leave it undrawn.
        if (copy->material && copy->material->shader_name == "skin_shader")
            copy->set_material(resource_manager.get_default_material());
        bone.meshes.push_back(copy);
    }
    if (const qorSkeleton_anim* idle = resource_manager.get_skeleton_anim("human_idle")) {
        int last = 0;
        for (const qorAnim_channel& channel : idle->channels)
            if (!channel.rotations.times.empty()) last = std::max(last, channel.rotations.times.back());
        if (figure->skeleton->set_channel_animation(0, idle, 0, last)) {
            Animation_channel& channel = figure->skeleton->channels[0];
            channel.weight = channel.target_weight = 1.0f;
            channel.bone_mask = ~std::uint64_t{0};
            channel.state = channel_state_looping;
            channel.duration = std::max(1.0f, static_cast<float>(last) / 30.0f);
        }
    }
    figure->bounds.reset();
    figure->bounds.min = qorVector{-0.8f, -0.4f, 0.0f, 1.0f};
    figure->bounds.max = qorVector{0.8f, 0.4f, 1.9f, 1.0f};
    figure->bounds.update_sphere();
    figure->set_frame(entry->frame);
    figure->shadow_radius = 1.5f;
    // Mode 3: the figure's own outline, drawn from the sun and refreshed as it moves.
    figure->set_shadow_flags(3);
    figure->set_distance_fade(1.0f);
}

void install_scene_viewer(const std::string& scene_id) {
    Viewer& v = viewer();
    v.on = true;
    v.scene_id = scene_id;
    set_start_window_scene(update_viewer, release_viewer);
}

bool scene_viewer_failed() {
    return viewer().failed;
}

qorScene* scene_viewer_scene() {
    return viewer().scene.get();
}

Render_context* scene_viewer_context() {
    return &viewer().context;
}
