// A battle of the bundled module from start to frame 602, headless and wired as the program wires
// itself: a new campaign, the main party with levies and archers, the marsh battle on the marsh field
// against the marsh raiders, the scene set-up, ten seconds of battle and what the template's triggers
// do in them. The map legend presentation and the town menu with the texts their scripts put in.
#include "program/src/services/Program_context.h"
#include "Marsh_battle_fixture.h"

#include "program/src/app/Window_options.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Flora_kind.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Action_prompt.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Menu_window.h"
#include "program/src/screens/Presentation_window.h"
#include "qor/core/App_globals.h"
#include "qor/scene/Terrain_flora.h"
#include "qor/ui/qorWidget_base.h"

#include <sys/wait.h>
#include <unistd.h>

// As in the program, the loaded module's flora kinds reach the terrain, and the marsh field's battle
// reads its own copy of them.
TEST_F(Marsh_battle, TheMarshFieldGrowsTheModulesFlora) {
    ASSERT_NE(game, nullptr);
    ASSERT_GT(flora_kind_table.count, 0);
    const auto kinds = static_cast<std::size_t>(flora_kind_table.count);
    EXPECT_EQ(terrain_flora_kinds().size(), kinds);
    Mission* mission = session.start_empty_marsh_field();
    ASSERT_NE(mission, nullptr);
    EXPECT_EQ(&current_terrain_tables(), mission->terrain_tables.get());
    EXPECT_EQ(terrain_flora_kinds().size(), kinds);
}

