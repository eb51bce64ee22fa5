// The three option screens that share one header with a row of tabs: general options (13), video
// options (14) and controls (15). Every change goes into the live options at once; only Done writes
// the files (qor_config.txt from the video screen, controls.dat from the controls screen).
#pragma once

#include "program/src/screens/Game_window.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <vector>

class qorCheck_box_widget;
class qorCombo_button;
class qorCombo_label_widget;
class qorContainer_widget;
class qorGame_button_widget;
class qorPopup;
class qorSimple_button;
class qorSlider_widget;
class qorTab_widget;
class qorVertical_scrollable_widget;
class qorWidget_base;
struct Config;

// The header of the three screens: the tab row and the logo, every label in one colour.
struct Options_header {
    std::uint32_t text_colour = 0;
    qorTab_widget* tabs = nullptr;
    qorWidget_base* logo = nullptr;
};
Options_header add_options_header(qorPopup& root, int current_tab);
// A tab chosen this frame: the chosen screen takes over the return window and opens. True when it did.
bool follow_options_tab(qorTab_widget* tabs);
// Done on the general or controls tab applies what the video tab changed before it was left by a tab.
void apply_video_changes_left_by_tab();
// The panel's share of this frame's wheel.
void scroll_options_panel(qorVertical_scrollable_widget* panel);
// In a network game the battle goes on behind the option screens.
void advance_network_mission(float dt);

// One row of the general screen: its label, its control and the option it writes.
struct Option_row {
    qorWidget_base* label = nullptr;
    qorWidget_base* control = nullptr;
    int row = 0; // index into the row table
};

class Options_window : public Game_window {
  public:
    qorPopup* root = nullptr;
    Options_header header;
    qorGame_button_widget* done_button = nullptr;
    qorWidget_base* difficulty_text = nullptr;
    qorWidget_base* battle_size_text = nullptr;
    qorVertical_scrollable_widget* panel = nullptr;
    std::vector<Option_row> rows; // in the table's order
    std::int32_t closing = 0;

    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }

    // "30".."150" for battle_size 0..1; an exact half rounds down.
    void update_battle_size_label();
    // The campaign's difficulty rating, hidden without a campaign.
    void update_difficulty_label();
    // The control of the row whose widget name is given, null when none.
    qorWidget_base* control(const char* name) const;
};

// The battle size as the general screen shows it.
int battle_size_troops(float battle_size);

class Graphics_options_window : public Game_window {
  public:
    qorPopup* root = nullptr;
    Options_header header;
    qorGame_button_widget* done_button = nullptr;
    qorVertical_scrollable_widget* panel = nullptr;
    qorSimple_button* render_method_button = nullptr;
    qorCombo_button* resolution_choice = nullptr;
    qorCombo_label_widget* antialiasing_choice = nullptr;
    qorSlider_widget* gamma_slider = nullptr;
    qorWidget_base* gamma_text = nullptr;
    qorCombo_label_widget* shadow_quality_choice = nullptr;
    qorSlider_widget* texture_slider = nullptr;
    qorWidget_base* texture_text = nullptr;
    qorCombo_label_widget* shader_quality_choice = nullptr;
    qorCombo_label_widget* hdr_choice = nullptr;
    qorCheck_box_widget* autoexp_box = nullptr;
    qorCheck_box_widget* instancing_box = nullptr;
    qorSlider_widget* grass_slider = nullptr;
    qorWidget_base* grass_text = nullptr;
    qorCombo_label_widget* plant_shadows_choice = nullptr;
    qorCombo_label_widget* flora_choice = nullptr;
    qorSlider_widget* flora_distance_slider = nullptr;
    qorWidget_base* flora_distance_text = nullptr;
    qorSlider_widget* character_detail_slider = nullptr;
    qorSlider_widget* character_shadow_slider = nullptr;
    qorCombo_button* corpses_choice = nullptr;
    qorCombo_button* ragdolls_choice = nullptr;
    qorCombo_label_widget* blood_choice = nullptr;
    qorCheck_box_widget* lighting_box = nullptr;
    qorCheck_box_widget* character_shadows_box = nullptr;
    qorCheck_box_widget* environment_shadows_box = nullptr;
    qorCheck_box_widget* particles_box = nullptr;
    qorCheck_box_widget* anisotropy_box = nullptr;
    qorCheck_box_widget* water_box = nullptr;
    qorWidget_base* overall_label = nullptr;
    qorCombo_button* overall_choice = nullptr;
    qorWidget_base* performance_text = nullptr;

    // Taken at build, compared on Done.
    struct Snapshot {
        int texture_detail = 0, blood_stains = 0, enable_particles = 0, postfx_hdr = 0, shader_quality = 0,
            use_instancing = 0, anisotropic_filtering = 0, flora_lod_detail = 0;
        std::uint8_t depth_effects = 0;
    } snapshot;
    std::uint8_t needs_notice = 0;
    std::uint8_t closing = 0;
    std::uint8_t left_by_tab = 0; // changes made here wait for a Done on any options tab

    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }

    // Presets 1-4 write their table into the options; any level refreshes every control.
    void apply_preset(int level, bool previous_post_effects, int previous_target_format);
    // Done's work on the changes since the snapshot; the notice only when Done was pressed here.
    void apply_changes(bool notice);
    // The same, without the notice, when this screen was left by a tab with changes still waiting.
    void apply_changes_left_by_tab();
    // Every control from the options; corpses and ragdolls only when 0 or more.
    void show_settings(bool previous_post_effects, int previous_target_format, int corpses, int ragdolls);
    // The anti-aliasing choice's index into the options and the device.
    void apply_antialiasing();
    void update_performance_estimate();

  private:
    // "ui_none" and the sample counts of the post-effect target or the back buffer; the selection the
    // device's current count, else "ui_none".
    void fill_antialiasing_list(bool post_effects, bool current_selected);
    // After post effects or the target format changed: the list anew, then applied.
    void refill_antialiasing_list();
    void show_percentages();
    void show_gamma();
};

// The estimated performance: the options' cost, and the score of a cost for the processor measure.
// effects, static_shadows, hdr_active and depth_of_field_active are the renderer's states now.
float performance_cost(const Config& options, bool effects, bool static_shadows, bool hdr_active,
                       bool depth_of_field_active);
int performance_score_for_cost(float cost, float processor_measure);
int performance_score(const Config& options, bool effects, bool static_shadows, bool hdr_active,
                      bool depth_of_field_active);
// Post effects in use, and the code of the scene target's format (113 with HDR, else 21).
bool post_effects_active();
int target_format_code();

class Controls_window : public Game_window {
  public:
    qorPopup* root = nullptr;
    Options_header header;
    qorGame_button_widget* default_button = nullptr;
    qorGame_button_widget* undo_button = nullptr;
    qorGame_button_widget* done_button = nullptr;
    qorWidget_base* key_prompt = nullptr;
    qorVertical_scrollable_widget* panel = nullptr;
    std::vector<qorWidget_base*> key_labels;
    std::vector<qorSimple_button*> key_buttons;
    std::vector<int> row_keys; // the game key of each row
    qorWidget_base* map_texts[9] = {};
    std::int32_t backup[52][2] = {};
    std::int32_t rebinding_key = -1;
    std::uint8_t changed = 0;
    std::uint8_t closing = 0;

    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }

    void update_key_texts();
};

// The game keys the controls screen lists, in its order: crouch after jump, orders 7 and 8 after order
// 6, each only when the module has it.
std::vector<int> listed_game_keys(bool crouching, bool extra_orders);
