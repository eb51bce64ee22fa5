/*
 * Builds meshes that the caller comes to own: a module mesh placed as its table entry says, a
 * rectangle with a tableau material, and an item posed for an inventory slot. The first two return
 * null for an index outside their table, while the item builder answers with an empty mesh when it
 * finds nothing to show. An item goes through a fixed order: copy a variation, fire the kind's
 * triggers on it, turn, centre, scale, shade. The triggers get their mesh and parameters through
 * shared state, current_game and trigger_parameters(), filled just before they fire.
 */
#include "program/src/script/Script_meshes.h"

#include "program/src/data/Game.h"
#include "program/src/data/Item.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Module_resources.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Tableau_material_table.h"
#include "qor/core/qorError.h"
#include "qor/core/qorFrame.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"

#include <algorithm>
#include <cmath>
#include <vector>

qorMesh* create_module_mesh(int index) {
    if (index < 0 || index >= module_mesh_table.count) return nullptr;
    Module_mesh& entry = module_mesh_table.meshes[index];
    qorMesh* mesh = module_copy_mesh(entry.get_resource_mesh());
    if (!mesh) return nullptr;
    if (entry.flags & 0x1) {
        // The order is raised on the copy, not on the table's mesh, and the sort key is
        // invalidated afterwards so that no key made from the old order stays in use.
        mesh->sort_order += 8192;
        mesh->invalidate_sort_key();
    }
    const float* s = entry.scale;
    // Scale, rotation and position are applied in this order, so the offset is neither scaled nor
    // turned. Each step is skipped when it would change nothing.
    if (s[0] != 1.0f || s[1] != 1.0f || s[2] != 1.0f) mesh->scale({s[0], s[1], s[2], 0.0f});
    const float* r = entry.rotation;
    if (r[0] != 0.0f || r[1] != 0.0f || r[2] != 0.0f) {
        qorFrame turn;
        // The table holds degrees; the factor is pi / 180, so 90 becomes about 1.5708 radians.
        turn.rotate_about_x(r[0] * 0.017453292f);
        turn.rotate_about_y(r[1] * 0.017453292f);
        turn.rotate_about_z(r[2] * 0.017453292f);
        mesh->transform(turn);
    }
    const float* p = entry.position;
    if (p[0] * p[0] + p[1] * p[1] + p[2] * p[2] != 0.0f) mesh->translate({p[0], p[1], p[2], 0.0f});
    return mesh;
}

qorMesh* create_tableau_mesh(int tableau, int value) {
    if (tableau < 0 || tableau >= tableau_material_table.count) return nullptr;
    // The rectangle holds two opposite corners, not a corner and a size: {-50, -50, 50, 50} starts
    // at (-50, -50) and is 100 wide and 100 high.
    const float* rect = tableau_material_table.materials[static_cast<std::size_t>(tableau)].rectangle;
    auto* mesh = new qorMesh;
    mesh->add_rectangle({rect[0], rect[1], 0.0f, 1.0f}, rect[2] - rect[0], rect[3] - rect[1], 0.0f, 1.0f,
                        1.0f, 1.0f, 0xFFFFFFFF);
    mesh->compute_bounding_box();
    mesh->set_material(get_tableau_instance(tableau, value));
    return mesh;
}

namespace {

constexpr float half_pi = 1.5707964f;

// The meshes of a variation's first level of detail: its mesh and the variants named after it
// ("name.1", ...); none when the packs hold no such mesh.
const std::vector<qorMesh*>* first_level_of(const qorString& name) {
    if (resource_manager.meshes.empty() || name.length() < 2) return nullptr;
    qorMeta_mesh* meta = resource_manager.get_meta_mesh(name.c_str());
    // The pointer leads into the resource's own list, so callers copy the meshes before changing
    // them.
    return meta->level_count > 0 && !meta->levels[0].empty() ? &meta->levels[0] : nullptr;
}

// The turn that shows an item of the type in an inventory slot.
void turn_for_display(qorFrame& f, int type) {
    // Angles are in radians, for example 0.7853982 for 45 degrees and 2.3561945 for 135. Where a
    // type has several turns their order matters, since rotations about different axes do not
    // commute. Types not listed stay as modelled.
    switch (type) {
    case 1:
        f.rotate_about_x(-half_pi);
        f.rotate_about_z(half_pi);
        break;
    case 7:
        f.rotate_about_z(half_pi);
        break;
    case 2:
    case 3:
    case 4:
        f.rotate_about_z(-0.7853982f);
        break;
    case 9:
        f.rotate_about_y(half_pi);
        f.rotate_about_x(-2.3561945f);
        break;
    case 12:
        f.rotate_about_y(-0.47123894f);
        f.rotate_about_x(0.62831855f);
        break;
    case 13:
        f.rotate_about_x(-half_pi);
        f.rotate_about_z(3.1415927f);
        break;
    case 14:
        f.rotate_about_x(-half_pi);
        f.rotate_about_z(2.670354f);
        f.rotate_about_x(-0.31415927f);
        break;
    case 8:
        f.rotate_about_z(2.3561945f);
        break;
    case 11:
        f.rotate_about_x(-1.2566371f);
        f.rotate_about_z(0.7853982f);
        break;
    case 5:
    case 6:
    case 10:
        f.rotate_about_z(0.7853982f);
        break;
    case 20:
        f.rotate_about_x(-0.62831855f);
        f.rotate_about_z(-0.47123894f);
        break;
    default:
        break;
    }
}

} // namespace

