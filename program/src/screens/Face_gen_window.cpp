/*
 * Lets the player shape a troop's face with sliders and arrows, and shows the result on a live
 * character in a scene of its own. build() reads the subject troop's face code into the shared
 * face record, sets the controls from it and makes the scene; update() then turns clicks and
 * slider moves into control values. update_face_code() gathers the controls into
 * current_face_params and encodes them into face_code. After that either rebuild_head() redoes the
 * head in place, or store_face_code() writes the troop and create_character() makes a new
 * character; the store comes first because create_character() is given the troop, not the code.
 * Done stores the code and picks the next window from tutorial_mark, open_mode and return_window.
 */
#include "program/src/screens/Face_gen_window.h"

#include "platform/window/Key_codes.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_variable.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Battle_weather.h"
#include "program/src/multiplayer/Multiplayer_profile.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Profile_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/script/Scene_preparation_stack.h"
#include "program/src/shell/Main_window.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorCamera.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorSlider_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int key_pitch_down = key_numpad_5;   // keypad 5
constexpr int key_pitch_up = key_numpad_2;     // keypad 2
constexpr int key_zoom_in = key_numpad_plus;   // keypad +
constexpr int key_zoom_out = key_numpad_minus; // keypad -
constexpr int key_turn_pad = key_right_trigger;
// Index into action_set.actions; create_character() checks that it exists and fits the skeleton
// before using it.
constexpr int action_face_pose = 20;
constexpr float preview_fov = 0.610865f; // 35 degrees
constexpr float preview_far = 200.0f;
constexpr float preview_sky_scale = 120.0f;
// A key slider being dragged has to stand at least this far from the stored key before the head is
// rebuilt: from 0.50, a drag to 0.53 waits, one to 0.56 acts at once. Letting go takes any
// distance.
constexpr float key_move_threshold = 0.05f;

// Null for an index outside the table. The counting helpers below take null as zero, so callers
// pass the result on without a test.
const Skin* skin_record(int index) {
    return index >= 0 && index < static_cast<int>(skin_table.skins.size())
               ? &skin_table.skins[static_cast<std::size_t>(index)]
               : nullptr;
}

// A skin with more keys than max_face_keys counts as having just that many.
int key_count(const Skin* skin) {
    return skin ? std::min(static_cast<int>(skin->face_keys.size()), max_face_keys) : 0;
}

int beard_count(const Skin* skin) {
    return skin ? static_cast<int>(skin->beard_meshes.size()) : 0;
}

int hair_count(const Skin* skin) {
    return skin ? static_cast<int>(skin->hair_meshes.size()) : 0;
}

int face_texture_count(const Skin* skin) {
    return skin ? static_cast<int>(skin->face_textures.size()) : 0;
}

// The colours belong to a face texture, not to the skin as a whole, so the count has to be asked
// again whenever the texture changes.
int skin_colour_count(const Skin* skin, int face_texture) {
    if (!skin || face_texture < 0 || face_texture >= face_texture_count(skin)) return 0;
    return static_cast<int>(skin->face_textures[static_cast<std::size_t>(face_texture)].skin_colours.size());
}

int variant_count(const Skin* skin) {
    return skin ? static_cast<int>(skin->hair_textures.size()) : 0;
}

// Non-negative remainder; 0 for an empty range.
int wrapped(int value, int count) {
    // In C++ the remainder takes the sign of the dividend, hence the second step: for -1 of 5, -1
    // % 5 is -1, plus 5 is 4, and 4 % 5 stays 4.
    return count > 0 ? ((value % count) + count) % count : 0;
}

// Null also stands for "no troop": an index of -1 falls out here, and the callers then store
// nothing and show no character.
Troop* troop_record(int troop) {
    Game* game = current_game;
    return game && game->troops && troop >= 0 && troop < game->troop_count ? &game->troops[troop] : nullptr;
}

// The translation is looked up by the key's id, and the name in the skin's data is the fallback.
// The key must not be negative; build() counts from 0.
qorString key_caption(const Skin* skin, int key) {
    if (!skin || key >= static_cast<int>(skin->face_keys.size())) return qorString("error");
    const Face_key& face_key = skin->face_keys[static_cast<std::size_t>(key)];
    const qorString* translated = language_string_table.find_translation(face_key.id.c_str());
    return translated ? *translated : face_key.name;
}

qorWidget_base* defined_label(qorContainer_widget& board, const char* definition, const char* text_key) {
    qorWidget_base* label =
        add_text_label(board, language_string_table.get_text(text_key), 0.0f, 0.0f, 0.2f, 0.03f);
    // Applied after the label is made, so that the named definition has the last word over the
    // placeholder position and size given above.
    apply_widget_definition(qorString(definition), label);
    return label;
}

