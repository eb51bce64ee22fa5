/*
 * Builds and refreshes what the campaign map shows: terrain, water, light, parties, map events and
 * tracks. The setup code fills the shared map_scene and records in map_view the meshes and
 * entities that the later refresh functions reach for, so it has to run before they have anything
 * to work on. The sun comes before the terrain, because the terrain's vertex colours are worked
 * out from it. Parties and events each get an entity of their own, and a party's label and icons
 * are meshes on that entity. After that, presenting a party moves and animates its entity and
 * rebuilds its label only when the party is marked dirty.
 */
#include "program/src/campaign/Map_view.h"

#include "program/src/campaign/Campaign_steps.h"
#include "program/src/campaign/Map_mesh.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Map_event.h"
#include "program/src/data/Map_icon.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skybox.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Sound_kind_table.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Module_settings.h"
#include "qor/core/Safe_format.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/core/qorNoise.h"
#include "qor/core/qorVector.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/Prop_instances.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/Text_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float two_pi = 6.2831853f;
constexpr int icon_event = -70;
constexpr std::uint32_t party_flag_label_colour = 0x40000;
constexpr std::uint32_t party_label_size_bits = 0x3000;

// Checked downcast: null and entities of another type both give null, so callers test the result
// instead of the type.
qorStrategic_entity* strategic(qorEntity* entity) {
    return entity && entity->get_type_id() == entity_type_strategic
               ? static_cast<qorStrategic_entity*>(entity)
               : nullptr;
}

float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// Clamps each channel before packing, so callers may pass sums or brightened colours above 1.
// Alpha is always full.
std::uint32_t pack3(float r, float g, float b) {
    return pack_colour(clamp01(r), clamp01(g), clamp01(b), 1.0f);
}

// A copy of a resource mesh, or none when the packs lack it.
qorMesh* copy_of(const char* name) {
    const qorMesh* source = resource_manager.find_mesh(name);
    return source ? qorMesh::create_copy(*source) : nullptr;
}

// Takes the mesh out of the entity's list before deleting it, so the entity never holds a dead
// pointer, and nulls the caller's pointer. A null mesh is accepted, which lets callers clear a
// slot without testing it.
void remove_mesh(qorEntity& entity, qorMesh*& mesh) {
    if (!mesh) return;
    auto it = std::find(entity.meshes.begin(), entity.meshes.end(), mesh);
    if (it != entity.meshes.end()) entity.meshes.erase(it);
    delete mesh;
    mesh = nullptr;
}

// Index 0 is a real table entry. Only indices outside the table give null, and they can come from
// party data, so callers have to test for it.
const Map_icon* icon_of(int index) {
    return index >= 0 && index < map_icon_count ? &map_icons[static_cast<std::size_t>(index)] : nullptr;
}

double application_seconds() {
    return static_cast<double>(application_clock_now()) / static_cast<double>(ticks_per_unit);
}

// A copy of the icon's mesh scaled by the icon's scale; the icon's triggers may decorate it.
qorMesh* make_icon_mesh(const Party& party, int index, const float* offset) {
    // The caller owns the returned mesh until it adds it to an entity. Null means that the index
    // is outside the table or that the icon's mesh was not found.
    const Map_icon* icon = icon_of(index);
    if (!icon) return nullptr;
    qorMesh* mesh = copy_of(icon->mesh_name.c_str());
    if (!mesh) return nullptr;
    // The offset is applied before the scaling, so it shrinks or grows with the icon: an offset of
    // 2 on an icon of scale 0.5 ends up as 1.
    if (offset) mesh->translate(qorVector{offset[0], offset[1], offset[2], 0.0f});
    mesh->scale_uniformly(icon->scale);
    mesh->compute_bounding_box();
    // The icon's triggers decorate the mesh through the game's current icon mesh.
    Game* game = current_game;
    if (game) {
        game->event_mesh = mesh;
        game->event_meta_mesh = nullptr;
    }
    // The triggers read the party's id from the first parameter, so it has to be set before they
    // fire.
    trigger_parameters()[0] = party.id;
    const_cast<Map_icon*>(icon)->triggers.fire(icon_event);
    // Cleared as soon as the triggers are done: the mesh now belongs to the caller and may be
    // deleted at the next icon rebuild, and no later script should still reach it through the
    // game.
    if (game) game->event_mesh = nullptr;
    return mesh;
}

// The setting's entries are compared with drawing layers, not with regions of the navigation
// graph: an entry of 21 hides the shore layer, 22 the foam.
bool hidden_layer(int layer) {
    const std::vector<int>& hidden = module_settings.hide_region;
    return std::find(hidden.begin(), hidden.end(), layer) != hidden.end();
}

// Labels stand on top of the party's icon, clear of the ground and of the icon itself.
float icon_top(const Party& party) {
    const qorMesh* icon = party.icon_meshes[0];
    return icon && icon->bounding_box.max.z > icon->bounding_box.min.z
               ? std::max(icon->bounding_box.max.z, 0.0f)
               : 0.0f;
}

// The frame is reset first, so an earlier shift is dropped and lifts never add up over repeated
// refreshes. With an icon top of 1, a map icon scale of 1 and a label scale of 0.5, the label sits
// at 1 + 0.3 + 0.1 = 1.4, plus the extra.
void lift_label(const Game& game, const Party& party, float scale, float extra) {
    qorMesh& label = *party.label_mesh;
    label.mesh_frame = qorFrame{};
    label.mesh_frame.o =
        qorVector{0.0f, 0.0f, icon_top(party) + 0.6f * game.map_icon_scale * scale + 0.1f + extra, 1.0f};
}

} // namespace

// ---- labels and entities

void reset_map_view() {
    map_view = Map_view{};
}

// Neutral is white. A hostile relation fades green and blue towards zero, so -0.5 gives 0.95,
// 0.325, 0.325 and -1 gives a strong red. A friendly one runs from a pale green just above zero to
// 0.5, 1, 0.2 at 1. The narrow band around zero keeps rounding noise from tinting a neutral party.
std::uint32_t relation_colour(float relation, bool detected) {
    float r = 1.0f, g = 1.0f, b = 1.0f;
    if (relation < -0.0001f) {
        r = 0.95f;
        g = b = 0.65f * (1.0f + relation);
    } else if (relation > 0.0001f) {
        r = 0.5f * relation + 0.75f * (1.0f - relation);
        g = relation + 0.95f * (1.0f - relation);
        b = 0.2f * relation + 0.65f * (1.0f - relation);
    }
    // An undetected party's colour is pulled towards a dull yellowish grey and loses contrast:
    // white becomes 0.85, 0.85, 0.655.
    if (!detected) {
        r = 0.65f * r + 0.2f;
        g = 0.65f * g + 0.2f;
        b = 0.65f * 0.7f * b + 0.2f;
    }
    // Scripts may set relations beyond -1..1: the channels stay in range.
    return pack3(r, g, b);
}

// The two size bits give three sizes: none set is the smallest, 0x1000 alone the middle one, and
// 0x2000 the largest, with or without 0x1000.
float party_label_scale(const Party& party) {
    const std::uint32_t bits = party.flags & party_label_size_bits;
    if (bits == 0) return 0.5f;
    if (bits == 0x1000) return 0.75f;
    return 1.0f;
}

// Prisoners are written only when there are some: 12 members and 3 prisoners read "12+3", without
// prisoners just "12".
qorString party_label_text(std::int64_t members, std::int64_t prisoners) {
    char text[64];
    if (prisoners != 0)
        std::snprintf(text, sizeof text, "%lld+%lld", static_cast<long long>(members),
                      static_cast<long long>(prisoners));
    else
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(members));
    return qorString(text);
}

// The mesh is handed to the entity at once. The returned pointer is only for rebuilding the text
// later and must be dropped when the entity goes.
qorMesh* create_map_legend_mesh(qorEntity& entity) {
    auto* mesh = new qorMesh;
    mesh->set_material(resource_manager.get_material("map_legend"));
    // After the terrain and the icons: a blended label writes no depth.
    mesh->sort_order = 200;
    // Drawn like the agents' name labels: facing the screen, and in the main view only, so that neither
    // the sun's map nor a party's shadow image takes the text for a body.
    mesh->draw_setting = 2;
    mesh->billboard_kind = 2;
    mesh->visibility_mask = 1;
    entity.add_mesh(mesh);
    return mesh;
}

