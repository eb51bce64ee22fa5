// The battle HUD after the camera moved: the health bars, the wielded weapon or its ammunition with
// the count, the ready icon, the shield's state and the two progress bars. Meshes are rebuilt only
// when a shown value changes.
#include "program/src/agents/Agent.h"
#include "program/src/data/Item_kind.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Tactical_window.h"
#include "qor/core/Module_settings.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Two Tactical_window methods read the current mission and carry the player's state into the
// widgets. The first goes from the horse and health through the wielded item to the shield,
// comparing each value with a shown_ member that holds what was last drawn; a section does its
// costly work only on a difference and stores the new value as it does so. The second keeps no
// such memory and sets the progress bars on each call. Without a current mission both return at
// once, and without a player agent they hide widgets instead of reading from it.
constexpr std::uint32_t empty_quiver_colour = 0xFFB02020;
constexpr float item_display_size = 0.055f;

// The types whose ammunition is shown in place of the weapon. Types 9, 16 and 17 are also the ones
// given the ready icon further down, so a new ranged type may need adding in both places.
bool is_ranged_type(int type) {
    return type == 8 || type == 9 || type == 10 || type == 16 || type == 17;
}

// Takes null, so callers can pass optional widgets unchecked.
void show(qorWidget_base* w, bool visible) {
    if (!w) return;
    if (visible)
        w->show();
    else
        w->hide();
}

// The fill of a health bar: the source bar fitted to the widget with its right edge pulled in by the
// health missing; a maximum of 0 leaves the bar empty. (Shortening the mesh before fitting it to the
// widget's rectangle would be undone by the fit: the bar stayed full whatever the health.)
void set_health_fill(qorWidget_base* bar, float health, float maximum) {
    if (!bar) return;
    const qorMesh* source = resource_manager.find_mesh("status_health_bar");
    if (!source) return;
    // The test on the maximum keeps the division from running on 0, and the clamp keeps health
    // above the maximum from pushing the fill past the widget's right edge.
    const float share = maximum > 0.0f ? std::clamp(health / maximum, 0.0f, 1.0f) : 0.0f;
    if (share <= 0.0f) {
        bar->set_mesh(nullptr, widget_slot_background);
        return;
    }
    // The found mesh belongs to the resource manager and is const, so the sort order is set on a
    // copy.
    qorMesh* fill = qorMesh::create_copy(*source);
    fill->sort_order = 8;
    // size_x serves as the right edge here, not as a width. With the origin at 0.1, size_x 0.3 and
    // a share of 0.25, right is 0.3 - 0.75 * 0.2 = 0.15, a quarter of the span.
    const float right = bar->size_x - (1.0f - share) * (bar->size_x - bar->mesh_origin_x);
    bar->set_mesh_at(fill, widget_slot_background, bar->mesh_origin_x, bar->mesh_origin_y, right,
                     bar->size_y);
}

const char* shield_level_mesh(int level) {
    static const char* const names[] = {"status_shield_20", "status_shield_40", "status_shield_60",
                                        "status_shield_80", "status_shield_100"};
    // Levels 1 to 5 map to indices 0 to 4; the clamp keeps other levels inside the array.
    return names[std::clamp(level, 1, 5) - 1];
}

} // namespace

int shield_status_level(int hit_points, int maximum) {
    if (hit_points < 0) return -1;
    if (maximum <= 0) return 0;
    return static_cast<int>(
        std::trunc(static_cast<float>(hit_points) * 5.0f / static_cast<float>(maximum) + 0.999f));
}

