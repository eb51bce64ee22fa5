// The scene editor used as a module author uses it, on the bundled module headless: the window events
// go through the program's input wiring into its frame step, the battle screen runs the edit mode and
// the dialog's model takes the list clicks. On the reed village: an unchanged scene saves byte for byte;
// a double click in the object list flies the camera to a hut, a right click selects and lights it, G
// with the mouse moves it, Delete removes the salt gate, Space, a kind and a right click add a brazier
// and an entry point on the ground, Ctrl+E and a click on "Yes" write the scene, "no" keeps the file;
// new battles on the written scene place the same objects and save the same bytes.
#include "tests/program/src/app/Bundled_module_session.h"

#include "platform/dialogs/Dialog.h"
#include "program/src/driver/Start_window.h"
#include "program/src/agents/Mission_object_record.h"
#include "program/src/driver/Ui_input_source.h"
#include "program/src/app/Window_options.h"
#include "program/src/data/Game.h"
#include "program/src/data/Mission_object.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Site.h"
#include "program/src/editmode/Edit_add_object.h"
#include "program/src/editmode/Edit_ai_mesh.h"
#include "program/src/editmode/Edit_mode.h"
#include "program/src/editmode/Edit_mode_dialog.h"
#include "program/src/editmode/Edit_mode_wiring.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Scene_save.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Tactical_window.h"
#include "program/src/shell/Config.h"
#include "program/src/driver/Frame_step.h"
#include "program/src/shell/qorInput_manager.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorVector.h"
#include "qor/core/qorClock.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_layers.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/Ui_input.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/ui/qorWidget_base.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMaterial.h"
#include "tests/support/test_support.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The program's folder with a scene folder of its own: everything else is linked, the scene files are
// copies the test may overwrite.
fs::path private_scene_folder() {
    const fs::path program = fs::path(SORV_PROGRAM_PATH).parent_path();
    const fs::path folder = make_temp_dir("edit_scenario");
    for (const fs::directory_entry& entry : fs::directory_iterator(program))
        if (entry.path().filename() != "Modules" && entry.path().filename() != "qor_log.txt")
            fs::create_symlink(fs::absolute(entry.path()), folder / entry.path().filename());
    const fs::path module = folder / "Modules" / "Duzeza";
    fs::create_directories(module / "SceneObj");
    for (const fs::directory_entry& entry : fs::directory_iterator(program / "Modules" / "Duzeza"))
        if (entry.path().filename() != "SceneObj")
            fs::create_symlink(fs::canonical(entry.path()), module / entry.path().filename());
    for (const fs::directory_entry& entry :
         fs::directory_iterator(program / "Modules" / "Duzeza" / "SceneObj"))
        fs::copy_file(entry.path(), module / "SceneObj" / entry.path().filename());
    return folder;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class Edit_mode_scenario : public ::testing::Test {
  protected:
    Bundled_module_session session;
    fs::path folder;
    Game* game = nullptr;
    int mouse_x = 0, mouse_y = 0;
    int edit_mode_before = config.enable_edit_mode;
    int cheat_mode_before = config.cheat_mode;
    // The UI reads the cursor against the main window's client area: a window of the screen's size.
    std::unique_ptr<platform::Window> ui_window;
    std::unique_ptr<Shell_ui_input_source> ui_source;

    void SetUp() override {
#ifndef SORV_GENERATED_DIR
        GTEST_SKIP() << "the content generator is not part of this build";
#else
        input_manager.reset(); // an earlier test's devices went with its window system
        session.install_hooks();
        platform::Window_desc desc;
        desc.client_width = 1024;
        desc.client_height = 768;
        ui_window = session.windows.create_window(desc);
        ui_source = std::make_unique<Shell_ui_input_source>(input_manager, ui_window.get());
        ui_input_source = ui_source.get();
        folder = private_scene_folder();
        ASSERT_TRUE(session.open(folder));
        game = session.game;
        create_all_windows();
#endif
    }
    void TearDown() override {
        if (!game) return;
        release_edit_mode_dialog();
        // The start-up screen's scene copies go with the windows, before the packs close.
        delete_start_scene_window();
        UI_manager.clear_screen();
        session.close();
        ui_input_source = nullptr;
        ui_source.reset();
        ui_window.reset();
        config.enable_edit_mode = edit_mode_before;
        config.cheat_mode = cheat_mode_before;
        battle_screen_globals().paused = 0;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // The bundled battle on the reed village in the battle screen, edit mode entered as --edit does.
    void start_editing(const char* scene = "scn_reed_village") {
        // As the command line asks for both before the module has loaded.
        request_battle(scene);
        request_edit_mode_entry();
        open_requested_window();
        ASSERT_EQ(window_manager.current_window_id(), window_tactical);
        frames(3);
        ASSERT_EQ(game->edit_mode_on, 1);
        // The battle's opening camera glides to the view it hands over; the editor's camera is free after.
        for (int wait = 0; wait < 40 && mission().camera_duration > 0.0f; ++wait)
            frames(30);
        ASSERT_LE(mission().camera_duration, 0.0f);
        ASSERT_NO_FATAL_FAILURE(hold_battle());
    }
    // The battle stands still as a user stands it before editing, with the pause key (a cheat key). It
    // would go on under the edits otherwise: its raiders may strike the player down within the frames
    // they take, and once the editor is left the lost battle's menu comes up in place of the battle.
    void hold_battle() {
        if (battle_screen_globals().paused) return;
        config.cheat_mode = 1;
        key(SDL_SCANCODE_LCTRL, true);
        tap(SDL_SCANCODE_F11);
        key(SDL_SCANCODE_LCTRL, false);
        frames(1);
        ASSERT_TRUE(battle_screen_globals().paused);
        held_at = Clocks[mission_clock];
    }
    std::int64_t held_at = 0; // the battle's clock when it was stood still
    Tactical_window& window() {
        return *static_cast<Tactical_window*>(window_manager.window(window_tactical));
    }
    Mission& mission() {
        return current_mission();
    }
    Edit_state& edit() {
        return game->edit_state;
    }

    void push(platform::Event_kind kind, int x = 0, int y = 0, int button = 0, int scancode = 0) {
        platform::Window_event e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        if (kind == platform::Event_kind::mouse_move) {
            e.dx = x - mouse_x;
            e.dy = y - mouse_y;
            mouse_x = x;
            mouse_y = y;
        }
        e.button = button;
        e.scancode = scancode;
        session.windows.push_event(e);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            platform::Window_event e;
            while (session.windows.poll_event(e)) {
            }
            // The main loop's frame: its frame time, the game's step, then the edit mode's dialog step.
            application_frame_time = 1.0f / 60.0f;
            game_frame_step(1.0 / 60.0);
            update_edit_mode_dialogs();
        }
    }
    void key(int scancode, bool down) {
        push(down ? platform::Event_kind::key_down : platform::Event_kind::key_up, 0, 0, 0, scancode);
    }
    void tap(int scancode) {
        key(scancode, true);
        frames(1);
        key(scancode, false);
        frames(1);
    }
    void ctrl_e() {
        key(SDL_SCANCODE_LCTRL, true);
        tap(SDL_SCANCODE_E);
        key(SDL_SCANCODE_LCTRL, false);
        frames(1);
    }
    void move_mouse(int x, int y) {
        push(platform::Event_kind::mouse_move, x, y);
        frames(12); // the labels follow the mouse a few times a second
    }
    void click(int button, int x, int y) {
        push(platform::Event_kind::mouse_down, x, y, button);
        frames(1);
        push(platform::Event_kind::mouse_up, x, y, button);
        frames(1);
    }
    // Where an object's middle shows, in client pixels.
    qorVector_2d screen_point(int object) {
        const Mission_object_record& record = *mission().mission_objects.record_at(object);
        qorVector middle = record.frame.o;
        middle.z += 1.0f;
        return window().camera.world_to_screen(middle);
    }
    int find_object(const char* prop_id) {
        const int kind = find_prop_kind(prop_id);
        for (int id = mission().mission_objects.first_used(); id < mission().mission_objects.count;
             mission().mission_objects.next_used(id)) {
            const Mission_object_record& record = *mission().mission_objects.record_at(id);
            if (record.meta_type == meta_type_scene_prop && record.sub_kind_id == kind) return id;
        }
        return -1;
    }
    static int find_prop_kind(const char* prop_id) {
        for (int k = 0; k < scene_prop_kind_count; ++k)
            if (scene_prop_kinds[k].id == prop_id) return k;
        return -1;
    }
    // The dialog's scene-object list: a double click on an object's entry selects it alone and flies
    // the camera to it.
    void double_click_in_object_list(int object) {
        Edit_mode_dialog& dialog = edit_mode_dialog();
        const auto& items = dialog.form().find(edc_object_list)->items;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].data == object) {
                dialog.handle(
                    {platform::Dialog_action_kind::double_clicked, edc_object_list, static_cast<int>(i)});
                frames(90); // the flight
                return;
            }
        ADD_FAILURE() << "object " << object << " is not in the list";
    }
    int count_props(int kind) {
        int n = 0;
        for (int id = mission().mission_objects.first_used(); id < mission().mission_objects.count;
             mission().mission_objects.next_used(id)) {
            const Mission_object_record& record = *mission().mission_objects.record_at(id);
            n += record.meta_type == meta_type_scene_prop && record.sub_kind_id == kind ? 1 : 0;
        }
        return n;
    }
    // Add-object mode's category and kind as the dialog's lists choose them.
    void choose_kind(int category, int kind) {
        Edit_mode_dialog& dialog = edit_mode_dialog();
        const auto& categories = dialog.form().find(edc_category)->items;
        for (std::size_t i = 0; i < categories.size(); ++i)
            if (categories[i].data == category)
                dialog.handle(
                    {platform::Dialog_action_kind::selection_made, edc_category, static_cast<int>(i)});
        const auto& kinds = dialog.form().find(edc_kind_list)->items;
        for (std::size_t i = 0; i < kinds.size(); ++i)
            if (kinds[i].data == kind)
                dialog.handle(
                    {platform::Dialog_action_kind::item_clicked, edc_kind_list, static_cast<int>(i)});
        frames(1);
    }
    // A click on a widget of the UI, in the window's pixels.
    void click_widget(const qorWidget_base& widget) {
        const float ui_x = widget.absolute_x + 0.5f * widget.size_x;
        const float ui_y = widget.absolute_y + 0.5f * widget.size_y;
        const int x = static_cast<int>(ui_x * static_cast<float>(UI_manager.screen_width));
        const int y = static_cast<int>((0.75f - ui_y) / 0.75f * static_cast<float>(UI_manager.screen_height));
        move_mouse(x, y);
        click(1, x, y);
    }
    fs::path scene_file(const char* scene = "scn_reed_village") const {
        return folder / "Modules" / "Duzeza" / "SceneObj" / (std::string(scene) + ".sco");
    }
};

