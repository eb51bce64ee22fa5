/*
 * Builds the scrolled list of video options, writes changes into the global config as the controls
 * report them, and estimates what the chosen settings cost. Build takes a snapshot of the options
 * whose change needs extra work, and Done compares config with it to decide what to reload, relink
 * or reset before saving. Presets and single controls work on the same config; two global flags,
 * hdr_rendering and depth_effects_rendering, are derived from it, and a change in them makes the
 * antialiasing list be filled anew. Leaving by another tab keeps the snapshot, so the pending work
 * can still be done later.
 */
#include "program/src/data/Game_variable.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/screens/Options_windows.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Video_options.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Config.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"
#include "qor/core/Safe_format.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Shadow_map.h"
#include "qor/render/qorRender_device.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorNumber_box.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorSlider_widget.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint32_t label_text_flags = 4;
constexpr std::uint32_t centred_text = 16;
// On this screen the two codes are compared with each other before and after a change, to see
// whether the antialiasing list has to be refilled.
constexpr int hdr_target_format = 113;
constexpr int plain_target_format = 21;
// Both the ends of the slider and the base of the percentage shown next to it.
constexpr float flora_distance_min = 75.0f, flora_distance_max = 150.0f;

// The preset table, levels 1-4 by column.
struct Preset {
    // The values go into config unchanged except for hdr and flora_lod, which may hold a marker.
    // Corpses and ragdolls are steps from 0 to 5, not counts: the lists run the other way, so 3 is
    // item 5 - 3 = 2, "20" corpses or "5" ragdolls.
    int blood_stains, lighting, plant_shadows, particles, hdr, anisotropy, fake_reflections, autoexp,
        shader_quality, character_shadows, environment_shadows, dof, shadowmap, corpses, ragdolls, grass;
    float character_detail, character_shadow_detail;
    int flora_lod, texture_detail;
    float flora_distance;
};
// Both markers are -1 without clashing, since each is tested against its own column in
// apply_preset.
constexpr int high_hdr = -1;  // 2, or 1 where the module turns high HDR off
constexpr int low_flora = -1; // 2 with shaders, else 3
// The index is the level minus 1. Levels 3 and 4 differ in the flora distance alone, 125 against
// 150.
constexpr Preset presets[4] = {
    {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.1f, 0.1f, low_flora, 30, 75.0f},
    {1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 3, 3, 50, 0.7f, 0.7f, 1, 70, 100.0f},
    {2, 1, 2, 1, high_hdr, 1, 0, 1, 2, 1, 1, 1, 2, 5, 5, 100, 1.0f, 1.0f, 0, 100, 125.0f},
    {2, 1, 2, 1, high_hdr, 1, 0, 1, 2, 1, 1, 1, 2, 5, 5, 100, 1.0f, 1.0f, 0, 100, 150.0f},
};

bool device_supports_hdr() {
    return video_options::supports_hdr();
}

bool device_supports_depth_effects() {
    return video_options::supports_depth_effects();
}

std::vector<int> multisample_types(bool post_effects) {
    return video_options::multisample_types(post_effects);
}

// Decides both whether the HDR list gets its third item and whether build limits the stored option
// to 1.
bool offers_high_hdr() {
    const platform::Gfx_caps& caps = render_device_caps;
    return caps.no_texture_instruction_limit && caps.pixel_shader_temporaries >= 32 &&
           !module_settings.disable_high_hdr;
}

bool offers_instancing() {
    return effects_enabled && render_device_caps.vertex_shader_version >= 0x300;
}

qorString localised(const char* key) {
    return language_string_table.get_text(key);
}

qorString percentage_text(int value) {
    return safe_format(localised("ui_percentage_value").c_str(), {value});
}

// Maps 75..150 to 25..100, so the four presets read 25, 50, 75 and 100 percent. The upper end is
// capped; a value below 75 gives less than 25.
int flora_distance_percentage(float value) {
    const float p = (value - flora_distance_min) * 75.0f / (flora_distance_max - flora_distance_min) + 25.0f;
    return static_cast<int>(std::min(p, 100.0f));
}

// The arrow choice turns an index below 0 into its last item: a stored detail of 3 would read "High".
int flora_index(int detail) {
    // The list runs Low, Medium, High while the detail counts down, so 0 gives item 2 and 2 gives
    // item 0. A detail of 3 would give -1 and is held at 0, "Low".
    return std::clamp(2 - detail, 0, 2);
}

constexpr float slider_low_text_x = 0.378f;
constexpr float slider_high_text_x = 0.663f;
constexpr float slider_end_text_width = 0.043f;
constexpr int slider_end_text_flags = 8;

// Where the next row goes: y falls from row to row, by 0.04 for a row and 0.02 more between
// groups.
struct Row_place {
    float y = 1.15f;
    void next() { y -= 0.04f; }
    void gap() { y -= 0.02f; }
};

// Makes the widgets of one row at the current place. None of its methods moves on, so that a
// label, its control and its value text share a line; the caller steps to the next row. A value
// text is aligned with the last label made, so it has to follow the label of its own row.
struct Row_builder {
    qorContainer_widget& content;
    std::uint32_t colour;
    Row_place place;
    qorWidget_base* row_label = nullptr; // the last label made

