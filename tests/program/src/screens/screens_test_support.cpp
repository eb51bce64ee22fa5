/*
 * Builds and takes down the world in which the screen tests run, and holds the helpers that drive
 * it. SetUp starts from the UI tests' world, adds skin pieces, a host, the window table and a new
 * game, and TearDown removes them with the windows first and the UI world last. Tests then swap
 * probes into window slots, set game variables or press keys by hand. Module_tableaus fills the
 * tableau table with blocks that write what they were drawn for into registers 60 and 61, and
 * drawn() runs such a block and reads the two back.
 */
#include "tests/program/src/screens/screens_test_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/script/Tableau_manager.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Render_to_texture.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/Ui_host.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/program/src/script/script_test_support.h"

#include <cstring>

// The table gets one entry more than the tableau needs: tableau 3 gives entries 0 to 4. A picture
// drawn with a neighbouring index therefore still finds a block and reports the wrong number.
Module_tableaus::Module_tableaus(int tableau, int engine_code) : code(engine_code) {
    const int count = tableau + 2;
    tableau_material_table.clear();
    tableau_material_table.materials.resize(static_cast<std::size_t>(count));
    tableau_material_table.count = count;
    for (int i = 0; i < count; ++i) {
        Tableau_material& entry = tableau_material_table.materials[static_cast<std::size_t>(i)];
        entry.index = i;
        entry.width = entry.height = 64;
        entry.rectangle[2] = 0.4f;
        entry.rectangle[3] = 0.3f;
        // The index goes into the block as a constant, so register 60 tells which entry's block
        // ran and not merely that one did.
        load_ops(entry.operations, {{op_assign, {reg(60), i}}, {op_store_parameter_1, {reg(61)}}},
                 "tableau block");
    }
    if (code >= 0) tableau_material_table.engine_codes[code] = tableau;
    install_tableau_scene_hooks();
}

// Takes back the scenes and the engine code's binding. The materials stay until the fixture's
// tear-down.
Module_tableaus::~Module_tableaus() {
    reset_tableau_scenes();
    if (code >= 0) tableau_material_table.engine_codes[code] = -1;
}

std::pair<int, int> Module_tableaus::drawn(const qorWidget_base& widget) {
    const qorMesh* mesh = widget.mesh_at(0);
    const qorMaterial* material = mesh ? mesh->material : nullptr;
    if (!material || material->rendered_texture_index < 0) return {-1, -1};
    std::int64_t* registers = game_session().registers;
    // Clears what an earlier drawing noted, so a block that does not run gives -1 and not an old
    // answer.
    registers[60] = registers[61] = -1;
    Tableau_scenes& scenes = tableau_scenes();
    void* scene = scenes.create_scene();
    // The material carries both halves of the request: rendered_texture_index picks the tableau,
    // and reserved_a is the value its block gets as first parameter.
    scenes.run_script(scene, material->rendered_texture_index, material->reserved_a);
    scenes.delete_scene(scene);
    return {static_cast<int>(registers[60]), static_cast<int>(registers[61])};
}

float first_mesh_width(qorWidget_base& widget) {
    qorMesh* mesh = widget.mesh_at(0);
    if (!mesh) return 0.0f;
    qorVector lo, hi;
    // The box is computed afresh before it is read, so that the width fits the mesh as it is now.
    mesh->compute_bounding_box();
    mesh->get_bounding_box(lo, hi, false);
    return hi.x - lo.x;
}

void Probe_window::build() {
    journal.push_back(std::to_string(id) + ":build");
    // A root of its own, to see which screen clears take it.
    auto* root = new qorPopup(qorString(("probe" + std::to_string(id)).c_str()));
    UI_manager.add_root(root);
}

// The skin pieces, the emptied tables and the host come before create_all_windows, so that windows
// find them while they are being made.
void Screens_test::SetUp() {
    Ui_test::SetUp();
    for (const char* name :
         {"message_window", "meeting_window", "medium_button", "medium_button_down", "longer_button",
          "longer_button_down", "scrollbar_new_dark", "scrollbar_new_mid", "scrollbar_new_light",
          "slidebar_new_dark", "slidebar_new_mid", "slidebar_new_light"})
        add_piece(name, 0.1f, 0.02f);
    Game_variables.clear();
    language_string_table.clear(); // the texts a test sets stay its own
    // cursor_shown and scaled_layout_on are static and outlive the fixture object, so what one
    // test left in them has to be cleared for the next.
    cursor_shown.clear();
    scaled_layout_on = false;
    set_ui_host(screens_ui_host);
    create_all_windows();
    game_session().set_game(std::make_unique<Game>());
    meta_mission.init();
    pending_action_state = Pending_action_state{};
    release_keys();
}

void Screens_test::TearDown() {
    // The windows go first, while the providers, the game and the UI world they may refer to still
    // exist.
    window_manager.delete_all_windows();
    program_context().reset(); // whatever provider a test installed goes with it
    question_open = false;
    clear_current_game();
    release_keys();
    Game_variables.clear();
    // A module a test loaded left its tableau materials, which point into the packs that go next.
    tableau_material_table.clear();
    Ui_test::TearDown();
}

// The slot owns its window, so the old one is deleted here, and a reference from an earlier
// probe() call for the same id is dead afterwards. The id is used as an index without a check.
Probe_window& Screens_test::probe(int id, bool full_screen) {
    delete window_manager.windows[id];
    auto* w = new Probe_window(id, full_screen, calls);
    window_manager.windows[id] = w;
    return *w;
}

void Screens_test::set_game_variable(const char* key, const char* value) {
    int at = Game_variables.find_key(key);
    if (at < 0) {
        // A new key needs a free place in the fixed-size table. When it is full the assertion
        // fails the test and leaves this function, but the caller goes on.
        ASSERT_LT(Game_variables.count, ini_table_size);
        at = Game_variables.count++;
        Game_variables.pairs[at].key = qorString(key);
    }
    Game_variables.pairs[at].value = qorString(value);
}

// Down now and up before makes the key read as just pressed, not as held. It stays that way until
// release_keys.
void Screens_test::press_key(int code) {
    input_manager.key_state[code] = 1;
    input_manager.previous_key_state[code] = 0;
}

void Screens_test::release_keys() {
    std::memset(input_manager.key_state, 0, sizeof input_manager.key_state);
    std::memset(input_manager.previous_key_state, 0, sizeof input_manager.previous_key_state);
}

std::string Screens_test::log_text() {
    return Engine_log.buffer.c_str();
}