void build_map_label(const Game& game, qorMesh& mesh, const qorString& text, bool centred,
                     std::uint32_t colour, float scale) {
    // The old text is cleared before the font is looked up, so a missing font leaves an empty
    // label rather than a stale one. An empty string is likewise the way to show no label at all.
    mesh.clear_geometry();
    const qorFont* font = font_or_ui_font(nullptr);
    if (!font) return;
    float size[2] = {};
    if (centred) {
        // A centred label is laid out between -c and c around the entity, and its letters are 0.6
        // c in size, so text and box grow together with the map's icon scale and the label's own.
        const float c = game.map_icon_scale * scale;
        layout_text(*font, size, text, 0.1f, 0.6f * c, 0.6f * c, mesh, colour, -c, c, 0x10);
    } else {
        layout_text(*font, size, text, 0.1f, 0.2f, 0.2f, mesh, colour, 0.05f, 0.95f, 0);
    }
    mesh.compute_bounding_box();
}

// The label and icons are meshes of the entity, so their pointers are only forgotten here, not
// deleted one by one. Without a scene nothing is removed, but the pointers are still cleared.
void release_party_entity(Party& party) {
    if (party.entity && map_scene) map_scene->remove_entity(party.entity->id);
    party.entity = nullptr;
    party.label_mesh = nullptr;
    party.icon_meshes[0] = party.icon_meshes[1] = party.icon_meshes[2] = nullptr;
}

void create_party_entity(Game& game, int party_id) {
    if (party_id < 0 || party_id >= game.parties.next_id)
        fatal_error("Hash vector failed at index %d", party_id);
    Party& party = game.parties.get(party_id);
    if (!map_scene) return;
    // This must come before rebuild_party_icons. That function passes the party's old icon
    // pointers to remove_mesh, which deletes whatever they point to, and after a scene was emptied
    // they would point to meshes already gone.
    release_party_entity(party);
    qorStrategic_entity* entity = strategic(map_scene->create_entity(entity_type_strategic));
    if (!entity) return;
    party.entity = entity;
    const bool is_static = (party.flags & party_flag_static) != 0;
    entity->body_part = new qorSphere(qorVector{0.0f, 0.0f, 0.0f, 1.0f}, is_static ? 0.6f : 0.3f);
    entity->set_frame(qorFrame{});
    rebuild_party_icons(game, party);
    // The label built here is plain white and shows a name even for a moving party. It only stands
    // in until the first present_party, which sees icon_dirty and lets refresh_party_label put in
    // the colour and the troop counts.
    party.label_mesh = create_map_legend_mesh(*entity);
    if (party.flags & party_flag_no_label) {
        build_map_label(game, *party.label_mesh, qorString(), false, 0xFFFFFFFF, 1.0f);
    } else if (is_static) {
        build_map_label(game, *party.label_mesh, party.translated_name(), true, 0xFFFFFFFF,
                        party_label_scale(party));
        party.label_mesh->set_material(resource_manager.get_material("map_legend_outline"));
    } else {
        build_map_label(game, *party.label_mesh, party.translated_name(), false, 0xFFFFFFFF, 1.0f);
    }
    // The two words let whoever holds the entity find the record behind it: the first tells a
    // party from a map event, the second is the party id or the event slot.
    entity->words[0] = pick_kind_party;
    entity->words[1] = static_cast<std::uint32_t>(party_id);
    if (entity->get_radius() < 1.9f) entity->set_radius(1.9f, false);
    party.icon_dirty = 1;
    // Placing may change the party's position, so the frame below is built from it only
    // afterwards. The collision sphere is then moved by the same frame, to stay on the entity.
    party.place_on_map();
    qorFrame frame;
    frame.o = qorVector{party.position[0], party.position[1], party.position[2], 1.0f};
    entity->set_frame_and_mark_moved(frame);
    entity->body_part->transform(frame);
}

void create_map_event_entity(Game& game, int slot) {
    if (!map_scene || slot < 0 || slot >= game.map_events.slot_count) return;
    Map_event& event = game.map_events.record_of_slot(slot);
    // An event that already has an entity gives it up first, so calling this again for the same
    // slot replaces the entity and does not leave a second one on the map.
    if (event.entity) map_scene->remove_entity(event.entity->id);
    qorStrategic_entity* entity = strategic(map_scene->create_entity(entity_type_strategic));
    event.entity = entity;
    if (!entity) return;
    entity->body_part = new qorSphere(qorVector{0.0f, 0.0f, 0.0f, 1.0f}, 0.3f);
    entity->set_frame(qorFrame{});
    event.place();
    if (event.type == Map_event::battle_type) {
        // Creating a battle's entity also ties its parties to it: both sides get the in-battle
        // behaviour and the slot of this event. A negative side is skipped as absent, while an id
        // past the party table stops the program.
        for (int side : {event.attacker, event.defender}) {
            if (side < 0) continue;
            if (side >= game.parties.next_id) fatal_error("Hash vector failed at index %d", side);
            Party& party = game.parties.get(side);
            party.behaviour = behaviour_in_battle;
            party.map_event = slot;
        }
        if (qorMesh* icon = copy_of("battle_icon")) {
            qorFrame turn;
            turn.rotate_about_z(1.5708f);
            icon->transform(turn);
            entity->add_mesh(icon);
        }
        qorMesh* label = create_map_legend_mesh(*entity);
        // The battle is labelled a siege when the defender is a static party. The id is checked
        // again because the loop above lets a negative defender through.
        const bool siege = event.defender >= 0 && event.defender < game.parties.next_id &&
                           (game.parties.get(event.defender).flags & party_flag_static);
        build_map_label(game, *label, language_string_table.get_text(siege ? "ui_siege" : "ui_battle"), true,
                        0x00000001, 1.0f);
        qorFrame frame;
        frame.o = qorVector{event.position[0], event.position[1], event.height + 0.4f, 1.0f};
        entity->set_frame_and_mark_moved(frame);
    }
    entity->words[0] = pick_kind_map_event;
    entity->words[1] = static_cast<std::uint32_t>(slot);
    entity->body_part->transform(entity->frame);
}

// ---- presentation

void rebuild_party_icons(Game& game, Party& party) {
    (void)game;
    qorEntity* entity = party.entity;
    if (!entity) return;
    auto* carrier = strategic(entity);
    // The flag is cleared as the systems are added, so later icon rebuilds on the same entity do
    // not add them a second time.
    if (party.particles_dirty) {
        party.particles_dirty = 0;
        // A kind outside the table (a save's list) makes none and warns once.
        for (const std::int32_t kind : party.particle_kinds)
            if (qorParticle_system* system = create_particle_system(kind, qorFrame{}, 0))
                carrier->add_particle_system(system);
    }
    // The low byte of the flags is the main icon's index. Icon 0 is never warned about, and an
    // index outside the table only leaves the party without a main icon.
    const int main_index = static_cast<int>(party.flags & 0xFF);
    const Map_icon* main_icon = icon_of(main_index);
    if (!main_icon && main_index != 0) {
        char line[200];
        std::snprintf(line, sizeof line, "WARNING: party %s has map icon %d outside the table\n",
                      party.name.c_str(), main_index);
        Engine_log.write_c_string(line);
    }
    // Slot 0 holds the main icon, 1 the banner and 2 the extra icon. present_party relies on these
    // places, because it animates each slot in its own way. Banner and extra icon exist only for
    // indices above 0.
    qorMesh* made[3] = {};
    made[0] = make_icon_mesh(party, main_index, nullptr);
    if (party.banner_icon > 0) {
        const float* offset = main_icon ? main_icon->offset : nullptr;
        made[1] = make_icon_mesh(party, party.banner_icon, offset);
        if (made[1] && (party.flags & party_flag_static)) {
            // A static place's banner stands across its heading, half as big again.
            const Map_icon* banner = icon_of(party.banner_icon);
            // The icon's own scale is taken out, the mesh is turned, and the scale is put back
            // half as large again: a banner of scale 0.4 ends at 0.6. The turn by minus the
            // heading cancels the heading that present_party later gives the whole entity.
            made[1]->scale_uniformly(1.0f / banner->scale);
            qorFrame turn;
            turn.rotate_about_z(1.5708f);
            turn.rotate_about_z(-party.heading);
            made[1]->transform(turn);
            made[1]->scale_uniformly(1.5f * banner->scale);
        }
    }
    if (party.extra_icon > 0) made[2] = make_icon_mesh(party, party.extra_icon, nullptr);
    for (int k = 0; k < 3; ++k) {
        // remove_mesh nulls the slot, so an icon that could not be made, or that the party no
        // longer has, leaves the slot empty instead of keeping the old mesh.
        remove_mesh(*entity, party.icon_meshes[k]);
        if (made[k]) {
            entity->add_mesh(made[k]);
            party.icon_meshes[k] = made[k];
        }
    }
    const bool is_static = (party.flags & party_flag_static) != 0;
    const bool animated =
        party.bob_amplitude != 0 || party.bob_frequency != 0 || party.spin_rate != 0 || party.pulse_rate != 0;
    // A static party's icons carry one visibility bit more, 0x10000, than those of a moving party.
    // The banner of a static party with any bob, spin or pulse setting is the exception and gets
    // the moving party's mask.
    for (int k = 0; k < 3; ++k)
        if (qorMesh* mesh = party.icon_meshes[k])
            mesh->visibility_mask = is_static && !(k == 1 && animated) ? 0x1FFFF : 0xFFFF;
    // Bit 0 of the icon's flags turns the party's shadow off. Otherwise shadow mode 2 is set, with
    // a radius that follows the icon's scale. The mode bits are cleared first because the icon may
    // have changed since the last rebuild.
    if (main_icon && !(main_icon->flags & 1)) {
        entity->flags = (entity->flags & ~entity_shadow_mode_mask) | 2;
        entity->shadow_radius = 3.0f * main_icon->scale;
        if (carrier) {
            carrier->set_distance_fade(1.0f);
            carrier->shadow_strength = 0.5f;
        }
    } else {
        entity->flags &= ~entity_shadow_mode_mask;
    }
    entity->bounds.centre = qorVector{0.0f, 0.0f, 0.5f, entity->bounds.centre.w};
    const qorMesh* first = party.icon_meshes[0];
    // The radius never falls below 1.9, the same floor that create_party_entity keeps, even when
    // the icon is tiny or missing.
    entity->set_radius(first ? std::max(first->bounding_box.radius, 1.9f) : 1.9f, false);
}