bool carries_colour(const qorEntity* entity, std::uint32_t argb) {
    if (!entity) return false;
    for (const qorMesh* mesh : entity->meshes)
        if (mesh)
            for (const qorMesh_vertex& vertex : mesh->vertices)
                if (vertex.colour == argb) return true;
    return false;
}

TEST_F(Edit_mode_scenario, SelectMoveDeleteAddAndSaveTheReedVillage) {
    ASSERT_NO_FATAL_FAILURE(start_editing());
    const int hut = find_object("spr_reed_hut");
    const int gate = find_object("spr_salt_gate");
    const int brazier = find_prop_kind("spr_brazier");
    ASSERT_NE(hut, -1);
    ASSERT_NE(gate, -1);
    ASSERT_NE(brazier, -1);
    const int braziers_before = count_props(brazier);
    const std::string file_before = read_bytes(scene_file());
    // The scene was set up for the editor: entry points carry their arrows.
    int arrows = 0;
    for (int id = mission().mission_objects.first_used(); id < mission().mission_objects.count;
         mission().mission_objects.next_used(id)) {
        const Mission_object_record& record = *mission().mission_objects.record_at(id);
        if (record.meta_type == static_cast<int>(meta_type_entry_point) && record.entity)
            arrows += record.entity->meshes.empty() ? 0 : 1;
    }
    EXPECT_GT(arrows, 0) << "entry arrows";
    // Saved unchanged, the scene writes back the bytes it was read from.
    ASSERT_TRUE(save_edited_scene(mission()));
    EXPECT_TRUE(read_bytes(scene_file()) == file_before) << "an unchanged scene saved byte for byte";

    // Ctrl+E without a change: out and in, no question; nothing when the option is off.
    ctrl_e();
    EXPECT_EQ(game->edit_mode_on, 0);
    EXPECT_EQ(window_manager.current_window_id(), window_tactical);
    ctrl_e();
    ASSERT_EQ(game->edit_mode_on, 1);
    // The dialog's Close leaves the same way.
    edit_mode_dialog().handle({platform::Dialog_action_kind::pressed, edc_close});
    frames(1);
    EXPECT_EQ(game->edit_mode_on, 0);
    EXPECT_EQ(window().screen.edit_mode, 0);
    EXPECT_EQ(window_manager.current_window_id(), window_tactical);
    config.enable_edit_mode = 0;
    ctrl_e();
    EXPECT_EQ(game->edit_mode_on, 0) << "edit mode not allowed";
    config.enable_edit_mode = 1;
    ctrl_e();
    ASSERT_EQ(game->edit_mode_on, 1);

    // The hut in front of the camera, then picked with the right mouse button under the cursor.
    double_click_in_object_list(hut);
    click(3, 5, 5); // nothing under the corner: the selection empties
    EXPECT_EQ(edit().selected_object, -1);
    const qorVector_2d at = screen_point(hut);
    move_mouse(static_cast<int>(at.x), static_cast<int>(at.y));
    EXPECT_EQ(window().screen.hovered_object, hut);
    click(3, static_cast<int>(at.x), static_cast<int>(at.y));
    ASSERT_EQ(edit().selected_object, hut);
    frames(2);
    EXPECT_TRUE(carries_colour(mission().edit_cursor_entity, highlight_current)) << "the hut lit";
    EXPECT_EQ(edit().modified, 0);

    // G held: the mouse drags the hut along the ground.
    const qorVector before = mission().mission_objects.record_at(hut)->frame.o;
    key(SDL_SCANCODE_G, true);
    for (int i = 1; i <= 10; ++i) {
        push(platform::Event_kind::mouse_move, static_cast<int>(at.x) + 8 * i, static_cast<int>(at.y));
        frames(1);
    }
    key(SDL_SCANCODE_G, false);
    frames(2);
    const qorVector after = mission().mission_objects.record_at(hut)->frame.o;
    EXPECT_GT(std::hypot(after.x - before.x, after.y - before.y), 0.1f) << "the hut moved";
    EXPECT_EQ(edit().modified, 1);

    // The salt gate, chosen in the list, goes with Delete.
    double_click_in_object_list(gate);
    ASSERT_EQ(edit().selected_object, gate);
    tap(SDL_SCANCODE_DELETE);
    EXPECT_FALSE(mission().mission_objects.is_valid(gate));

    // Space, the brazier in the kind list, a right click on the ground below the middle of the view:
    // a brazier stands on the ground under the cursor. Then an entry point the same way, a little to
    // the side: it takes the lowest free number (the village has 0 and 1).
    tap(SDL_SCANCODE_SPACE);
    ASSERT_EQ(edit().add_object_mode, 1);
    choose_kind(category_scene_props, brazier);
    ASSERT_EQ(edit().kind, brazier);
    const int middle_x = static_cast<int>(window().camera.viewport_width / 2);
    const int middle_y = static_cast<int>(window().camera.viewport_height * 0.6f);
    move_mouse(middle_x, middle_y);
    ASSERT_EQ(mission().preview_entity->visible, 1) << "the preview on the ground under the cursor";
    const qorVector ground = mission().preview_entity->frame.o;
    click(3, middle_x, middle_y);
    ASSERT_EQ(count_props(brazier), braziers_before + 1);
    const int added = edit().selected_object;
    ASSERT_TRUE(mission().mission_objects.is_valid(added));
    // The free camera may still settle a little between the two frames.
    EXPECT_NEAR(mission().mission_objects.record_at(added)->frame.o.x, ground.x, 0.1f);
    EXPECT_NEAR(mission().mission_objects.record_at(added)->frame.o.y, ground.y, 0.1f);
    EXPECT_NEAR(mission().mission_objects.record_at(added)->frame.o.z, ground.z, 1e-3f);
    choose_kind(category_entry_point, 0);
    move_mouse(middle_x + 60, middle_y);
    click(3, middle_x + 60, middle_y);
    const int added_entry = edit().selected_object;
    ASSERT_NE(added_entry, added);
    ASSERT_TRUE(mission().mission_objects.is_valid(added_entry));
    const Mission_object_record& entry = *mission().mission_objects.record_at(added_entry);
    ASSERT_EQ(entry.meta_type, static_cast<int>(meta_type_entry_point));
    EXPECT_EQ(entry.variation_id, 2);
    const qorVector entry_at = entry.frame.o;
    tap(SDL_SCANCODE_SPACE);
    EXPECT_EQ(edit().add_object_mode, 0);

    // Ctrl+E asks; a click on "Yes" saves the scene and the battle screen carries on.
    EXPECT_EQ(Clocks[mission_clock], held_at) << "the battle stood still while it was edited";
    ctrl_e();
    EXPECT_EQ(game->edit_mode_on, 0);
    ASSERT_EQ(window_manager.current_window_id(), window_question);
    auto& question = *static_cast<Yes_no_window*>(window_manager.window(window_question));
    ASSERT_NE(question.first_button, nullptr);
    click_widget(*question.first_button);
    frames(2);
    EXPECT_EQ(window_manager.current_window_id(), window_tactical);
    const std::string written = read_bytes(scene_file());
    ASSERT_TRUE(written != file_before) << "the scene file was written";

    Site read;
    read.id = "scn_reed_village";
    ASSERT_EQ(load_scene_objects(read, game, false), Scene_file_status::loaded);
    int gates = 0, braziers = 0, entries_2 = 0;
    bool hut_moved = false;
    for (const Mission_object& object : read.objects) {
        if (object.meta_type == meta_type_entry_point) entries_2 += object.variation == 2 ? 1 : 0;
        if (object.meta_type != meta_type_scene_prop) continue;
        gates += object.kind == find_prop_kind("spr_salt_gate");
        braziers += object.kind == brazier;
        hut_moved = hut_moved || (object.kind == find_prop_kind("spr_reed_hut") &&
                                  std::fabs(object.frame.o.x - after.x) < 1e-3f &&
                                  std::fabs(object.frame.o.y - after.y) < 1e-3f);
    }
    EXPECT_EQ(gates, 0);
    EXPECT_EQ(braziers, braziers_before + 1);
    EXPECT_EQ(entries_2, 1);
    EXPECT_TRUE(hut_moved);

    // The battle screen's return let the battle go on: it stands still again for the next edit.
    ASSERT_NO_FATAL_FAILURE(hold_battle());
    // Another change, then Ctrl+E asks; Escape answers "no": the file keeps the save and the battle ends.
    ctrl_e();
    ASSERT_EQ(game->edit_mode_on, 1);
    ASSERT_TRUE(mission().mission_objects.is_valid(hut));
    double_click_in_object_list(hut);
    tap(SDL_SCANCODE_DELETE);
    ASSERT_EQ(edit().modified, 1);
    ctrl_e();
    EXPECT_EQ(game->edit_mode_on, 0);
    EXPECT_EQ(edit().modified, 0);
    ASSERT_EQ(window_manager.current_window_id(), window_question);
    tap(SDL_SCANCODE_ESCAPE);
    frames(2);
    EXPECT_NE(window_manager.current_window_id(), window_question);
    EXPECT_TRUE(read_bytes(scene_file()) == written) << "nothing written on no";

    // Two new battles on the written scene place what was saved, where it was saved, and saving it
    // again changes no byte.
    for (int battle = 0; battle < 2; ++battle) {
        request_battle("scn_reed_village");
        open_requested_window();
        ASSERT_EQ(window_manager.current_window_id(), window_tactical);
        int placed_count = 0, braziers_placed = 0;
        for (int id = mission().mission_objects.first_used(); id < mission().mission_objects.count;
             mission().mission_objects.next_used(id)) {
            const Mission_object_record& record = *mission().mission_objects.record_at(id);
            if (record.origin != 0) continue;
            ASSERT_LT(static_cast<std::size_t>(placed_count), read.objects.size());
            const Mission_object& saved = read.objects[static_cast<std::size_t>(placed_count++)];
            EXPECT_EQ(record.meta_type, static_cast<int>(saved.meta_type)) << placed_count;
            EXPECT_EQ(record.sub_kind_id, saved.kind) << placed_count;
            EXPECT_EQ(record.variation_id, saved.variation) << placed_count;
            EXPECT_EQ(record.variation_2, saved.variation_2) << placed_count;
            EXPECT_STREQ(record.name.c_str(), saved.id.c_str()) << placed_count;
            EXPECT_NEAR(record.frame.o.x, saved.frame.o.x, 1e-4f) << placed_count;
            EXPECT_NEAR(record.frame.o.y, saved.frame.o.y, 1e-4f) << placed_count;
            EXPECT_NEAR(record.frame.o.z, saved.frame.o.z, 1e-4f) << placed_count;
            for (int a = 0; a < 3; ++a)
                EXPECT_FLOAT_EQ(record.scale[a], saved.scale[a]) << placed_count;
            // What is drawn stands where the record says, every set-up: no object (a brazier was once
            // seen a metre higher at each set-up) is lifted between the file and its entity, and a
            // brazier's fire and smoke sit once each 0.9 m above its foot.
            if (!record.entity) continue;
            EXPECT_NEAR(record.entity->frame.o.x, record.frame.o.x, 1e-4f) << placed_count;
            EXPECT_NEAR(record.entity->frame.o.y, record.frame.o.y, 1e-4f) << placed_count;
            EXPECT_NEAR(record.entity->frame.o.z, record.frame.o.z, 1e-4f) << placed_count;
            if (record.sub_kind_id != brazier || record.meta_type != static_cast<int>(meta_type_scene_prop))
                continue;
            ++braziers_placed;
            const qorMesh* fire_mesh = nullptr;
            if (!record.entity->meshes.empty())
                fire_mesh = record.entity->meshes.front();
            else if (!record.entity->meta_meshes.empty() &&
                     !record.entity->meta_meshes.front()->levels[0].empty())
                fire_mesh = record.entity->meta_meshes.front()->levels[0].front();
            ASSERT_NE(fire_mesh, nullptr);
            ASSERT_EQ(fire_mesh->particle_systems.size(), 2u) << "fire and smoke, battle " << battle;
            for (const qorParticle_system* system : fire_mesh->particle_systems)
                EXPECT_NEAR(system->local_frame.o.z, 0.9f, 1e-4f) << "battle " << battle;
        }
        EXPECT_EQ(braziers_placed, braziers_before + 1);
        EXPECT_EQ(static_cast<std::size_t>(placed_count), read.objects.size());
        // The added entry point keeps its number: the battle's entry 2 stands where it was put.
        EXPECT_NEAR(mission().entry_points[2].placed.o.x, entry_at.x, 1e-3f);
        EXPECT_NEAR(mission().entry_points[2].placed.o.y, entry_at.y, 1e-3f);
        ASSERT_TRUE(save_edited_scene(mission()));
        EXPECT_TRUE(read_bytes(scene_file()) == written) << "saved again byte for byte, battle " << battle;
    }
}