TEST_F(Marsh_battle, TheBundledBattleSetsUpAndRunsTenSeconds) {
    ASSERT_NE(game, nullptr);
    const int field = field_site();
    const int battle = marsh_template();
    ASSERT_GE(field, 0);
    ASSERT_GE(battle, 0);
    ASSERT_GE(raiders_party(), 0);
    // A ferry post made to follow the player: it starts within a metre of the player's agent.
    Site& site = game->scenes[field];
    ASSERT_EQ(load_scene_objects(site, game, false), Scene_file_status::loaded);
    Mission_object post;
    post.kind = 2;
    post.frame.o = {30.0f, 30.0f, 0.0f, 1.0f};
    site.objects.push_back(post);
    const int post_id = static_cast<int>(site.objects.size()) - 1;
    scene_prop_kinds[2].flags |= 0x1000;
    prepare_encounter();
    // The same site set up twice from the same draws, the AI running in the settling frames: the
    // same objects, entries and agents. Each set-up is made in a child process from this process's
    // state: a second battle in one process does not yet match the first (some state one battle
    // leaves to the next is not yet found).
    std::vector<qorVector> first;
    for (int round = 0; round < 2; ++round) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const pid_t child = fork();
        if (child != 0) {
            close(ends[1]);
            std::vector<qorVector> places;
            qorVector place;
            while (read(ends[0], &place, sizeof place) == static_cast<ssize_t>(sizeof place))
                places.push_back(place);
            close(ends[0]);
            int status = 0;
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            ASSERT_FALSE(places.empty());
            if (round == 0) {
                first = places;
                continue;
            }
            ASSERT_EQ(places.size(), first.size());
            for (std::size_t i = 0; i < places.size(); ++i) {
                EXPECT_FLOAT_EQ(places[i].x, first[i].x) << i;
                EXPECT_FLOAT_EQ(places[i].y, first[i].y) << i;
                EXPECT_FLOAT_EQ(places[i].z, first[i].z) << i;
            }
            continue;
        }
        close(ends[0]);
        reset_random_generators();
        start_mission_with_template(meta_mission, battle, field, 0);
        finish_mission_start(meta_mission);
        const Mission& m = current_mission();
        std::vector<qorVector> places;
        for (int id = m.mission_objects.first_used(); id < m.mission_objects.count;
             m.mission_objects.next_used(id))
            places.push_back(m.mission_objects.record_at(id)->frame.o);
        for (const Entry_record& entry : m.entry_points)
            places.push_back(entry.base.o);
        // Agents' ids depend on the pool's history (a fresh pool hands them out in another order), their
        // places do not.
        std::vector<qorVector> agents;
        for (int id = m.agents.first_used(); id < m.agents.count; m.agents.next_used(id))
            agents.push_back(m.agents.record_at(id)->position);
        std::sort(agents.begin(), agents.end(), [](const qorVector& a, const qorVector& b) {
            return a.x < b.x || (a.x == b.x && a.y < b.y);
        });
        places.insert(places.end(), agents.begin(), agents.end());
        const std::size_t bytes = places.size() * sizeof(qorVector);
        _exit(write(ends[1], places.data(), bytes) == static_cast<ssize_t>(bytes) ? 0 : 1);
    }
    reset_random_generators();
    start_mission_with_template(meta_mission, battle, field, 0);
    finish_mission_start(meta_mission);
    Mission& mission = current_mission();
    ASSERT_NE(mission.scene, nullptr);
    // On foot from entry 0 to entry 1 the only way across the fence (x = 84) is its gap (y 76-80).
    {
        ASSERT_NE(mission.scene->ai_mesh, nullptr);
        const AI_mesh_face* from = mission.scene->find_ai_mesh_face(mission.entry_points[0].base.o);
        const AI_mesh_face* to = mission.scene->find_ai_mesh_face(mission.entry_points[1].base.o);
        ASSERT_NE(from, nullptr);
        ASSERT_NE(to, nullptr);
        std::vector<const AI_mesh_face*> faces(ai_path_limit);
        std::vector<Path_slot> slots(ai_path_limit);
        std::int32_t count = 0, expansions = 0;
        ASSERT_TRUE(mission.scene->ai_mesh->find_path(from, to, faces.data(), slots.data(), count, expansions,
                                                      0, 0.5f));
        int crossings = 0;
        for (int i = 0; i + 1 < count; ++i) {
            const Path_slot& a = slots[static_cast<std::size_t>(i)];
            const Path_slot& b = slots[static_cast<std::size_t>(i) + 1];
            if ((a.x - 84.0f) * (b.x - 84.0f) > 0.0f) continue;
            ++crossings;
            EXPECT_GE(std::min(a.y, b.y), 75.0f) << "crossing " << i;
            EXPECT_LE(std::max(a.y, b.y), 81.0f) << "crossing " << i;
        }
        EXPECT_GE(crossings, 1);
    }
    const Agent* player = mission.agent_at(mission.player_agent);
    ASSERT_NE(player, nullptr);
    const qorVector& post_at = mission.mission_objects.record_at(post_id)->frame.o;
    EXPECT_LE(std::fabs(post_at.x - player->position.x), 1.0f);
    EXPECT_LE(std::fabs(post_at.y - player->position.y), 1.0f);
    EXPECT_EQ(mission.mission_objects.record_at(post_id)->entity->frame.o.x, post_at.x);
    scene_prop_kinds[2].flags &= ~std::uint64_t{0x1000};
    const qorScene& scene = *mission.scene;

    // Generated ground 168 x 128 m, the field 24 m in from its sides.
    EXPECT_FLOAT_EQ(mission.scene_max_x, 168.0f);
    EXPECT_FLOAT_EQ(mission.playable_min_x, 24.0f);
    EXPECT_FLOAT_EQ(mission.playable_max_y, 104.0f);
    ASSERT_NE(scene.terrain_height_grid, nullptr);
    EXPECT_GT(mission.ai_mesh.faces.count, 2000);
    for (int e = 0; e < 4; ++e) {
        const Entry_record& entry = mission.entry_points[e];
        float height = 0.0f;
        qorBody_part* face = nullptr;
        scene.get_ground_height(entry.base.o, height, &face);
        EXPECT_NE(face, nullptr) << e;
        EXPECT_NEAR(entry.base.o.z, height, 1e-3f) << e;
        EXPECT_EQ(entry.is_default, 0) << e;
    }
    EXPECT_NEAR(mission.entry_points[1].base.o.x - mission.entry_points[0].base.o.x, 70.0f, 1e-3f);
    int props = 0;
    for (int id = mission.mission_objects.first_used(); id < mission.mission_objects.count;
         mission.mission_objects.next_used(id)) {
        const Mission_object_record& object = *mission.mission_objects.record_at(id);
        if (object.meta_type != 0) continue;
        ++props;
        ASSERT_NE(object.entity, nullptr) << id;
        // The post's kind has no body; huts and fences have theirs.
        EXPECT_EQ(object.entity->extra_body_parts.empty(),
                  scene_prop_kinds[object.sub_kind_id].body == nullptr)
            << id;
    }
    // Two huts, nineteen lengths of fence, the post, and the chest, the lever and the post to break.
    EXPECT_EQ(props, 25);
    // What scripts and orders find on the mission: a hut's meta mesh (no plain mesh), ground under a point.
    const qorEntity* hut = mission.mission_objects.record_at(4)->entity;
    EXPECT_FALSE(hut->meta_meshes.empty());
    EXPECT_TRUE(hut->meshes.empty());
    qorVector order_point{60.0f, 50.0f, 7.0f, 0.0f};
    snap_to_battle_ground(order_point);
    float ground = 0.0f;
    scene.get_ground_height({60.0f, 50.0f, 0.0f, 0.0f}, ground, nullptr);
    EXPECT_FLOAT_EQ(order_point.z, ground);

    // Each record's scaled count (battle size 0: x1.25), every one on the ground by its entry, armed
    // from its troop, riders on their horses.
    const Mission_template& running = mission_templates[battle];
    std::map<int, int> by_record, by_team;
    int riders = 0, mounted = 0;
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& a = *mission.agents.record_at(id);
        if (a.is_horse_agent()) continue;
        ++by_record[a.spawn_record];
        ++by_team[a.team];
        const Entry_record& entry = mission.entry_points[running.groups[a.spawn_record].entry_point];
        EXPECT_LT(std::hypot(a.position.x - entry.base.o.x, a.position.y - entry.base.o.y), 16.0f) << id;
        float height = 0.0f;
        scene.get_ground_height(a.position, height, nullptr);
        EXPECT_NEAR(a.position.z, height, 0.05f) << id;
        const Troop& troop = game->troops[a.troop_no];
        for (int slot = 0; slot < 4; ++slot) {
            if (a.items[slot].kind < 0) continue;
            bool owned = false;
            for (const Item& item : troop.inventory)
                owned = owned || item.kind == a.items[slot].kind;
            for (const Item& item : troop.equipment)
                owned = owned || item.kind == a.items[slot].kind;
            EXPECT_TRUE(owned) << id << " slot " << slot;
        }
        if (a.troop_no == rider) {
            ++riders;
            mounted += a.horse_id >= 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(by_record[0], 15);
    EXPECT_EQ(by_record[1], 15);
    EXPECT_EQ(by_record[2], 7); // 7.5 rounds down
    EXPECT_EQ(by_record[3], 7);
    EXPECT_EQ(by_team[0], 15);
    EXPECT_EQ(by_team[1], 29);
    EXPECT_GT(riders, 0);
    EXPECT_EQ(mounted, riders);
    EXPECT_EQ(mission.frame_count, 2);

    // The template's opening: the camera sweeps for 6 s, eased, from the origin to (80, 60, 25); the
    // horn's trigger reads the stopwatch the set-up started and blows once it shows 5 s.
    game_session().registers[4] = -1;
    float x_at_three_seconds = -1.0f;
    for (int frame = 0; frame < 600; ++frame) {
        mission.update_frame(1.0f / 60.0f, true);
        if (frame == 179) x_at_three_seconds = mission.get_camera_frame().o.x;
    }
    EXPECT_EQ(mission.frame_count, 602);
    EXPECT_NEAR(x_at_three_seconds, 40.0f, 2.0f);
    const qorFrame camera = mission.get_camera_frame();
    EXPECT_FLOAT_EQ(camera.o.x, 80.0f);
    EXPECT_FLOAT_EQ(camera.o.y, 60.0f);
    EXPECT_FLOAT_EQ(camera.o.z, 25.0f);
    EXPECT_EQ(game_session().registers[4], 5);
    EXPECT_NEAR(mission.mission_timer_a.get_elapsed_time(), 10.0f, 0.01f); // 600 steps of a 60th
    int formed = 0;
    for (int team = 0; team < 2; ++team)
        for (const Division& division : mission.teams[team].divisions)
            formed += division.member_count > 0 ? 1 : 0;
    EXPECT_GE(formed, 2);
    const float s = std::max(mission.playable_max_x - mission.playable_min_x,
                             mission.playable_max_y - mission.playable_min_y);
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& a = *mission.agents.record_at(id);
        float height = 0.0f;
        scene.get_ground_height(a.position, height, nullptr);
        EXPECT_GT(a.position.z, height - 0.1f) << id;
        EXPECT_GE(a.position.x, mission.playable_min_x) << id;
        EXPECT_LE(a.position.x, mission.playable_min_x + s) << id;
        EXPECT_GE(a.position.y, mission.playable_min_y) << id;
        EXPECT_LE(a.position.y, mission.playable_min_y + s) << id;
    }
}