void refresh_party_label(Game& game, Party& party) {
    // Marked dirty up front and cleared only at the end, so a party that has no entity or label
    // yet stays dirty and is done once it has them.
    party.icon_dirty = 1;
    if (!party.entity || !party.label_mesh) return;
    std::int64_t members = 0, wounded = 0, prisoners = 0, heroes = 0;
    game.count_party_tree(party.id, members, wounded, prisoners, heroes);
    const bool main = party.id == game.main_party_id;
    const float relation = game.party_relation(party.id, game.main_party_id);
    std::uint32_t colour;
    const Faction* faction = party.faction >= 0 && party.faction < game.faction_count
                                 ? &game.factions[static_cast<std::size_t>(party.faction)]
                                 : nullptr;
    // Later choices win over earlier ones: first the faction's colour, a fifth brighter when the
    // party is detected, or else the relation colour; then white for the main party; then the
    // label colour flag, which overrides even the main party's white.
    if (module_settings.show_faction_color && faction) {
        colour = static_cast<std::uint32_t>(faction->color);
        if (party.detected) {
            const qorVector c = unpack_colour(colour);
            colour = pack3(c.x * 1.2f, c.y * 1.2f, c.z * 1.2f);
        }
    } else {
        colour = relation_colour(relation, party.detected != 0);
    }
    if (main) colour = 0xFFFFFFFF;
    if (party.flags & party_flag_label_colour) colour = relation >= -0.01f ? 0xFF22AAFF : 0xFFAA22DD;
    qorMesh& label = *party.label_mesh;
    lift_label(game, party, 1.0f, 0.0f);
    if (party.flags & party_flag_no_label) {
        build_map_label(game, label, qorString(), true, colour, 1.0f);
    } else if (party.flags & party_flag_static) {
        const float scale = party_label_scale(party);
        // A static place's name is raised by its size, by 1.5 more when the view looks steeply
        // down, and by 0.75 more on slow terrain for the smallest size only. A smallest label on
        // slow terrain seen from above gets 0.35 + 1.5 + 0.75 = 2.6.
        float lift = 0.7f * scale;
        if (map_view.view_direction_z < -0.8f) lift += 1.5f;
        if (is_slow_terrain(party.terrain) && !(party.flags & party_label_size_bits)) lift += 0.75f;
        build_map_label(game, label, party.translated_name(), true, colour, scale);
        lift_label(game, party, scale, lift);
        // Set after lift_label, which resets the whole frame and would wipe the shift.
        label.mesh_frame.o.y = 0.5f;
    } else {
        build_map_label(game, label, party_label_text(members, prisoners), true, colour,
                        party_label_scale(party));
        lift_label(game, party, party_label_scale(party), 0.0f);
    }
    party.icon_dirty = 0;
}

// Meant for each party on each drawn frame. It only reads the party's place, heading and
// visibility and passes them on to the entity; moved says whether the party is walking, which
// drives the icon's animation and its sound.
void present_party(Game& game, Party& party, bool moved) {
    qorEntity* entity = party.entity;
    if (!entity) return;
    qorFrame frame;
    frame.rotate_about_z(party.heading);
    frame.o = qorVector{party.position[0], party.position[1], party.position[2], 1.0f};
    entity->set_frame_and_mark_moved(frame);
    auto* carrier = strategic(entity);
    const bool main = party.id == game.main_party_id;
    if (main) {
        if (carrier)
            carrier->set_color((party.flags & party_flag_half_transparent) ? 0x88FFFFFF : 0xFFFFFFFF);
        entity->visible = 1;
    } else {
        // Visibility becomes the alpha of the whole entity: 0.5 gives 127, so the colour is
        // 0x7FFFFFFF. The shadow fades along with it, and at 0.01 or below the entity is not drawn
        // at all. The main party is always visible and is at most half transparent.
        const float v = clamp01(party.visibility);
        if (carrier) {
            carrier->set_color((static_cast<std::uint32_t>(v * 255.0f) << 24) | 0xFFFFFFu);
            carrier->shadow_strength = 0.5f * party.visibility;
        }
        entity->visible = party.visibility > 0.01f ? 1 : 0;
    }
    // Done before the visibility test, so a hidden party's label is already up to date when it
    // comes into sight.
    if (party.icon_dirty) refresh_party_label(game, party);
    if (!entity->visible) return;
    const double t = application_seconds();
    // The mark is cleared on every icon first and set again below only on those animated in this
    // frame, so a party that stops also loses it.
    for (qorMesh* mesh : party.icon_meshes)
        if (mesh) mesh->kept_byte = 0;
    if (qorMesh* extra = party.icon_meshes[2]) {
        const bool bob = party.bob_amplitude > 0 && party.bob_frequency > 0;
        if (bob || party.spin_rate > 0 || party.pulse_rate > 0) {
            extra->kept_byte = 1;
            qorFrame f;
            // Time is kept in double and reduced to a float only after the sine: after hours of
            // running, a float of the seconds would be too coarse for a smooth movement. If
            // amplitude or frequency is zero, the height is simply 0.
            f.o.z = static_cast<float>(std::sin(two_pi * t * party.bob_frequency)) * party.bob_amplitude;
            f.rotate_about_z(static_cast<float>(two_pi * t * party.spin_rate));
            extra->mesh_frame = f;
            if (party.pulse_rate > 0) {
                // A triangle wave on the alpha, pulse_rate times per second: it rises from 0 to
                // full in the first half of the period and falls back in the second, so a quarter
                // of the way through alpha is 127.
                const double x = t * party.pulse_rate;
                const float fraction = static_cast<float>(x - std::floor(x));
                const float alpha =
                    fraction < 0.5f ? 255.0f * 2.0f * fraction : 255.0f * 2.0f * (1.0f - fraction);
                extra->colour = (extra->colour & 0xFFFFFF) | (static_cast<std::uint32_t>(alpha) << 24);
            }
        }
    }
    if (qorMesh* icon = party.icon_meshes[0]) {
        if (!icon->get_vertex_animation_keys().keys.empty()) {
            // A standing party's icon is held at time 1. A moving one runs through times 100 to
            // 140, 2.3 times a second, and the party id shifts the phase so that neighbours do not
            // step in unison.
            if (!moved) {
                icon->set_vertex_anim_time(1.0f);
            } else {
                const double x = (t + party.id) * 2.3;
                icon->set_vertex_anim_time(static_cast<float>((x - std::floor(x)) * 40.0 + 100.0));
                icon->kept_byte = 1;
            }
        }
        const Map_icon* main_icon = icon_of(static_cast<int>(party.flags & 0xFF));
        // The step sound comes at most every half second for each party, and not while the
        // campaign clock stands still.
        if (moved && main_icon && main_icon->sound >= 0 && party.icon_sound_timer.get_elapsed_time() > 0.5f &&
            game.campaign_dt > 0.0f) {
            party.icon_sound_timer.restart();
            Sound_play_request request;
            request.init_at(frame.o, 1.0f);
            sound_kind_table.play(main_icon->sound, request, 0);
        }
    }
    // The banner waves only where the camera is near enough to see it.
    if (qorMesh* banner = party.icon_meshes[1]) {
        if (!banner->get_vertex_animation_keys().keys.empty() && entity->scene) {
            const qorVector& camera = entity->scene->camera_position;
            const float dx = party.position[0] - camera.x;
            const float dy = party.position[1] - camera.y;
            const float dz = party.position[2] - camera.z;
            // The distance is compared squared, so the limit is about 44.7 units. Beyond it the
            // banner keeps the pose it last had.
            if (dx * dx + dy * dy + dz * dz < 2000.0f) {
                const double x = 0.05 * party.id + t;
                banner->set_vertex_anim_time(static_cast<float>((x - std::floor(x)) * 40.0 + 100.0));
                banner->kept_byte = 1;
            }
        }
    }
}