// The brushes on the forest river's generated ground: the right mouse button held and the mouse moved
// raise the ground under the cursor in Ground Elevate and cover it with the chosen layer in Ground
// Texture Paint; the save keeps both, and a new battle on the scene has the same ground and paint and
// saves the same bytes.
TEST_F(Edit_mode_scenario, TheBrushesRaiseAndPaintTheGroundAndTheSceneKeepsBoth) {
    ASSERT_NO_FATAL_FAILURE(start_editing("scn_forest_river"));
    ASSERT_NE(mission().scene->terrain_height_grid, nullptr);
    edit_mode_dialog().handle({platform::Dialog_action_kind::pressed, edc_ground_elevate});
    frames(1);
    ASSERT_EQ(edit().submode, edit_ground_elevate);
    const int x = static_cast<int>(window().camera.viewport_width / 2);
    const int y = static_cast<int>(window().camera.viewport_height * 0.7f);
    move_mouse(x, y);
    qorVector start, end, ground;
    window().camera.mouse_ray(static_cast<float>(x), static_cast<float>(y), start, end);
    ASSERT_TRUE(pick_ground_point(mission(), start, end, ground)) << "the ground under the cursor";
    const float before = mission().scene->get_ground_height_at(ground);

    push(platform::Event_kind::mouse_down, x, y, 3);
    frames(1);
    for (int i = 1; i <= 20; ++i) {
        push(platform::Event_kind::mouse_move, x + (i % 2), y);
        frames(1);
    }
    push(platform::Event_kind::mouse_up, x, y, 3);
    frames(2);
    EXPECT_EQ(edit().modified, 1);
    const float raised = mission().scene->get_ground_height_at(ground);
    EXPECT_GT(raised, before + 0.1f) << "the ground rose under the brush";

    // Ground Texture Paint a little to the side: the chosen layer covers the cell under the cursor.
    edit_mode_dialog().handle({platform::Dialog_action_kind::pressed, edc_ground_texture_paint});
    frames(1);
    ASSERT_EQ(edit().submode, edit_ground_texture_paint);
    const int layer = edit_mode_dialog().painted_layer;
    const int px = x + 120;
    move_mouse(px, y);
    qorVector painted;
    window().camera.mouse_ray(static_cast<float>(px), static_cast<float>(y), start, end);
    ASSERT_TRUE(pick_ground_point(mission(), start, end, painted));
    const int cx =
        static_cast<int>(std::lround((painted.x - terrain_generator.origin.x) / terrain_generator.cell_size));
    const int cy =
        static_cast<int>(std::lround((painted.y - terrain_generator.origin.y) / terrain_generator.cell_size));
    const float cover_before = mission().terrain_layers->layers[layer].value(cx, cy);
    push(platform::Event_kind::mouse_down, px, y, 3);
    frames(1);
    for (int i = 1; i <= 10; ++i) {
        push(platform::Event_kind::mouse_move, px + (i % 2), y);
        frames(1);
    }
    push(platform::Event_kind::mouse_up, px, y, 3);
    frames(2);
    const float cover = mission().terrain_layers->layers[layer].value(cx, cy);
    EXPECT_GT(cover, cover_before) << "layer " << layer << " painted";

    ASSERT_TRUE(save_edited_scene(mission()));
    const std::string written = read_bytes(scene_file("scn_forest_river"));
    ASSERT_FALSE(written.empty());
    for (int battle = 0; battle < 2; ++battle) {
        request_battle("scn_forest_river");
        open_requested_window();
        ASSERT_EQ(window_manager.current_window_id(), window_tactical);
        EXPECT_NEAR(mission().scene->get_ground_height_at(ground), raised, 1e-3f) << battle;
        EXPECT_FLOAT_EQ(mission().terrain_layers->layers[layer].value(cx, cy), cover) << battle;
        ASSERT_TRUE(save_edited_scene(mission()));
        EXPECT_TRUE(read_bytes(scene_file("scn_forest_river")) == written)
            << "the same bytes, battle " << battle;
    }
}