    qorWidget_base* text_at(const char* name, const qorString& text, float x) {
        qorWidget_base* widget = add_text_widget(content, name, text, x, place.y, 0.025f);
        widget->set_text_flags(label_text_flags);
        widget->set_color(colour);
        return widget;
    }
    qorWidget_base* label(const char* key, const char* name) {
        qorWidget_base* text = text_at(name, qorString(key), 0.05f);
        text->set_size(0.32f, 0.03f);
        row_label = text;
        return text;
    }
    // A value text shrinks its text to its width: without one of its own it shows nothing. As wide as
    // there is room before the scroll bar, or (the render method's) before its button. Made empty, it would
    // draw its text lower than its row's label, which was fitted to a text.
    qorWidget_base* value_text(const char* name, float x = 0.663f, float width = 0.07f) {
        qorWidget_base* text = text_at(name, qorString(), x);
        text->set_size(width, 0.03f);
        if (row_label) text->set_text_position(text->text_position_x, row_label->text_position_y);
        return text;
    }
    // Items beginning with "ui_" are translated, numbers shown as they are.
    template <class Choice> Choice* with_items(Choice* choice, std::initializer_list<const char*> items) {
        // The prefix decides: "ui_low" is looked up in the language table, "150" goes in as it
        // stands.
        for (const char* item : items)
            choice->add_item(std::strncmp(item, "ui_", 3) == 0 ? localised(item) : qorString(item));
        return choice;
    }
    qorCombo_label_widget* arrows(const char* key, const char* label_name, const char* name,
                                  std::initializer_list<const char*> items) {
        label(key, label_name);
        return with_items(add_combo_label(content, name, 0.38f, place.y - 0.006f, 0.02f), items);
    }
    qorCombo_button* drop_down(const char* key, const char* label_name, const char* name,
                               std::initializer_list<const char*> items) {
        label(key, label_name);
        return with_items(add_combo_button(content, name, 0.435f, place.y - 0.006f, 0.02f), items);
    }
    qorSlider_widget* slider(const char* key, const char* label_name, const char* name, float low,
                             float high) {
        label(key, label_name);
        qorSlider_widget* s = add_slider(content, name, 0.433f, place.y - 0.002f, 0.02f);
        // The range is set here and the value later, by build or show_settings.
        s->float_min = low;
        s->float_max = high;
        return s;
    }
    // "Low" and "High" at the two ends of a slider that has no value text.
    void slider_ends(const char* low_name, const char* high_name) {
        const struct {
            const char* name;
            const char* key;
            float x;
        } ends[] = {{low_name, "ui_low", slider_low_text_x}, {high_name, "ui_high", slider_high_text_x}};
        for (const auto& end : ends) {
            qorWidget_base* text = text_at(end.name, localised(end.key), end.x);
            // text_at gave the text the flags of a label; these two calls replace them and give it
            // the narrow width beside the slider.
            text->set_size(slider_end_text_width, 0.03f);
            text->set_text_flags(slider_end_text_flags);
        }
    }
    qorCheck_box_widget* check_box(const char* key, const char* name) {
        qorCheck_box_widget* box = add_check_box(content, name, qorString(key), 0.057f, place.y, 0.025f);
        box->set_color(colour);
        return box;
    }
};

// This and the two setters below accept null, because build leaves out the rows the device cannot
// offer and show_settings sets them all without asking.
void set_box(qorCheck_box_widget* box, int value) {
    if (box) box->set_int_value(value);
}

void set_choice(qorWidget_base* choice, int value) {
    if (choice) choice->set_int_value(value);
}

void set_slider(qorSlider_widget* slider, float value) {
    if (slider) slider->set_float_value(value);
}

// A control that build left out counts as unchanged, so update can ask about each row without a
// check of its own.
bool took_change(qorWidget_base* widget) {
    return widget && widget->take_event(widget_event_activated);
}

// "1024x768 32 bits": the width before the first "x", the height up to the first blank after it.
void read_display_mode(const qorString& text, int& width, int& height) {
    // For "1024x768 32 bits" the first number stops at the "x" and gives 1024, the second stops at
    // the blank and gives 768. Without an "x" the height is 0.
    const char* s = text.c_str();
    width = static_cast<int>(std::strtol(s, nullptr, 10));
    const char* x = std::strchr(s, 'x');
    height = x ? static_cast<int>(std::strtol(x + 1, nullptr, 10)) : 0;
}

} // namespace

// Either effect makes the scene use a target of its own, and the antialiasing choices are asked
// for that target instead of the back buffer.
bool post_effects_active() {
    return depth_effects_rendering || hdr_rendering;
}

int target_format_code() {
    return hdr_rendering ? hdr_target_format : plain_target_format;
}

// A relative cost, not a time. It starts at 100, adds fixed amounts for characters, blood,
// particles, corpses and ragdolls, and then multiplies by one factor for each remaining setting.
// The additions have to come first, since the factors are meant to scale them too. The renderer's
// state comes in as parameters, so the function depends on nothing but its arguments.
float performance_cost(const Config& o, bool effects, bool static_shadows, bool hdr_active,
                       bool depth_of_field_active) {
    float c = 100.0f;
    // At full shadow detail the start is 105 instead of 100.
    if (o.enable_character_shadows) c = o.character_shadow_detail * 5.0f + 100.0f;
    c += static_cast<float>(o.blood_stains) * 0.2f;
    c += static_cast<float>(o.enable_particles) * 0.5f;
    // Counts above 100 corpses or 5 ragdolls cost no more: the two terms end at 45 and 2.4.
    c += static_cast<float>(std::min(o.corpse_limit, 100)) * 0.45f;
    c += static_cast<float>(std::min(o.ragdoll_limit, 5)) * 0.48f;
    c *= 1.0f + static_cast<float>(o.grass_density) * 0.0005f;
    c *= 1.0f + o.character_detail * 0.05f;
    // A shadow map kept from frame to frame (the renderer's static shadows) costs less than one drawn
    // anew, for the ground and for the plants that take its shadows.
    if (o.enable_environment_shadows) {
        // Quality 2 adds 5 percent on top of the factor for having the shadows at all.
        if (o.requested_shadowmap_quality >= 2) c *= 1.05f;
        c *= !effects ? 1.04f : static_shadows ? 1.03f : 1.045f;
    }
    if (o.realistic_shadows_on_plants == 2 && effects) c *= static_shadows ? 1.1f : 1.2f;
    // The option is reversed: 1 leaves the cost as it is, and 0, the full reflections, raises it
    // by 10.5 percent.
    if (effects) c *= 1.0f + static_cast<float>(1 - o.fake_reflections) * 0.105f;
    c *= 1.0f + static_cast<float>(o.shader_quality) * 0.03f;
    c *= 1.0f + static_cast<float>(o.anisotropic_filtering) * 0.03f;
    // A texture detail of 100 gives the factor 1, and 30 gives 0.93.
    c *= static_cast<float>(o.texture_detail + 900) / 1000.0f;
    // A width of 0 stands for the desktop resolution, whose size is not in the options; 1280 by
    // 1024 is assumed for it.
    const float w = o.display_width > 0 ? static_cast<float>(o.display_width) : 1280.0f;
    const float h = o.display_width > 0 ? static_cast<float>(o.display_height) : 1024.0f;
    // At 800x600 both size factors are 1.1, together 1.21.
    c *= (w + 300.0f) * 0.1f / 1100.0f + 1.0f;
    c *= (h + 250.0f) * 0.1f / 850.0f + 1.0f;
    if (hdr_active) {
        c *= 1.08f;
        if (o.postfx_hdr > 1) c *= 1.025f;
        if (o.postfx_autoexp) c *= 1.01f;
    }
    if (depth_of_field_active) c *= 1.095f;
    // Four samples give a factor of 1.1.
    c *= 1.0f + static_cast<float>(o.antialiasing) * 0.025f;
    // Runs from 0.5 at distance 75 to 0.6125 at 150, so this factor lowers the total for the whole
    // slider range.
    c *= (o.flora_degrade_distance - 75.0f) / 100.0f * 0.15f + 0.5f;
    return c;
}