// ---- light and water

bool is_map_daytime(double hour) {
    // Hours may run past one day, since only the remainder counts: 28.5 is taken as 4.5, which is
    // day. Hour 4 belongs to the day and hour 20 to the night.
    const double h = std::fmod(hour, 24.0);
    return h >= 4.0 && h < 20.0;
}

namespace {

bool map_daytime() {
    // The campaign clock divided by the ticks per unit gives hours, whereas the same division of
    // the application clock gives seconds.
    return is_map_daytime(static_cast<double>(Clocks[campaign_clock]) / static_cast<double>(ticks_per_unit));
}

void set4(float out[4], float r, float g, float b) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = 0.0f;
}

// Negative input is raised to zero first, because pow of a negative number with a fractional
// exponent is not a number.
float gamma_of(float c) {
    return std::pow(std::max(c, 0.0f), 0.4545454f);
}

} // namespace

void ideal_sun_colour(const Game& game, float out[4]) {
    if (!map_daytime()) return set4(out, 0.095f, 0.116f, 0.24f);
    // Clouds and haze dim the sun: with both at 0, x is 3.3 and the colour about 1.12, 0.99, 0.65;
    // a cloud cover of 1 lowers x to 1.3 and red to 0.44. The night colour is fixed and ignores
    // the weather.
    const float x = 3.3f - 2.0f * game.campaign_values.cloud_cover - game.campaign_values.haze_density;
    set4(out, 0.339f * x, 0.3f * x, 0.198f * x);
}

void ideal_ambient_colour(const Game& game, float out[4]) {
    if (!map_daytime()) return set4(out, 0.035f, 0.04f, 0.14f);
    // The reverse of the sun: clouds and haze raise the ambient light. A clear sky gives 0.32,
    // 0.36, 0.52, and a cloud cover of 1 gives 0.48, 0.52, 0.68.
    const float x =
        (2.0f * game.campaign_values.cloud_cover + 1.0f + 2.0f * game.campaign_values.haze_density) * 0.08f;
    set4(out, x + 0.24f, x + 0.28f, x + 0.44f);
}

void ideal_fog_colour(float out[4]) {
    if (map_daytime())
        set4(out, 0.65f, 0.68f, 0.71f);
    else
        set4(out, 0.11f, 0.18f, 0.25f);
    // Without the effects the fog is brightened by a square root, as the terrain's vertex colours
    // are, so that both keep to the same scale.
    if (!effects_enabled)
        for (int k = 0; k < 3; ++k)
            out[k] = std::sqrt(out[k]);
}

void update_map_light(Game& game, float dt) {
    // Each step closes part of the gap to the ideal: with a dt of 0.1, 9 percent of it goes and 91
    // percent stays. With a dt of 0 nothing moves, and the landing below is skipped too.
    const float a = 0.9f * dt, b = 1.0f - a;
    float ideal[3][4];
    ideal_sun_colour(game, ideal[0]);
    ideal_fog_colour(ideal[1]);
    ideal_ambient_colour(game, ideal[2]);
    // The order sun, fog, ambient must match the order in which the ideals were filled in above,
    // since both are walked with the same index.
    float* colours[3] = {map_view.sun_colour, map_view.fog_colour, map_view.ambient_colour};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) {
            float& colour = colours[c][k];
            colour = b * colour + a * ideal[c][k];
            // Near its ideal the easing stalls where a step rounds away, and that point shifts with every
            // frame's length: the colour would wobble in its last bits for as long as the map is shown,
            // and a still map would never be a still screen. So it lands on the ideal and stays there.
            if (a > 0.0f && std::fabs(colour - ideal[c][k]) <= map_light_landing) colour = ideal[c][k];
        }
    float m[3];
    for (int k = 0; k < 3; ++k)
        m[k] = map_view.sun_colour[k] + map_view.ambient_colour[k];
    // With effects on, only the trees and the sky are tinted here. With effects off, the tint goes
    // on the whole terrain cell, which covers the trees as well because they are meshes of the
    // cell.
    if (effects_enabled) {
        const std::uint32_t packed = pack3(m[0], m[1], m[2]);
        for (qorMesh* tree : map_view.trees)
            tree->set_color(packed);
        if (map_view.sky_mesh) map_view.sky_mesh->set_color(packed);
    } else {
        const std::uint32_t packed = pack3(gamma_of(m[0]), gamma_of(m[1]), gamma_of(m[2]));
        for (auto& row : map_view.cells)
            for (qorEntity* cell : row)
                if (auto* s = strategic(cell)) s->set_color(packed);
        if (map_view.sky_mesh) map_view.sky_mesh->set_color(packed);
    }
    if (!map_scene) return;
    float sun[3], ambient[3];
    for (int k = 0; k < 3; ++k) {
        sun[k] = effects_enabled ? map_view.sun_colour[k] : gamma_of(map_view.sun_colour[k]);
        ambient[k] = effects_enabled ? map_view.ambient_colour[k] : gamma_of(map_view.ambient_colour[k]);
    }
    if (Scene_light* light = map_view.sun_light)
        for (int k = 0; k < 3; ++k)
            light->diffuse[k] = sun[k];
    map_scene->ambient_colour = qorVector{ambient[0], ambient[1], ambient[2], 1.0f};
    map_scene->ground_ambient_colour = map_scene->ambient_colour;
}

void update_map_water(const Game& game, float dt) {
    // The water flows with the map's clock running: on a paused map it stands as last drawn, so the still
    // map is a still screen, drawn once, and not a picture redrawn for a drift nobody plays through. Its
    // shaders keep the time they last had: the map times its water itself, and the entity drawing it
    // leaves that time alone (its own water time is the battle clock's).
    if (game.campaign_dt != 0.0f)
        map_view.water_time = static_cast<float>(application_clock_now() % 1000000000) / 100000.0f;
    // Done on a paused map too: a mesh built since the last call still has to be marked and given
    // the kept time. Only the drifting below waits for the clock.
    for (auto* list : {&map_view.ocean, &map_view.foam, &map_view.reverse_foam, &map_view.river})
        for (qorMesh* mesh : *list) {
            mesh->owner_timed = 1;
            mesh->anim_time = map_view.water_time;
        }
    if (game.campaign_dt == 0.0f) return;
    const float sea_x = module_settings.map_sea_speed_x, sea_y = module_settings.map_sea_speed_y;
    const float river_x = module_settings.map_river_speed_x, river_y = module_settings.map_river_speed_y;
    // The second pair of offsets is kept equal to the first, so both move as one. The two foam
    // layers get opposite signs and different speeds, 3 and 2, and therefore slide across each
    // other.
    auto drift = [](std::vector<qorMesh*>& list, float du, float dv) {
        for (qorMesh* mesh : list) {
            mesh->texture_offset[0] += du;
            mesh->texture_offset[1] += dv;
            mesh->texture_offset[2] = mesh->texture_offset[0];
            mesh->texture_offset[3] = mesh->texture_offset[1];
        }
    };
    drift(map_view.ocean, 0.0f, -0.02f * dt);
    drift(map_view.foam, sea_x * 3.0f * dt, sea_y * 3.0f * dt);
    drift(map_view.reverse_foam, -sea_x * 2.0f * dt, -sea_y * 2.0f * dt);
    drift(map_view.river, river_x * dt, river_y * dt);
}

// ---- terrain cells and trees