// The template's triggers: the raiders hold until a charge for all their divisions at 10 s, their
// captain is only knocked down, and one of them deserts, neutral to the main party's side. A second battle
// in the same process (as "Fight again" starts one) runs its triggers as the first did: the once-only
// triggers that the first battle fired and left rearming fire again.
TEST_F(Marsh_battle, TheTemplatesTriggersHoldThenChargeSpareTheCaptainAndTurnADeserter) {
    ASSERT_NE(game, nullptr);
    ASSERT_GE(raiders_party(), 0);
    prepare_encounter();
    for (int battle = 0; battle < 2; ++battle) {
        SCOPED_TRACE(battle == 0 ? "first battle" : "second battle");
        start_mission_with_template(meta_mission, marsh_template(), field_site(), 0);
        finish_mission_start(meta_mission);
        Mission& mission = current_mission();
        const Agent* player = mission.agent_at(mission.player_agent);
        ASSERT_NE(player, nullptr);
        const Team& raiders = mission.teams[1];
        const auto every_division_moves = [&](int order) {
            for (const Division& d : raiders.divisions)
                if (d.movement_order != order) return false;
            return true;
        };
        EXPECT_TRUE(every_division_moves(order_hold));

        const Agent* captain = nullptr;
        for (const Division& d : raiders.divisions)
            if (!captain) captain = mission.agent_at(d.leader);
        ASSERT_NE(captain, nullptr);
        EXPECT_EQ(captain->team, 1);
        EXPECT_EQ(captain->knock_down_only, 1);

        const Agent* deserter = nullptr;
        int deserters = 0, overridden = 0;
        for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
            const Agent& a = *mission.agents.record_at(id);
            if (a.team == 1 && a.has_relation_overrides) {
                deserter = &a;
                ++deserters;
            }
            if (a.team == 0 && a.has_relation_overrides) ++overridden;
        }
        ASSERT_EQ(deserters, 1);
        EXPECT_NE(deserter, captain);
        EXPECT_TRUE(deserter->is_human());
        EXPECT_TRUE(deserter->is_neutral_to(*player));
        EXPECT_TRUE(player->is_neutral_to(*deserter));
        EXPECT_GE(overridden, 15); // every agent of the main party's side, the player's included
        EXPECT_TRUE(deserter->is_ally_of(*captain)) << "its own side keeps it";

        // The charge comes with the tenth second of mission time (each frame moves the mission clock).
        for (int frame = 0; frame < 630; ++frame) {
            mission.update_frame(1.0f / 60.0f, true);
            if (frame == 570) {
                EXPECT_TRUE(every_division_moves(order_hold)) << "9.5 s";
            }
        }
        EXPECT_TRUE(every_division_moves(order_charge));
    }
}

