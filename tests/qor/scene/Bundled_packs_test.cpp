// The packs the build generates for the bundled content, read back through the engine's reader.
#include "platform/gfx/Gfx.h"
#include "platform/system/Path_resolver.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorBody.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/render/qorTexture.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorSkeleton.h"
#include "tests/qor/scene/pack_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

TEST_F(Pack_test, BundledPacksLoadWithoutAWarning) {
#ifndef SORV_GENERATED_DIR
    GTEST_SKIP() << "the pack generator is not part of this build";
#else
    std::filesystem::current_path(SORV_GENERATED_DIR);
    platform::clear_path_cache();
    for (const char* name :
         {"core_shaders", "core_textures", "core_materials", "core_ui_meshes", "core_pictures",
          "duzeza_scene", "duzeza_skeletons", "duzeza_items_props", "duzeza_fire_water", "duzeza_terrain"})
        resource_manager.load_resource_file(name, false);
    resource_manager.sort_meshes();
    EXPECT_TRUE(boxes_shown().empty());
    const std::string log = Engine_log.buffer.c_str();
    EXPECT_EQ(log.find("qor_warning"), std::string::npos) << log;
    EXPECT_EQ(log.find("qor_post_warning_line"), std::string::npos) << log;

    // What start-up and the renderer look up by name.
    for (const char* shader :
         {"def_shader", "def_shader_ffp", "render_to_depth_shader", "render_to_depth_skin_shader",
          "render_to_depth_biased_shader", "render_character_shadow", "render_character_shadow_with_skin",
          "render_to_light_depth_shader", "render_to_light_depth_skin_shader", "shadow_shader",
          "flora_shader"})
        EXPECT_NE(resource_manager.get_shader(shader, false), nullptr) << shader;
    EXPECT_NE(resource_manager.get_texture("cursor", false), nullptr);
    EXPECT_EQ(resource_manager.get_default_material()->name, "default");
    EXPECT_EQ(resource_manager.get_ui_font_material()->name, "ui_font");
    EXPECT_EQ(resource_manager.get_fallback_mesh()->name, "battle_track");
    // On a device with shaders every material gets its own shader.
    render_device_caps.vertex_shader_version = 3 * 256;
    render_device_caps.pixel_shader_version = 3 * 256;
    for (qorMaterial* material : resource_manager.materials)
        EXPECT_STREQ(resource_manager.resolve_shader(material->shader_name.c_str())->name.c_str(),
                     material->shader_name.c_str());

    EXPECT_EQ(resource_manager.shaders.size(), 22u);
    // The font's two textures are among them: its glyphs and their halo ("font_background.dds"), which
    // the message log's shadow copy of its text is drawn through.
    EXPECT_EQ(resource_manager.textures.size(), 36u);
    const qorMaterial* halo = resource_manager.get_material("ui_font_background");
    ASSERT_NE(halo, nullptr);
    EXPECT_EQ(halo->textures[0], resource_manager.get_texture("font_background", false));
    EXPECT_NE(halo->textures[0], nullptr);
    EXPECT_EQ(resource_manager.materials.size(), 72u);
    EXPECT_EQ(resource_manager.meshes.size(), 238u);
    EXPECT_EQ(resource_manager.bodies.size(), 14u);

    // The module's scene content: meshes with their materials and bodies.
    const qorMesh* ground = resource_manager.find_mesh("ground_tile");
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->material->name, "ground_grass");
    EXPECT_EQ(ground->faces.size(), 32u);
    EXPECT_FLOAT_EQ(ground->bounding_box.max.x, 10.0f);
    const qorMesh* box = resource_manager.find_mesh("box_prop");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->faces.size(), 12u);
    EXPECT_FLOAT_EQ(box->bounding_box.max.z, 1.0f);
    const qorMesh* sky = resource_manager.find_mesh("sky_dome");
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->material->flags & 0x20000, 0x20000);
    EXPECT_EQ(resource_manager.get_meta_mesh("box_prop")->level_count, 1);

    qorBody* crate = resource_manager.get_body("bo_box_prop");
    ASSERT_EQ(crate->top_part->get_type(), body_part_manifold);
    EXPECT_EQ(static_cast<qorManifold_body*>(crate->top_part)->faces.size(), 6u);
    qorBody_part* placed = crate->clone_part();
    placed->transform(qorFrame{});
    // Every face of the crate faces out of it.
    for (qorBody_part* part : static_cast<qorComposite_body*>(placed)->parts) {
        const auto* face = static_cast<const qorQuad*>(part);
        const qorVector out = face->corners[0].subtract({0, 0, 0.5f, 0});
        EXPECT_GT(dot_product(face->normal, out), 0.0f);
    }
    delete placed;
    EXPECT_EQ(resource_manager.get_body("bo_ground_tile")->top_part->get_type(), body_part_composite);

    // Fire and water: particles blend by their alpha, the pond's shader is time-animated, so
    // a scene that draws it renders its reflection; the blob shadow is dark in the middle.
    EXPECT_EQ(resource_manager.find_mesh("prt_mesh_fire")->material->flags & 0x700, 0x100);
    EXPECT_EQ(resource_manager.find_mesh("prt_mesh_smoke")->material->flags & 0x700, 0x100);
    const qorMesh* pond = resource_manager.find_mesh("prop_pond");
    ASSERT_NE(pond, nullptr);
    EXPECT_TRUE(resource_manager.resolve_shader(pond->material->shader_name.c_str())->has_flag(0x100));
    EXPECT_NEAR(pond->bounding_box.max.z, 0.05f, 1e-5f);
    EXPECT_NEAR(resource_manager.find_mesh("prop_brazier")->bounding_box.max.z, 0.9f, 1e-5f);
    EXPECT_NE(resource_manager.get_body("bo_prop_brazier"), nullptr);

    // What the module's records name: every mesh closed and finite, standing where its records expect.
    for (const char* name :
         {"weapon_reed_sword",  "shield_willow_round", "bow_ash_short",    "arrows_reed",
          "arrows_reed_quiver", "armor_padded_coat",   "horse_marsh_pony", "food_smoked_eel",
          "prop_reed_hut",      "prop_salt_gate",      "prop_ferry_post",  "prt_mesh_rain",
          "prt_mesh_snow",      "prt_mesh_blood",      "prt_mesh_dust",    "prt_mesh_splash",
          "prt_mesh_mist",      "icon_map_rider",      "icon_map_camp",    "icon_map_town",
          "menu_marsh_town",    "ui_background_marsh", "banner_reed",      "flora_reed_bed",
          "flora_reed_bed_b",   "flora_willow",        "flora_salt_pine",  "sky_clear_marsh",
          "sky_overcast",       "crossbow_marsh",      "bolts_reed",       "bolts_reed_quiver",
          "javelin_reed",       "flying_missile",      "prop_reed_banner", "sample_flare",
          "crosshair_up",       "crosshair_left",      "crosshair_right",  "arrow_up",
          "arrow_right",        "arrow_down",          "arrow_left"}) {
        const qorMesh* mesh = resource_manager.find_mesh(name);
        ASSERT_NE(mesh, nullptr) << name;
        ASSERT_NE(mesh->material, nullptr) << name;
        EXPECT_FALSE(mesh->faces.empty()) << name;
        EXPECT_LT(mesh->bounding_box.min.x, mesh->bounding_box.max.x) << name;
    }
    for (const char* name :
         {"ground_gray_stone", "ground_brown_stone", "ground_turf", "ground_steppe", "ground_snow",
          "ground_earth", "ground_desert", "ground_forest", "ground_pebbles", "ground_village", "ground_path",
          "ground_turf_detail", "ground_forest_detail", "mat_tableau_sample"})
        EXPECT_NE(std::find_if(resource_manager.materials.begin(), resource_manager.materials.end(),
                               [&](const qorMaterial* m) { return m->name == name; }),
                  resource_manager.materials.end())
            << name;
    EXPECT_EQ(resource_manager.find_mesh("sky_overcast")->material->name, "sky_day");
    // A battle scales its sky by 200 around the camera: the dome stays inside the far plane (800 m) and
    // its skirt reaches below the horizon.
    for (const char* name : {"sky_clear_marsh", "sky_overcast", "sky_night", "sky_hdr_day", "sky_dusk"}) {
        const qorMesh* sky = resource_manager.find_mesh(name);
        ASSERT_NE(sky, nullptr) << name;
        EXPECT_LT(200.0f * sky->bounding_box.max.z, 800.0f) << name;
        EXPECT_LT(sky->bounding_box.min.z, 0.0f) << name;
        EXPECT_EQ(sky->material->name, "sky_day") << name;
    }
    EXPECT_EQ(resource_manager.find_mesh("flora_willow")->material->shader_name, "flora_shader");
    // The prisms: a 12-sided shield is 12 side quads and two 12-triangle caps, wound outwards.
    const qorMesh* shield = resource_manager.find_mesh("shield_willow_round");
    EXPECT_EQ(shield->faces.size(), 48u);
    EXPECT_NEAR(shield->bounding_box.max.x, 0.3f, 1e-5f);
    for (const char* name : {"bo_prop_reed_hut", "bo_flora_willow", "bo_flora_salt_pine"})
        EXPECT_EQ(resource_manager.get_body(name)->top_part->get_type(), body_part_manifold) << name;
    // The salt gate is two posts: walking through between them meets nothing.
    qorBody* gate = resource_manager.get_body("bo_prop_salt_gate");
    ASSERT_EQ(gate->top_part->get_type(), body_part_composite);
    EXPECT_EQ(static_cast<qorComposite_body*>(gate->top_part)->parts.size(), 2u);

    // Character pieces: skinned ones bound to the bones they lie on, every position on some bone;
    // pieces hung on a bone are not skinned.
    struct Piece {
        const char* name;
        int bones; // highest bound bone + 1, 0 when hung on a bone
        int some_bone;
    };
    for (const Piece& piece :
         {Piece{"skin_head", 10, 9}, Piece{"skin_hair_short", 10, 9}, Piece{"skin_beard_short", 10, 9},
          Piece{"helmet_great", 10, 9}, Piece{"hood_reed", 10, 9}, Piece{"skin_body", 18, 12},
          Piece{"armor_padded_coat_fem", 18, 8}, Piece{"def_trousers", 6, 5},
          Piece{"horse_marsh_pony", 23, 22}, Piece{"gloves_reedLx", 0, -1}, Piece{"boots_leatherR", 0, -1},
          Piece{"troop_label_banner_hl", 0, -1}}) {
        const qorMesh* mesh = resource_manager.find_mesh(piece.name);
        ASSERT_NE(mesh, nullptr) << piece.name;
        EXPECT_FALSE(mesh->faces.empty()) << piece.name;
        EXPECT_EQ(mesh->bone_count, piece.bones) << piece.name;
        std::size_t bound = 0;
        bool has_bone = piece.some_bone < 0;
        for (const qorSkin_record& record : mesh->skin_records) {
            bound += record.pairs.size();
            has_bone = has_bone || record.bone == piece.some_bone;
        }
        EXPECT_EQ(bound, piece.bones ? mesh->positions.size() : 0u) << piece.name;
        EXPECT_TRUE(has_bone) << piece.name;
    }
    // Each piece has its own colour, so a picture tells them apart.
    std::vector<std::uint32_t> colours;
    for (const char* name : {"helmet_kettle", "helmet_nasal", "helmet_great", "hood_reed",
                             "armor_padded_coat", "armor_padded_coat_fem", "def_trousers", "boots_leatherL",
                             "gloves_reedL", "gloves_reedLx", "skin_body"}) {
        const std::uint32_t colour = resource_manager.find_mesh(name)->vertices[0].colour;
        EXPECT_EQ(std::count(colours.begin(), colours.end(), colour), 0) << name;
        colours.push_back(colour);
    }
    // The quiver's keys at 10, 20, ... 60 show 0 to 5 shafts: at 10 nothing rises past its rim (at the
    // origin, the quiver running along +y as the weapons do).
    const qorMesh* quiver = resource_manager.find_mesh("arrows_reed_quiver");
    ASSERT_EQ(quiver->anim_keys.count(), 6);
    EXPECT_EQ(quiver->anim_keys.times[0], 10);
    float lowest[2] = {};
    for (int k : {0, 5})
        for (const qorVector& p : quiver->anim_keys.keys[static_cast<std::size_t>(k)].positions)
            lowest[k / 5] = std::min(lowest[k / 5], p.y);
    EXPECT_GE(lowest[0], 0.0f);
    EXPECT_LT(lowest[1], -0.2f);
    // The head is a half with its centre line at x 0, ready to be mirrored.
    const qorMesh* head = resource_manager.find_mesh("skin_head");
    EXPECT_GE(head->bounding_box.min.x, 0.0f);
    EXPECT_EQ(head->anim_keys.count(), 3);

    // Skeletons and their looping animations.
    const qorSkeleton_model* human = resource_manager.get_skeleton_model("skel_human");
    const qorSkeleton_model* horse = resource_manager.get_skeleton_model("skel_horse");
    ASSERT_EQ(human->name, "skel_human");
    ASSERT_EQ(horse->name, "skel_horse");
    EXPECT_EQ(human->bone_count, 20);
    EXPECT_EQ(horse->bone_count, 28);
    EXPECT_EQ(horse->bone_masks[0], 0x0FFFFF0Fu);
    EXPECT_GT(human->bones[9].model_frame.o.z, 1.6f); // the head
    for (const char* name : {"human_idle", "horse_idle"}) {
        const qorSkeleton_anim* anim = resource_manager.get_skeleton_anim(name);
        ASSERT_EQ(anim->name, name);
        const qorSkeleton_model* model = name[1] == 'u' ? human : horse;
        ASSERT_EQ(static_cast<int>(anim->channels.size()), model->bone_count);
        for (const qorAnim_channel& channel : anim->channels) {
            const auto& keys = channel.rotations.values;
            ASSERT_EQ(keys.size(), 3u);
            EXPECT_FLOAT_EQ(keys.front().w, keys.back().w); // it loops
        }
    }
    EXPECT_EQ(resource_manager.get_skeleton_anim("horse_idle")->channels[0].translation_flag, 1);
    // The module's actions play these over their frames: keys must reach each action's last frame.
    const struct {
        const char* name;
        int last_frame;
        bool loops;
    } actions[] = {{"anim_stand", 90, true},
                   {"anim_walk", 32, true},
                   {"anim_strike", 28, true},
                   {"anim_death", 60, false}};
    for (const auto& action : actions) {
        const qorSkeleton_anim* anim = resource_manager.get_skeleton_anim(action.name);
        ASSERT_EQ(anim->name, action.name);
        ASSERT_EQ(static_cast<int>(anim->channels.size()), human->bone_count) << action.name;
        const auto& keys = anim->channels[0].rotations;
        EXPECT_EQ(keys.times.back(), action.last_frame) << action.name;
        EXPECT_EQ(keys.values.front().w == keys.values.back().w, action.loops) << action.name;
    }
    // The gait, idle, riding and horse animations the module's actions play: one track per bone of
    // their skeleton, keys up to the last frame the actions name.
    const struct {
        const char* name;
        const qorSkeleton_model* skeleton;
        int last_frame;
    } played[] = {{"anim_walk_cycle", human, 40},
                  {"anim_run_cycle", human, 24},
                  {"anim_side_step_right", human, 40},
                  {"anim_side_step_left", human, 40},
                  {"anim_turn", human, 30},
                  {"anim_idle_a", human, 90},
                  {"anim_idle_b", human, 90},
                  {"anim_idle_c", human, 90},
                  {"anim_ride_seated", human, 30},
                  {"anim_ride_lance_up", human, 30},
                  {"anim_ride_couched", human, 30},
                  {"horse_stand", horse, 60},
                  {"horse_walk", horse, 48},
                  {"horse_trot", horse, 32},
                  {"horse_canter", horse, 28},
                  {"horse_gallop", horse, 22},
                  {"horse_back", horse, 48},
                  {"horse_jump", horse, 40}};
    for (const auto& p : played) {
        const qorSkeleton_anim* anim = resource_manager.get_skeleton_anim(p.name);
        ASSERT_EQ(anim->name, p.name);
        ASSERT_EQ(static_cast<int>(anim->channels.size()), p.skeleton->bone_count) << p.name;
        EXPECT_EQ(anim->channels[1].rotations.times.back(), p.last_frame) << p.name;
    }
    // A walk cycle's two feet pass each other: the thighs swing opposite ways at a quarter.
    const qorSkeleton_anim* walk = resource_manager.get_skeleton_anim("anim_walk_cycle");
    EXPECT_GT(walk->channels[1].rotations.values[1].x * walk->channels[4].rotations.values[1].x, -1.0f);
    EXPECT_LT(walk->channels[1].rotations.values[1].x * walk->channels[4].rotations.values[1].x, 0.0f);
