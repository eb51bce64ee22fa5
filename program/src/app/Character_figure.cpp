#include "program/src/app/Character_figure.h"

#include "program/src/agents/Character_model_builder.h"
#include "program/src/script/Scene_preparation_stack.h"
#include "program/src/app/Scene_viewer.h"
#include "program/src/data/Game.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Mission_object.h"
#include "program/src/data/Site.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Troop.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <iterator>

namespace {

// Worn or carried: regular troops are dressed from their inventory when the module loads.
bool owns_head_armour(const Troop& troop) {
    auto is_head_armour = [](const Item& item) {
        const Item_kind* kind = item.get_kind();
        return kind && kind->get_type() == item_type_head_armor;
    };
    return std::any_of(std::begin(troop.equipment), std::end(troop.equipment), is_head_armour) ||
           std::any_of(std::begin(troop.inventory), std::end(troop.inventory), is_head_armour);
}

} // namespace

void build_character_figure(Scene_viewer_build& build) {
    if (!current_game) return;
    const Mission_object* entry = nullptr;
    for (const Mission_object& object : build.site.objects)
        if (object.meta_type == meta_type_entry_point && object.variation == 0) entry = &object;
    int troop = -1;
    for (int t = 0; t < current_game->troop_count && troop < 0; ++t)
        if (!current_game->troops[t].is_hero() && owns_head_armour(current_game->troops[t])) troop = t;
    if (!entry || troop < 0) {
        build_stand_in_figure(build);
        return;
    }
    Troop& record = current_game->troops[troop];
    bool dressed = false;
    for (const Item& item : record.equipment)
        dressed = dressed || item.kind >= 0;
    if (!dressed) record.choose_equipment();
    // Standing (action 0) when the module's stand animation suits the troop's skeleton; a mismatch
    // would be fatal at creation, so the figure then keeps its rest pose.
    int action = -1;
    const Skin* skin = record.get_flags_low_nibble() < static_cast<int>(skin_table.skins.size())
                           ? &skin_table.skins[static_cast<std::size_t>(record.get_flags_low_nibble())]
                           : nullptr;
    if (skin && skin->skeleton && action_set.count > 0 && action_set.actions[0].sequence_count > 0) {
        const qorSkeleton_anim* stand = action_set.actions[0].sequences[0].animation;
        if (stand && stand->channels.size() == skin->skeleton->bones.size()) action = 0;
    }
    // The mesh table lives as long as the figure: the viewer shows one at a time.
    static qorMeta_mesh* table[character_mesh_count];
    const Equipment_choice own_equipment; // the troop's own items
    qorStrategic_entity* figure =
        create_character_entity(build.scene, troop, -1, entry->frame, action, 3, table, own_equipment);
    if (!figure) {
        build_stand_in_figure(build);
        return;
    }
    // The outline shadow's image spans the bounding radius: creation's 100000 m would shrink the
    // figure in it to nothing. A standing body's box, with room for what it carries.
    figure->bounds.reset();
    figure->bounds.min = qorVector{-0.8f, -0.4f, 0.0f, 1.0f};
    figure->bounds.max = qorVector{0.8f, 0.4f, 1.9f, 1.0f};
    figure->bounds.update_sphere();
    figure->shadow_radius = 1.0f;
    figure->set_shadow_flags(3);
    figure->set_distance_fade(1.0f);
}