// The template's script makes a crate three metres west of the marsh post and pushes it further west,
// and strikes the post 25 a blow every two seconds: the post of 40 hit points breaks at the second
// blow, and its kind's -43 then hides it.
TEST_F(Marsh_battle, TheScriptPushesACrateBesideThePostAndBreaksThePost) {
    ASSERT_NE(game, nullptr);
    prepare_encounter();
    // The template's timed triggers count from when the module was read, on the mission clock, which
    // earlier missions in this process have moved on: the blows are timed from this battle's start.
    mission_templates[marsh_template()].triggers.set_clock(mission_clock);
    start_mission_with_template(meta_mission, marsh_template(), field_site(), 0);
    finish_mission_start(meta_mission);
    Mission& mission = current_mission();
    int crate_kind = -1, post_kind = -1;
    for (int k = 0; k < scene_prop_kind_count; ++k) {
        if (scene_prop_kinds[k].id == "spr_marsh_crate") crate_kind = k;
        if (scene_prop_kinds[k].id == "spr_marsh_post") post_kind = k;
    }
    const Mission_object_record* crate = nullptr;
    const Mission_object_record* post = nullptr;
    for (int id = mission.mission_objects.first_used(); id < mission.mission_objects.count;
         mission.mission_objects.next_used(id)) {
        const Mission_object_record* o = mission.mission_objects.record_at(id);
        if (o->meta_type == 10 && o->sub_kind_id == crate_kind) crate = o;
        if (o->meta_type == 0 && o->sub_kind_id == post_kind && !post) post = o;
    }
    ASSERT_NE(post, nullptr);
    ASSERT_NE(crate, nullptr) << "made at the start";
    ASSERT_NE(crate->entity, nullptr);
    ASSERT_NE(post->entity, nullptr);
    EXPECT_NEAR(crate->placed_frame.o.x, post->frame.o.x - 3.0f, 0.01f);
    EXPECT_NEAR(crate->placed_frame.o.y, post->frame.o.y, 0.01f);
    ASSERT_NE(crate->entity->rigid_body, nullptr) << "a dynamic body to push";
    EXPECT_EQ(crate->entity->dynamic_physics, 1);
    // The set-up spreads the timed triggers' phases over their interval and then runs two settling
    // frames of 0.1 s: the first blow may already have landed in them.
    EXPECT_TRUE(post->hit_points == 40.0f || post->hit_points == 15.0f)
        << post->hit_points << ": its kind's 40 hit points, less a blow at most";
    EXPECT_EQ(post->entity->visible, 1);
    bool broken_early = false;
    const float crate_x = crate->entity->frame.o.x;
    for (int frame = 0; frame < 600; ++frame) {
        mission.update_frame(1.0f / 60.0f, true);
        // The push (150 along -x on a body of 30): 5 m/s west, seen after the first steps.
        if (frame == 1) {
            EXPECT_LT(crate->entity->frame.o.x, crate_x - 0.05f) << "pushed west";
        }
        if (frame == 60) broken_early = post->hit_points <= 0.0f; // 1 s: one blow at most
    }
    EXPECT_FALSE(broken_early);
    EXPECT_FLOAT_EQ(post->hit_points, -10.0f) << "two blows, none after it broke";
    EXPECT_EQ(post->entity->visible, 0) << "its -43 hid it";
}

