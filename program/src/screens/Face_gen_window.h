// Window 31, the face generator: one slider per face key of the troop's skin, arrows for beard, hair,
// face texture and skin colour, age and hair-colour sliders, and a live head in a scene of its own that
// the player turns and zooms. The edited face is the shared face record; its code goes to the troop.
#pragma once

#include "program/src/agents/Character_model_builder.h"
#include "program/src/data/Face_code.h"
#include "program/src/screens/Game_window.h"

#include <string>
#include <vector>

class qorContainer_widget;
class qorPopup;
class qorScene;
class qorScene_widget;
class qorScrollable_widget;
class qorSimple_button;
class qorSlider_widget;
class qorStrategic_entity;
class qorWidget_base;

// The camera's limits: the pitch in radians, the zoom as a distance factor.
constexpr float face_gen_min_pitch = -1.0659099f;
constexpr float face_gen_max_pitch = 0.9566371f;
constexpr float face_gen_min_zoom = 0.5f;
constexpr float face_gen_max_zoom = 2.0f;

class Face_gen_window : public Game_window {
  public:
    // Control values: beard and hair are index + 1 (0 none); the variant is reduced when encoded.
    int beard_control = 0;
    int hair_control = 0;
    int variant_control = 0;
    int face_control = 0;
    int skin_colour_control = 0;
    float age_control = 0.5f;
    float hair_colour_control = 0.5f;
    int skin = 0;
    Face_code face_code;
    Face_code saved_face_code;
    char face_code_words[4][17] = {};
    float yaw = 0.3f;
    float pitch = -0.05f;
    float zoom = 0.97f;
    std::uint8_t rotating = 0;
    std::uint8_t zooming = 0;
    std::uint8_t copy_shown = 0; // Ctrl+E in edit mode shows the code

    // The UI screen's widgets from the build to the next clear.
    qorPopup* root = nullptr;
    qorScene_widget* preview = nullptr;
    qorScrollable_widget* key_scroller = nullptr;
    std::vector<qorSlider_widget*> key_sliders; // one per face key but the last
    std::vector<qorWidget_base*> key_labels;
    qorSimple_button* next_face = nullptr;
    qorSimple_button* next_beard = nullptr;
    qorSimple_button* next_hair = nullptr;
    qorSimple_button* next_skin_colour = nullptr;
    qorSimple_button* previous_face = nullptr;
    qorSimple_button* previous_beard = nullptr;
    qorSimple_button* previous_hair = nullptr;
    qorSimple_button* previous_skin_colour = nullptr;
    qorWidget_base* beard_label = nullptr;
    qorSlider_widget* age_slider = nullptr;
    qorSlider_widget* hair_colour_slider = nullptr;
    qorSimple_button* randomize_button = nullptr;
    qorSimple_button* reset_button = nullptr;
    qorSimple_button* done_button = nullptr;
    qorSimple_button* copy_button = nullptr; // only with edit mode enabled

    // The preview's scene and what it holds; the scene lives until the window closes.
    qorScene* scene = nullptr;
    qorStrategic_entity* character = nullptr;
    int character_action = -1; // the pose it plays, -1 none
    qorMeta_mesh* character_meshes[character_mesh_count] = {};

    Face_gen_window();
    ~Face_gen_window() override;

    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }

    // The controls into the shared face record, its code and the code's four printed words.
    void update_face_code();
    // The code into the troop (none for troop -1).
    void store_face_code();
    // Head, hair and beard of the preview built again from the shared face record.
    void rebuild_head();
    void update_view_controls(float dt);
    // The preview's camera from yaw, pitch and zoom.
    void update_camera();
    bool is_mouse_over_view() const;
    // "0x" and the 64 digits of the code.
    std::string clipboard_text() const;

    // Where the preview character's pose stands, 0 without a skeleton.
    float character_progress() const;

  private:
    // At the given progress of its pose, held to 0..1.
    void create_character(float progress = 0.0f);
    void delete_scene();
};