namespace {

constexpr int layer_passes = 13;
constexpr int layer_ocean = 0;
constexpr int layer_river = 8;
constexpr int layer_mountain_forest = 9;
constexpr int layer_shore = 21;
constexpr int layer_foam = 22;
constexpr int layer_reverse_foam = 23;
constexpr std::uint32_t ocean_bit = 1u;
// Classes 1 to 5 and 9 to 13 count as land. The river classes 7 and 8 are left out, so a vertex
// shared only by sea and river is not a coast.
constexpr std::uint32_t land_mask = 0x3E | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 13);
constexpr std::uint32_t river_mask = (1u << 7) | (1u << 8);
constexpr int tree_kinds = 4;

// Passes 0 to 9 draw the layer of the same number; the last three are the shore and the two foams.
// Blending follows the pass order, so those three lie over all the ground layers.
int layer_of_pass(int pass) {
    if (pass == 10) return layer_shore;
    if (pass == 11) return layer_foam;
    if (pass == 12) return layer_reverse_foam;
    return pass;
}

// Gives the bit number that a face sets in its corners' masks. Codes 8 and 9 are kept whole,
// before the mask could change them, and 15 counts as sea like 0.
int face_class(int code) {
    if (code == 8 || code == 9) return code;
    if (code == 15) return 0;
    return code & terrain_class_mask;
}

std::uint32_t next_shared_random() {
    return static_cast<std::uint32_t>(random_int(0x8000));
}

// Working data for one terrain build. prepare fills the per-vertex tables, load_trees the tree
// lists, and both must run before any corner or tree is added. It holds the manifold by reference,
// so the manifold has to outlive it. The arrays are indexed by manifold vertex.
struct Terrain_builder {
    const qorManifold& m;
    std::vector<std::uint32_t> masks;
    std::vector<float> coast;
    std::vector<float> light;
    std::vector<std::int32_t> vertex_face; // a face that uses the vertex
    // The index each manifold vertex has in the mesh being built, or -1. It has to be reset for
    // each new mesh, or corners would refer to vertices of the previous one.
    std::vector<std::int32_t> vertex_map;
    std::vector<qorMesh*> tree_meshes[tree_kinds];
    float sun_light[3] = {1, 1, 1};
    float ambient[3] = {0, 0, 0};

    explicit Terrain_builder(const qorManifold& manifold) : m(manifold) {}

    // A vertex touched by both sea and land faces. It is valid only once all faces have been
    // entered in the masks.
    bool is_coast(int v) const { return (masks[v] & ocean_bit) && (masks[v] & land_mask); }

    void prepare() {
        const std::size_t n = m.vertices.size();
        masks.assign(n, 0);
        coast.assign(n, 1000.0f);
        light.assign(n, 0.0f);
        vertex_face.assign(n, -1);
        std::vector<qorVector> normals(n, qorVector{0.0f, 0.0f, 0.0f, 0.0f});
        for (std::size_t f = 0; f < m.faces.size(); ++f) {
            const Manifold_face& face = m.faces[f];
            const int code = map_mesh.valid_face(static_cast<int>(f)) ? map_mesh.faces[f].terrain : 0;
            for (int k = 0; k < face.corner_count && k < 4; ++k) {
                const auto v = static_cast<std::size_t>(face.vertices[k]);
                if (v >= n) continue;
                masks[v] |= 1u << face_class(code);
                // The face normals are summed here and normalised below, so each vertex is lit by
                // the average of the faces around it.
                normals[v] = normals[v].add(face.normal);
                if (vertex_face[v] < 0) vertex_face[v] = static_cast<std::int32_t>(f);
            }
        }
        qorVector s{0.0f, 0.0f, 1.0f, 0.0f};
        if (map_view.sun_light) {
            // The light's direction points away from the sun, and the dot product needs the way
            // towards it. Without a sun the light comes straight from above.
            s = map_view.sun_light->get_direction().scaled(-1.0f);
            s.normalize();
        }
        for (std::size_t v = 0; v < n; ++v) {
            qorVector normal = normals[v];
            if ((normal).length() > 0.0f) normal.normalize();
            const float l = std::max(0.0f, dot_product(s, normal));
            light[v] = effects_enabled ? l * l : l;
            if (is_coast(static_cast<int>(v))) coast[v] = 0.0f;
        }
        // Spreads the distance to the coast along the edges: coast vertices start at 0, all others
        // at 1000, and each edge offers its nearer end's distance plus its own length to the other
        // end. Ten rounds are enough for the shallows and the shore strip. Vertices not reached by
        // then stay at 1000, which simply counts as far away.
        for (int pass = 0; pass < 10; ++pass)
            for (const Manifold_edge& e : m.edges) {
                const auto a = static_cast<std::size_t>(e.first_vertex),
                           b = static_cast<std::size_t>(e.second_vertex);
                if (a >= n || b >= n) continue;
                const float length = (m.vertices[a].position.subtract(m.vertices[b].position)).length();
                if (coast[b] + length < coast[a])
                    coast[a] = coast[b] + length;
                else
                    coast[b] = std::min(coast[b], coast[a] + length);
            }
        vertex_map.assign(n, -1);
    }

    void load_trees() {
        static const char* const prefixes[tree_kinds] = {"map_tree_", "snow_tree_", "steppe_tree_",
                                                         "desert_tree_"};
        static const char* const missing_tree_warnings[tree_kinds] = {
            nullptr, "Warning: Unable to find map snow tree mesh %s",
            "Warning: Unable to find map steppe tree mesh %s",
            "Warning: Unable to find map desert tree mesh %s"};
        const int counts[tree_kinds] = {module_settings.map_tree_types, module_settings.map_snow_tree_types,
                                        module_settings.map_steppe_tree_types,
                                        module_settings.map_desert_tree_types};
        for (int kind = 0; kind < tree_kinds; ++kind) {
            tree_meshes[kind].clear();
            // The letter at the end of the name runs from a, so a count of 3 looks for map_tree_a,
            // map_tree_b and map_tree_c. A negative count gives an empty list.
            const int count = std::clamp(counts[kind], 0, 64);
            for (int i = 0; i < count; ++i) {
                char name[64];
                std::snprintf(name, sizeof name, "%s%c", prefixes[kind], 'a' + i);
                qorMesh* mesh =
                    kind == 0 ? resource_manager.get_mesh(name) : resource_manager.find_mesh(name);
                // A module author sees which of the other kinds' trees the map goes without.
                if (!mesh && kind != 0 && config.enable_edit_mode) {
                    qorString line =
                        safe_format(missing_tree_warnings[kind], {static_cast<const char*>(name)});
                    line.append_char('\n');
                    Engine_log.write_string(line);
                }
                // A mesh that was not found is stored as null and keeps its place in the list.
                // add_tree replaces it with the first ordinary tree when it is drawn.
                tree_meshes[kind].push_back(mesh);
            }
        }
    }

    // A face belongs to every ground layer that any of its corners touches, not just its own.
    // add_corner makes a layer transparent at corners that lack its bit, so a class 3 face next to
    // a class 2 face is also drawn in layer 2, fading out away from the border, and the two
    // grounds blend across it.
    bool drawn_in(int layer, const Manifold_face& face, int code) const {
        auto any_corner = [&](auto test) {
            for (int k = 0; k < face.corner_count && k < 4; ++k)
                if (test(static_cast<std::size_t>(face.vertices[k]))) return true;
            return false;
        };
        switch (layer) {
        case layer_ocean:
            return code == 0 || code == 15;
        case 7:
        case 15:
            return false;
        case layer_river:
            // Sea faces touching a river are drawn in the river layer too, so the river fades out
            // into the sea instead of ending at a hard edge.
            return code == 7 || code == 8 ||
                   (code == 0 && any_corner([&](std::size_t v) { return masks[v] & river_mask; }));
        case layer_shore:
            // The limit lies just above the 1.5 at which add_corner lets the shore fade to
            // nothing, so no face is dropped while part of it would still be visible.
            return code >= 1 && code != 1 && code != 7 && code != 8 && code != 15 &&
                   any_corner([&](std::size_t v) { return coast[v] < 1.51f; });
        case layer_foam:
        case layer_reverse_foam:
            return code == 0 && any_corner([&](std::size_t v) { return coast[v] < 0.01f; });
        case layer_mountain_forest:
            return code != 0 && code != 8 &&
                   any_corner([&](std::size_t v) { return masks[v] & (1u << layer_mountain_forest); });
        default:
            return code != 0 && code != 7 && code != 8 &&
                   any_corner([&](std::size_t v) { return masks[v] & (1u << layer); });
        }
    }