// Higher is better: the score falls as the cost rises. With a processor measure of 1, a cost of
// 100 gives c = 160 and a score of 125, and a cost of 150 gives c = 200 and 100.
int performance_score_for_cost(float cost, float processor_measure) {
    const float c = cost * 0.8f + 80.0f;
    const float score = processor_measure * 20000.0f / c;
    // Converting an infinite, undefined or too large float to int has no defined result, so the
    // first two become 0 and the rest are held within what an int can take.
    return std::isfinite(score) ? static_cast<int>(std::clamp(score, -2.0e9f, 2.0e9f)) : 0;
}

int performance_score(const Config& options, bool effects, bool static_shadows, bool hdr_active,
                      bool depth_of_field_active) {
    return performance_score_for_cost(
        performance_cost(options, effects, static_shadows, hdr_active, depth_of_field_active),
        performance_ratio);
}

void Graphics_options_window::update_performance_estimate() {
    // Build gets here through show_settings before it has made this text.
    if (!performance_text) return;
    const int score = performance_score(config, effects_enabled, shadow_map.static_shadows, hdr_rendering,
                                        depth_effects_rendering);
    std::string text = safe_format(localised("ui_estimated_performance").c_str(), {score}).c_str();
    // The blank after a colon becomes a line break, which puts the number below its caption. The
    // search goes on behind the pair just changed.
    for (std::size_t at = text.find(": "); at != std::string::npos; at = text.find(": ", at + 2))
        text[at + 1] = '\n';
    performance_text->set_text(qorString(text.c_str()));
}

// Item 0 is "none" and the sample count types[i] is item i + 1. With types 2, 4, 8 and a current
// count of 4 the selection is item 2. A current count that is not in the list selects "none", and
// so does current_selected being false.
void Graphics_options_window::fill_antialiasing_list(bool post_effects, bool current_selected) {
    if (!antialiasing_choice) return;
    antialiasing_choice->clear_items();
    antialiasing_choice->add_item(localised("ui_none"));
    const std::vector<int> types = multisample_types(post_effects);
    for (int type : types)
        antialiasing_choice->add_item(safe_format("%dx", {type}));
    int selected = 0;
    if (current_selected) {
        const int current = video_options::current_multisample_type(post_effects);
        const auto at = std::find(types.begin(), types.end(), current);
        if (at != types.end()) selected = static_cast<int>(at - types.begin()) + 1;
    }
    antialiasing_choice->set_int_value(selected);
}

void Graphics_options_window::refill_antialiasing_list() {
    // Post effects bring a target of their own, without samples until chosen; the back buffer keeps the
    // samples it has, so turning them off does not take the antialiasing away.
    const bool post = post_effects_active();
    fill_antialiasing_list(post, !post);
    // Filling the list changes just the control; this carries the new selection into the renderer
    // and config.
    apply_antialiasing();
}

// Reads the list's index back into a sample count, so the list must have been filled for the same
// state of the post effects. That is why a change of that state goes through
// refill_antialiasing_list.
void Graphics_options_window::apply_antialiasing() {
    if (!antialiasing_choice) return;
    const bool post = post_effects_active();
    const std::vector<int> types = multisample_types(post);
    const int index = antialiasing_choice->get_int_value();
    // Item 0 and an index beyond the list both give 0 samples.
    const int count = index > 0 && index - 1 < static_cast<int>(types.size()) ? types[index - 1] : 0;
    video_options::set_multisample_type(post, count);
    config.antialiasing = count;
    config.sample_quality = 0;
    // Alpha to coverage works through the samples of a pixel, so it goes on and off with them.
    config.alpha2coverage = count != 0 ? 1 : 0;
    update_performance_estimate();
}

void Graphics_options_window::show_percentages() {
    if (grass_text) grass_text->set_text(percentage_text(config.grass_density));
    if (texture_text) texture_text->set_text(percentage_text(config.texture_detail));
    if (flora_distance_text)
        flora_distance_text->set_text(
            percentage_text(flora_distance_percentage(config.flora_degrade_distance)));
}