// The shield comes last because its section returns early when nothing changed; a step added after
// it would be skipped on most calls.
void Tactical_window::update_equipped_item_display() {
    if (!has_current_mission() || !status_container) return;
    Mission& mission = current_mission();
    const Agent* player = mission.agent_at(mission.player_agent);
    if (!player) {
        status_container->hide();
        return;
    }
    const Agent* horse = mission.agent_at(player->horse_id);
    for (qorWidget_base* w : {horse_panel, horse_health_bar, horse_health_background})
        show(w, horse != nullptr);
    if (horse && horse->hit_points != shown_horse_health) {
        shown_horse_health = horse->hit_points;
        set_health_fill(horse_health_bar, horse->hit_points, horse->max_hit_points);
    }
    if (!battle_screen_globals().status_shown) {
        status_container->hide();
        show(placeholder_text, true);
    } else if (screen.edit_mode && screen.hide_highlights) {
        status_container->hide();
    } else {
        show(placeholder_text, false);
        status_container->show();
    }
    if (player->hit_points != shown_player_health) {
        shown_player_health = player->hit_points;
        set_health_fill(player_health_bar, player->hit_points, player->max_hit_points);
    }

    // The wielded item, or the ammunition of a ranged weapon with the rounds left.
    const Item wielded = player->get_wielded_item(0);
    const Item_kind* kind = wielded.get_kind();
    Item shown_item;
    // With the crossbow-as-firearm setting a type 9 weapon is shown as itself, without a count.
    const bool shows_ammo = kind && is_ranged_type(kind->get_type()) &&
                            !(module_settings.use_crossbow_as_firearm && kind->get_type() == 9);
    if (shows_ammo) {
        int remaining = 0, maximum = 0, slot = -1;
        player->get_ammo_for_weapon(shown_item, -1, remaining, maximum, slot);
        // The text, its colour and the visibility all hang on the count, so they are set together
        // and only when it changes. A negative count hides them, 0 turns the text red.
        if (remaining != shown_ammo) {
            shown_ammo = remaining;
            char text[32];
            std::snprintf(text, sizeof text, "%d", remaining);
            ammo.text->set_text(qorString(text));
            // The shadow's text mesh is made anew: it takes the background font again (with the
            // plain font its black glyphs came over the count and hid an empty quiver's red).
            ammo.shadow->set_text(qorString(text));
            if (qorMesh* mesh = ammo.shadow->mesh_at(widget_slot_text))
                mesh->set_material(get_ui_font_background_material());
            const bool visible = remaining >= 0;
            show(ammo_status, visible);
            show(ammo.text, visible);
            show(ammo.shadow, visible);
            if (visible) ammo.text->set_color(remaining == 0 ? empty_quiver_colour : 0xFFFFFFFF);
        }
    } else {
        shown_item = wielded;
        show(ammo.text, false);
        show(ammo.shadow, false);
        // No count of -1 or more equals -2, so the next ranged weapon passes the comparison above
        // and its hidden texts are set and shown again.
        shown_ammo = -2;
    }
    // Kind and modifier share one key, so a changed modifier also rebuilds the picture. The shift
    // binds before the or: kind 5 with modifier 2 gives 2097152 + 5 = 2097157. An empty item has
    // the key -1.
    const std::int32_t shown_key =
        shown_item.kind < 0 ? -1 : (shown_item.kind | shown_item.get_modifier() << 20);
    if (shown_key != shown_item_kind && ammo_status) {
        shown_item_kind = shown_key;
        qorMesh* front = ammo_status->mesh_at(0);
        qorMesh* back = ammo_status->mesh_at(4);
        // Both layers are emptied before the new mesh is made, so an empty item, or one without a
        // display mesh, leaves no old picture behind.
        if (front) front->clear_geometry();
        if (back) back->clear_geometry();
        qorMesh* built =
            shown_item.kind >= 0 ? shown_item.create_display_mesh(item_display_size, -1) : nullptr;
        if (built && front && back) {
            built->inflate_along_normals(0.0005f);
            qorFrame at;
            if (shows_ammo) at.rotate_about_z(-1.45f);
            at.o = {0.0f, 0.0f, -10.0f, 1.0f};
            // The front layer is appended before the scaling by 1.05, so only the back layer gets
            // the larger shape, which shows around the front as a shadow.
            front->append_mesh(*built, at, -1, 0xFFFFFFFF, false);
            front->set_material(built->material);
            built->scale_uniformly(1.05f);
            at.o = {0.0012f, -0.001f, -20.0f, 1.0f};
            back->append_mesh(*built, at, -1, 0xFFFFFFFF, false);
            back->set_material(resource_manager.get_material("ui_item_shadow"));
            back->set_vertex_colors(0xFFFFFFFF);
            back->set_color(0xFF777777);
        }
        // The built mesh is owned here and was only a source for the two layers; deleting null is
        // harmless when none was made.
        delete built;
    }

    // The ready icon of a loaded crossbow or firearm.
    const int type = kind ? kind->get_type() : -1;
    // These types imply a kind that is not null, since a missing kind gives type -1; the use of
    // kind below relies on that.
    if (type == 9 || type == 16 || type == 17) {
        show(ammo_ready_icon, true);
        if (qorMesh* icon = ammo_ready_icon ? ammo_ready_icon->mesh_at(widget_slot_background) : nullptr)
            icon->set_color(kind->max_ammo - wielded.get_used_count() < 1 ? 0x99AA0000 : 0x66AAAAAA);
    } else {
        show(ammo_ready_icon, false);
    }

    int hit_points = -1, maximum = -1;
    player->get_shield_hit_points(-1, hit_points, maximum);
    // Two comparisons spare the mesh: the points first, then the level made from them. A fall from
    // 100 to 90 of 100 passes the first but stays at level 5, so nothing is rebuilt.
    if (hit_points == shown_shield) return;
    shown_shield = hit_points;
    const int level = shield_status_level(hit_points, maximum);
    if (level == shown_shield_level) return;
    shown_shield_level = level;
    if (level <= 0 || !shield_status) {
        show(shield_status, false);
        return;
    }
    if (const qorMesh* mesh = resource_manager.find_mesh(shield_level_mesh(level)))
        shield_status->set_mesh(qorMesh::create_copy(*mesh), 0);
    shield_status->show();
}

// A negative progress or fraction means there is nothing to show. Use progress goes first: the
// target's health bar appears only while use_progress is negative, so this code does not show both
// bars together.
void Tactical_window::update_progress_bars() {
    if (!has_current_mission()) return;
    const Mission& mission = current_mission();
    if (!mission.agent_at(mission.player_agent)) {
        show(use_progress_bar, false);
        return;
    }
    if (use_progress_bar) {
        if (mission.use_progress >= 0.0f) use_progress_bar->set_float_value(mission.use_progress);
        show(use_progress_bar, mission.use_progress >= 0.0f);
    }
    if (target_health_bar) {
        const bool visible = mission.use_progress < 0.0f && mission.prop_health_fraction >= 0.0f;
        if (visible) target_health_bar->set_float_value(mission.prop_health_fraction);
        show(target_health_bar, visible);
    }
}