    static void turn(float& u, float& v, float degrees) {
        const float a = degrees * 0.017453292f;
        const float c = std::cos(a), s = std::sin(a);
        const float x = u * c - v * s;
        v = u * s + v * c;
        u = x;
    }

    int add_corner(qorMesh& mesh, int layer, int vertex, float cx, float cy) {
        const auto v = static_cast<std::size_t>(vertex);
        // Faces that share a vertex share one mesh vertex, so its position, colour and alpha are
        // worked out once for each mesh.
        if (vertex_map[v] >= 0) return vertex_map[v];
        qorVector p = m.vertices[v].position;
        float lift = 0.0f;
        if (layer == layer_reverse_foam) {
            if (is_coast(vertex)) {
                lift = 0.01f;
            } else {
                // Away from the coast, the reverse foam's outer corners are pulled in to a narrow
                // strip along it. Each neighbouring coast vertex proposes a point a quarter of the
                // way out, and the average is taken: with a coast vertex at x 0 and this one at x
                // 4, the corner lands at x 1. Without a coast neighbour the vertex stays where it
                // is.
                std::int32_t ring[64];
                int count = 0;
                map_mesh.collect_vertex_ring(vertex, vertex_face[v], ring, count, 64);
                qorVector sum{0.0f, 0.0f, 0.0f, 0.0f};
                int used = 0;
                for (int i = 0; i < count; ++i) {
                    if (ring[i] < 0 || static_cast<std::size_t>(ring[i]) >= m.vertices.size() ||
                        !is_coast(ring[i]))
                        continue;
                    qorVector q = m.vertices[static_cast<std::size_t>(ring[i])].position;
                    const qorVector d = p.subtract(q);
                    if ((d).length() > 0.25f) q = q.add(d.scaled(0.25f));
                    sum = sum.add(q);
                    ++used;
                }
                if (used > 0) {
                    p.x = sum.x / static_cast<float>(used);
                    p.y = sum.y / static_cast<float>(used);
                    p.z = sum.z / static_cast<float>(used);
                }
                lift = 0.03f;
            }
        }
        const float x = p.x, y = p.y;
        float u = 0.1f * x, tv = 0.1f * y;
        const qorVector noise_at{x, y, p.z, 0.0f};
        if (layer == layer_ocean) {
            // The sea's texture is laid out around the map's origin: u follows the angle and v the
            // distance. The drift that update_map_water gives v alone therefore moves the waves
            // along the rays from the origin. At the origin itself a fixed direction stands in for
            // the undefined one.
            const float d = std::sqrt(x * x + y * y);
            float nx = 0.0f, ny = 1.0f;
            if (d > 0.0f) {
                nx = x / d;
                ny = y / d;
            }
            float angle = std::atan2(-nx, ny) + module_settings.map_sea_wave_rotation * 0.017453292f;
            // The configured rotation can push the angle past half a turn, so it is brought back
            // to between -pi and pi.
            while (angle > 3.14159265f)
                angle -= two_pi;
            while (angle < -3.14159265f)
                angle += two_pi;
            u = 10.0f * angle;
            tv = 0.1f * d;
        } else if (layer == 2) {
            u *= 0.6f;
            tv *= 0.6f;
        } else if (layer == layer_river || layer == layer_foam || layer == layer_reverse_foam) {
            const bool river = layer == layer_river;
            // The coordinates are turned by the configured direction, so the drift in
            // update_map_water runs along it. The noise then bends the pattern, and each of the
            // three layers has its own strength and repeat so that they do not look alike.
            turn(u, tv, river ? module_settings.map_river_direction : module_settings.map_sea_direction);
            const qorVector n = turbulence_3d(6.0f, 0.7f, 3, false, noise_at);
            const float weight = river ? 0.5f : layer == layer_foam ? 0.7f : 0.3f;
            const float factor = river ? 0.4f : layer == layer_foam ? 2.3f : 5.3f;
            u = (u + weight * n.x) * factor;
            tv = (tv + weight * n.y) * factor;
        }
        // Slopes turned from the sun keep a tenth of the brightness, and full brightness is
        // reached at a light of about 0.69.
        const float l = std::min(1.3f * light[v] + 0.1f, 1.0f);
        // The three channels read the noise at far apart heights, so they vary independently. It
        // depends only on the place, so a vertex gets the same tint in each ground layer and cell,
        // and no seam shows.
        const float n1 = turbulence_3d(9.0f, 0.6f, 4, false, qorVector{x, y, 6810.0f, 0.0f}).x;
        const float n2 = turbulence_3d(7.0f, 0.6f, 4, false, qorVector{x, y, 2917.0f, 0.0f}).x;
        const float n3 = turbulence_3d(4.0f, 0.6f, 4, false, qorVector{x, y, -917.0f, 0.0f}).x;
        float c[3] = {(0.5f * n1 + 0.86f) * l, (2.1f * n2 + 0.89f) * l, (0.6f * n3 + 0.87f) * l};
        // Without the effects, the sun and ambient light of the moment of building are baked into
        // the vertex colours.
        if (!effects_enabled)
            for (int k = 0; k < 3; ++k)
                c[k] *= ambient[k] + 1.1f * light[v] * sun_light[k];
        float alpha = 1.0f;
        const float distance = coast[v];
        if (layer == layer_ocean) {
            // The sea darkens away from the coast with the root of the distance: factor 1 at the
            // coast, two thirds at a distance of 4, and one sixth from 25 on. Without the effects
            // the far sea is lighter, at three eighths.
            const float d = std::min(std::sqrt(distance), 5.0f);
            const float f = effects_enabled ? (6.0f - d) / 6.0f : (8.0f - d) / 8.0f;
            for (float& k : c)
                k *= f;
        } else if (layer == layer_river) {
            if (!(masks[v] & river_mask)) alpha = 0.0f;
            for (float& k : c)
                k *= 0.7f;
        } else if (layer == layer_shore) {
            if (distance > 0.01f)
                for (float& k : c)
                    k *= 0.85f;
            // Opaque at the coast and gone at a distance of 1.5: at 0.75 the alpha is one half.
            alpha = std::max(0.0f, 1.0f - distance / 1.5f);
        } else if (layer == layer_foam || layer == layer_reverse_foam) {
            // Foam is solid only on the coast line itself and is left out where a river touches
            // it, so a river's mouth stays open.
            if (distance > 0.01f || (masks[v] & river_mask)) alpha = 0.0f;
        } else {
            if (!(masks[v] & (1u << layer))) alpha = 0.0f;
            if (layer == 4)
                for (float& k : c)
                    k *= 0.9f;
            if (masks[v] & river_mask) {
                c[0] *= 0.65f;
                c[1] *= 0.85f;
                c[2] *= 0.7f;
            }
        }
        if (!effects_enabled)
            for (float& k : c)
                k = std::sqrt(std::max(k, 0.0f));
        // Positions are stored relative to the cell's centre in x and y, because
        // build_map_terrain_meshes puts the cell's entity there. The height stays absolute.
        const int position = mesh.add_position(qorVector{x - cx, y - cy, p.z + lift, 1.0f});
        const int index =
            mesh.add_vertex(position, u, tv, pack_colour(clamp01(c[0]), clamp01(c[1]), clamp01(c[2]), alpha),
                            m.vertices[v].normal);
        vertex_map[v] = index;
        return index;
    }

    // Plants at most one tree for each face. Other codes return before a random number is drawn,
    // so they do not shift the sequence for the faces that follow.
    void add_tree(qorMesh& trees, const Manifold_face& face, int code, float cx, float cy) {
        int kind;
        switch (code) {
        case 10:
            kind = 2;
            break;
        case 11:
            kind = 0;
            break;
        case 12:
            kind = 1;
            break;
        case 13:
            kind = 3;
            break;
        default:
            return;
        }
        const std::vector<qorMesh*>& list = tree_meshes[kind];
        const qorMesh* mesh = nullptr;
        const int count = static_cast<int>(list.size());
        if (count > 1)
            mesh = list[static_cast<std::size_t>(next_shared_random() % static_cast<std::uint32_t>(count))];
        else if (count == 1)
            mesh = list[0];
        // The first ordinary tree stands in for a kind whose list is empty or whose chosen mesh is
        // missing.
        if (!mesh && !tree_meshes[0].empty()) mesh = tree_meshes[0][0];
        if (!mesh) return;
        qorFrame frame;
        frame.rotate_about_z(two_pi * static_cast<float>(next_shared_random() % 15817) / 15817.0f);
        qorVector sum{0.0f, 0.0f, 0.0f, 0.0f};
        float weights = 0.0f;
        // The place is an average of three corners with random weights from 0.2 to just under 1.2.
        // No weight is zero, so the tree stands inside the triangle and off its edges: each corner
        // keeps at least 0.2 of 2.6, about 8 percent.
        for (int k = 0; k < 3; ++k) {
            const float w = static_cast<float>(next_shared_random() % 15817) / 15817.0f + 0.2f;
            sum = sum.add(m.vertices[static_cast<std::size_t>(face.vertices[k])].position.scaled(w));
            weights += w;
        }
        frame.o = qorVector{sum.x / weights - cx, sum.y / weights - cy, sum.z / weights, 1.0f};
        trees.append_mesh(*mesh, frame, -1, 0xFFFFFFFF, false);
    }
};

} // namespace