void Graphics_options_window::show_gamma() {
    if (!gamma_text) return;
    const int hundredths = static_cast<int>(config.gamma * 100.0f);
    // The value is compared in whole hundredths, because a float of 2.2 cannot be trusted to match
    // exactly.
    if (hundredths == 220) {
        gamma_text->set_text(localised("ui_default"));
        return;
    }
    std::string digits = std::to_string(hundredths);
    // The point goes after the first digit, 175 becoming "1.75". This relies on one digit before
    // the point, which the slider's range of 1.5 to 2.5 keeps.
    if (!digits.empty()) digits.insert(1, ".");
    gamma_text->set_text(qorString(digits.c_str()));
}

// Copies config into the controls, derives the two rendering flags from it and settles the
// antialiasing. The previous values must be taken by the caller before config or the flags change,
// or the change would go unnoticed. Of corpses and ragdolls just the sign counts: a negative one
// leaves that list as it is, and the value shown comes from config.
void Graphics_options_window::show_settings(bool previous_post_effects, int previous_target_format,
                                            int corpses, int ragdolls) {
    set_choice(blood_choice, config.blood_stains);
    set_box(lighting_box, config.enable_lighting);
    set_box(character_shadows_box, config.enable_character_shadows);
    set_box(environment_shadows_box, config.enable_environment_shadows);
    set_choice(plant_shadows_choice, config.realistic_shadows_on_plants);
    set_box(particles_box, config.enable_particles);
    set_box(anisotropy_box, config.anisotropic_filtering);
    set_box(water_box, config.fake_reflections);
    set_choice(hdr_choice, config.postfx_hdr);
    set_box(autoexp_box, config.postfx_autoexp);
    set_box(instancing_box, config.use_instancing);
    set_choice(shader_quality_choice, config.shader_quality);
    set_choice(shadow_quality_choice, config.requested_shadowmap_quality);
    if (corpses >= 0) set_choice(corpses_choice, 5 - config.number_of_corpses);
    if (ragdolls >= 0) set_choice(ragdolls_choice, 5 - config.number_of_ragdolls);
    set_choice(flora_choice, flora_index(config.flora_lod_detail));
    set_slider(grass_slider, static_cast<float>(config.grass_density));
    set_slider(character_detail_slider, config.character_detail);
    set_slider(character_shadow_slider, config.character_shadow_detail);
    set_slider(texture_slider, static_cast<float>(config.texture_detail));
    set_slider(flora_distance_slider, config.flora_degrade_distance);

    // The option is what the user asked for, the flag what the device can do: with an unsupported
    // device the option stays on and the flag is off.
    hdr_rendering = config.postfx_hdr && device_supports_hdr();
    if (autoexp_box) {
        if (hdr_rendering) {
            autoexp_box->enable();
            // The enabled box gets the colour of the other rows again.
            autoexp_box->set_color(header.text_colour);
        } else {
            autoexp_box->disable();
        }
    }
    depth_effects_rendering = config.postfx_dof && device_supports_depth_effects();
    show_percentages();

    // A different target may offer other sample counts, so the list is made anew. Otherwise the
    // selected item still fits and is applied again.
    if (previous_post_effects != post_effects_active() || previous_target_format != target_format_code())
        refill_antialiasing_list();
    else
        apply_antialiasing();
}

// Levels 1 to 4 overwrite the options in the preset table. Any other level, such as 0 for custom,
// leaves config alone and just brings the flags, controls and estimate in line with it.
// Antialiasing, gamma, instancing and the resolution are not in the table.
void Graphics_options_window::apply_preset(int level, bool previous_post_effects,
                                           int previous_target_format) {
    int corpses = -1, ragdolls = -1;
    if (level >= 1 && level <= 4) {
        const Preset& p = presets[level - 1];
        config.blood_stains = p.blood_stains;
        config.enable_lighting = p.lighting;
        config.realistic_shadows_on_plants = p.plant_shadows;
        config.enable_particles = p.particles;
        // The marker becomes 2, or 1 where the module forbids the high mode, which matches the
        // shorter HDR list such a module gets.
        config.postfx_hdr = p.hdr == high_hdr ? (module_settings.disable_high_hdr ? 1 : 2) : p.hdr;
        config.anisotropic_filtering = p.anisotropy;
        config.fake_reflections = p.fake_reflections;
        config.postfx_autoexp = p.autoexp;
        config.shader_quality = p.shader_quality;
        config.enable_character_shadows = p.character_shadows;
        config.enable_environment_shadows = p.environment_shadows;
        config.postfx_dof = p.dof;
        config.requested_shadowmap_quality = p.shadowmap;
        config.number_of_corpses = p.corpses;
        // The cost reads corpse_limit and not the step, so the limit has to follow the new step
        // before the estimate is made.
        config.update_corpse_limit();
        config.set_ragdoll_count(p.ragdolls);
        config.grass_density = p.grass;
        config.character_detail = p.character_detail;
        config.character_shadow_detail = p.character_shadow_detail;
        // The low preset means detail 2 with shaders and 3 without, the same pair the flora list
        // produces for "Low" in update.
        config.flora_lod_detail = p.flora_lod == low_flora ? (effects_enabled ? 2 : 3) : p.flora_lod;
        config.texture_detail = p.texture_detail;
        config.flora_degrade_distance = p.flora_distance;
        // From 0 up, these tell show_settings to set the two lists as well.
        corpses = p.corpses;
        ragdolls = p.ragdolls;
        needs_notice = 1;
    }
    hdr_rendering = config.postfx_hdr != 0 && device_supports_hdr();
    depth_effects_rendering = config.postfx_dof != 0 && device_supports_depth_effects();
    show_settings(previous_post_effects, previous_target_format, corpses, ragdolls);
    update_performance_estimate();
}