qorMesh* Item::create_display_mesh(float size, int value) const {
    Item_kind* kind = const_cast<Item_kind*>(get_kind());
    // An empty mesh rather than null, so callers need no null test.
    if (!kind) return new qorMesh;
    const int modifier = get_modifier();
    constexpr std::uint64_t tag_display = std::uint64_t{1} << 60;
    qorMesh* mesh = nullptr;
    // A variation made for display shows its first mesh alone; the worn or wielded variation shows
    // every mesh of its first level, joined where each was modelled.
    const int shown = kind->choose_variation(tag_display, modifier);
    if (const std::vector<qorMesh*>* level =
            shown >= 0 ? first_level_of(kind->variations[shown].mesh_name) : nullptr)
        mesh = module_copy_mesh(level->front());
    // Reached when there is no display variation and also when there is one whose mesh could not
    // be found or copied.
    if (!mesh) {
        const int worn = kind->choose_variation(0, modifier);
        if (const std::vector<qorMesh*>* level =
                worn >= 0 ? first_level_of(kind->variations[worn].mesh_name) : nullptr) {
            mesh = module_copy_mesh(level->front());
            for (std::size_t i = 1; i < level->size(); ++i)
                mesh->append_mesh(*(*level)[i], qorFrame{}, -1, 0xFFFFFFFF, false);
        }
    }
    // A mesh without vertices counts as missing; deleting it is harmless when it is null.
    if (!mesh || mesh->get_positions().empty()) {
        post_warning_line("Unable to find mesh %s", get_mesh_name().c_str());
        delete mesh;
        return new qorMesh;
    }
    // Gloves are shown open, at their first frame.
    if (kind->get_type() == item_type_hand_armor) mesh->set_vertex_anim_time(0.0f);
    if (current_game) {
        current_game->event_mesh = mesh;
        current_game->event_meta_mesh = nullptr;
        current_game->event_troop = value;
        current_game->event_agent = -1;
        current_game->event_equipment_slot = -10000;
    }
    trigger_parameters()[0] = -1;
    trigger_parameters()[1] = -1;
    trigger_parameters()[2] = value;
    trigger_parameters()[3] = modifier;
    // Fired before the turn and the measuring, so that whatever the triggers do to the mesh is
    // posed, centred and scaled with it.
    kind->triggers.fire(-50);
    // The mesh now passes to the caller, who may delete it, so the game must not keep pointing at
    // it. The other event fields keep their values.
    if (current_game) current_game->event_mesh = nullptr;

    qorFrame turn;
    turn_for_display(turn, kind->get_type());
    mesh->transform(turn);
    // Measured after the turn, because the turn changes which sides face x and y. The box's centre
    // then moves to the origin: x from 10 to 30 shifts by -20.
    mesh->compute_bounding_box();
    qorVector lo, hi;
    mesh->get_bounding_box(lo, hi, false);
    mesh->translate({-(lo.x + hi.x) * 0.5f, -(lo.y + hi.y) * 0.5f, -(lo.z + hi.z) * 0.5f, 0.0f});
    float s = 1.0f;
    // Shorter weapons are drawn smaller: length 100 gives 1 / 1.6 + 0.3 = 0.925. Lengths up to 32
    // stay at 0.5, and from 112 on the factor is 1.
    if (kind->is_melee_weapon())
        s = std::clamp(static_cast<float>(kind->weapon_length) * 0.01f / 1.6f + 0.3f, 0.5f, 1.0f);
    // Depth does not count, only the larger of width and height. lo and hi predate the centring,
    // but moving a box keeps its extent. With size 100, factor 0.925 and extent 50 the scale is
    // 87.875 / 50 = 1.7575, which leaves a 5 percent margin.
    const float extent = std::fmax(hi.x - lo.x, hi.y - lo.y);
    // An item without extent keeps its (empty) size: no division by 0.
    if (extent > 0.0f && std::isfinite(extent)) mesh->scale_uniformly(size * s * 0.95f / extent);
    // The box measured earlier no longer fits after the move and the scaling.
    mesh->compute_bounding_box();
    // Shaded as if lit from the viewer: faces turned away from it darken.
    mesh->shade_vertex_colours_by_normal();
    mesh->load_ondemand_textures();
    return mesh;
}