// The navigation mesh in edit mode on the village: key 3 picks faces, a right click selects the face
// under the cursor and Delete removes it; key 2 picks edges, and Extrude grows a face from a border
// edge; the save writes the mesh, and a new battle reads the same mesh and saves the same bytes.
TEST_F(Edit_mode_scenario, TheNavigationMeshEditedByPickingKeepsItsFaces) {
    ASSERT_NO_FATAL_FAILURE(start_editing());
    edit_mode_dialog().handle({platform::Dialog_action_kind::pressed, edc_edit_ai_mesh});
    frames(1);
    ASSERT_EQ(edit().submode, edit_ai_mesh);
    tap(SDL_SCANCODE_3);
    ASSERT_EQ(edit().ai_mesh_selection_mode, ai_select_faces);
    const int faces_before = mission().ai_mesh.faces.count;
    ASSERT_GT(faces_before, 0);
    const int x = static_cast<int>(window().camera.viewport_width / 2);
    const int y = static_cast<int>(window().camera.viewport_height * 0.7f);
    move_mouse(x, y);
    click(3, x, y);
    int selected = 0;
    for (const AI_mesh_face* f = mission().ai_mesh.first_face(); f; f = f->next)
        selected += f->selected ? 1 : 0;
    ASSERT_EQ(selected, 1) << "the face under the cursor";
    tap(SDL_SCANCODE_DELETE);
    EXPECT_EQ(mission().ai_mesh.faces.count, faces_before - 1);
    EXPECT_EQ(edit().modified, 1);

    // Key 2 picks edges: a right click on a border edge the deletion left, then Extrude grows a face
    // from it.
    tap(SDL_SCANCODE_2);
    ASSERT_EQ(edit().ai_mesh_selection_mode, ai_select_edges);
    const AI_mesh_edge* border = nullptr;
    float nearest = 1e9f;
    for (const AI_mesh_edge* e = mission().ai_mesh.first_edge(); e; e = e->next) {
        if (e->num_faces != 1) continue;
        const qorVector_2d at = window().camera.world_to_screen(e->midpoint);
        const float d = std::hypot(at.x - static_cast<float>(x), at.y - static_cast<float>(y));
        if (d < nearest) {
            nearest = d;
            border = e;
        }
    }
    ASSERT_NE(border, nullptr);
    const qorVector_2d edge_at = window().camera.world_to_screen(border->midpoint);
    move_mouse(static_cast<int>(edge_at.x), static_cast<int>(edge_at.y));
    click(3, static_cast<int>(edge_at.x), static_cast<int>(edge_at.y));
    int edges_selected = 0;
    for (const AI_mesh_edge* e = mission().ai_mesh.first_edge(); e; e = e->next)
        edges_selected += e->selected ? 1 : 0;
    ASSERT_EQ(edges_selected, 1) << "the edge under the cursor";
    edit_mode_dialog().handle({platform::Dialog_action_kind::pressed, edc_extrude});
    frames(1);
    EXPECT_EQ(mission().ai_mesh.faces.count, faces_before) << "one face grown from the edge";
    const int faces_after = mission().ai_mesh.faces.count;

    ASSERT_TRUE(save_edited_scene(mission()));
    const std::string written = read_bytes(scene_file());
    request_battle("scn_reed_village");
    open_requested_window();
    ASSERT_EQ(window_manager.current_window_id(), window_tactical);
    EXPECT_EQ(mission().ai_mesh.faces.count, faces_after);
    ASSERT_TRUE(save_edited_scene(mission()));
    EXPECT_TRUE(read_bytes(scene_file()) == written) << "the same bytes";
}