void Graphics_options_window::build() {
    // Back from another tab with changes not yet applied: the first visit's snapshot still holds, so
    // that this screen's Done applies them.
    if (!left_by_tab) needs_notice = 0;
    // close left this at 1; still set, it would make the first update switch straight to the
    // return window.
    closing = 0;
    // Taken before the rows below limit some options to what the device offers, so on a fresh
    // visit a value lowered there differs from the snapshot and Done treats it as a change. The
    // order follows the members of Snapshot. The last value is the rendering flag, not the option,
    // because Done compares it with the flag.
    if (!left_by_tab)
        snapshot = Snapshot{config.texture_detail,
                            config.blood_stains,
                            config.enable_particles,
                            config.postfx_hdr,
                            config.shader_quality,
                            config.use_instancing,
                            config.anisotropic_filtering,
                            config.flora_lod_detail,
                            static_cast<std::uint8_t>(depth_effects_rendering ? 1 : 0)};
    UI_manager.clear_screen();
    root = add_window_root("graphics_options", false);
    root->set_mesh_fill(find_resource_mesh_copy("options_window"), widget_slot_background);
    header = add_options_header(*root, window_graphics_options);
    done_button = add_defined_medium_button(*root, "done_button", qorString("ui_done"), 0.8f, 0.04f, 0.025f);
    panel = add_vertical_scrollable(*root, "scrollable_widget", 0.0f, 0.05f, 0.76f, 0.6f);
    Row_builder rows{*panel->content, header.text_colour, {}, nullptr};
    const bool shaders = effects_enabled;
    const bool hdr_device = device_supports_hdr();

    rows.label("ui_enable_vertex_shaders2", "render_method_text");
    rows.value_text("render_method_value_text", 0.42f, 0.12f)
        ->set_text(qorString(config.use_vertex_shaders ? "OpenGL" : "OpenGL (no shaders)"));
    // The y of 1.15 is the one Row_place starts with, so the button stands in the first row.
    render_method_button = add_text_button(*panel->content, "render_method_button", qorString("ui_change"),
                                           0.55f, 1.15f, 0.0175f, 0);
    // A text-only button: in the rows' colour, or its dark text is lost on the dark screen.
    render_method_button->set_color(header.text_colour);
    rows.place.next();

    resolution_choice =
        rows.drop_down("ui_screen_size2", "screen_resolution_text", "screen_resolution_button", {});
    {
        // The modes are listed from the last to the first. Those with 32 bits are shown, and those
        // with 16 bits too if that is the stored depth.
        const std::vector<qorString> modes = video_options::display_modes();
        const std::string current =
            std::to_string(config.display_width) + "x" + std::to_string(config.display_height);
        int selected = -1;
        for (auto mode = modes.rbegin(); mode != modes.rend(); ++mode) {
            const char* text = mode->c_str();
            const bool listed =
                (config.display_bits == 16 && std::strstr(text, "16 bits")) || std::strstr(text, "32 bits");
            if (!listed) continue;
            // The blank after the size has to match as well, or "800x600" would also fit a longer
            // number such as "800x6000". The item count before the add is the index the mode is
            // about to get.
            if (selected < 0 && std::strncmp(text, current.c_str(), current.size()) == 0 &&
                text[current.size()] == ' ')
                selected = static_cast<int>(resolution_choice->items.size());
            resolution_choice->add_item(*mode);
        }
        // The desktop entry stays last: update recognises it by that place, and a stored width of
        // 0 selects it here.
        resolution_choice->add_item(localised("ui_use_desktop_resolution2"));
        if (config.display_width == 0) selected = static_cast<int>(resolution_choice->items.size()) - 1;
        if (selected >= 0) resolution_choice->set_int_value(selected);
    }
    rows.place.next();

    antialiasing_choice = rows.arrows("ui_antialiasing2", "msaa_text", "msaa_button", {});
    // Filled before show_settings runs, which reads the selected item back and applies it.
    fill_antialiasing_list(post_effects_active(), true);
    rows.place.next();

    // Cleared first, so the pointers are null on a device where the row is left out. The gamma
    // value is set here because show_settings does not touch it.
    gamma_slider = nullptr;
    gamma_text = nullptr;
    if (shaders) {
        gamma_slider = rows.slider("ui_gamma", "gamma_text", "gamma_slider", 1.5f, 2.5f);
        gamma_slider->set_float_value(config.gamma);
        gamma_text = rows.value_text("gamma_value_text");
        show_gamma();
        rows.place.next();
    }
    shadow_quality_choice = rows.arrows("ui_shadow_quality2", "shadow_quality_text", "shadow_quality_button",
                                        {"ui_m_low2", "ui_m_high2", "ui_m_ultra_high2"});
    rows.place.next();
    texture_slider =
        rows.slider("ui_texture_detail2", "texture_detail_text", "texture_quality_slider", 10.0f, 100.0f);
    texture_text = rows.value_text("texture_detail_value_text");
    rows.place.next();
    rows.place.gap();

    shader_quality_choice = nullptr;
    if (shaders) {
        const bool high = supports_extended_ps2();
        shader_quality_choice = high
                                    ? rows.arrows("ui_shader_quality", "shader_quality_text",
                                                  "shader_quality_button", {"ui_low", "ui_medium", "ui_high"})
                                    : rows.arrows("ui_shader_quality", "shader_quality_text",
                                                  "shader_quality_button", {"ui_low", "ui_medium"});
        // The shorter list has items 0 and 1, so a stored 2 is lowered to 1 before show_settings
        // selects it.
        if (!high && (config.shader_quality < 0 || config.shader_quality > 1))
            config.shader_quality = std::clamp(config.shader_quality, 0, 1);
        rows.place.next();
    }
    hdr_choice = nullptr;
    autoexp_box = nullptr;
    if (hdr_device) {
        const bool high = offers_high_hdr();
        hdr_choice =
            high ? rows.arrows("ui_hdr_mode", "hdr_mode_text", "hdr_mode_button",
                               {"ui_off2", "ui_low", "ui_high"})
                 : rows.arrows("ui_hdr_mode", "hdr_mode_text", "hdr_mode_button", {"ui_off2", "ui_low"});
        // The same limit as for the shader quality: without the high mode a stored 2 becomes 1.
        if (!high) config.postfx_hdr = std::clamp(config.postfx_hdr, 0, 1);
        rows.place.next();
        autoexp_box = rows.check_box("ui_autoexpore", "autoexp_button");
        rows.place.next();
    }
    instancing_box = nullptr;
    if (offers_instancing()) {
        instancing_box = rows.check_box("ui_use_instancing", "instancing_button");
        rows.place.next();
    } else {
        // With no row to turn it off, the option must not stay on for a device that cannot do it.
        config.use_instancing = 0;
    }
    rows.place.gap();

    grass_slider =
        rows.slider("ui_grass_density", "grass_density_text", "grass_density_slider", 0.0f, 100.0f);
    grass_text = rows.value_text("grass_density_value_text");
    rows.place.next();
    plant_shadows_choice =
        rows.arrows("ui_realistic_shadows_on_plants", "realistic_shadows_on_plants_text",
                    "realistic_shadows_on_plants_button", {"ui_none", "ui_quick", "ui_full"});
    rows.place.next();
    flora_choice = rows.arrows("ui_flora_lod_detail", "flora_lod_detail_text", "flora_lod_detail_button",
                               {"ui_low", "ui_medium", "ui_high"});
    rows.place.next();
    flora_distance_slider = nullptr;
    flora_distance_text = nullptr;
    if (shaders) {
        flora_distance_slider =
            rows.slider("ui_flora_degrade_distance", "flora_degrade_distance_text",
                        "flora_degrade_distance_slider", flora_distance_min, flora_distance_max);
        flora_distance_text = rows.value_text("flora_degrade_distance_value_text");
        rows.place.next();
    }
    rows.place.gap();

    character_detail_slider =
        rows.slider("ui_character_detail", "character_detail_text", "character_detail_slider", 0.0f, 1.0f);
    rows.slider_ends("character_detail_low_text", "character_detail_high_text");
    rows.place.next();
    character_shadow_slider = rows.slider("ui_character_shadow_detail", "character_shadow_detail_text",
                                          "character_shadow_detail_slider", 0.0f, 1.0f);
    rows.slider_ends("character_shadow_detail_low_text", "character_shadow_detail_high_text");
    rows.place.next();
    rows.place.gap();
    // The step in config is 5 minus the item: "150" is step 5 and "0" is step 0. The ragdoll list
    // below counts the same way, so adding or removing an item in either means changing the 5
    // wherever it is used.
    corpses_choice = rows.drop_down("ui_number_of_corpses", "number_of_corpses_text",
                                    "number_of_corpses_button", {"150", "40", "20", "10", "5", "0"});
    rows.place.next();
    ragdolls_choice = rows.drop_down("ui_number_of_ragdolls", "number_of_ragdolls_text",
                                     "number_of_ragdolls_button", {"ui_unlimited", "10", "5", "3", "1", "0"});
    rows.place.next();
    blood_choice = rows.arrows("ui_blood_stains", "blood_stains_text", "blood_stains_button",
                               {"ui_off2", "ui_near_player_only", "ui_on"});
    rows.place.next();
    lighting_box = rows.check_box("ui_dynamic_lighting", "dynamic_lighting_button");
    rows.place.next();
    character_shadows_box = rows.check_box("ui_character_shadows", "character_shadows_button");
    rows.place.next();
    environment_shadows_box = rows.check_box("ui_environment_shadows", "environment_shadows_button");
    rows.place.next();
    particles_box = rows.check_box("ui_particle_systems", "particles_button");
    rows.place.next();
    anisotropy_box = rows.check_box("ui_anisotropic_filtering", "anisotropy_button");
    rows.place.next();
    water_box = rows.check_box("ui_fast_water_reflection", "fast_water_reflection_button");
    // Comes after the last row, since the content is measured by what has been put into it.
    fit_scroll_content(*panel);

    // The state before show_settings derives the flags again; it compares the two to see whether
    // the target changed.
    const bool post = post_effects_active();
    const int code = target_format_code();
    // Every control from the options; the lists keep what the device answered above.
    set_choice(corpses_choice, 5 - config.number_of_corpses);
    set_choice(ragdolls_choice, 5 - config.number_of_ragdolls);
    const int chosen_antialiasing = antialiasing_choice->get_int_value();
    // The zeros are not counts; being not negative, they let show_settings set the corpse and
    // ragdoll lists.
    show_settings(post, code, 0, 0);
    antialiasing_choice->set_int_value(chosen_antialiasing);

    overall_label = add_text_widget(*root, "overall_quality_text", qorString("ui_overall_quality"),
                                    game_variable("graphics_options_overall_label_posx"), 0.6f, 0.025f);
    overall_label->set_text_flags(centred_text);
    overall_label->set_size(0.19f, 0.03f);
    overall_label->set_color(header.text_colour);
    overall_choice = add_combo_button(*root, "set_overall_quality_combo",
                                      game_variable("graphics_options_overall_combo_posx"), 0.56f,
                                      game_variable("graphics_options_overall_combo_text_size"));
    // The item number is the preset level itself, with 0 for custom, so it goes to and from
    // auto_gfx_quality without conversion.
    for (const char* item : {"ui_custom", "ui_low", "ui_medium", "ui_high", "ui_very_high"})
        overall_choice->add_item(localised(item));
    overall_choice->set_int_value(config.auto_gfx_quality);
    performance_text = add_text_widget(*root, "performance_meter_text", qorString(),
                                       game_variable("graphics_options_performance_posx"),
                                       game_variable("graphics_options_performance_posy"),
                                       game_variable("graphics_options_performance_textsize"));
    performance_text->set_text_flags(centred_text);
    performance_text->set_size(0.19f, 0.03f);
    performance_text->set_color(header.text_colour);
    update_performance_estimate();

    // A level other than custom is applied again at each opening, so the options follow the preset
    // table even if single values in config say something else.
    if (config.auto_gfx_quality != 0) apply_preset(config.auto_gfx_quality, post, code);
    needs_notice = 0;
}