qorSimple_button* defined_arrow(qorContainer_widget& board, const char* definition, bool right, float h,
                                float ratio, float design_height) {
    qorSimple_button* button = right ? add_right_arrow_button(board, 0.0f, 0.0f, h, ratio, design_height)
                                     : add_left_arrow_button(board, 0.0f, 0.0f, h, ratio, design_height);
    apply_widget_definition(qorString(definition), button);
    return button;
}

qorSimple_button* defined_medium_button(qorContainer_widget& root, const char* definition, const char* text,
                                        float h) {
    qorSimple_button* button = add_medium_button(root, language_string_table.get_text(text), 0.0f, 0.0f, h);
    apply_widget_definition(qorString(definition), button);
    return button;
}

// A slider moved this frame; release tells whether it was let go (or clicked: no drag follows).
bool slider_moved(qorSlider_widget* slider, bool& released) {
    // Taking the event uses it up, so ask once a frame. released is written only when the result
    // is true; the caller gives it a value beforehand.
    if (!slider || !slider->take_event(widget_event_activated)) return false;
    released = slider->dragging == 0;
    return true;
}

void put_on_clipboard(const std::string& text) {
    // Without a main window or its window system the text is dropped silently.
    if (main_window && main_window->window_system) main_window->window_system->set_clipboard_text(text);
}

void add_preview_light(qorScene& scene) {
    // From the camera's side (the character faces +y), a little left and above, so the face's shape
    // reads in its shading.
    scene.add_directional_light(qorVector{0.4f, -0.8f, -0.45f, 0.0f}, qorVector{1.0f, 0.96f, 0.9f, 0.0f});
    scene.ambient_colour = qorVector{0.45f, 0.45f, 0.5f, 1.0f};
    scene.ground_ambient_colour = qorVector{0.3f, 0.27f, 0.24f, 1.0f};
}

void add_backdrop(qorScene& scene) {
    qorMeta_mesh* meta = resource_manager.create_meta_mesh("ch_meet_plain_a", false);
    // A missing mesh leaves the preview without a backdrop. A meta mesh with no levels has not
    // been handed to an entity yet, so it is deleted here.
    if (!meta || meta->level_count == 0) {
        delete meta;
        return;
    }
    auto* backdrop = new qorEntity;
    backdrop->add_meta_mesh(meta);
    scene.add_entity(backdrop);
}

} // namespace

// update() shows the tutorial at mark 0, moves it to 1, and Done moves it on to -1. 99 matches
// none of its tests, so the tutorial stays off until the mark is set to 0.
Face_gen_window::Face_gen_window() {
    // Only a new game clears it (unless the tutorial is skipped): the tutorial shows once.
    tutorial_mark = 99;
}

// Covers a window destroyed without close(); after close() the scene is already null and deleting
// it does nothing.
Face_gen_window::~Face_gen_window() {
    delete_scene();
}

// The widget lets go of the scene before the scene is deleted, so it is not left with a dangling
// pointer. The character and its meshes belong to the scene's contents, so their pointers are
// cleared with it.
void Face_gen_window::delete_scene() {
    if (preview) preview->scene = nullptr;
    delete scene;
    scene = nullptr;
    character = nullptr;
    std::fill(std::begin(character_meshes), std::end(character_meshes), nullptr);
}

// The widgets go with the screen, so preview is set to null first: delete_scene() would otherwise
// write to a widget that no longer exists. The scene goes last, when no widget shows it any more.
void Face_gen_window::close() {
    root = nullptr;
    preview = nullptr;
    key_scroller = nullptr;
    key_sliders.clear();
    key_labels.clear();
    copy_button = nullptr;
    close_and_clear_screen();
    delete_scene();
}

// Reads channel 0, the same channel create_character() sets, which is how a new character takes
// over the pose of the old one. Call it before the old character is removed.
float Face_gen_window::character_progress() const {
    if (!character || !character->skeleton || character->skeleton->channels.empty()) return 0.0f;
    return character->skeleton->channels[0].raw_progress;
}