// Edit Objects lists the selected hut's parts; a chosen part shows its material's colour and
// coefficient on the trackbars and takes them back when they move, and the light the hut carries takes
// a tenth of the colour. The hovered object is where the view's depth of field rests.
TEST_F(Edit_mode_scenario, APartsColourTheLightOfItsObjectAndTheFocusOnTheHoveredOne) {
    ASSERT_NO_FATAL_FAILURE(start_editing());
    const int hut = find_object("spr_reed_hut");
    ASSERT_GE(hut, 0);
    Mission_object_record& record = *mission().mission_objects.record_at(hut);
    auto* carrier = dynamic_cast<qorStrategic_entity*>(record.entity);
    ASSERT_NE(carrier, nullptr);
    Scene_light* light = mission().add_scene_light(0.0f, 1.0f);
    ASSERT_NE(light, nullptr);
    carrier->attached_light = light;
    light->carrier = carrier;

    Edit_mode_dialog& dialog = edit_mode_dialog();
    double_click_in_object_list(hut);
    ASSERT_EQ(edit().selected_object, hut);
    const platform::Dialog_control& parts = *dialog.form().find(edc_combined_list);
    EXPECT_TRUE(parts.visible);
    ASSERT_FALSE(parts.items.empty()) << "the frame listed the hut's parts";
    // "%d" for a mesh of the entity, "%d-%d(%d)" for one of a mesh set, the part's number last.
    for (const platform::Dialog_list_item& item : parts.items) {
        int set = 0, mesh = 0, part = -1;
        if (std::sscanf(item.text.c_str(), "%d-%d(%d)", &set, &mesh, &part) == 3)
            EXPECT_EQ(part, item.data) << item.text;
        else
            EXPECT_EQ(item.text, std::to_string(item.data));
    }
    const int chosen = static_cast<int>(parts.items.size()) - 1;
    qorMaterial* material = get_selected_part_material(mission(), hut, parts.items.back().data);
    ASSERT_NE(material, nullptr);
    material->specular_red = 12.7f;
    material->specular_green = 40.0f;
    material->specular_blue = 99.9f;
    material->specular_power = 30.5f;
    dialog.handle({platform::Dialog_action_kind::selection_made, edc_combined_list, chosen});
    EXPECT_EQ(dialog.chosen_part, parts.items.back().data);
    const auto position = [&](int id) { return dialog.form().find(id)->position; };
    EXPECT_EQ(position(edc_colour_1), 12);
    EXPECT_EQ(position(edc_colour_2), 40);
    EXPECT_EQ(position(edc_colour_3), 99);
    EXPECT_EQ(position(edc_value_4), 30);

    dialog.handle({platform::Dialog_action_kind::moved, edc_colour_1, 200});
    dialog.handle({platform::Dialog_action_kind::moved, edc_value_4, 90});
    EXPECT_FLOAT_EQ(material->specular_red, 200.0f);
    EXPECT_FLOAT_EQ(material->specular_green, 40.0f);
    EXPECT_FLOAT_EQ(material->specular_blue, 99.0f);
    EXPECT_FLOAT_EQ(material->specular_power, 90.0f);
    for (const float* triple : {light->diffuse, light->specular}) {
        EXPECT_FLOAT_EQ(triple[0], 20.0f);
        EXPECT_FLOAT_EQ(triple[1], 4.0f);
        EXPECT_FLOAT_EQ(triple[2], 9.0f);
    }
    EXPECT_EQ(dialog.form().find(edc_colour_3_value)->text, "99") << "every field follows its trackbar";

    // The view's focus: the hovered object's distance along the mouse ray over the camera's far
    // distance; where nothing is hovered it stays.
    qorScene_widget* view = window().scene_widget;
    ASSERT_NE(view, nullptr);
    float expected_focus = -1.0f;
    bool left_alone = false;
    const int width = static_cast<int>(window().camera.viewport_width);
    const int height = static_cast<int>(window().camera.viewport_height);
    // The camera backs away from the hut it flew into (S held), so that the rays start outside it.
    key(SDL_SCANCODE_S, true);
    frames(40);
    key(SDL_SCANCODE_S, false);
    frames(1);
    for (int row = 1; row < 8 && (expected_focus < 0.0f || !left_alone); ++row)
        for (int column = 1; column < 8 && (expected_focus < 0.0f || !left_alone); ++column) {
            view->view.dof_focus = 0.75f;
            move_mouse(width * column / 8, height * row / 8);
            if (window().screen.hovered_object == -1) {
                EXPECT_FLOAT_EQ(view->view.dof_focus, 0.75f);
                left_alone = true;
                continue;
            }
            qorVector start;
            qorVector end;
            window().camera.mouse_ray(static_cast<float>(UI_manager.cursor_x),
                                      static_cast<float>(UI_manager.cursor_y), start, end);
            float distance = 0.0f;
            pick_object(mission(), start, end, distance);
            if (expected_focus >= 0.0f || distance <= 0.0f) continue;
            expected_focus = distance / window().camera.far;
            EXPECT_NEAR(view->view.dof_focus, expected_focus, 1e-5f);
        }
    EXPECT_GT(expected_focus, 0.0f) << "an object under the mouse somewhere";
}

} // namespace

