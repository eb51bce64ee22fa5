// The "Edit Mode" dialog's logic on its form: the mode buttons, Close and Help, and the Edit Objects
// panel (the selected object's properties, the scene-object list, what to add). Whatever it sets lands in
// the Game's Edit_state or in the running Mission. Any backend shows it; the game shows it modeless in
// its own window.
#pragma once

#include "platform/dialogs/Dialog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Mission;
class qorMaterial;
struct Edit_state;

// The controls of the form.
enum Edit_dialog_control : int {
    edc_mode_group = 1,
    edc_ground_texture_paint,
    edc_ground_elevate,
    edc_edit_objects,
    edc_ground_color_paint,
    edc_edit_ai_mesh,
    edc_edit_weather,
    edc_close,
    edc_help,
    edc_selected_group,
    edc_object_name,
    edc_first_caption,
    edc_first_number,
    edc_second_caption,
    edc_second_number,
    edc_scale_x_caption,
    edc_scale_y_caption,
    edc_scale_z_caption,
    edc_scale_x,
    edc_scale_y,
    edc_scale_z,
    edc_invert_x,
    edc_invert_y,
    edc_invert_z,
    edc_pos_x_caption,
    edc_pos_y_caption,
    edc_pos_z_caption,
    edc_pos_x,
    edc_pos_y,
    edc_pos_z,
    edc_object_list,
    edc_add_group,
    edc_category,
    edc_kind_list,
    edc_add_object,
    edc_randomize_rotation,
    edc_randomize_scale,
    // Ground brushes, colours and weather.
    edc_radius_caption = 100,
    edc_radius,
    edc_radius_value,
    edc_weight_caption,
    edc_weight,
    edc_weight_value,
    edc_hardness_caption,
    edc_hardness,
    edc_hardness_value,
    edc_clear_all,
    edc_ground_layer,
    edc_elevate_up,
    edc_elevate_down,
    edc_elevate_smooth,
    edc_elevate_level,
    edc_level_height,
    edc_meters,
    edc_colour_1,
    edc_colour_2,
    edc_colour_3,
    edc_colour_1_value,
    edc_colour_2_value,
    edc_colour_3_value,
    edc_swatch,
    edc_value_4,
    edc_value_4_number,
    edc_combined_list,
    edc_update_weather,
};

// The lighting items of the combined list in Edit Weather, by their item data.
enum Weather_item : int {
    weather_fog = 0,
    weather_ambient,
    weather_sun_light,
    weather_sky_light,
    weather_sun_dir,
    weather_sky_dir,
    weather_post_fx,
    weather_pfx_1,
    weather_pfx_2,
    weather_pfx_3,
    weather_ground_ambient,
};

// The sun's shadow map of the scene computed again, with the terrain relit by the scene's sun.
void rebuild_outdoor_terrain_graphics();

// What the dialog asks of the battle screen and the program.
struct Edit_dialog_hooks {
    std::function<void()> leave = [] {};          // Close
    std::function<void()> refresh_labels = [] {}; // the selection changed
    std::function<void()> open_help = [] {};      // Help
};

// A list's items in the order of their texts, items of equal texts as they were.
void sort_list_items(platform::Dialog_control& list);

// The material of part n of a mission object's entity, its meshes first, then the meshes of the current
// level of each mesh set; the last part's for a larger n. Null without such an object, entity or part.
qorMaterial* get_selected_part_material(const Mission& mission, int object, int part);

// The editor name of a mission object (at most 127 characters) by its meta type.
void get_editor_name(const Mission& mission, int object, char (&name)[128]);

// The longest decimal number at the start of the text (digits, a sign, a point, an exponent); 0 when
// there is none. Never infinite or not a number.
double read_decimal_prefix(const char* text);

class Edit_mode_dialog : public platform::Dialog_client {
  public:
    Edit_mode_dialog();
    explicit Edit_mode_dialog(Edit_dialog_hooks hooks);

    const platform::Dialog_form& form() const override { return form_; }
    void handle(const platform::Dialog_action& action) override;
    bool ended(int&) const override { return false; }
    platform::Dialog_form& form() { return form_; }
    Edit_dialog_hooks& hooks() { return hooks_; }

    // The first showing: lists and check boxes from the state.
    void initialise();
    void update_mode_buttons();
    void show_controls_for_submode();
    void fill_kind_list();
    void fill_object_list();
    void show_object_properties();
    void step_kind_selection(int step);
    // The scene-object list selects what the selection holds.
    void sync_object_list();

    // Ground brushes and weather: the texture layers of the running mission's terrain block; the
    // brush of the sub-mode on the trackbars; the eleven lighting items; the chosen item's values on
    // the colour trackbars.
    void fill_ground_layer_list();
    void show_brush_values();
    void fill_weather_list();
    void show_weather_values();
    // The texture layer the brush paints and the chosen lighting item.
    int painted_layer = 0;
    int weather_item = weather_fog;

    // Edit Objects: the parts of the selected object in the combined list (listed again only for
    // another object); the chosen part's material colour and coefficient on the colour trackbars.
    void fill_part_list();
    void show_part_material();
    int chosen_part = 0;

  private:
    void build_form();
    void build_ground_and_weather_controls();
    void initialise_ground_and_weather();
    void show_ground_and_weather_controls(int submode);
    // The actions of those controls and of their mode buttons; false for any other.
    bool handle_ground_and_weather(const platform::Dialog_action& action);
    void brush_trackbar_moved(int control, int position);
    void colour_trackbar_moved(int control, int position);
    // The colour fields and the swatch follow the trackbars; true when a field's text changed.
    bool show_colour_positions();
    void colour_value_typed(int control, const std::string& text);
    void clear_all_ground_edits();
    void apply_weather_values();
    void update_weather();
    // The chosen part takes the colour trackbars, and a light on the object's entity their tenth.
    void apply_part_colour();
    void choose_part(int item);
    void object_list_changed();
    void object_list_double_clicked(int item);
    void apply_positions();
    void apply_scales();
    void apply_number(int control, bool second);
    void invert(int axis);
    platform::Dialog_control& control(int id) { return *form_.find(id); }

    platform::Dialog_form form_;
    Edit_dialog_hooks hooks_;
    int list_anchor_ = -1; // the object list's last plain click, for Shift
    // The object whose parts the combined list holds; none listed yet, or the list held something else.
    static constexpr int no_listed_part_object = -2;
    int listed_part_object_ = no_listed_part_object;
};

// The help dialog: the key reference and "OK".
std::unique_ptr<platform::Dialog_client> make_edit_mode_help();
// Its text, lines ending in a carriage return and a line feed.
const char* edit_mode_help_text();