// The pointers are cleared before anything can fail, so an early return leaves no character and
// action -1 rather than stale values. An old character is not taken out of the scene here; the
// caller does that first.
void Face_gen_window::create_character(float progress) {
    character = nullptr;
    character_action = -1;
    std::fill(std::begin(character_meshes), std::end(character_meshes), nullptr);
    const Troop* troop = troop_record(subject_troop);
    if (!scene || !troop) return;
    // The pose when the module's action suits the troop's skeleton: a mismatch is fatal at creation.
    int action = -1;
    // The low four bits of the troop's flags are its skin index; an index outside the table gives
    // null and the character is made without the pose.
    const Skin* skin = skin_record(troop->get_flags_low_nibble());
    if (skin && skin->skeleton && action_face_pose < action_set.count &&
        action_set.actions[action_face_pose].sequence_count > 0) {
        const qorSkeleton_anim* pose = action_set.actions[action_face_pose].sequences[0].animation;
        // The counts must be equal: a pose with 20 channels on a skeleton of 19 bones leaves
        // action at -1.
        if (pose && pose->channels.size() == skin->skeleton->bones.size()) action = action_face_pose;
    }
    const Equipment_choice own_equipment; // the troop's own items
    character = create_character_entity(*scene, subject_troop, -1, qorFrame{}, action, -1, character_meshes,
                                        own_equipment);
    if (!character) return;
    character_action = action;
    if (character->skeleton && !character->skeleton->channels.empty()) {
        Animation_channel& pose = character->skeleton->channels[0];
        // Both values are set together so that the raw and the effective progress agree from the
        // start.
        pose.raw_progress = pose.progress = std::clamp(progress, 0.0f, 1.0f);
    }
}