// A single click on an entry of the scene-object list selects that object alone, and the dialog shows
// it (its name and position), as a click on it in the scene does: the click only lit the row.
TEST_F(Edit_mode_scenario, ASingleClickInTheObjectListSelectsAndShowsTheObject) {
    ASSERT_NO_FATAL_FAILURE(start_editing());
    const int hut = find_object("spr_reed_hut");
    ASSERT_NE(hut, -1);
    Edit_mode_dialog& dialog = edit_mode_dialog();
    ASSERT_EQ(edit().selected_object, -1);
    EXPECT_EQ(dialog.form().find(edc_object_name)->text, "no object selected");
    const auto& items = dialog.form().find(edc_object_list)->items;
    int row = -1;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].data == hut) row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    dialog.handle({platform::Dialog_action_kind::item_clicked, edc_object_list, row});
    frames(1);
    EXPECT_EQ(edit().selected_object, hut);
    EXPECT_EQ(edit().selection, std::vector<std::int32_t>{hut});
    EXPECT_NE(dialog.form().find(edc_object_name)->text, "no object selected");
    char x[32];
    std::snprintf(x, sizeof x, "%3f",
                  static_cast<double>(mission().mission_objects.record_at(hut)->frame.o.x));
    EXPECT_EQ(dialog.form().find(edc_pos_x)->text, x) << "the hut's position";
}