void build_map_terrain_meshes() {
    // The lists only refer to the meshes; the cells' entities hold them. Clearing here frees
    // nothing, it keeps update_map_water and update_map_light from touching meshes of an earlier
    // build.
    map_view.ocean.clear();
    map_view.river.clear();
    map_view.foam.clear();
    map_view.reverse_foam.clear();
    map_view.trees.clear();
    const qorManifold* manifold = map_mesh.manifold;
    if (!manifold || !map_scene || manifold->vertices.empty()) return;
    Terrain_builder builder(*manifold);
    if (map_view.sun_light)
        for (int k = 0; k < 3; ++k)
            builder.sun_light[k] = map_view.sun_light->diffuse[k];
    builder.ambient[0] = map_scene->ambient_colour.x;
    builder.ambient[1] = map_scene->ambient_colour.y;
    builder.ambient[2] = map_scene->ambient_colour.z;
    builder.prepare();
    float* b = map_view.bounds;
    b[0] = b[1] = 1e30f;
    b[2] = b[3] = -1e30f;
    float* z = map_view.heights;
    z[0] = 1e30f;
    z[1] = -1e30f;
    for (const Manifold_vertex& v : manifold->vertices) {
        b[0] = std::min(b[0], v.position.x);
        b[1] = std::min(b[1], v.position.y);
        b[2] = std::max(b[2], v.position.x);
        b[3] = std::max(b[3], v.position.y);
        z[0] = std::min(z[0], v.position.z);
        z[1] = std::max(z[1], v.position.z);
    }
    builder.load_trees();
    // An eighth of the extent plus a margin of 5, so that the count comes out at 8 or fewer: a map
    // 195 wide gives cells of 25, and 7.8 is rounded up to 8. A map with no extent on an axis
    // still gets one cell through the max below.
    const float width = (b[2] - b[0] + 5.0f) * 0.125f, depth = (b[3] - b[1] + 5.0f) * 0.125f;
    const int columns = static_cast<int>(std::ceil((b[2] - b[0]) / width));
    const int rows = static_cast<int>(std::ceil((b[3] - b[1]) / depth));
    if (columns >= 9 || rows >= 9) fatal_error("Map size too big in x axis!");
    map_view.cell_count[0] = std::max(columns, 1);
    map_view.cell_count[1] = std::max(rows, 1);
    const bool show_all = module_settings.hide_region.empty();
    for (int i = 0; i < map_view.cell_count[0]; ++i)
        for (int j = 0; j < map_view.cell_count[1]; ++j) {
            map_view.cells[i][j] = nullptr;
            // When layers are hidden, a cell is not made in advance but by the first mesh it
            // keeps, so a cell with nothing to show has no entity.
            if (!show_all) continue;
            qorEntity* cell = map_scene->create_entity(entity_type_strategic);
            cell->set_radius(0.0f, false);
            map_view.cells[i][j] = cell;
        }
    qorMaterial* trees_material = resource_manager.get_material("map_trees");
    for (int i = 0; i < map_view.cell_count[0]; ++i)
        for (int j = 0; j < map_view.cell_count[1]; ++j) {
            const float x0 = b[0] + static_cast<float>(i) * width, x1 = x0 + width;
            const float y0 = b[1] + static_cast<float>(j) * depth, y1 = y0 + depth;
            const float cx = 0.5f * (x0 + x1), cy = 0.5f * (y0 + y1);
            auto* trees = new qorMesh;
            for (int pass = 0; pass < layer_passes; ++pass) {
                const int layer = layer_of_pass(pass);
                auto* mesh = new qorMesh;
                std::fill(builder.vertex_map.begin(), builder.vertex_map.end(), -1);
                for (std::size_t f = 0; f < manifold->faces.size(); ++f) {
                    const Manifold_face& face = manifold->faces[f];
                    if (face.corner_count < 3) continue;
                    const qorVector& first =
                        manifold->vertices[static_cast<std::size_t>(face.vertices[0])].position;
                    // A face goes to the cell that holds its first corner, even when it reaches
                    // into the next one. The ranges are half open, so a corner on a border between
                    // two cells counts for one of them only and no face is drawn twice.
                    if (first.x < x0 || first.x >= x1 || first.y < y0 || first.y >= y1) continue;
                    const int code = map_mesh.valid_face(static_cast<int>(f)) ? map_mesh.faces[f].terrain : 0;
                    // The trees are gathered in the first pass only, otherwise each face would get
                    // one for every layer. This comes before the layer test, because wooded faces
                    // are not drawn in the sea's layer.
                    if (pass == 0) builder.add_tree(*trees, face, code, cx, cy);
                    if (!builder.drawn_in(layer, face, code)) continue;
                    int corners[4];
                    for (int k = 0; k < face.corner_count && k < 4; ++k)
                        corners[k] = builder.add_corner(*mesh, layer, face.vertices[k], cx, cy);
                    mesh->add_face(corners[0], corners[1], corners[2]);
                    // The map's quads are drawn whole.
                    if (face.corner_count == 4) mesh->add_face(corners[0], corners[2], corners[3]);
                }
                if (mesh->faces.empty()) {
                    delete mesh;
                    continue;
                }
                qorMaterial* material = map_material_for_terrain(layer);
                // The layers are drawn in pass order, each blended over the ones before it.
                if (material)
                    material->flags = (material->flags & ~0x0F000000) | (pass <= 5 ? pass + 10 : pass - 6)
                                                                            << 24;
                mesh->set_material(material);
                mesh->compute_normals_and_tangents();
                mesh->visibility_mask = 0x17FFF;
                mesh->compute_bounding_box();
                std::vector<qorMesh*>* list = layer == layer_ocean          ? &map_view.ocean
                                              : layer == layer_river        ? &map_view.river
                                              : layer == layer_foam         ? &map_view.foam
                                              : layer == layer_reverse_foam ? &map_view.reverse_foam
                                                                            : nullptr;
                const bool hidden = hidden_layer(layer);
                // A hidden mesh is deleted just below, so it must not enter these lists, which are
                // used again on each light and water update.
                if (list && !hidden) list->push_back(mesh);
                if (!show_all && hidden && !(list && !hidden)) {
                    delete mesh;
                    continue;
                }
                qorEntity*& cell = map_view.cells[i][j];
                if (!cell) {
                    cell = map_scene->create_entity(entity_type_strategic);
                    cell->set_radius(0.0f, false);
                }
                qorFrame frame;
                frame.o = qorVector{cx, cy, 0.0f, 1.0f};
                cell->set_frame(frame);
                cell->add_mesh(mesh);
            }
            // Trees need a cell to hang on. Where all layers of a cell are hidden or empty there
            // is none, and the trees are dropped with it.
            if (!trees->faces.empty() && map_view.cells[i][j]) {
                if (trees_material) trees_material->flags = (trees_material->flags & ~0x0F000000) | 2 << 24;
                trees->set_material(trees_material);
                trees->visibility_mask = 0x1FFFF;
                trees->compute_bounding_box();
                map_view.cells[i][j]->add_mesh(trees);
                map_view.trees.push_back(trees);
            } else {
                delete trees;
            }
        }
    for (int i = 0; i < map_view.cell_count[0]; ++i)
        for (int j = 0; j < map_view.cell_count[1]; ++j)
            if (qorEntity* cell = map_view.cells[i][j]) {
                qorFrame frame;
                frame.o = qorVector{b[0] + (static_cast<float>(i) + 0.5f) * width,
                                    b[1] + (static_cast<float>(j) + 0.5f) * depth, 0.0f, 1.0f};
                cell->set_frame(frame);
                // The bounds are updated only now, when each cell has all its meshes and its final
                // frame. Until then its radius is the 0 set at creation.
                cell->update_bounds();
            }
}