// The order matters: the subject is checked and its code saved, the widgets and scene are made,
// the code is decoded into the controls, and only then are the sliders read back by
// update_face_code().
void Face_gen_window::build() {
    // These starting values stand when there is no troop; with one they are replaced by its
    // decoded face further down.
    beard_control = hair_control = variant_control = face_control = skin_colour_control = 0;
    age_control = hair_colour_control = 0.5f;
    copy_shown = 0;
    // -1 is a valid way to ask for no troop and passes quietly. Any other index without a troop is
    // logged and turned into -1, so the rest of the window has a single "no troop" case.
    if (subject_troop < -1 || (subject_troop >= 0 && !troop_record(subject_troop))) {
        Engine_log.write_c_string(("WARNING: the face generator was given troop " +
                                   std::to_string(subject_troop) +
                                   ", which is not in the troop table; it edits no troop.\n")
                                      .c_str());
        subject_troop = -1;
    }
    const int skins = static_cast<int>(skin_table.skins.size());
    skin = 0;
    if (Troop* troop = troop_record(subject_troop)) {
        // std::clamp needs its upper limit not to lie below the lower one; the inner max keeps it
        // at 0 when the skin table is empty.
        skin = std::clamp(troop->get_flags_low_nibble(), 0, std::max(skins - 1, 0));
        // Has to be taken before the profile's face is copied over the troop, or Done would give
        // the troop the profile's face instead of its own.
        std::copy(std::begin(troop->face_codes[0]), std::end(troop->face_codes[0]), saved_face_code.words);
        // An edited profile's face is edited on the profile troop, which gets its own back on Done.
        if (open_mode == 2)
            if (const Multiplayer_profile* profile = current_multiplayer_profile())
                std::copy(std::begin(profile->face_code), std::end(profile->face_code), troop->face_codes[0]);
    }
    const Skin* skin_data = skin_record(skin);

    UI_manager.clear_screen();
    root = add_window_root("face_gen", false);
    root->set_mesh_fill(find_resource_mesh_copy("face_gen_window"), widget_slot_background);

    // The key sliders on a board that grows by one step a key, seen through a scroller.
    const int sliders = std::max(key_count(skin_data) - 1, 0);
    const float step = game_variable("face_deform_key_h");
    qorString board_name = root->name;
    board_name.append_c_string("_deform");
    auto* key_board = new qorContainer_widget(board_name);
    apply_widget_definition(qorString("face_bo_deform"), key_board);
    // With 20 sliders and a step of 0.05 the board becomes 1.0 taller than its definition.
    key_board->set_size(key_board->size_x, key_board->size_y + static_cast<float>(sliders) * step);
    key_sliders.assign(static_cast<std::size_t>(sliders), nullptr);
    key_labels.assign(static_cast<std::size_t>(sliders), nullptr);
    for (int i = 0; i < sliders; ++i) {
        qorSlider_widget* slider = add_defined_board_slider(*key_board, "face_sl_deform_key_base");
        // Every slider starts at the position in the shared base definition and is shifted by its
        // index: number 3 with a step of 0.05 lies 0.15 further along y. The labels follow the
        // same rule and so stay beside their sliders.
        slider->set_position(slider->position_x, slider->position_y + static_cast<float>(i) * step);
        key_sliders[static_cast<std::size_t>(i)] = slider;
        qorWidget_base* label =
            add_text_label(*key_board, key_caption(skin_data, i), 0.0f, 0.0f, 0.2f, 0.03f);
        apply_widget_definition(qorString("face_t_deform_key_base"), label);
        label->set_position(label->position_x, label->position_y + static_cast<float>(i) * step);
        key_labels[static_cast<std::size_t>(i)] = label;
    }
    qorScrollbar_widget* key_bar = add_scrollbar(*root, "face_s_deform");
    key_scroller = add_defined_scrollable(key_board, key_bar, "face_sc_deform");
    root->add_child(key_scroller);
    fit_scroll_content(*key_scroller);
    key_scroller->update_scrollbars();

    copy_button = nullptr;
    if (config.enable_edit_mode) {
        // Made hidden; Ctrl+E in update() shows it. Without edit mode the pointer stays null,
        // which update_face_code() tests for.
        copy_button = add_text_button(*root, "key", qorString("k="), 0.0f, 0.72f, 0.028f, 0);
        copy_button->set_size(0.5f, 0.028f);
        copy_button->hide();
    }

    // Arrows, their labels and the two fraction sliders on the button board.
    qorString buttons_name = root->name;
    buttons_name.append_c_string("_buttons");
    auto* buttons = new qorContainer_widget(buttons_name);
    apply_widget_definition(qorString("face_bo_button"), buttons);
    root->add_child(buttons);
    const float arrow_h = game_variable("face_button_arrow_h");
    const float arrow_design_h = game_variable("arrow_button_height");
    const float arrow_ratio = game_variable("arrow_button_width_ratio");
    next_face = defined_arrow(*buttons, "face_b_next_face", true, arrow_h, arrow_ratio, arrow_design_h);
    next_beard = defined_arrow(*buttons, "face_b_next_beard", true, arrow_h, arrow_ratio, arrow_design_h);
    next_hair = defined_arrow(*buttons, "face_b_next_hair", true, arrow_h, arrow_ratio, arrow_design_h);
    next_skin_colour =
        defined_arrow(*buttons, "face_b_next_skin_color", true, arrow_h, arrow_ratio, arrow_design_h);
    previous_face = defined_arrow(*buttons, "face_b_prev_face", false, arrow_h, arrow_ratio, arrow_design_h);
    previous_beard =
        defined_arrow(*buttons, "face_b_prev_beard", false, arrow_h, arrow_ratio, arrow_design_h);
    previous_hair = defined_arrow(*buttons, "face_b_prev_hair", false, arrow_h, arrow_ratio, arrow_design_h);
    previous_skin_colour =
        defined_arrow(*buttons, "face_b_prev_skin_color", false, arrow_h, arrow_ratio, arrow_design_h);
    // Only the caption differs for skin 1 with accessories: the same arrows still step through the
    // skin's beard meshes.
    const bool accessories = skin == 1 && module_settings.has_accessories_for_female != 0;
    beard_label = defined_label(*buttons, "face_t_change_beard",
                                accessories ? "ui_change_accessories" : "ui_change_beard");
    defined_label(*buttons, "face_t_change_face", "ui_change_skin");
    defined_label(*buttons, "face_t_change_hair", "ui_change_hair");
    defined_label(*buttons, "face_t_change_skin_color", "ui_change_skin_color");
    age_slider = add_defined_board_slider(*buttons, "face_sl_age");
    defined_label(*buttons, "face_t_age", "ui_age");
    hair_colour_slider = add_defined_board_slider(*buttons, "face_sl_hair_color");
    defined_label(*buttons, "face_t_hair_color", "ui_change_hair_color");
    // The widgets are hidden rather than left out, so update() can go on using their pointers.
    // With no beards, the wrap over one choice holds beard_control at 0.
    if (beard_count(skin_data) == 0) {
        next_beard->hide();
        previous_beard->hide();
        beard_label->hide();
    }

    const float button_h = game_variable("face_button_h");
    randomize_button = defined_medium_button(*root, "face_b_randomize", "ui_randomize", button_h);
    reset_button = defined_medium_button(*root, "face_b_reset", "ui_reset", button_h);
    done_button = defined_medium_button(*root, "face_b_done", "ui_done", button_h);

    // The preview: the troop before a plain backdrop under the sky a battle where the party stands would
    // have now, lit from the front. Without a sky the clear colour shows behind.
    delete_scene();
    scene = new qorScene(-80.0f, -80.0f, 80.0f, 80.0f, 2, 2, 0);
    add_preview_light(*scene);
    add_backdrop(*scene);
    if (current_game)
        create_sky_entity(*scene, *current_game, skybox_around_main_party(*current_game), preview_sky_scale);
    // The troop already holds the face to be edited, its own or the profile's, so the character
    // can be made before the code is decoded into the controls.
    create_character();
    preview = new qorScene_widget;
    apply_widget_definition(qorString("face_i_preview"), preview);
    preview->scene = scene;
    // Drawn after the page it sits on (a question over the window is drawn after it in turn).
    preview->view.flags |= context_clear_colour | context_draw_last;
    preview->view.clear_colour = 0xFF1E1A16;
    root->add_child(preview);
    // The view starts afresh with every build; turns and zooms from an earlier opening are not
    // kept.
    yaw = 0.3f;
    pitch = -0.05f;
    zoom = 0.97f;
    rotating = zooming = 0;

    if (troop_record(subject_troop)) {
        current_face_params.skin = skin;
        Face_code troop_face;
        const Troop* troop = troop_record(subject_troop);
        std::copy(std::begin(troop->face_codes[0]), std::end(troop->face_codes[0]), troop_face.words);
        current_face_params.decode(troop_face);
        // The record counts from -1 for none, the controls from 0: a beard of -1 becomes 0 and 2
        // becomes 3. update_face_code() takes the 1 off again.
        beard_control = current_face_params.beard + 1;
        hair_control = current_face_params.hair + 1;
        variant_control = current_face_params.hair_material;
        face_control = current_face_params.face_texture;
        skin_colour_control = current_face_params.skin_colour;
        age_control = current_face_params.age;
        hair_colour_control = current_face_params.hair_colour;
        for (int i = 0; i < sliders; ++i)
            key_sliders[static_cast<std::size_t>(i)]->set_float_value(current_face_params.keys[i]);
    }
    age_slider->set_float_value(age_control);
    hair_colour_slider->set_float_value(hair_colour_control);
    // Must follow the slider settings above: it reads the sliders back into the record and would
    // otherwise replace the decoded face with their starting values.
    update_face_code();
    // A pass with no time elapsed places the camera before the first frame. If the tutorial is
    // due, its message is pushed from here.
    update(0.0f);
    if (scene)
        for (qorEntity* entity : scene->pending_entities)
            entity->load_ondemand_textures();
}

