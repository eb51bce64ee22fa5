// Window 17, the terrain generator: the parameters of an outdoor terrain packed into the generator's
// code, shown as text that goes to and comes from the clipboard, and a generated preview on the left
// half of the screen that the keys and the mouse orbit.
#pragma once

#include "program/src/screens/Game_window.h"
#include "qor/core/qorVector.h"
#include "qor/render/qorCamera.h"

#include <string>

class qorCombo_button;
class qorPopup;
class qorScene;
class qorScene_widget;
class qorSimple_button;
class qorSlider_widget;
class qorText_box;
class qorWidget_base;

// The region combo's entries by region type.
constexpr int region_type_count = 8;
extern const int region_type_table[region_type_count]; // constant table
// The name of a region type into the buffer; a type without a name leaves the buffer as it was.
void region_type_name(int type, char (&name)[64]);
// "Size x", "Size y", "Hill height", "Valley", "Ruggedness", "Vegetation"; "unknown" for any other.
const char* terrain_slider_label(int index);
// Size in metres from a size slider's value.
float size_from_slider(float value);
// One step of the shared generator: a seed 0..32767.
int draw_terrain_seed();
// A seed box's text: the decimal number it starts with into bits 0-30 of the word (bit 31 kept; a
// negative number is the largest seed); false and nothing changed when it holds no number.
bool store_typed_seed(const char* text, std::uint32_t& word);

class Terrain_gen_window : public Game_window {
  public:
    int seeds[3] = {};
    int deep_water = 0;
    float size_x = 150.0f;
    float size_y = 150.0f;
    int shade_occluded = 0;
    int place_river = 0;
    float valley = 0.5f;
    float hill_height = 100.0f;
    int ruggedness = 30;
    float vegetation = 0.8f;
    int region_type = 3;
    int region_detail = 0;
    int disable_grass = 0;

    qorVector orbit_target;
    float orbit_yaw = 0.0f;
    float orbit_pitch = 1.0f;
    float orbit_distance = 250.0f;
    qorCamera preview_camera;
    qorScene* preview_scene = nullptr; // owned from the build to the close

    // The widgets from the build to the next clear.
    qorPopup* root = nullptr;
    qorSimple_button* randomize_buttons[3] = {};
    qorText_box* seed_boxes[3] = {};
    qorSimple_button* place_river_button = nullptr;
    qorSimple_button* shade_occluded_button = nullptr;
    qorSimple_button* deep_water_button = nullptr;
    qorSimple_button* disable_grass_button = nullptr;
    qorSlider_widget* sliders[6] = {};
    qorCombo_button* region_combo = nullptr;
    qorCombo_button* detail_combo = nullptr;
    qorWidget_base* code_label = nullptr;
    qorSimple_button* copy_button = nullptr;
    qorSimple_button* paste_button = nullptr;
    qorSimple_button* generate_button = nullptr;
    qorSimple_button* close_button = nullptr;
    qorScene_widget* preview = nullptr;
    std::string code_text; // what the code label shows

    Terrain_gen_window() = default;
    ~Terrain_gen_window() override;

    void build() override { build_widgets(); }
    void build_widgets();
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }

    void store_settings();
    void load_settings();
    void update_controls();
    void show_code();
    void show_seed(int index);
    void show_toggle_state(qorSimple_button* button);
    void copy_code();
    void paste_code();
    void handle_camera_input(float dt);
    void update_preview_camera();
    // "Generate Terrain": the preview scene filled from the settings.
    void generate();

  private:
    void set_code_text(const std::string& text);
    void delete_preview_scene();
};
