// A spawned agent's body: its equipment rolled from the troop, its skeleton, capsule, meshes and
// ground effects; and the equipment changes of agents and of the player's mirrored items.
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/agents/Character_model_builder.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Flag_bits.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Site.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Skybox.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Config.h"
#include "program/src/services/Program_context.h"
#include "qor/core/Module_settings.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Prop_instances.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorScene.h"

#include <cstdint>

namespace {

// Both channels start on this stop code: flags 0x20000000 and priority 100.
constexpr std::int32_t spawn_action_code = static_cast<std::int32_t>(0xDFFFFF9Cu);
// The alter flags share one word with the slot bits, 1 << slot, that choose_slot_item tests.
constexpr std::int32_t alter_civilian = 0x10000000;
constexpr std::int32_t alter_no_ranged = 0x200;
constexpr std::int32_t mission_flag_player_wields = 0x1;
constexpr std::int32_t mission_flag_mirror_player_items = 0x10000;
// The flags are 64 bits wide, so the shifted one must be too: shifting a plain int by 63 is
// undefined.
constexpr std::uint64_t item_kind_top_bit = 1ull << 63;
constexpr int head_slot = 4;

const Troop* troop_of(int troop) {
    return current_game ? current_game->troop_record(troop) : nullptr;
}

// A network stop code as the replication tables carry it: twice the priority, negated.
std::int32_t replicated_stop_code(std::int32_t code) {
    // For the spawn code the negation gives 0x20000064; the remainder by 4096 drops the flags and
    // leaves 100, so -200 is sent.
    const std::uint32_t priority = (0u - static_cast<std::uint32_t>(code)) % 4096u;
    return -2 * static_cast<std::int32_t>(priority);
}

// For these types replace_player_item also compares and copies the low byte of the item's word.
bool is_ammunition_like(int type) {
    return type == item_type_arrows || type == item_type_bolts || type == item_type_thrown ||
           type == item_type_bullets;
}

// One effect of an engine particle code on the agent's entity, remembered in its slot (the key
// step feeds each slot by its place); none when the module binds no kind to the code or the slot
// is taken.
qorParticle_system* add_effect(Agent& agent, qorStrategic_entity& entity, int slot, int code,
                               const qorVector& offset) {
    const int kind = particle_system_table.engine_codes[code];
    if (kind < 0 || slot < 0 || slot >= agent_splash_emitter_count || agent.splash_emitters[slot])
        return nullptr;
    qorFrame local;
    make_identity_frame(local);
    local.o = {offset.x, offset.y, offset.z, 1.0f};
    qorParticle_system* system = create_particle_system(kind, local, mission_clock);
    if (!system) return nullptr;
    system->local_frame = local;
    entity.add_particle_system(system);
    // The entity and the agent's slot now hold the same system, and the filled slot makes a later
    // call for it return null.
    agent.splash_emitters[slot] = system;
    return system;
}

} // namespace

// The order matters: the troop's equipment is rolled first, then copied to the agent, and only
// then is the model built from it. Placing the agent comes last, once scale and body are set.
void Mission::create_agent_body(Agent& agent) {
    const bool horse = agent.is_horse_agent();
    agent.action_set = &action_set;
    if (!horse) {
        // The roll needs a mutable troop, hence the cast. It works on the shared record that
        // fill_agent_equipment reads afterwards, not on a copy for this agent.
        Troop* troop =
            current_game ? const_cast<Troop*>(current_game->troop_record(agent.troop_no)) : nullptr;
        // The player's agent, agents not run by the AI and heroes with flag 0x1000 skip the roll
        // and take the troop's equipment as it stands.
        if (troop && agent.id != player_agent && agent.controller == controller_ai &&
            !(troop->is_hero() && (troop->flags & troop_flag_0x1000) != 0))
            troop->choose_equipment(agent.face_variant, (agent.alter_flags & alter_civilian) != 0,
                                    (agent.alter_flags & alter_no_ranged) != 0);
    }
    for (int channel = 0; channel < 2; ++channel)
        agent.set_action(channel, spawn_action_code);
    // Only a host role publishes the starting actions, one replicated field for each channel.
    if (is_host_role(current_network_role())) {
        Host_message_service& host = program_context().host_messages();
        host.set_replicated_int(replicated_kind_agent, agent.id, replicated_field_channel_0_action,
                                replicated_stop_code(spawn_action_code), false);
        host.set_replicated_int(replicated_kind_agent, agent.id, replicated_field_channel_1_action,
                                replicated_stop_code(spawn_action_code), false);
    }

    const qorSkeleton_model* model = nullptr;
    if (horse) {
        // Only a scene needs the skeleton (a mission without one keeps its agents as records).
        if (scene) model = resource_manager.get_skeleton_model("skel_horse");
        const Item_kind* kind = agent.horse_item.get_kind();
        // A horse kind keeps its size as a percentage in weapon_length: 95 gives a scale of 0.95.
        // Zero, or no kind at all, means normal size.
        const float scale_value = kind ? static_cast<float>(kind->weapon_length) : 0.0f;
        agent.scale = scale_value != 0.0f ? scale_value * 0.01f : 1.0f;
    } else if (agent.skin_no >= 0 && agent.skin_no < skin_table.count) {
        const Skin& skin = skin_table.skins[static_cast<std::size_t>(agent.skin_no)];
        model = skin.skeleton;
        agent.scale = skin.scale;
    } else {
        // A skin outside the table leaves the model null and the scale at 1.
        agent.scale = 1.0f;
    }
    // Done before the scene test, so agents of a mission without a scene still carry their items.
    fill_agent_equipment(agent);
    if (scene) {
        create_agent_body_entity(agent, *scene, model);
        rebuild_agent_model(agent);
        if (horse) agent.carried_weight = 1.0f;
        add_particle_effects(agent);
    }
    agent.set_position(true);
}