// A double click on a kind in the dialog's kind list (the click the list reports first, then the double
// click) adds one object of that kind in front of the camera, without add-object mode, and selects it.
TEST_F(Edit_mode_scenario, ADoubleClickInTheKindListAddsThatKindInFrontOfTheCamera) {
    ASSERT_NO_FATAL_FAILURE(start_editing());
    const int brazier = find_prop_kind("spr_brazier");
    ASSERT_NE(brazier, -1);
    const int braziers_before = count_props(brazier);
    choose_kind(category_scene_props, brazier);
    ASSERT_EQ(edit().kind, brazier);
    ASSERT_EQ(edit().add_object_mode, 0);
    Edit_mode_dialog& dialog = edit_mode_dialog();
    const auto& kinds = dialog.form().find(edc_kind_list)->items;
    int row = -1;
    for (std::size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i].data == brazier) row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    dialog.handle({platform::Dialog_action_kind::double_clicked, edc_kind_list, row});
    frames(2);
    EXPECT_EQ(count_props(brazier), braziers_before + 1);
    EXPECT_EQ(edit().add_on_double_click, 0) << "the request is spent";
    ASSERT_TRUE(mission().mission_objects.is_valid(edit().selected_object));
    const Mission_object_record& added = *mission().mission_objects.record_at(edit().selected_object);
    EXPECT_EQ(added.sub_kind_id, brazier);
    const qorVector& camera = window().camera.frame.o;
    const float dx = added.frame.o.x - camera.x;
    const float dy = added.frame.o.y - camera.y;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 1.0f, 0.05f) << "one metre ahead of the camera";
    EXPECT_EQ(edit().modified, 1);
    frames(2);
    EXPECT_EQ(count_props(brazier), braziers_before + 1) << "one double click adds one";
}