// The map legend as --presentation shows it: the player as a link, the date, the party's size and the
// difficulty rating, each a text overlay before "Close", which stands clear below them.
TEST_F(Marsh_battle, TheMapLegendShowsThePlayerTheDateThePartyAndTheRating) {
    ASSERT_NE(game, nullptr);
    create_all_windows();
    request_presentation("prsnt_marsh_map_legend");
    open_requested_window();
    ASSERT_EQ(window_manager.current_window_id(), window_presentation);
    const Presentation_runtime& runtime =
        static_cast<Presentation_window*>(window_manager.window(window_presentation))->runtime;
    std::vector<std::string> texts;
    std::vector<std::pair<float, float>> rows; // each overlay's bottom and top
    for (const auto& overlay : runtime.overlays) {
        qorString text;
        overlay->get_text(text);
        texts.emplace_back(text.c_str());
        rows.emplace_back(overlay->position_y, overlay->position_y + overlay->size_y);
    }
    window_manager.delete_all_windows();
    UI_manager.clear_screen();
    ASSERT_EQ(texts.size(), 9u);
    // "Close" stands below the rating, clear of it (it covered the rating's line).
    EXPECT_GT(rows[8].second, rows[8].first) << "the button has a height";
    EXPECT_LE(rows[8].second, rows[7].first) << "Close ends below the rating's line";
    EXPECT_EQ(texts[0], "Map legend");
    EXPECT_EQ(texts[4], "<trp=0>" + std::string(game->troops[0].name.c_str()) + "</>");
    EXPECT_EQ(texts[5].rfind("Day 1 in the marshes, hour ", 0), 0u) << texts[5];
    EXPECT_EQ(texts[6],
              "Men in your party: " + std::to_string(game->parties.get(game->main_party_id).num_members()));
    EXPECT_EQ(texts[7], "Difficulty rating: " + std::to_string(game->difficulty_rating()) + " percent");
    EXPECT_EQ(texts[8], "Close");
}