// The controls win over the record: whatever the sliders and control values hold replaces what was
// there. The last face key has no slider and so keeps the value the record has. Run this after a
// change and before store_face_code() or rebuild_head().
void Face_gen_window::update_face_code() {
    Face_params& params = current_face_params;
    const int skins = static_cast<int>(skin_table.skins.size());
    params.skin = std::clamp(skin, 0, std::max(skins - 1, 0));
    const Skin* skin_data = skin_record(params.skin);
    for (std::size_t i = 0; i < key_sliders.size(); ++i)
        if (key_sliders[i]) params.keys[i] = key_sliders[i]->get_float_value();
    if (age_slider) params.age = age_slider->get_float_value();
    if (hair_colour_slider) params.hair_colour = hair_colour_slider->get_float_value();
    age_control = params.age;
    hair_colour_control = params.hair_colour;
    params.beard = beard_control - 1;
    params.hair = hair_control - 1;
    params.face_texture = face_control;
    params.skin_colour = skin_colour_control;
    // The one place where the variant is reduced, and variant_control itself keeps its raw value:
    // 17 with 5 hair textures is encoded as 2, and with none as 0.
    params.hair_material = wrapped(variant_control, variant_count(skin_data));
    face_code = encode_face_key(params);
    // Sixteen digits with leading zeros for every word, plus the terminator, fill the 17
    // characters; without the zeros the joined words could not be told apart again.
    for (int w = 0; w < 4; ++w)
        std::snprintf(face_code_words[w], sizeof face_code_words[w], "%016llx",
                      static_cast<unsigned long long>(face_code.words[w]));
    if (copy_button) {
        // Room for "k=", four words of 16 digits and the terminator.
        char text[2 + 64 + 1];
        std::snprintf(text, sizeof text, "k=%s%s%s%s", face_code_words[0], face_code_words[1],
                      face_code_words[2], face_code_words[3]);
        copy_button->set_text(qorString(text));
    }
}

// Writes face_code as it was last encoded, so a changed control needs update_face_code() first.
// Only the first of the troop's face codes is touched.
void Face_gen_window::store_face_code() {
    if (Troop* troop = troop_record(subject_troop))
        std::copy(std::begin(face_code.words), std::end(face_code.words), troop->face_codes[0]);
}

// The same digits as on the copy button, with "0x" in place of "k=", as of the last
// update_face_code().
std::string Face_gen_window::clipboard_text() const {
    return std::string("0x") + face_code_words[0] + face_code_words[1] + face_code_words[2] +
           face_code_words[3];
}