void Graphics_options_window::close() {
    closing = 1;
    root = nullptr;
    panel = nullptr;
    header = Options_header{};
    // The widgets go with the screen: no pointer may outlive it.
    render_method_button = nullptr;
    resolution_choice = overall_choice = corpses_choice = ragdolls_choice = nullptr;
    antialiasing_choice = shadow_quality_choice = shader_quality_choice = hdr_choice = nullptr;
    plant_shadows_choice = flora_choice = blood_choice = nullptr;
    gamma_slider = texture_slider = grass_slider = flora_distance_slider = nullptr;
    character_detail_slider = character_shadow_slider = nullptr;
    gamma_text = texture_text = grass_text = flora_distance_text = overall_label = performance_text = nullptr;
    autoexp_box = instancing_box = lighting_box = character_shadows_box = environment_shadows_box = nullptr;
    particles_box = anisotropy_box = water_box = nullptr;
    done_button = nullptr;
    close_and_clear_screen();
}

// What Done does with the changes made since the snapshot: the renderer's work, the file, and (when asked)
// the notice for what takes effect later.
void Graphics_options_window::apply_changes(bool notice) {
    left_by_tab = 0;
    // The client's blood and particle settings to its server.
    if (config.blood_stains != snapshot.blood_stains || config.enable_particles != snapshot.enable_particles)
        Network_manager::send_display_preferences(
            network_context(), config.enable_blood ? config.blood_stains : 0, config.enable_particles);
    // Both options change how the materials' shaders are put together, so either one is reason
    // enough to link them again.
    if (config.shader_quality != snapshot.shader_quality || config.use_instancing != snapshot.use_instancing)
        video_options::relink_materials();
    const bool texture_changed = config.texture_detail != snapshot.texture_detail;
    const bool hdr_changed = config.postfx_hdr != snapshot.postfx_hdr;
    // The two flags tell the reload which of the changes made it necessary.
    if (texture_changed || hdr_changed) video_options::reload_textures(texture_changed, hdr_changed);
    // Cleared so that a nonzero value after the save comes from the save. It is read right
    // afterwards, before another call can change it; if it is still 0, the fixed wording is used.
    errno = 0;
    const bool saved = save_config(config);
    const std::string reason = saved   ? std::string()
                               : errno ? std::strerror(errno)
                                       : "it could not be replaced";
    const std::string path = app_globals.user_folder() + "/" + config_file_name;
    if (!notice) {
        // Left from another tab, whose screen goes on at once: only the log can say it.
        if (!saved) Engine_log.write_c_string(("Unable to write " + path + ": " + reason + "\n").c_str());
    } else if (!saved) {
        // The remaining steps do not depend on the file.
        if (auto* question = static_cast<Yes_no_window*>(window_manager.window(window_question))) {
            question->show_message(qorString(),
                                   safe_format(localised("ui_unable_to_write_config_file").c_str(),
                                               {qorString(path.c_str()), qorString(reason.c_str())}));
            // Makes the push below open the question window for this message too. The failure
            // message takes the place of the explanation when both would be due.
            needs_notice = 1;
        }
    } else if (needs_notice) {
        if (auto* question = static_cast<Yes_no_window*>(window_manager.window(window_question)))
            question->show_message(qorString(), localised("ui_change_graphics_settings_explanation"));
    }
    // Pushed once for either message. The push makes the question the current window, which update
    // looks at to decide whether it may leave yet.
    if (notice && needs_notice && window_manager.window(window_question))
        window_manager.push_window(window_question);
    // The snapshot holds the depth flag as 0 or 1, so the current one is brought to the same form
    // for the comparison.
    if (hdr_changed || (depth_effects_rendering ? 1 : 0) != snapshot.depth_effects)
        video_options::reset_device();
    if (config.anisotropic_filtering != snapshot.anisotropic_filtering) video_options::reset_sampler_states();
    // The running battle's scene takes the flora detail at once.
    if (config.flora_lod_detail != snapshot.flora_lod_detail && has_current_mission())
        if (qorScene* scene = current_mission().scene) scene->apply_flora_lod_detail(config.flora_lod_detail);
}

