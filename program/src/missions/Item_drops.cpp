// What a dying agent lets fall: the items in its hands become dropped-item mission objects where
// the hands held them (a thrown weapon from where it was carried), a launcher takes its first
// stack of ammunition with it, and the weapon slots are emptied.
#include "program/src/missions/Item_drops.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/data/Item_kind.h"
#include "program/src/missions/Mission.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorScene.h"

namespace {

// The world frame of an item on a bone at its frame there; false without the bone.
bool item_world_frame(const Agent& agent, int bone, const qorFrame& on_bone, qorFrame& out) {
    qorFrame bone_frame;
    if (!agent_bone_world_frame(agent, bone, bone_frame)) return false;
    out = bone_frame.transform_frame(on_bone);
    out.orthonormalize();
    return true;
}

bool wield_world_frame(const Agent& agent, const Item_kind& kind, qorFrame& out) {
    qorFrame on_bone;
    get_wield_frame(kind, on_bone);
    return item_world_frame(agent, kind.get_wield_bone(), on_bone, out);
}

bool carry_world_frame(const Agent& agent, const Item_kind& kind, qorFrame& out) {
    qorFrame on_bone;
    int bone = -1, position = 0;
    get_carry_frame(kind, on_bone, bone, position);
    return item_world_frame(agent, bone, on_bone, out);
}

// An item falls from a frame: it keeps a height of 2 to 40 cm over the ground under it, else lies
// 10 cm above it; nothing is left where no ground is found or the ground is out of the world.
void let_fall(Mission& mission, const Item& item, qorFrame frame) {
    if (!mission.scene) return;
    float ground = 0.0f;
    qorBody_part* face = nullptr;
    mission.scene->get_ground_height(frame.o, ground, &face);
    if (!face) return;
    const float above = frame.o.z - ground;
    if (!(above >= 0.02f && above <= 0.4f)) frame.o.z = ground + 0.1f;
    if (ground >= -30.0f && ground < 1000.0f) mission.spawn_dropped_item(item, frame, 0);
}

} // namespace

void drop_wielded_items_on_death(Agent& agent) {
    if (!has_current_mission()) return;
    Mission& mission = current_mission();
    const int left = agent.wielded_item[1];
    if (!agent.two_handed && left >= 0 && left < agent_weapon_slots)
        if (const Item_kind* kind = agent.items[left].get_kind()) {
            qorFrame frame;
            if (wield_world_frame(agent, *kind, frame)) let_fall(mission, agent.items[left], frame);
        }
    const int right = agent.wielded_item[0];
    if (right >= 0 && right < agent_weapon_slots)
        if (const Item_kind* kind = agent.items[right].get_kind()) {
            qorFrame frame;
            const bool placed = kind->get_type() == item_type_thrown ? carry_world_frame(agent, *kind, frame)
                                                                     : wield_world_frame(agent, *kind, frame);
            if (placed) let_fall(mission, agent.items[right], frame);
            const int type = kind->get_type();
            const bool launcher = type == item_type_bow || type == item_type_crossbow ||
                                  type == item_type_pistol || type == item_type_musket;
            for (int slot = 0; launcher && slot < agent_weapon_slots; ++slot) {
                const Item_kind* ammo = agent.items[slot].get_kind();
                if (!ammo || !ammo->is_ammo_for_launcher_type(type)) continue;
                if (carry_world_frame(agent, *ammo, frame)) let_fall(mission, agent.items[slot], frame);
                break;
            }
        }
    for (int slot = 0; slot < agent_weapon_slots; ++slot) {
        for (int entry : {item_mesh_entry, second_item_mesh_entry, carry_mesh_entry})
            if (qorMeta_mesh* mesh = agent.body_meshes[entry + slot]) mesh->visibility_mask = 0;
        agent.items[slot].kind = -1;
    }
}