// Works on the existing character, so its pose runs on undisturbed. The troop is not written on
// this path; it gets the code at the next full rebuild or on Done.
void Face_gen_window::rebuild_head() {
    if (character) rebuild_character_head(*character, character_meshes);
}

// Decides where the wheel and the mouse buttons go: over the preview they move the view, elsewhere
// they do not. The edges themselves count as outside.
bool Face_gen_window::is_mouse_over_view() const {
    if (!preview) return false;
    const float x = UI_manager.mouse_x, y = UI_manager.mouse_y;
    return x > preview->absolute_x && x < preview->absolute_x + preview->size_x && y > preview->absolute_y &&
           y < preview->absolute_y + preview->size_y;
}

void Face_gen_window::update_view_controls(float dt) {
    // Held keys are scaled by the frame time, so pitch changes by 1.1 radians a second at any
    // frame rate.
    if (input_manager.key_down(key_pitch_down)) pitch -= 1.1f * dt;
    if (input_manager.key_down(key_pitch_up)) pitch += 1.1f * dt;
    if (input_manager.key_down(key_zoom_in)) zoom -= 2.1f * dt;
    if (input_manager.key_down(key_zoom_out)) zoom += 2.1f * dt;
    if (is_mouse_over_view()) {
        // The wheel is an amount and not a rate, so the frame time stays out of it: a sum of 100
        // changes the zoom by 0.125.
        zoom -= static_cast<float>(UI_manager.wheel_sum) * 0.00125f;
        if (input_manager.key_went_down(key_mouse_right)) zooming = 1;
        if (input_manager.key_went_down(key_mouse_left) || input_manager.key_went_down(key_turn_pad))
            rotating = 1;
    }
    // Starting a drag needs the mouse over the preview, but ending it does not: a drag that leaves
    // the preview carries on, and the flags cannot stay set because the mouse is elsewhere.
    if (input_manager.key_pressed(key_mouse_left) || input_manager.key_pressed(key_turn_pad)) rotating = 0;
    if (input_manager.key_pressed(key_mouse_right)) zooming = 0;
    const auto dx = static_cast<float>(input_manager.mouse_moved_x);
    const auto dy = static_cast<float>(input_manager.mouse_moved_y);
    if (rotating) {
        // A movement of 10 in a frame of 0.016 seconds turns the view by 1.7 * 0.016 * 10, about
        // 0.27 radians.
        yaw += 1.7f * dt * dx;
        pitch -= 1.7f * dt * dy;
    }
    if (zooming) zoom += 1.7f * dt * dy;
    // A value that is not a number (an absurd frame time) would stick: it goes back to the middle.
    if (!std::isfinite(pitch)) pitch = 0.0f;
    // These tests have to come before the clamps: a NaN compares false with both limits, so
    // std::clamp would hand it back unchanged.
    if (!std::isfinite(zoom)) zoom = 1.0f;
    if (!std::isfinite(yaw)) yaw = 0.0f;
    // Yaw has no limits, so the view can go all the way round the character.
    pitch = std::clamp(pitch, face_gen_min_pitch, face_gen_max_pitch);
    zoom = std::clamp(zoom, face_gen_min_zoom, face_gen_max_zoom);
}

// Puts the camera on a sphere around a point at head height, from the values
// update_view_controls() has already limited.
void Face_gen_window::update_camera() {
    if (!preview) return;
    qorCamera camera = preview->view.camera;
    qorFrame frame;
    // Rotations do not commute, so the order counts: the quarter turn about x brings the z axis
    // from upright to level, the turn about y brings in the yaw, and the pitch comes last.
    frame.rotate_about_x(1.5707964f);
    frame.rotate_about_y(3.1415927f - yaw);
    frame.rotate_about_x(pitch);
    // The point the camera circles. The origin is then moved from it along the turned z axis by
    // zoom, so yaw and pitch change the direction and zoom alone the distance.
    frame.o.z = 1.625f;
    frame.o.x += zoom * frame.z_axis.x;
    frame.o.y += zoom * frame.z_axis.y;
    frame.o.z += zoom * frame.z_axis.z;
    camera.frame = frame;
    const float aspect = preview->size_x > 0
                             ? preview->size_y / preview->size_x *
                                   static_cast<float>(UI_manager.screen_width) /
                                   std::max(1.0f, static_cast<float>(UI_manager.screen_height))
                             : 0.75f;
    camera.set_perspective_vertical(preview_fov, std::max(aspect, 0.5f), 0.1f, preview_far);
    camera.update_frustum();
    preview->view.camera = camera;
}

