/*
 * Runs a window for composing a terrain code and looking at the terrain it yields. The window's
 * own fields hold the settings: store_settings packs them into terrain_generator.code and
 * load_settings unpacks them. A changed toggle, slider or combo updates its field and calls
 * show_code, which stores the fields and prints the code. Typed seeds and pasted text go the other
 * way, into the code first and then through load_settings and update_controls. Terrain is built in
 * generate, inside a preview scene that this window creates and deletes, so the shared generator
 * must let go of that scene before it is freed.
 */
#include "program/src/editmode/Terrain_gen_window.h"

#include "platform/window/Key_codes.h"
#include "program/src/missions/Battle_weather.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/shell/Main_window.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorMath.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/Text_mesh.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorSlider_widget.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

// Combo rows map to region types through this table, so its order is the order of the entries: row
// 4 is type 11. A type missing here can be held by the code but has no row.
const int region_type_table[region_type_count] = {2, 3, 4, 5, 11, 12, 10, 13};

namespace {

// Seeds take 31 bits, which leaves the top bit of their word free for a flag such as deep water.
constexpr std::uint32_t seed_mask = 0x7FFFFFFFu;
constexpr int key_pitch_down = key_numpad_5;  // numpad 5
constexpr int key_pitch_up = key_numpad_2;    // numpad 2
constexpr int key_zoom_out = key_numpad_plus; // numpad +
constexpr int key_zoom_in = key_numpad_minus; // numpad -
constexpr float half_pi = 1.5707964f;
constexpr float preview_fov = 0.69813174f; // 40 degrees
constexpr float text_box_mesh_scale = 0.41666669f;
constexpr std::uint32_t preview_background = 0xFF111133;

// A field of a code word: the value compared unsigned and held at the field's largest, the other bits
// kept.
void put_field(std::uint32_t& word, int shift, std::uint32_t largest, std::uint32_t value) {
    // The largest value doubles as the mask, so it must be all ones in binary. With shift 10 and
    // largest 1023, a value of 2000 is stored as 1023 and the neighbouring bits stay.
    word = (word & ~(largest << shift)) | (std::min(value, largest) << shift);
}

void put_bit(std::uint32_t& word, int bit, bool on) {
    word = (word & ~(1u << bit)) | (on ? 1u << bit : 0u);
}

void put_seed(std::uint32_t& word, int seed) {
    put_field(word, 0, seed_mask, static_cast<std::uint32_t>(seed));
}

// The float truncated to an integer, compared unsigned: a negative or huge size is the field's largest.
std::uint32_t truncated_unsigned(float value) {
    // Written as a negated range test so that a NaN also lands here, before a cast that would be
    // undefined for it. A size of -3 passes, wraps to a huge unsigned number and ends up as the
    // field's largest in put_field.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

qorSimple_button* toggle_button(qorContainer_widget& board, float x, float y) {
    qorSimple_button* button = add_medium_button(board, qorString("Disabled"), x, y, 0.03f);
    button->mode = button_toggle;
    return button;
}

// A seed's box: the party button's skins, up and down, at 5/12 of their size.
qorText_box* add_seed_box(qorContainer_widget& board, float y) {
    auto* box = new qorText_box;
    board.add_child(box);
    box->set_position(0.1f, y);
    // Black digits on the skin's light field, from the box's left end, on one line.
    box->set_color(0xFF000000);
    box->set_text_flags(text_single_line);
    box->set_text_size(0.02f, 0.02f);
    box->set_text_position(0.0f, 0.005f); // the baseline a little above the skin's bottom
    const std::pair<const char*, int> skins[2] = {{"party_button", widget_slot_up},
                                                  {"party_button_down", widget_slot_down}};
    for (const auto& [name, slot] : skins)
        if (const qorMesh* skin = resource_manager.find_mesh(name)) {
            // Scaling works on a copy, so the resource manager's own mesh keeps its size; a skin
            // that is not found leaves its slot without one.
            qorMesh* copy = qorMesh::create_copy(*skin);
            copy->scale_uniformly(text_box_mesh_scale);
            box->set_mesh(copy, slot);
        }
    box->set_size(0.225f, 0.025f);
    box->max_length = 28;
    return box;
}

} // namespace

// A type without a name leaves the buffer as it was, so the caller has to start it with valid
// text.
void region_type_name(int type, char (&name)[64]) {
    const char* text = nullptr;
    switch (type) {
    case 0:
        text = "Water";
        break;
    case 1:
        text = "Mountain";
        break;
    case 2:
        text = "Steppe";
        break;
    case 3:
        text = "Plain";
        break;
    case 4:
        text = "Snow";
        break;
    case 5:
        text = "Desert";
        break;
    case 8:
        text = "River";
        break;
    case 9:
        text = "Mountain Forest";
        break;
    case 10:
        text = "Steppe Forest";
        break;
    case 11:
        text = "Forest";
        break;
    case 12:
        text = "Snow Forest";
        break;
    // Desert ground with its own flora: named so that its combo entry is not a copy of the one before.
    case 13:
        text = "Desert Forest";
        break;
    default:
        return;
    }
    std::strncpy(name, text, sizeof name - 1);
    name[sizeof name - 1] = '\0';
}

const char* terrain_slider_label(int index) {
    static const char* const labels[6] = {"Size x", "Size y",     "Hill height",
                                          "Valley", "Ruggedness", "Vegetation"};
    return index >= 0 && index < 6 ? labels[index] : "unknown";
}

// Slider 0 gives 140, 0.5 gives 490 and 1 gives 840. update_controls holds the inverse, so the two
// must change together.
float size_from_slider(float value) {
    return clamp_float(140.0f + 700.0f * value, 0.0f, 840.0f);
}

int draw_terrain_seed() {
    return random_draw();
}

// Reads the leading number and ignores what follows: "12abc" stores 12. Without a number it
// returns false and the word keeps its seed and flag bit.
bool store_typed_seed(const char* text, std::uint32_t& word) {
    if (!text) return false;
    char* end = nullptr;
    const long long read = std::strtoll(text, &end, 10);
    if (end == text) return false;
    // Beyond the 32-bit range the number saturates, as the seed field does.
    const long long value = std::clamp<long long>(read, INT32_MIN, INT32_MAX);
    put_seed(word, static_cast<std::int32_t>(value));
    return true;
}

Terrain_gen_window::~Terrain_gen_window() {
    delete_preview_scene();
}

// Detaches the generator and the preview widget before deleting, as both may point to the scene.
// Without a scene it does nothing, so close and the destructor can both call it.
void Terrain_gen_window::delete_preview_scene() {
    if (!preview_scene) return;
    // The generator's pieces and flora live in the preview's scene.
    if (terrain_generator.scene == preview_scene) {
        terrain_generator.reset();
        terrain_generator.scene = nullptr;
        terrain_generator.far_flora_entity = nullptr;
    }
    if (preview) preview->scene = nullptr;
    delete preview_scene;
    preview_scene = nullptr;
}

// Sets the default settings first, then builds the widgets, and ends by writing the defaults into
// the code and onto the controls. update reads the widgets by the same indices used here.
void Terrain_gen_window::build_widgets() {
    for (int& seed : seeds)
        seed = draw_terrain_seed();
    terrain_generator.reset();
    deep_water = shade_occluded = place_river = 0;
    size_x = size_y = 150.0f;
    valley = 0.5f;
    hill_height = 100.0f;
    ruggedness = 30;
    vegetation = 0.8f;
    region_type = 3;
    region_detail = 0;
    disable_grass = 0;

    UI_manager.clear_screen();
    root = add_window_root("terrain_gen", false);
    qorString board_name = root->name;
    board_name.append_c_string("_board");
    auto* board = new qorBoard_widget(board_name);
    if (const qorMesh* mesh = resource_manager.find_mesh("facegen_board"))
        board->set_mesh(qorMesh::create_copy(*mesh), widget_slot_background);
    board->set_position(0.5f, 0.0f);
    board->set_size(0.5f, 0.75f);
    board->set_text_size(0.02f, 0.02f);
    root->add_child(board);

    add_text_label(*board, qorString("Place river:"), 0.01f, 0.62f, 0.12f, 0.02f);
    add_text_label(*board, qorString("Shade occluded:"), 0.24f, 0.62f, 0.12f, 0.02f);
    add_text_label(*board, qorString("Deep water:"), 0.01f, 0.58f, 0.12f, 0.02f);
    add_text_label(*board, qorString("Disable grass:"), 0.24f, 0.58f, 0.12f, 0.02f);
    place_river_button = toggle_button(*board, 0.1f, 0.62f);
    shade_occluded_button = toggle_button(*board, 0.36f, 0.62f);
    deep_water_button = toggle_button(*board, 0.1f, 0.58f);
    disable_grass_button = toggle_button(*board, 0.36f, 0.58f);

    const char* seed_labels[3] = {"terrain seed", "river seed", "flora seed"};
    // Row i serves seeds[i] and word i of the code, at heights 0.06, 0.10 and 0.14.
    for (int i = 0; i < 3; ++i) {
        const float y = 0.06f + 0.04f * static_cast<float>(i);
        add_text_label(*board, qorString(seed_labels[i]), 0.03f, y + 0.01f, 0.07f, 0.02f);
        randomize_buttons[i] = add_medium_button(*board, qorString("randomize"), 0.38f, y, 0.03f);
        seed_boxes[i] = add_seed_box(*board, y);
    }
    // The slider order is shared with terrain_slider_label, the values in update_controls and the
    // switch in update; a change to one needs the others.
    for (int j = 0; j < 6; ++j) {
        const float y = 0.04f * static_cast<float>(j);
        add_text_label(*board, qorString(terrain_slider_label(j)), 0.05f, 0.2f + y, 0.17f, 0.02f);
        sliders[j] = add_board_slider(*board, 0.23f, 0.19f + y, 1.0f);
    }
    generate_button = add_medium_button(*board, qorString("Generate Terrain"), 0.07f, 0.02f, 0.035f);
    close_button = add_medium_button(*board, qorString("Close"), 0.33f, 0.01f, 0.028f);
    code_label = add_text_label(*board, qorString(""), 0.0f, 0.72f, 0.5f, 0.02f);
    code_label->set_text_size(0.02f, 0.02f);
    copy_button = add_short_button(*board, qorString("Copy"), 0.1f, 0.685f, 0.025f);
    paste_button = add_short_button(*board, qorString("Paste"), 0.25f, 0.685f, 0.025f);

    add_text_label(*board, qorString("Terrain:"), 0.03f, 0.49f, 0.15f, 0.02f);
    add_text_label(*board, qorString("Polygon Size:"), 0.03f, 0.54f, 0.15f, 0.02f);
    region_combo = add_board_combo_button(*board, qorString("region type"), 0.23f, 0.49f, 1.0f);
    detail_combo = add_board_combo_button(*board, qorString("region detail"), 0.23f, 0.54f, 1.0f);
    // One name buffer for the entries: a type without a name would repeat the previous entry's.
    char name[64] = "";
    for (int type : region_type_table) {
        region_type_name(type, name);
        region_combo->add_item(qorString(name));
    }
    // The row number is the stored detail, 0 for two meters up to 3 for five, which fits the
    // code's two bits.
    for (const char* detail : {"2 meters", "3 meters", "4 meters", "5 meters"})
        detail_combo->add_item(qorString(detail));

    delete_preview_scene();
    preview = new qorScene_widget;
    preview->set_position(0.0f, 0.0f);
    preview->set_size(0.5f, 0.75f);
    // Drawn after the board beside it, over the window's own clear.
    preview->view.flags |= context_clear_colour | context_draw_last;
    preview->view.clear_colour = preview_background;
    root->add_child(preview);
    preview_scene = new qorScene(-200.0f, -200.0f, 200.0f, 200.0f, 6, 6, 0);
    preview->scene = preview_scene;
    set_scene_fog(*preview_scene, 500.0f, 1000.0f, 0xFF405060);

    preview_camera = qorCamera();
    preview_camera.set_perspective_vertical(preview_fov, 2.0f / 3.0f, 2.0f, 1000.0f);
    // Tangent of 20 degrees, half the field of view, about 0.364. The edges become 0.728 and
    // 1.092, the 2 to 3 shape of the 0.5 by 0.75 widget.
    const float t = std::tan(0.34906587f);
    preview_camera.left = -2.0f * t;
    preview_camera.right = 2.0f * t;
    preview_camera.top = 3.0f * t;
    preview_camera.bottom = -3.0f * t;
    preview_camera.update_frustum();
    preview->view.camera = preview_camera;

    qorEntity* drop = preview_scene->create_entity(terrain_piece_entity_type);
    if (qorMesh* mesh = resource_manager.get_mesh("prtcl_drop")) drop->add_mesh(qorMesh::create_copy(*mesh));

    orbit_target = qorVector{0.0f, 0.0f, 0.0f, 1.0f};
    orbit_yaw = 0.0f;
    orbit_pitch = 1.0f;
    orbit_distance = 250.0f;
    show_code();
    update_controls();
}

// The preview pointer is dropped before the scene is deleted, so delete_preview_scene does not
// write to a widget of the cleared screen.
void Terrain_gen_window::close() {
    UI_manager.clear_screen();
    root = nullptr;
    preview = nullptr;
    delete_preview_scene();
}

// Packs the fields into the generator's code words. Several fields share a word, so a put changes
// just its own bits; the getters used by load_settings must agree with this layout.
void Terrain_gen_window::store_settings() {
    std::uint32_t(&w)[6] = terrain_generator.code.words;
    for (int i = 0; i < 3; ++i)
        put_seed(w[i], seeds[i]);
    put_bit(w[1], 31, deep_water != 0);
    // Size x lies in bits 0 to 9 and size y in 10 to 19: 150 by 150 gives 150 + 150 * 1024 =
    // 153750 in these twenty bits.
    put_field(w[3], 0, 1023u, truncated_unsigned(size_x));
    put_field(w[3], 10, 1023u, truncated_unsigned(size_y));
    put_bit(w[3], 30, shade_occluded != 0);
    put_bit(w[3], 31, place_river != 0);
    terrain_generator.code.set_valley(valley);
    terrain_generator.code.set_hill_height(hill_height);
    put_field(w[4], 14, 127u, static_cast<std::uint32_t>(ruggedness));
    terrain_generator.code.set_vegetation(vegetation);
    put_field(w[4], 28, 15u, static_cast<std::uint32_t>(region_type));
    put_field(w[5], 0, 3u, static_cast<std::uint32_t>(region_detail));
    put_field(w[5], 2, 3u, static_cast<std::uint32_t>(disable_grass));
}

// Overwrites the window's fields with what the code holds, so changes not yet stored are lost
// unless store_settings ran first. Whole percentages come back as fractions: a valley of 50
// becomes 0.5.
void Terrain_gen_window::load_settings() {
    const Terrain_code& c = terrain_generator.code;
    seeds[0] = static_cast<int>(c.terrain_seed());
    seeds[1] = static_cast<int>(c.river_seed());
    seeds[2] = static_cast<int>(c.flora_seed());
    deep_water = c.deep_water() ? 1 : 0;
    size_x = static_cast<float>(c.size_x());
    size_y = static_cast<float>(c.size_y());
    // Taken from the effects setting, not from the code's own bit.
    shade_occluded = effects_enabled ? 0 : 1;
    place_river = c.place_river() ? 1 : 0;
    valley = static_cast<float>(c.valley()) / 100.0f;
    hill_height = static_cast<float>(c.hill_height());
    ruggedness = c.ruggedness();
    vegetation = static_cast<float>(c.vegetation()) / 100.0f;
    region_type = c.region_type();
    region_detail = c.polygon_size();
    disable_grass = c.disable_grass();
}

// Pushes the fields out to the widgets and reads nothing back. A region type without a row in the
// table leaves the combo where it was.
void Terrain_gen_window::update_controls() {
    const std::pair<qorSimple_button*, int> toggles[4] = {{place_river_button, place_river},
                                                          {deep_water_button, deep_water},
                                                          {shade_occluded_button, shade_occluded},
                                                          {disable_grass_button, disable_grass}};
    for (const auto& [button, value] : toggles) {
        if (!button) continue;
        button->int_value = value;
        show_toggle_state(button);
    }
    if (region_combo)
        for (int i = 0; i < region_type_count; ++i)
            if (region_type_table[i] == region_type) {
                region_combo->set_int_value(i);
                break;
            }
    if (detail_combo) detail_combo->set_int_value(region_detail);
    // Undoes the slider formulas of update: a hill height of 100 gives 0.9, and 100 * 0.9 + 10 is
    // 100 again.
    const float values[6] = {(size_x - 140.0f) / 700.0f,
                             (size_y - 140.0f) / 700.0f,
                             (hill_height - 10.0f) / 100.0f,
                             valley,
                             static_cast<float>(ruggedness) / 100.0f,
                             vegetation};
    for (int j = 0; j < 6; ++j)
        if (sliders[j]) sliders[j]->set_float_value(values[j]);
    for (int i = 0; i < 3; ++i)
        show_seed(i);
}

void Terrain_gen_window::set_code_text(const std::string& text) {
    code_text = text;
    if (code_label) code_label->set_text(qorString(text.c_str()));
}

// To be called after a field changes: it stores the fields before turning the code into text, so
// label and generator agree.
void Terrain_gen_window::show_code() {
    store_settings();
    char text[Terrain_code::text_size];
    terrain_generator.code.to_text(text);
    set_code_text(text);
}

void Terrain_gen_window::show_seed(int index) {
    if (index < 0 || index >= 3 || !seed_boxes[index]) return;
    seed_boxes[index]->set_text(qorString(std::to_string(seeds[index]).c_str()));
}

void Terrain_gen_window::show_toggle_state(qorSimple_button* button) {
    if (button) button->set_text(qorString(button->int_value != 0 ? "Enabled" : "Disabled"));
}

void Terrain_gen_window::copy_code() {
    if (main_window && main_window->window_system) main_window->window_system->set_clipboard_text(code_text);
}

void Terrain_gen_window::paste_code() {
    std::string text;
    if (!main_window || !main_window->window_system || !main_window->window_system->get_clipboard_text(text))
        return;
    // The code is parsed before load_settings reads it, and update_controls then shows the result.
    // The label keeps the pasted text as it came until the next show_code.
    terrain_generator.code.parse(text.c_str());
    set_code_text(text);
    load_settings();
    update_controls();
}

// Key rates are multiplied by dt so that holding a key has much the same effect at different frame
// rates. Target, pitch and distance are clamped after the input is applied.
void Terrain_gen_window::handle_camera_input(float dt) {
    if (input_manager.key_down(key_pitch_down)) orbit_pitch -= 1.1f * dt;
    if (input_manager.key_down(key_pitch_up)) orbit_pitch += 1.1f * dt;
    if (input_manager.key_down(key_zoom_out)) orbit_distance *= 1.0f + 2.1f * dt;
    if (input_manager.key_down(key_zoom_in)) orbit_distance *= 1.0f - 2.1f * dt;
    qorAxes_2d axes{{1.0f, 0.0f}, {0.0f, 1.0f}};
    // Turned with the orbit so that W, A, S and D follow the view, not the world axes.
    rotate_axes_2d(axes, -orbit_yaw);
    const float step = 50.0f * dt;
    if (input_manager.key_down(key_a)) {
        orbit_target.x -= step * axes.a.x;
        orbit_target.y -= step * axes.a.y;
    }
    if (input_manager.key_down(key_d)) {
        orbit_target.x += step * axes.a.x;
        orbit_target.y += step * axes.a.y;
    }
    if (input_manager.key_down(key_w)) {
        orbit_target.x += step * axes.b.x;
        orbit_target.y += step * axes.b.y;
    }
    if (input_manager.key_down(key_s)) {
        orbit_target.x -= step * axes.b.x;
        orbit_target.y -= step * axes.b.y;
    }
    orbit_target.x = clamp_float(orbit_target.x, 0.0f, 250.0f);
    orbit_target.y = clamp_float(orbit_target.y, 0.0f, 250.0f);
    // The preview covers the left half of the window; a drag over the board at the right, such as
    // on a slider, must not turn the camera.
    if (UI_manager.mouse_x < 0.5f) {
        const float dx = static_cast<float>(input_manager.mouse_moved_x);
        const float dy = static_cast<float>(input_manager.mouse_moved_y);
        if (input_manager.key_down(key_mouse_right)) {
            orbit_yaw += 1.7f * dt * dx;
            orbit_pitch -= 1.7f * dt * dy;
        }
        if (input_manager.key_down(key_mouse_left)) orbit_distance *= 1.0f + 0.5f * dt * dy;
    }
    // Above 0 and below 1.5708, a quarter turn, so the camera neither sinks to the target's level
    // nor passes overhead.
    orbit_pitch = clamp_float(orbit_pitch, 0.1f, 1.5f);
    orbit_distance = clamp_float(orbit_distance, 1.5f, 400.5f);
}

// Order matters: a quarter turn about x stands the frame upright, then comes the yaw, then the
// pitch. The camera sits orbit_distance out along the resulting z axis, so its origin is set after
// the turns, and the target lies straight ahead.
void Terrain_gen_window::update_preview_camera() {
    qorFrame frame;
    frame.o = orbit_target;
    frame.o.w = 1.0f;
    frame.rotate_about_x(half_pi);
    frame.rotate_about_y(-orbit_yaw);
    frame.rotate_about_x(-orbit_pitch);
    frame.o = orbit_target.add(frame.z_axis.scaled(orbit_distance));
    frame.o.w = 1.0f;
    preview_camera.frame = frame;
    preview_camera.update_frustum();
    if (preview) preview->view.camera = preview_camera;
    // The flora cells near the new view get their batches; those out of reach are hidden.
    if (preview_scene && terrain_generator.scene == preview_scene)
        terrain_generator.update_flora_cells_for_view(frame);
}

// Empties the preview scene and lights it anew, then builds terrain from the code. The render data
// and the materials come after generate, as they work on its terrain.
void Terrain_gen_window::generate() {
    if (!preview_scene) return;
    preview_scene->clear();
    preview_scene->ambient_colour = preview_scene->ground_ambient_colour = {0.2f, 0.2f, 0.3f, 1.0f};
    if (Scene_light* light = preview_scene->add_light()) {
        light->kind = scene_light_directional;
        const float colour[3] = {0.9f, 0.9f, 0.9f};
        std::copy(colour, colour + 3, light->diffuse);
        std::fill(light->specular, light->specular + 3, 1.0f);
        light->set_position({-1000.0f, -1000.0f, 1000.0f, 1.0f});
        qorVector d{1.0f, 1.0f, -1.0f, 0.0f};
        d.normalize();
        light->direction[0] = d.x;
        light->direction[1] = d.y;
        light->direction[2] = d.z;
        light->range = 20.0f;
    }
    // The generator gets no settings as arguments here, so the fields must be in its code before
    // generate runs.
    store_settings();
    terrain_generator.generate(preview_scene, nullptr, false);
    terrain_generator.build_render_data(false, false, false);
    terrain_generator.update_terrain_materials();
    orbit_target.x = size_x * 0.5f;
    orbit_target.y = size_y * 0.5f;
}

// Handles clicks first, then camera and scene, and the change of window last. Seeds are handled on
// their own; of the other settings, copy and paste, at most one acts in a call.
void Terrain_gen_window::update(float dt) {
    for (int i = 0; i < 3; ++i) {
        if (took_click(randomize_buttons[i])) {
            seeds[i] = draw_terrain_seed();
            show_seed(i);
            show_code();
        }
        if (seed_boxes[i] && took_click(seed_boxes[i])) {
            // load_settings below rereads the whole code, so the current fields go in first; the
            // typed seed then replaces just its word's seed bits.
            store_settings();
            // A text without a number keeps the seed.
            store_typed_seed(seed_boxes[i]->display_text.c_str(), terrain_generator.code.words[i]);
            load_settings();
            update_controls();
            show_code();
        }
    }
    qorSimple_button* toggles[4] = {place_river_button, deep_water_button, shade_occluded_button,
                                    disable_grass_button};
    int* toggle_values[4] = {&place_river, &deep_water, &shade_occluded, &disable_grass};
    bool acted = false;
    for (int i = 0; i < 4 && !acted; ++i)
        if (took_click(toggles[i])) {
            *toggle_values[i] = toggles[i]->int_value;
            show_toggle_state(toggles[i]);
            show_code();
            acted = true;
        }
    for (int j = 0; j < 6 && !acted; ++j)
        if (took_click(sliders[j])) {
            const float s = sliders[j]->get_float_value();
            switch (j) {
            case 0:
                size_x = size_from_slider(s);
                break;
            case 1:
                size_y = size_from_slider(s);
                break;
            case 2:
                hill_height = 100.0f * s + 10.0f;
                break;
            case 3:
                valley = s;
                break;
            case 4:
                ruggedness = static_cast<int>(100.0f * s);
                break;
            default:
                vegetation = s;
                break;
            }
            show_code();
            acted = true;
        }
    if (!acted && took_click(region_combo)) {
        const int selection = region_combo->get_int_value();
        // A row outside the table, such as -1, leaves the type as it was.
        if (selection >= 0 && selection < region_type_count) region_type = region_type_table[selection];
        show_code();
        acted = true;
    }
    if (!acted && took_click(detail_combo)) {
        region_detail = detail_combo->get_int_value();
        show_code();
        acted = true;
    }
    if (!acted && took_click(copy_button)) {
        copy_code();
        acted = true;
    }
    if (!acted && took_click(paste_button)) paste_code();
    // Stands after the setting controls and does not depend on acted, so a setting changed in the
    // same call is already in the terrain.
    if (took_click(generate_button)) generate();
    handle_camera_input(dt);
    if (preview_scene) preview_scene->update_entities(dt);
    update_preview_camera();
    // Comes last, so that nothing here touches the widgets or the scene after the switch to
    // another window.
    if (took_click(close_button) || input_manager.key_went_down(key_tab))
        window_manager.switch_to_window(return_window);
}