// Does nothing unless the screen was left by a tab; apply_changes clears the mark, so a second
// call has no effect and the next build takes a new snapshot.
void Graphics_options_window::apply_changes_left_by_tab() {
    if (left_by_tab) apply_changes(false);
}

void apply_video_changes_left_by_tab() {
    // The cast gives null for an empty slot as well as for a window of another type, so this can
    // be called whether or not the video screen exists.
    if (auto* video = dynamic_cast<Graphics_options_window*>(window_manager.window(window_graphics_options)))
        video->apply_changes_left_by_tab();
}

// Reads the controls row by row and writes what changed into config at once; the heavier work
// waits for Done. A preset is handled before the single rows, and the antialiasing list, Done and
// the tabs come after them.
void Graphics_options_window::update(float dt) {
    bool changed = false;
    scroll_options_panel(panel);
    // Taken before any control is read, so that the check near the end catches a change of target
    // from whichever row caused it.
    const bool remembered_post = post_effects_active();
    const int remembered_code = target_format_code();
    // The comparison skips an event that names the level already in use, which would otherwise
    // write the whole preset over config again.
    if (took_change(overall_choice) && overall_choice->get_int_value() != config.auto_gfx_quality) {
        config.auto_gfx_quality = overall_choice->get_int_value();
        apply_preset(config.auto_gfx_quality, remembered_post, remembered_code);
    }
    advance_network_mission(dt);

    // The common case of a row: the control's value is the option's value. It marks the settings
    // as changed by hand and, where asked, has Done show the notice.
    const auto int_row = [&](qorWidget_base* control, int& option, bool notice) {
        if (!took_change(control)) return;
        option = control->get_int_value();
        update_performance_estimate();
        changed = true;
        if (notice) needs_notice = 1;
    };
    int_row(blood_choice, config.blood_stains, false);
    // The button opens an explanation and changes no option.
    if (took_click(render_method_button)) {
        if (auto* question = static_cast<Yes_no_window*>(window_manager.window(window_question))) {
            question->show_message(qorString("DirectX"), localised("ui_change_directx_explanation"));
            window_manager.push_window(window_question);
        }
    }
    int_row(lighting_box, config.enable_lighting, false);
    int_row(character_shadows_box, config.enable_character_shadows, false);
    int_row(environment_shadows_box, config.enable_environment_shadows, true);
    int_row(plant_shadows_choice, config.realistic_shadows_on_plants, true);
    int_row(particles_box, config.enable_particles, false);
    int_row(anisotropy_box, config.anisotropic_filtering, false);
    int_row(water_box, config.fake_reflections, true);
    // Antialiasing, gamma and instancing do not set changed: they are not part of a preset, so the
    // overall level still holds.
    if (took_change(antialiasing_choice)) apply_antialiasing();
    if (took_change(hdr_choice)) {
        config.postfx_hdr = hdr_choice->get_int_value();
        // The flag follows at once, and with it the estimate on the next line and the exposure
        // box.
        hdr_rendering = config.postfx_hdr ? device_supports_hdr() : false;
        update_performance_estimate();
        changed = true;
        if (autoexp_box) {
            if (hdr_rendering) {
                autoexp_box->enable();
                autoexp_box->set_color(header.text_colour);
            } else {
                autoexp_box->disable();
            }
        }
    }
    int_row(autoexp_box, config.postfx_autoexp, false);
    if (took_change(instancing_box)) {
        config.use_instancing = instancing_box->get_int_value();
        update_performance_estimate();
    }
    int_row(shader_quality_choice, config.shader_quality, false);
    int_row(shadow_quality_choice, config.requested_shadowmap_quality, true);
    if (took_change(corpses_choice)) {
        // Item 2, "20", gives step 3. The limit is renewed before the estimate that reads it.
        config.number_of_corpses = 5 - corpses_choice->get_int_value();
        config.update_corpse_limit();
        update_performance_estimate();
        changed = true;
    }
    if (took_change(ragdolls_choice)) {
        config.set_ragdoll_count(5 - ragdolls_choice->get_int_value());
        update_performance_estimate();
        changed = true;
    }
    if (took_change(gamma_slider)) {
        config.gamma = gamma_slider->get_float_value();
        video_options::apply_gamma(config.gamma);
        show_gamma();
    }
    if (took_change(grass_slider)) {
        // The fraction is cut off, so the stored density, the percentage shown and the cost all
        // use the same whole number.
        config.grass_density = static_cast<int>(grass_slider->get_float_value());
        show_percentages();
        needs_notice = 1;
        update_performance_estimate();
        changed = true;
    }
    if (took_change(character_detail_slider)) {
        config.character_detail = character_detail_slider->get_float_value();
        update_performance_estimate();
        changed = true;
    }
    if (took_change(character_shadow_slider)) {
        config.character_shadow_detail = character_shadow_slider->get_float_value();
        update_performance_estimate();
        changed = true;
    }
    if (took_change(texture_slider)) {
        config.texture_detail = static_cast<int>(texture_slider->get_float_value());
        show_percentages();
        update_performance_estimate();
        changed = true;
    }
    if (took_change(flora_choice)) {
        // The list counts up and the detail down: "High" is 0, "Medium" 1 and "Low" 2, or 3
        // without shaders.
        int v = 2 - flora_choice->get_int_value();
        if (v == 2 && !effects_enabled) v = 3;
        config.flora_lod_detail = std::clamp(v, 0, 3);
        update_performance_estimate();
        changed = true;
        if (!effects_enabled) needs_notice = 1;
    }
    if (took_change(flora_distance_slider)) {
        config.flora_degrade_distance = flora_distance_slider->get_float_value();
        show_percentages();
        update_performance_estimate();
        changed = true;
    }
    if (took_change(resolution_choice)) {
        const int index = resolution_choice->get_int_value();
        const bool desktop = index == static_cast<int>(resolution_choice->items.size()) - 1;
        // The desktop resolution is stored as 0 by 0, which build and performance_cost both
        // recognise by the width.
        if (desktop || index < 0) {
            config.display_width = config.display_height = 0;
        } else {
            read_display_mode(resolution_choice->items[static_cast<std::size_t>(index)], config.display_width,
                              config.display_height);
        }
        // Applied right away and not at Done, like the gamma.
        video_options::apply_display_mode();
        update_performance_estimate();
        changed = true;
    }
    if (changed) {
        // A change by hand ends the preset. Without this the next build would apply the old level
        // again and undo the change. Config is set before the control, so an event from the
        // control finds the level equal and is ignored.
        config.auto_gfx_quality = 0;
        if (overall_choice) overall_choice->set_int_value(0);
    }

    if (took_click(done_button)) {
        // Stays set while a message is open. If apply_changes pushed the question window, the
        // switch below waits; once that window has gone, update runs here again and leaves then.
        closing = 1;
        apply_changes(true);
    }

    // Comes after all rows, so several changes in one frame are settled together.
    if (post_effects_active() != remembered_post || target_format_code() != remembered_code)
        refill_antialiasing_list();
    // Config decides: a box that still shows on while the option is 0 is turned off.
    if (instancing_box && config.use_instancing == 0 && instancing_box->get_int_value() == 1)
        instancing_box->set_int_value(0);
    if (closing) {
        // Switching while the question is on top could close it before it has been read.
        if (window_manager.current_window_id() != window_question)
            window_manager.switch_to_window(return_window);
        return;
    }
    // The window object outlives its widgets, so the mark can be set after the switch. It tells
    // the next build to keep the snapshot and lets apply_changes_left_by_tab finish the work from
    // elsewhere.
    if (follow_options_tab(header.tabs)) left_by_tab = 1;
}