#endif
}

// Standing, walking and riding, the bundled humans hold their arms down at their sides: the bind pose
// holds them straight out, so an animation keyed on it alone shows a T-pose.
TEST_F(Pack_test, BundledHumanAnimationsHangTheArmsDown) {
#ifndef SORV_GENERATED_DIR
    GTEST_SKIP() << "the pack generator is not part of this build";
#else
    std::filesystem::current_path(SORV_GENERATED_DIR);
    platform::clear_path_cache();
    for (const char* name : {"core_shaders", "core_textures", "core_materials", "duzeza_skeletons"})
        resource_manager.load_resource_file(name, false);
    qorSkeleton skeleton;
    skeleton.init_from_model(*resource_manager.get_skeleton_model("skel_human"));
    constexpr int shoulder[2] = {10, 15}, hand[2] = {13, 18}, side[2] = {1, -1};
    // The hands that hang in each: a raised lance or a blow lifts the right one.
    const struct {
        const char* name;
        bool right_hangs;
    } animations[] = {
        {"human_idle", true},          {"anim_stand", true},           {"anim_idle_a", true},
        {"anim_idle_b", true},         {"anim_idle_c", true},          {"anim_walk", true},
        {"anim_walk_cycle", true},     {"anim_run_cycle", true},       {"anim_turn", true},
        {"anim_side_step_left", true}, {"anim_side_step_right", true}, {"anim_ride_seated", true},
        {"anim_ride_lance_up", false}, {"anim_ride_couched", false},   {"anim_strike", false}};
    for (const auto& animation : animations) {
        const qorSkeleton_anim* anim = resource_manager.get_skeleton_anim(animation.name);
        const Animation_key_range range{0, anim->channels[0].rotations.times.back()};
        for (float progress : {0.0f, 0.25f, 0.5f, 0.8f})
            for (int s = 0; s < (animation.right_hangs ? 2 : 1); ++s) {
                qorFrame top, bottom;
                skeleton.compute_bone_frame_from_animation(top, anim, range, shoulder[s], progress);
                skeleton.compute_bone_frame_from_animation(bottom, anim, range, hand[s], progress);
                const std::string at = std::string(animation.name) + " at " + std::to_string(progress) +
                                       (s ? " right" : " left");
                EXPECT_LT(bottom.o.z, top.o.z - 0.4f) << at;
                // Beside the body, not through it, and not held out.
                EXPECT_GT(bottom.o.x * static_cast<float>(side[s]), 0.22f) << at;
                EXPECT_LT(bottom.o.x * static_cast<float>(side[s]), 0.5f) << at;
            }
    }
    // The arms swing with the stride, against the legs: the left hand forward when the left thigh
    // is back.
    const qorSkeleton_anim* walk = resource_manager.get_skeleton_anim("anim_walk_cycle");
    qorFrame left_hand, left_foot;
    skeleton.compute_bone_frame_from_animation(left_hand, walk, {0, 40}, 13, 0.75f);
    skeleton.compute_bone_frame_from_animation(left_foot, walk, {0, 40}, 3, 0.75f);
    EXPECT_GT(left_hand.o.y, 0.1f);
    EXPECT_LT(left_foot.o.y, -0.1f);
    // A raised lance holds the right hand above the shoulder; a couched one forward at the waist.
    qorFrame top, bottom;
    skeleton.compute_bone_frame_from_animation(top, resource_manager.get_skeleton_anim("anim_ride_lance_up"),
                                               {0, 30}, 15, 0.5f);
    skeleton.compute_bone_frame_from_animation(
        bottom, resource_manager.get_skeleton_anim("anim_ride_lance_up"), {0, 30}, 18, 0.5f);
    EXPECT_GT(bottom.o.z, top.o.z);
    skeleton.compute_bone_frame_from_animation(
        bottom, resource_manager.get_skeleton_anim("anim_ride_couched"), {0, 30}, 18, 0.5f);
    EXPECT_GT(bottom.o.y, 0.15f);
    EXPECT_LT(bottom.o.z, top.o.z - 0.2f);
#endif
}