// The town menu's block names the town and its warden (the menu shows a link's text without its markup).
TEST_F(Marsh_battle, TheTownMenuNamesItsTownAndItsWarden) {
    ASSERT_NE(game, nullptr);
    create_all_windows();
    for (int i = 0; i < game_menu_count; ++i)
        if (game_menus[i].id == "town") game->current_menu = i;
    window_manager.window(window_menu)->return_window = NO_RETURN_WINDOW;
    window_manager.switch_to_window(window_menu);
    qorString text;
    static_cast<Menu_window*>(window_manager.window(window_menu))->text_widget->get_text(text);
    window_manager.delete_all_windows();
    UI_manager.clear_screen();
    EXPECT_EQ(std::string(text.c_str())
                  .rfind("You stand in the market of Saltmere. Its warden, Ilvara, watches", 0),
              0u)
        << text.c_str();
}

// The encounter menu's "Charge" asks for the marsh battle on the marsh field; the menu's next frame
// starts it and opens the battle window.
TEST_F(Marsh_battle, TheEncounterMenusChargeStartsTheMarshBattle) {
    ASSERT_NE(game, nullptr);
    prepare_encounter();
    create_all_windows();
    int encounter = -1;
    for (int i = 0; i < game_menu_count; ++i)
        if (game_menus[i].id == "encounter") encounter = i;
    ASSERT_GE(encounter, 0);
    Game_menu& menu = game_menus[encounter];
    ASSERT_EQ(menu.item_count, 2);
    EXPECT_STREQ(menu.items[0].id.c_str(), "mno_encounter_charge");
    game->current_menu = encounter;
    Game_window* window = window_manager.window(window_menu);
    window->return_window = NO_RETURN_WINDOW;
    window_manager.switch_to_window(window_menu);
    game->screen_mission_value = 0;
    menu.items[0].consequences.run(menu_caller_code);
    EXPECT_EQ(game->screen_scene, field_site());
    EXPECT_EQ(game->screen_template, marsh_template());
    window->update(0.0f);
    EXPECT_EQ(window_manager.current_window_id(), window_tactical);
    ASSERT_TRUE(has_current_mission());
    const Mission& mission = current_mission();
    EXPECT_EQ(mission.template_index, marsh_template());
    EXPECT_EQ(mission.site, field_site());
    EXPECT_EQ(mission.player_entry, 0);
    EXPECT_NE(mission.scene, nullptr);
    EXPECT_GT(mission.agents.count, 0);
    window_manager.delete_all_windows();
    UI_manager.clear_screen();
}

// The raiders' ponies can be mounted by the player. A new campaign leaves the player troop no skills,
// so its riding comes from the module's skill modifier script; with none, a rider's fallen pony only
// said that the player's riding was not enough.
TEST_F(Marsh_battle, ThePlayerRidesWellEnoughToMountTheRaidersPonies) {
    ASSERT_NE(game, nullptr);
    constexpr int riding = 24, prompt_horse = 2;
    EXPECT_EQ(game->troops[game->player_troop].get_skill_level(riding), 0) << "the campaign start clears it";
    EXPECT_GE(game->get_troop_skill_level(game->player_troop, riding, true), 1);
    prepare_encounter();
    start_mission_with_template(meta_mission, marsh_template(), field_site(), 0);
    finish_mission_start(meta_mission);
    Mission& m = current_mission();
    Agent* player = m.agent_at(m.player_agent);
    ASSERT_NE(player, nullptr);
    ASSERT_LT(player->horse_id, 0);
    int horses = 0;
    for (int id = m.agents.first_used(); id < m.agents.count; m.agents.next_used(id)) {
        const Agent& horse = *m.agents.record_at(id);
        if (!horse.is_horse_agent()) continue;
        ++horses;
        const Item_kind* kind = horse.horse_item.get_kind();
        ASSERT_NE(kind, nullptr);
        EXPECT_GT(kind->difficulty, 0) << "a pony asks for some riding";
        // Within reach of the horse (1.3 m): the prompt offers it.
        player->position = horse.position.add({1.0f, 0.0f, 0.0f, 0.0f});
        EXPECT_TRUE(prompt_is_available(m, *player, prompt_horse, id, 1.0f)) << "horse " << id;
    }
    EXPECT_GT(horses, 0) << "the raiders' riders come on ponies";
}