// ---- the map scene of a started or loaded game

namespace {

// For things that must never be culled by the view: the flag is set in addition to the radius the
// caller gives.
qorEntity* add_strategic(float radius) {
    qorEntity* entity = map_scene->create_entity(entity_type_strategic);
    entity->set_radius(radius, false);
    entity->flags |= entity_no_view_culling;
    return entity;
}

void fill_map_scene(Game& game, bool map_was_loaded) {
    qorEntity* parked[map_cells_max][map_cells_max] = {};
    // On a map that was already loaded, the terrain cells are kept, as building them is the long
    // part. They are detached before the scene is emptied and added back further down, so
    // map_view's pointers to them and to their water and tree meshes stay valid.
    if (map_was_loaded) {
        for (int i = 0; i < map_cells_max; ++i)
            for (int j = 0; j < map_cells_max; ++j)
                if (qorEntity* cell = map_view.cells[i][j]) {
                    map_scene->detach_entity(cell);
                    parked[i][j] = cell;
                }
        map_scene->delete_all_entities();
        // The entities were just deleted with the scene, so the pointers are nulled here.
        // Otherwise release_party_entity and create_map_event_entity would read the id of an
        // entity that is gone.
        for (int id = game.parties.first_valid_id(); id != game.parties.next_id;
             game.parties.next_valid_id(id))
            game.parties.get(id).entity = nullptr;
        for (int slot = 0; slot < game.map_events.slot_count; ++slot)
            game.map_events.record_of_slot(slot).entity = nullptr;
    }
    Engine_log.write_c_string("map mesh built.\n");
    {
        float ideal[4];
        ideal_sun_colour(game, ideal);
        Engine_log.write_c_string("get_ideal_sun_color.\n");
        ideal_fog_colour(ideal);
        Engine_log.write_c_string("get_ideal_fog_color.\n");
    }
    // Fixed starting colours, from which update_map_light eases towards the ideal ones of the hour
    // and the weather.
    set4(map_view.sun_colour, 0.5f, 0.48f, 0.47f);
    set4(map_view.fog_colour, 0.8f, 0.8f, 0.8f);
    set4(map_view.ambient_colour, 0.35f, 0.37f, 0.4f);
    map_scene->ambient_colour = qorVector{0.35f, 0.37f, 0.4f, 1.0f};
    map_scene->ground_ambient_colour = map_scene->ambient_colour;

    for (Scene_light* light : map_scene->lights)
        delete light;
    map_scene->lights.clear();
    // The sun and the ambient light have to be in place before the terrain is built: its builder
    // reads the sun's direction and, without the effects, both colours.
    Scene_light* sun = map_scene->add_light();
    sun->construct();
    sun->kind = scene_light_directional;
    sun->diffuse[0] = map_view.sun_colour[0];
    sun->diffuse[1] = map_view.sun_colour[1];
    sun->diffuse[2] = map_view.sun_colour[2];
    sun->range = 30000.0f;
    sun->set_position(qorVector{700.0f, 200.0f, 900.0f, 1.0f});
    qorVector d{-0.8f, -0.6f, -1.0f, 0.0f};
    d.normalize();
    sun->direction[0] = d.x;
    sun->direction[1] = d.y;
    sun->direction[2] = d.z;
    map_view.sun_light = sun;

    map_view.tracks_entity = add_strategic(1000000.0f);
    map_view.tracks_mesh = new qorMesh;
    map_view.tracks_mesh->set_material(resource_manager.get_material("map_track"));
    map_view.tracks_entity->add_mesh(map_view.tracks_mesh);

    map_view.sky_mesh = nullptr;
    if (skybox_table.count > 0)
        if (qorMesh* sky = copy_of(skybox_table.skyboxes[0].mesh_name.c_str())) {
            sky->scale_uniformly(60.0f);
            sky->flags &= ~mesh_has_tangents;
            qorEntity* entity = add_strategic(100000000.0f);
            entity->add_mesh(sky);
            map_scene->backdrop_entity = entity;
            map_view.sky_mesh = sky;
        }
    map_view.compass_entity = nullptr;
    if (qorMesh* compass = copy_of("compass")) {
        compass->scale_uniformly(0.28f);
        map_view.compass_entity = add_strategic(10.0f);
        map_view.compass_entity->add_mesh(compass);
    }

    if (!map_was_loaded) {
        build_map_terrain_meshes();
    } else {
        for (int i = 0; i < map_cells_max; ++i)
            for (int j = 0; j < map_cells_max; ++j)
                if (parked[i][j]) map_scene->add_entity(parked[i][j]);
    }
    map_scene->update_entities(0.0f);

    int added = 0;
    for (int id = game.parties.first_valid_id(); id != game.parties.next_id; game.parties.next_valid_id(id)) {
        create_party_entity(game, id);
        ++added;
    }
    char line[64];
    std::snprintf(line, sizeof line, "%dparties added.\n", added);
    Engine_log.write_c_string(line);
    for (int slot = 0; slot < game.map_events.slot_count; ++slot)
        if (game.map_events.record_of_slot(slot).in_use) create_map_event_entity(game, slot);
    for (Map_track& track : game.map_tracks)
        track.orient_on_map();
}

} // namespace

// The map's entities need a scene, but the restocking and the scripts run without one as well.
void setup_map_view(Game& game, bool map_was_loaded) {
    if (map_scene) fill_map_scene(game, map_was_loaded);
    game.restock_troop_items();
    // The loader sets the map up before its game becomes the current one, and the scripts work on the
    // current game: the new or loaded game is current while they run.
    const Scoped_current_game starting(&game);
    // The start script runs once in a game's life, because the flag is part of the game; the
    // launch script runs on each setup. The flag is set only after the call, so the start script
    // itself still sees 0.
    if (game.game_started == 0) {
        call_game_script_2(script_game_start, 0, 0);
        game.game_started = 1;
    }
    call_game_script_2(script_game_launch, 0, 0);
}

// ---- tracks

void rebuild_tracks_mesh(Game& game) {
    qorMesh* mesh = map_view.tracks_mesh;
    if (!mesh) return;
    mesh->clear_geometry();
    static const qorMesh* party_track = resource_manager.find_mesh("track");
    static const qorMesh* battle_track = resource_manager.find_mesh("battle_track");
    int skill = 0;
    if (game.parties.is_valid_id(game.main_party_id))
        skill = game.parties.get(game.main_party_id).get_skill_level(game, 16);
    // A track's colour runs through its range in 8 hours plus one for each skill level, so the
    // same colour means an older track to a more skilled party.
    const float hours = static_cast<float>(skill) + 8.0f;
    for (const Map_track& track : game.map_tracks) {
        // Tracks not yet spotted are left out, unless the whole map is revealed.
        if (!(track.info & map_track_spotted) && !game.map_revealed) continue;
        const qorMesh* source = (track.info & map_track_battle) ? battle_track : party_track;
        if (!source) continue;
        const std::size_t first = mesh->vertices.size();
        mesh->append_mesh(*source, track.frame, -1, 0xFFFFFFFF, false);
        std::uint32_t colour = 0xFFA8A8A8;
        // Below skill 2 all tracks are the same grey and tell nothing of their age. From there on
        // a fresh track is red, turns yellow after a third of the time and blue after two thirds,
        // and then stays so. With skill 4 the time is 12 hours, so a track 2 hours old has k at
        // 0.5 and is orange, and one of 8 hours is blue.
        if (skill >= 2) {
            const float k = 3.0f * std::min(track.age / hours, 1.0f);
            if (k < 1.0f) {
                colour = pack3(1.2f * (1.0f - k) + 0.9f * k, 0.8f * k, 0.0f);
            } else {
                const float f = std::min(k - 1.0f, 1.0f);
                colour = pack3(0.9f * (1.0f - f), 0.8f * (1.0f - f) + 0.6f * f, 0.8f * f);
            }
        }
        // Only the vertices just appended are coloured, starting at the count taken before, so
        // earlier tracks in the same mesh keep their own colours.
        for (std::size_t i = first; i < mesh->vertices.size(); ++i)
            mesh->vertices[i].colour = mesh->vertices[i].base_colour = colour;
    }
    mesh->mark_dirty();
    mesh->compute_bounding_box();
    if (map_view.tracks_entity) map_view.tracks_entity->set_radius(1000000.0f, false);
}