// Clicks and slider moves are first collected into control values and two flags, then wrapped into
// range, and only then acted on, so several changes in one frame cost one rebuild. The view, the
// tutorial and Done follow.
void Face_gen_window::update(float dt) {
    Game* game = current_game;
    if (preview) {
        // The range narrows as the camera draws back, from 25 at zoom 0.5 to 10 at zoom 2. The
        // focus is the camera's distance as a fraction of the far plane: zoom 1 gives 0.005.
        preview->view.dof_range = (3.0f - zoom) * 10.0f;
        preview->view.dof_focus = zoom / preview_far;
    }
    const Skin* skin_data = skin_record(skin);

    if (config.enable_edit_mode &&
        (input_manager.key_down(key_left_ctrl) || input_manager.key_down(key_right_ctrl)) &&
        input_manager.key_went_down(key_e)) {
        copy_shown = copy_shown ? 0 : 1;
        if (copy_button) copy_shown ? copy_button->show() : copy_button->hide();
    }
    // Over the preview the wheel zooms in update_view_controls(); elsewhere it scrolls the key
    // list, so one turn of the wheel does not do both.
    if (UI_manager.wheel_sum != 0 && !is_mouse_over_view() && key_scroller && key_scroller->vertical_bar) {
        key_scroller->vertical_bar->scroll_by_wheel(static_cast<float>(UI_manager.wheel_sum));
        key_scroller->vertical_bar->post_event(widget_event_activated);
    }
    if (took_click(copy_button)) put_on_clipboard(clipboard_text());

    // head_changed redoes the head on the existing character. full_rebuild replaces the whole
    // character and takes precedence when both are set.
    bool head_changed = false;
    bool full_rebuild = false;
    const Skin* rules = skin_data;
    for (std::size_t i = 0; i < key_sliders.size(); ++i) {
        bool released = false;
        if (!slider_moved(key_sliders[i], released)) continue;
        const float v = key_sliders[i]->get_float_value();
        // A small move is put off, not lost: the slider keeps its value, and the difference is
        // measured against the stored key, so a slow drag adds up until it passes the threshold.
        if (std::fabs(current_face_params.keys[i] - v) < key_move_threshold && !released) continue;
        current_face_params.keys[i] = v;
        // The weights are worked out over all keys together, and other keys than the moved one may
        // change, so every slider is set again from the record afterwards.
        if (rules) Face_keys::compute_morph_weights(*rules, -1, current_face_params.keys);
        for (std::size_t k = 0; k < key_sliders.size(); ++k)
            key_sliders[k]->set_float_value(current_face_params.keys[k]);
        head_changed = true;
    }

    const int beards = beard_count(skin_data);
    const int hairs = hair_count(skin_data);
    const int textures = face_texture_count(skin_data);
    // Compared after the wrap below: with a single face texture a click on its arrow comes back to
    // 0, and no new character is needed.
    const int old_face = face_control;
    // The next arrows may step past the end; the wraps below bring the value back to the start.
    if (took_click(next_beard)) ++beard_control, head_changed = true;
    if (took_click(next_hair)) ++hair_control, head_changed = true;
    if (took_click(next_face)) ++face_control, head_changed = true;
    if (took_click(next_skin_colour)) ++skin_colour_control, full_rebuild = true;
    // There are beards + 1 choices, counting none, so adding beards is one step back: with 3
    // beards, 0 goes to 3 % 4 = 3, the last, and 2 goes to 5 % 4 = 1.
    if (took_click(previous_beard))
        beard_control = wrapped(beards + beard_control, beards + 1), head_changed = true;
    if (took_click(previous_hair))
        hair_control = wrapped(hairs + hair_control, hairs + 1), head_changed = true;
    // A face has no "none" choice, so the step back is over the bare count: with 4 textures, 0
    // goes to 3. The skin colour below works the same way.
    if (took_click(previous_face))
        face_control = wrapped(textures + face_control - 1, textures), head_changed = true;
    if (took_click(previous_skin_colour)) {
        const int colours = skin_colour_count(skin_data, face_control);
        skin_colour_control = wrapped(colours + skin_colour_control - 1, colours);
        full_rebuild = true;
    }
    // The event alone is taken here; update_face_code() reads the slider's value.
    if (took_click(age_slider)) head_changed = true;
    if (took_click(hair_colour_slider)) head_changed = true;

    if (took_click(randomize_button)) {
        current_face_params.skin = skin;
        current_face_params.randomize();
        // The sliders have to take the new values, since update_face_code() reads them back into
        // the record. The age slider is not set here, so the age stays where the player left it.
        for (std::size_t k = 0; k < key_sliders.size(); ++k)
            key_sliders[k]->set_float_value(current_face_params.keys[k]);
        // Leaves out 0, so a random face is not bald if the skin has hair: a draw of 17 with 6
        // hairs gives 17 % 6 + 1 = 6. Without any hair the wrap below turns the 1 into 0.
        hair_control = hairs > 1 ? random_draw() % hairs + 1 : 1;
        // These raw draws are brought into range later: 17 with 4 beards wraps to 17 % 5 = 2. The
        // variant is reduced in update_face_code().
        beard_control = random_draw();
        face_control = random_draw();
        variant_control = random_draw();
        skin_colour_control = random_draw();
        if (hair_colour_slider) hair_colour_slider->set_float_value(current_face_params.hair_colour);
        full_rebuild = true;
    }
    if (took_click(reset_button)) {
        // Resets the face keys to their middle; hair, beard, face texture, colours and age stay as
        // chosen.
        std::fill(std::begin(current_face_params.keys), std::end(current_face_params.keys), 0.5f);
        if (rules) Face_keys::compute_morph_weights(*rules, -1, current_face_params.keys);
        for (std::size_t k = 0; k < key_sliders.size(); ++k)
            key_sliders[k]->set_float_value(current_face_params.keys[k]);
        full_rebuild = true;
    }

    beard_control = wrapped(beard_control, beards + 1);
    hair_control = wrapped(hair_control, hairs + 1);
    face_control = wrapped(face_control, textures);
    // Has to come after the face is wrapped, because the count depends on the texture: colour 4 on
    // a new texture with 3 colours becomes 4 % 3 = 1.
    skin_colour_control = wrapped(skin_colour_control, skin_colour_count(skin_data, face_control));

    if (face_control != old_face || full_rebuild) {
        // The new character carries on with the pose where the old one stood, so a click does not
        // play it again from its start.
        float progress = character_progress();
        if (character_action != action_face_pose && progress >= 1.0f) progress = 1.0f;
        // From here the old character must not be used; create_character() clears the pointers to
        // it. Its progress was read above for that reason.
        if (character && scene) scene->remove_entity(character->id);
        update_face_code();
        // The new character is made from the troop, so the troop needs the new code first.
        store_face_code();
        create_character(progress);
    } else if (head_changed) {
        update_face_code();
        rebuild_head();
    }

    update_view_controls(dt);
    if (scene) scene->update_entities(dt);
    // Comes after the view controls so that this frame is drawn with the yaw, pitch and zoom just
    // set.
    update_camera();

    // The mark moves on before the message is pushed, so it is not pushed again next frame. The
    // return leaves Done unread in this pass.
    if (open_mode == 0 && tutorial_mark == 0) {
        tutorial_mark = 1;
        // The head stays in sight behind the message: the question's root is drawn over the preview.
        if (auto* question = static_cast<Yes_no_window*>(window_manager.window(window_question))) {
            question->show_message(language_string_table.get_text("ui_tutorial"),
                                   language_string_table.get_text("ui_tutorial_face_generator"));
            window_manager.push_window(window_question);
        }
        return;
    }

    if (took_click(done_button)) {
        // Changes acted on above were encoded in this same call, so face_code is up to date.
        store_face_code();
        // Done during the tutorial goes on to the menu window, which will return to the map.
        // Setting the mark to -1 sends a later Done in open_mode 0 to the return_window branches
        // instead.
        if (open_mode == 0 && tutorial_mark == 1 && game) {
            tutorial_mark = -1;
            game->current_menu = 1;
            if (Game_window* menu = window_manager.window(window_menu)) menu->return_window = window_map;
            window_manager.switch_to_window(window_menu);
        } else if (open_mode >= 1) {
            // A profile's face: kept in the profile, and the profile troop keeps its own.
            if (Multiplayer_profile* profile = current_multiplayer_profile()) {
                std::copy(std::begin(face_code.words), std::end(face_code.words), profile->face_code);
                const Multiplayer_session& session = network_context().session;
                write_profiles_file(session.profiles, session.current_profile);
            }
            // Undoes store_face_code() above: the troop was merely lent to the editor, and by now
            // the edited face is in the profile if there is one.
            if (Troop* troop = troop_record(subject_troop))
                std::copy(std::begin(saved_face_code.words), std::end(saved_face_code.words),
                          troop->face_codes[0]);
            window_manager.switch_to_window(window_banner_selection);
        } else if (return_window == NO_RETURN_WINDOW) {
            // NO_RETURN_WINDOW is not a window to switch to, so the pending action takes over
            // instead.
            run_pending_game_action();
        } else {
            window_manager.switch_to_window(return_window);
        }
    }
}