// Gives the agent one ground effect, outdoors only, and three water effects wherever it is. It
// needs the agent's entity, so it must run after create_agent_body_entity.
void Mission::add_particle_effects(Agent& agent) {
    // The module can force particles on even when the player's configuration disables them.
    if (!config.enable_particles && !module_settings.has_forced_particles) return;
    auto* entity = dynamic_cast<qorStrategic_entity*>(agent.body_entity);
    if (!entity) return;
    // Without a game, or with a site outside its scenes, the place counts as outdoors.
    const bool indoor = current_game && site >= 0 && site < current_game->scene_count &&
                        (current_game->scenes[site].flags & site_flag_indoor) != 0;
    if (!indoor) {
        // Terrain type 4 wins over the rain kind. A rain kind that is neither 0 nor rain leaves
        // -1, and so no ground effect.
        int code = -1;
        if (environment.terrain_type == 4)
            code = particle_hoof_dust_snow;
        else if (environment.rain_kind == 0)
            code = particle_hoof_dust;
        else if (environment.rain_kind == rain_kind_rain)
            code = particle_hoof_dust_mud;
        if (code >= 0) {
            const qorVector offset{0.0f, 0.0f, code == particle_hoof_dust ? 0.4f : 0.1f, 0.0f};
            if (qorParticle_system* ground =
                    add_effect(agent, *entity, splash_emitter_ground, code, offset)) {
                float tint[3] = {1.0f, 1.0f, 1.0f};
                // The tint blends the skybox colours: 0.5 in color and 0.3 in second_color give
                // 0.4 * 0.5 + 0.3 = 0.5. Without a valid skybox it stays 1 and the keys keep their
                // values.
                if (environment.skybox >= 0 && environment.skybox < skybox_table.count) {
                    const Skybox& sky = skybox_table.skyboxes[environment.skybox];
                    for (int c = 0; c < 3; ++c)
                        tint[c] = 0.4f * sky.color[c] + sky.second_color[c];
                }
                for (float* keys : {ground->red_keys, ground->green_keys, ground->blue_keys}) {
                    const float factor = tint[keys == ground->red_keys     ? 0
                                              : keys == ground->green_keys ? 1
                                                                           : 2];
                    // Only entries 1 and 3 of each colour are scaled. This happens once for a
                    // slot, since add_effect returns null when the slot is taken.
                    keys[1] *= factor;
                    keys[3] *= factor;
                }
            }
        }
    }
    // Horses splash further forward than people; the third effect lies another 0.6 ahead, at 1.25
    // for a horse and 0.75 for a person.
    const float forward = agent.is_horse_agent() ? 0.65f : 0.15f;
    const struct {
        int code;
        float y;
        float height;
    } water[] = {{particle_water_splash_1, forward, 0.0f},
                 {particle_water_splash_2, forward, 0.05f},
                 {particle_water_splash_3, forward + 0.6f, 0.06f}};
    // Each effect has its own slot and a height fixed to the water, not to the agent: with water
    // at 2.0 they sit at 2.0, 2.05 and 2.06.
    for (int i = 0; i < 3; ++i)
        if (qorParticle_system* system = add_effect(agent, *entity, splash_emitter_water + i, water[i].code,
                                                    {0.0f, water[i].y, 0.0f, 0.0f}))
            system->fixed_height = water_level + water[i].height;
}

// Returns the troop's own item unless the slot is overridden, and otherwise the first override
// that fits. found becomes 1 only for the troop's own item, even an empty one; an override leaves
// it 0.
Item Mission::choose_slot_item(int troop, int slot, std::int32_t alter_flags, std::int32_t override_count,
                               std::int32_t* overrides, bool consume, std::uint8_t& found) {
    found = 0;
    const Troop* record = troop_of(troop);
    if (!record || slot < 0 || slot >= troop_equipment_size) return Item();
    // Each slot has its own bit: slot 4, the head, is overridden by 0x10.
    bool overridden = (alter_flags & (1 << slot)) != 0;
    if (!overridden) {
        const Item& own = record->equipment[slot];
        const Item_kind* kind = own.get_kind();
        // Civilian scenes leave out the troop's helmets that are marked for battle only.
        if ((alter_flags & alter_no_ranged) != 0 && slot == head_slot && kind &&
            (kind->flags & item_kind_top_bit) != 0) {
            // A helmet left out this way is treated like an overridden slot, so an override may
            // still cover the head.
            overridden = true;
        } else {
            found = 1;
            return own;
        }
    }
    // A null list counts as empty, and the count is kept within the size of the copy that
    // choose_equipment makes.
    const int count = overrides ? std::clamp(override_count, 0, max_item_overrides) : 0;
    for (int i = 0; i < count; ++i) {
        // Negative entries are unused or were already consumed by an earlier slot.
        if (overrides[i] < 0) continue;
        Item item;
        item.set_kind(overrides[i]);
        if (!record->can_equip_in_slot(item, slot)) continue;
        // Marks the entry as used, so that two weapon overrides fill two slots instead of the
        // first one filling both.
        if (consume) overrides[i] = -1;
        return item;
    }
    return Item();
}

