#include "program/src/screens/Profile_window.h"

#include "program/src/data/Tableau_material_table.h"
#include "program/src/multiplayer/Server_entry.h"
#include "program/src/screens/Window_builders.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorImage_widget.h"

namespace {

constexpr int profile_tableau_code = 4; // "tab_game_profile_window"

} // namespace

void Profile_window::refresh_character_image(const Multiplayer_profile* profile, int profile_index) {
    if (!root) return;
    if (character_shadow) {
        root->remove_child(character_shadow, true);
    }
    character_shadow = new qorImage_button_widget;
    apply_widget_definition(qorString("profile_character_shadow"), character_shadow);
    character_shadow->set_mesh_fill(find_resource_mesh_copy("character_window_shadow"),
                                    widget_slot_background);
    root->add_child(character_shadow);
    character_shadow->show();
    if (character_image) {
        root->remove_child(character_image, true);
        character_image = nullptr;
    }
    if (!profile || profile_index < 0) {
        character_shadow->hide();
        return;
    }
    const int tableau = tableau_material_table.engine_codes[profile_tableau_code];
    if (tableau < 0) return;
    character_image = add_tableau_widget(*root, "character_image", tableau,
                                         profile_index * 2 + profile->gender, -1.0f, -1.0f, 0.0f, 0.0f);
    fit_tableau_image(character_image, tableau, true);
}
