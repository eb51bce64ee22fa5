// The scene editor used as a module author uses it, on the bundled module headless: the window events
// go through the program's input wiring into its frame step, the battle screen runs the edit mode and
// the dialog's model takes the list clicks. On the reed village: a double click in the object list flies
// the camera to a hut, a right click selects and lights it, G with the mouse moves it, Delete removes
// the salt gate, Ctrl+E asks and "no" keeps the file; the save writes the scene, and a new battle on the
// written scene places the same objects.
#include "tests/program/src/app/Bundled_module_session.h"

#include "platform/dialogs/Dialog.h"
#include "program/src/agents/Mission_object_record.h"
#include "program/src/app/Window_options.h"
#include "program/src/data/Game.h"
#include "program/src/data/Mission_object.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Site.h"
#include "program/src/editmode/Edit_mode.h"
#include "program/src/editmode/Edit_mode_dialog.h"
#include "program/src/editmode/Edit_mode_wiring.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Scene_save.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Tactical_window.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Frame_step.h"
#include "program/src/shell/Shell_services.h"
#include "qor/core/qorClock.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorEntity.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/support/test_support.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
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

    void SetUp() override {
#ifndef SORV_GENERATED_DIR
        GTEST_SKIP() << "the content generator is not part of this build";
#else
        session.install_hooks();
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
        if (ui_service.delete_all_windows)
            ui_service.delete_all_windows();
        else
            window_manager.delete_all_windows();
        UI_manager.clear_screen();
        session.close();
        config.enable_edit_mode = edit_mode_before;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // The bundled battle on the reed village in the battle screen, edit mode entered as --edit does.
    void start_editing() {
        // As the command line asks for both before the module has loaded.
        request_battle("scn_reed_village");
        request_edit_mode_entry();
        open_requested_window();
        ASSERT_EQ(window_manager.current_window_id(), window_tactical);
        frames(3);
        ASSERT_EQ(game->edit_mode_on, 1);
        // The battle's opening camera glides to the view it hands over; the editor's camera is free after.
        for (int wait = 0; wait < 40 && mission().camera_duration > 0.0f; ++wait)
            frames(30);
        ASSERT_LE(mission().camera_duration, 0.0f);
    }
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
            if (edit_mode_service.update_edit_mode_dialogs) edit_mode_service.update_edit_mode_dialogs();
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
    fs::path scene_file() const {
        return folder / "Modules" / "Duzeza" / "SceneObj" / "scn_reed_village.sco";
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

TEST_F(Edit_mode_scenario, SelectMoveDeleteAndSaveTheReedVillage) {
    ASSERT_NO_FATAL_FAILURE(start_editing());
    const int hut = find_object("spr_reed_hut");
    const int gate = find_object("spr_salt_gate");
    ASSERT_NE(hut, -1);
    ASSERT_NE(gate, -1);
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

    // The battle screen's save for "yes" writes the scene file.
    ASSERT_TRUE(save_edited_scene(mission()));
    const std::string written = read_bytes(scene_file());
    ASSERT_NE(written, file_before) << "the scene file was written";

    Site read;
    read.id = "scn_reed_village";
    ASSERT_EQ(load_scene_objects(read, game, false), Scene_file_status::loaded);
    int gates = 0;
    bool hut_moved = false;
    for (const Mission_object& object : read.objects) {
        if (object.meta_type != meta_type_scene_prop) continue;
        gates += object.kind == find_prop_kind("spr_salt_gate");
        hut_moved = hut_moved || (object.kind == find_prop_kind("spr_reed_hut") &&
                                  std::fabs(object.frame.o.x - after.x) < 1e-3f &&
                                  std::fabs(object.frame.o.y - after.y) < 1e-3f);
    }
    EXPECT_EQ(gates, 0);
    EXPECT_TRUE(hut_moved);

    // Another change, then Ctrl+E asks; Escape answers "no": the file keeps the save and the battle ends.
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
    EXPECT_EQ(read_bytes(scene_file()), written) << "nothing written on no";

    // A new battle on the written scene places what was saved.
    request_battle("scn_reed_village");
    open_requested_window();
    ASSERT_EQ(window_manager.current_window_id(), window_tactical);
    int placed_count = 0;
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
        for (int a = 0; a < 3; ++a)
            EXPECT_FLOAT_EQ(record.scale[a], saved.scale[a]) << placed_count;
    }
    EXPECT_EQ(static_cast<std::size_t>(placed_count), read.objects.size());
}

} // namespace