void Mission::fill_agent_equipment(Agent& agent) const {
    // A horse carries nothing in these slots; its own kind is in horse_item, which stays
    // untouched.
    if (agent.is_horse_agent()) {
        for (int slot = 0; slot < agent_item_slots; ++slot) {
            agent.items[slot] = Item();
            agent.item_usable[slot] = 0;
        }
        return;
    }
    choose_equipment(agent.troop_no, agent.alter_flags, agent.override_count, agent.overrides, agent.items,
                     agent.item_usable);
}

void Mission::choose_equipment(int troop, std::int32_t alter_flags, std::int32_t override_count,
                               const std::int32_t* overrides, Item* items, std::uint8_t* found) {
    // Each override dresses one slot: the chooser takes them from a copy.
    std::int32_t list[max_item_overrides];
    const int count = overrides ? std::clamp(override_count, 0, max_item_overrides) : 0;
    std::copy(overrides, overrides + count, list);
    // Slots are filled in ascending order, so a lower slot has first pick of an override that
    // would fit several.
    for (int slot = 0; slot < agent_item_slots; ++slot) {
        std::uint8_t slot_found = 0;
        items[slot] = choose_slot_item(troop, slot, alter_flags, count, list, true, slot_found);
        if (found) found[slot] = slot_found;
    }
}

// Must follow a change of the agent's troop equipment or overrides: it refills the slots, rebuilds
// the model, then settles what the hands hold.
void Mission::refresh_agent_equipment(Agent& agent) {
    fill_agent_equipment(agent);
    // The head and its armour are made again for the new equipment.
    if (auto* entity = dynamic_cast<qorStrategic_entity*>(agent.body_entity))
        for (int entry = 0; entry < 4; ++entry)
            remove_character_mesh(*entity, agent.body_meshes, entry);
    rebuild_agent_model(agent);
    // Both hands are emptied because a slot number from before the change may now name a different
    // item.
    agent.set_wielded_slot(0, -1);
    agent.set_wielded_slot(1, -1);
    agent.refresh_wielded_items();
    // Only the player's agent draws again by itself, and only if the mission flag or the template
    // asks for it.
    if (agent.id == player_agent &&
        ((mission_flags & mission_flag_player_wields) != 0 || template_has_flag_2())) {
        agent.wield_next_item(0);
        agent.wield_next_item(1);
    }
}

// Carries a change of one of the player's items over to the mission's copies, changing at most one
// entry. Without the mirror flag it does nothing.
void Mission::replace_player_item(const Item& old_item, const Item& new_item) {
    if ((mission_flags & mission_flag_mirror_player_items) == 0) return;
    const Item_kind* old_kind = old_item.get_kind();
    // Two stacks of the same kind and modifier are told apart by the low byte of their word.
    const bool counted = old_kind && is_ammunition_like(old_kind->get_type());
    auto matches = [&](const Item& copy) {
        return copy.kind == old_item.kind && copy.get_modifier() == old_item.get_modifier() &&
               (!counted || (copy.word & 0xFF) == (old_item.word & 0xFF));
    };
    Item* target = nullptr;
    // Equipment is searched before inventory, so an equipped copy is preferred over an identical
    // one in the bags.
    for (Item& copy : player_equipment_copy)
        if (!target && matches(copy)) target = &copy;
    for (Item& copy : player_inventory_copy)
        if (!target && matches(copy)) target = &copy;
    if (!target) return;
    if (new_item.kind < 0) {
        *target = Item{}; // gone: no word of the old item stays behind
        return;
    }
    target->kind = new_item.kind;
    target->set_modifier(new_item.get_modifier());
    // Only the low byte is taken over: a word of 0x1205 with a new low byte of 0x03 becomes
    // 0x1203. Whether this applies is decided by the old item's type.
    if (counted) target->word = (target->word & ~0xFFu) | (new_item.word & 0xFFu);
}

// Places the weapon meshes again and sets the head's render mask to suit the current view, so it
// has to run again after first_person_view changes.
void Mission::refresh_player_agent_meshes() {
    Agent* agent = agent_at(player_agent);
    if (!agent) return;
    agent->place_weapon_meshes();
    if (first_person_view)
        agent->set_head_meshes_render_mask_third_person();
    else
        agent->set_head_meshes_render_mask_full();
}
