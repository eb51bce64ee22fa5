// The ranged half of the weapon step: readying, releasing, throwing and reloading a bow, crossbow,
// firearm or thrown weapon, the ammunition it draws on, the look of the loaded weapon and the arrow
// in hand, and the random helpers of a shot's spread.
#include "program/src/combat/Ranged_weapon.h"

#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/services/Program_context.h"
#include "program/src/combat/Combat_messages.h"
#include "program/src/combat/Team.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/data/Flag_bits.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorMath.h"
#include "qor/render/qorMeta_mesh.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Four bits, 9 to 12; the defence mask below takes the next five, 13 to 17, so the two never
// overlap.
constexpr std::int32_t attack_inputs = 0x1e00;
constexpr std::int32_t defence_inputs = 0x3e000;
constexpr std::int32_t movement_requests = move_forward | move_backward | move_left | move_right;
constexpr std::int32_t reload_breakers = 0x13;
// States of weapon_action_state. A shot goes idle, readying, idle; a throw goes idle, readying,
// thrown, recovering, idle; a reload goes idle, reloading, idle. Interruptions lead back to idle.
constexpr int state_idle = 0;
constexpr int state_readying = 1;
constexpr int state_thrown = 2;
constexpr int state_reloading = 5;
constexpr int state_recovering = 6;
constexpr int stop_ready_predicted = static_cast<int>(0xdffffff6u);
constexpr int stop_reload = -60;
constexpr int shared_random_modulus = 323482;
constexpr std::uint32_t colour_no_bolts = 0xFFFFFEFBu;
constexpr std::uint32_t colour_white = 0xFFFFFFFFu;

// Filled from a fixed seed at compile time, so builds of this code hold the same numbers and two
// machines need only agree on an index. The loop writes 1000 entries; a smaller table size would
// fail to compile.
constexpr std::array<std::int32_t, shared_random_table_size> make_shared_random_table() {
    std::array<std::int32_t, shared_random_table_size> table{};
    std::uint32_t x = 0x2545F491u;
    for (int i = 0; i < 1000; ++i) {
        // Unsigned arithmetic wraps by definition, which the generator relies on; signed overflow
        // would be rejected in a constant expression.
        x = x * 1103515245u + 12345u;
        table[static_cast<std::size_t>(i)] = static_cast<std::int32_t>((x >> 1) & 0x7fffffffu);
    }
    return table;
}

constexpr std::array<std::int32_t, shared_random_table_size> random_table = make_shared_random_table();

bool is_loaded_type(int type) {
    return type == item_type_crossbow || type == item_type_pistol || type == item_type_musket;
}

// The throw's later states use these codes to see whether the release is still playing or
// something has replaced it.
bool is_thrown_release(int action) {
    return action == 187 || action == 189 || action == 191 || action == 193;
}

// The upper 32 bits of the flags, so 0x4000 tested on this word is bit 46 of the full value.
std::uint32_t second_flags(const Item_kind* kind) {
    return kind ? static_cast<std::uint32_t>(kind->flags >> 32) : 0u;
}

float horse_speed(const Agent& agent) {
    const Agent* horse = has_current_battle() ? current_battle().agent_at(agent.horse_id) : nullptr;
    return horse ? std::hypot(horse->speed[0], horse->speed[1]) : 0.0f;
}

bool is_own(const Agent& agent) {
    return has_current_battle() && current_battle().player_agent == agent.id;
}

// Where the rounds of a hero of the player's party come from between battles, for a launcher whose
// rounds are spent there too (bit 0x4 of its second flag word): the player's own items as the mission
// keeps them, or another hero's troop equipment. Null when the rounds are the battle's alone.
Item* owner_stock(const Agent& agent, const Item_kind& launcher, int slot) {
    if (!(launcher.flags & kind_spent_from_inventory) || !current_game || !has_current_battle() ||
        current_battle().is_multiplayer || current_network_role() != role_single_player ||
        agent.party_no != current_game->main_party_id || agent.troop_no < 0 ||
        agent.troop_no >= current_game->troop_count)
        return nullptr;
    Troop& troop = current_game->troops[agent.troop_no];
    if (!troop.is_hero() || slot < 0 || slot >= troop_equipment_size) return nullptr;
    // The player's rounds are looked up through the mission's copy of the equipment, not through
    // the troop record used for other heroes.
    if (agent.troop_no == current_game->player_troop)
        return program_context().battle_mission().player_equipment_copy(slot);
    return &troop.equipment[slot];
}

bool matches_launcher(const Item_kind& launcher, int launcher_kind, const Item& candidate) {
    const Item_kind* kind = candidate.get_kind();
    if (!kind) return false;
    // A thrown weapon is its own ammunition, so only slots with the very same kind count; other
    // launchers accept any kind made for their type.
    if (launcher.get_type() == item_type_thrown) return candidate.kind == launcher_kind;
    return kind->is_ammo_for_launcher_type(launcher.get_type());
}

void show_mesh(qorMeta_mesh* mesh, bool shown) {
    if (mesh) mesh->visibility_mask = shown ? 0xFFFF : 0;
}

void pose_mesh(qorMeta_mesh* mesh, bool skinned, float time) {
    if (!mesh) return;
    mesh->set_skinned_drawing(skinned);
    mesh->set_vertex_anim_time(time);
}

// The ranged release sound: bows, crossbows and thrown weapons by class; firearms are silent here.
int release_sound(const Item_kind& kind) {
    switch (kind.get_type()) {
    case item_type_bow:
        return 37;
    case item_type_crossbow:
        return 38;
    case item_type_thrown:
        switch (ranged_attack_class(&kind)) {
        case 0x40000:
            return 39;
        case 0x30000:
            return 40;
        case 0x20000:
            return 41;
        case 0x10000:
            return 42;
        default:
            // -1 means no sound; the caller tests for it before playing.
            return -1;
        }
    default:
        return -1;
    }
}

// The remainder of a negative number is negative in C++, so the size is added and the remainder
// taken again: -1 becomes the last index.
std::int32_t wrap_shared_index(std::int32_t v) {
    return ((v % shared_random_table_size) + shared_random_table_size) % shared_random_table_size;
}

constexpr float volley_seconds = 2.0f;

// With advanced formations a division that does not fire at will shoots in volleys: once its last
// all-fire order is older than the volley, a soldier looses only while the fire order of its rank
// (rows 1-5, a whole rank value) is fresh.
bool volley_allows_release(const Agent& agent) {
    if (!module_settings.use_advanced_formation) return true;
    Team* team = team_of(agent);
    const Division* division = team ? team->division_at(agent.get_division()) : nullptr;
    // A missing division, fire at will, or an all-fire order no more than 2 s old lets everybody
    // shoot; past this point only the row timers count.
    if (!division || division->fire_at_will != 0 ||
        division->fire_now_timer.get_elapsed_time() <= volley_seconds)
        return true;
    const float rank = agent.ai.formation_rank;
    const float row = std::round(rank);
    // A rank between two rows, such as 1.5, may not shoot. The negated comparison also turns away
    // a rank that is not a number before it could become an array index.
    if (!(std::fabs(rank - row) < 0.0001f) || row < 0.0f || row >= static_cast<float>(division_fire_rows))
        return false;
    // Rows are numbered from 0 here, so rank 0 reads the timer of row 1.
    return division->row_fire_now_timers[static_cast<int>(row)].get_elapsed_time() <= volley_seconds;
}

} // namespace

// Moves head on by one and lets base follow it by at most 10 steps, then returns the entry at
// base. From head 5 and base 2, head becomes 6, the distance 4 and base 6. From head 30 and base
// 2, base only gets to 12 and catches up over later draws.
std::int32_t draw_shared_random(Shared_random_ring& ring) {
    const auto wrap = wrap_shared_index;
    ring.head = wrap(ring.head + 1);
    ring.base = wrap(ring.base);
    int d = wrap(ring.head - ring.base);
    // At 0 base is level with head, and above 974 it is taken to have run ahead of it round the
    // ring. Base then stays or moves one step, chosen by the local generator.
    if (d == 0 || d > 974) d = static_cast<int>(random_draw() & 1);
    ring.base = wrap(ring.base + std::min(d, 10));
    return random_table[static_cast<std::size_t>(ring.base)];
}

// Maps a value, negative ones included, to 0 or more but below 1: 323582 leaves 100 and gives
// about 0.0003, -1 gives just under 1.
float shared_random_fraction(std::int32_t value) {
    const std::int32_t m = ((value % shared_random_modulus) + shared_random_modulus) % shared_random_modulus;
    return static_cast<float>(m) / static_cast<float>(shared_random_modulus);
}

// Only the horizontal heading of the vector is used; horizontal speed and height come from the
// reference. Vector (2, 0) turned by 90 degrees with reference (3, 4, 1) gives (0, 5, 1).
qorVector rotate_to_horizontal_speed(const qorVector& vector, float angle, const qorVector& reference) {
    const float c = std::cos(angle), s = std::sin(angle);
    qorVector out{c * vector.x - s * vector.y, s * vector.x + c * vector.y, 0.0f, 0.0f};
    out.normalize();
    out = out.scaled(std::hypot(reference.x, reference.y));
    out.z = reference.z;
    out.w = 0.0f;
    return out;
}

// Adds up the ammunition for the weapon in a slot, or for the wielded one when slot is negative.
// Totals of -1 mean the weapon takes no ammunition, a maximum of 0 that none is carried, and
// remaining 0 with a higher maximum that it is used up. Callers choose their messages by this
// difference.
void Agent::get_ammo_for_weapon(Item& out, int slot, int& total_remaining, int& total_max,
                                int& ammo_slot) const {
    const int launcher_slot = slot < 0 ? wielded_item[0] : slot;
    int launcher_kind = -1;
    if (slot < 0)
        launcher_kind = get_wielded_item_kind(0);
    else if (slot < agent_weapon_slots)
        launcher_kind = items[slot].kind;
    (void)launcher_slot;
    const Item_kind* launcher =
        launcher_kind >= 0 && launcher_kind < item_kind_count ? &item_kinds[launcher_kind] : nullptr;
    out = Item{};
    ammo_slot = -1;
    if (!launcher || !launcher->is_ranged_weapon()) {
        total_remaining = total_max = -1;
        if (launcher) out.set_kind(launcher->find_matching_ammo_kind());
        return;
    }
    total_remaining = total_max = 0;
    // The first slot with rounds left wins over an earlier empty one. With 0 of 30 in slot 1 and
    // 12 of 30 in slot 2, the totals are 12 and 60 and ammo_slot is 2; only when all are empty is
    // it the first match.
    int first_match = -1, first_loaded = -1;
    for (int s = 0; s < agent_weapon_slots; ++s) {
        if (!matches_launcher(*launcher, launcher_kind, items[s])) continue;
        if (first_match < 0) first_match = s;
        const int left = remaining_count(items[s]);
        if (left > 0 && first_loaded < 0) first_loaded = s;
        total_remaining += left;
        total_max += items[s].get_max_quantity();
    }
    ammo_slot = first_loaded >= 0 ? first_loaded : first_match;
    if (ammo_slot >= 0) {
        out = items[ammo_slot];
    } else {
        // With no match carried, out still gets a fitting kind, but ammo_slot stays -1 and the
        // totals 0, so the slot must be tested before it is used as an index.
        const int fallback = launcher->find_matching_ammo_kind();
        if (fallback >= 0) out.set_kind(fallback);
    }
}

// Takes up to count rounds for the wielded launcher, slot by slot, and returns how many it found,
// which may be fewer. It changes the items and may empty the hand, so callers must not rely on an
// earlier item pointer afterwards.
int Agent::take_ammo(int count) {
    const Item_kind* launcher = get_wielded_item(0).get_kind();
    const int launcher_kind = get_wielded_item_kind(0);
    if (!launcher || count <= 0) return 0;
    int taken = 0;
    for (int s = 0; s < agent_weapon_slots && taken < count; ++s) {
        if (!matches_launcher(item_kinds[launcher_kind], launcher_kind, items[s])) continue;
        // Rounds go one at a time so that the lasting stock, where there is one, is charged for
        // each and both run out in step.
        while (taken < count && remaining_count(items[s]) > 0) {
            items[s].use_quantity(1);
            ++taken;
            Item* stock = owner_stock(*this, *launcher, s);
            // Without a lasting stock an emptied slot keeps its item. It still counts towards the
            // maximum, which is how "no more" is told from "not carrying any".
            if (!stock) continue;
            stock->use_quantity(1);
            if (remaining_count(*stock) <= 0) *stock = Item{};
            if (remaining_count(items[s]) <= 0) {
                items[s] = Item{};
                set_wielded_slot(0, -1);
                refresh_wielded_items();
            }
        }
    }
    carried_weight = get_equipment_weight();
    // Uses the kind read at the start, because the loop may have emptied the hand since.
    if (item_kinds[launcher_kind].get_type() == item_type_thrown) {
        Item ammo;
        int remaining = 0, maximum = 0, slot = -1;
        get_ammo_for_weapon(ammo, -1, remaining, maximum, slot);
        // If the hand is already empty, the lookup finds no ranged weapon and reports -1, which
        // passes this test as well.
        if (remaining <= 0) {
            set_wielded_slot(0, -1);
            refresh_wielded_items();
            // The release action is set again after the hand is emptied, as the recovering state
            // lasts only while a throw release plays.
            set_action(upper_channel, attack_release_action);
        }
    }
    return taken;
}

// Leaves reload_action at -1 when the weapon can't be reloaded as things stand;
// update_ranged_weapon reads that as a refusal. It depends on the horse and the item's stage, so
// it is worked out anew each step.
void Agent::choose_reload_action(int kind_index) {
    reload_action = -1;
    const Item_kind* kind =
        kind_index >= 0 && kind_index < item_kind_count ? &item_kinds[kind_index] : nullptr;
    if (!kind) return;
    const Item held = get_wielded_item(0);
    // The stage sits in bits 8 to 11 of the item word: 0x0200 is stage 2 and, where phases apply,
    // gives action 473 + 2 = 475.
    const int stage = static_cast<int>((held.word >> 8) & 0xF);
    if (kind->get_type() == item_type_crossbow) {
        if (horse_id < 0)
            reload_action = act_reload_crossbow;
        else if (!(kind->flags & item_flag_cant_reload_on_horseback))
            reload_action = act_reload_crossbow_horseback;
        // The phased actions replace both crossbow reloads, but only after the horseback rule has
        // allowed one.
        if (reload_action != -1 && module_settings.use_crossbow_as_firearm) reload_action = 473 + stage;
        return;
    }
    // Bits 36 to 39 of the capabilities. Classes other than 7 and 8 keep -1.
    const int reload_class = static_cast<int>((kind->capabilities >> 36) & 0xF);
    if (reload_class == 7)
        reload_action = module_settings.use_phased_reload && stage != 0 ? 483 : act_reload_pistol;
    else if (reload_class == 8)
        reload_action = module_settings.use_phased_reload ? 473 + stage : act_reload_musket;
}

// Returns a unit direction inside a cone of half-angle spread around the aim. It draws exactly two
// numbers, a count the refusal of a remote shot in update_ranged_weapon must match to keep host
// and client on the same index.
qorVector Agent::get_shot_deviation(const qorVector& direction, float spread) const {
    float u1 = 0.0f, u2 = 0.0f;
    const int role = current_network_role();
    Shared_random_ring* ring = nullptr;
    if (has_current_battle()) {
        Battle_context& battle = current_battle();
        // A client draws from ring 0, while a host draws from the ring of the player who leads
        // this agent. Other agents, and an agent without a valid player slot, use the local
        // generator.
        if (role == role_client) {
            ring = &battle.shared_random_rings[0];
        } else if (is_host_role(role) && controller == controller_none) {
            const int slot = program_context().session().find_player_by_agent(id);
            if (slot >= 0 && slot < shared_random_ring_count) ring = &battle.shared_random_rings[slot];
        }
    }
    if (ring) {
        u1 = shared_random_fraction(draw_shared_random(*ring));
        u2 = shared_random_fraction(draw_shared_random(*ring));
    } else {
        u1 = random_float();
        u2 = random_float();
    }
    // The angle off the aim, from -spread up to spread: u1 = 0.75 with spread 0.1 gives 0.05. It
    // is even in angle, not in area, so shots gather towards the centre.
    const float a = spread * 2.0f * (u1 - 0.5f);
    const float r = 2.0f * 3.1415927f * u2;
    qorVector forward = direction;
    forward.w = 0.0f;
    forward.normalize();
    qorVector side = cross_product(forward, {0.0f, 0.0f, 1.0f, 0.0f});
    // An aim straight up or down has no cross product with the vertical, so a fixed side axis
    // stands in and avoids normalizing a zero vector.
    if (side.length_squared() < 1e-8f) side = {1.0f, 0.0f, 0.0f, 0.0f};
    side.normalize();
    qorVector up = cross_product(side, forward);
    up.normalize();
    // Side and up are at right angles to the aim and to each other, so tilting by a and turning by
    // r keeps the length at 1.
    qorVector out = forward.scaled(std::cos(a))
                        .add(side.scaled(std::sin(r)).add(up.scaled(std::cos(r))).scaled(std::sin(a)));
    out.w = 0.0f;
    return out;
}

// One step of the ranged weapon: it gathers weapon and ammunition, sets the meshes, then runs the
// state machine. Timing comes from the progress of the upper action and from timers, not from dt.
// A host or single game spends reserve ammunition and starts reloads; a client only predicts its
// own player's shots.
void Agent::update_ranged_weapon(float dt) {
    (void)dt;
    const int role = current_network_role();
    const bool client = role == role_client;
    const bool own = is_own(*this);
    const bool ai = controller == controller_ai;
    const bool riding = horse_id >= 0;
    const bool airborne_foot =
        module_settings.disable_attack_while_jumping && !riding && (motion_flags & 1) == 0;
    const int kind_index = get_wielded_item_kind(0);
    if (kind_index < 0 || kind_index >= item_kind_count) return;
    const Item_kind& kind = item_kinds[kind_index];
    const int type = kind.get_type();
    const std::uint32_t flags2 = second_flags(&kind);
    Item* held = get_wielded_item_ptr(0);
    Item ammo;
    int remaining = 0, maximum = 0, ammo_slot = -1;
    get_ammo_for_weapon(ammo, -1, remaining, maximum, ammo_slot);
    // Must come before the mesh code and the states, which compare the upper action with
    // reload_action.
    choose_reload_action(kind_index);
    int ready = -1, release = -1;
    get_ranged_attack_actions(0, 0, &ready, &release);
    Action_channel& upper = action_channels[upper_channel];
    // A reference, so bits cleared or set below change the agent's own controls.
    std::int32_t& flags = control.movement_flags;
    const bool loaded_type = is_loaded_type(type);
    // For these types the rounds in the weapon count apart from the reserve, so the last bolt can
    // still be shot when the quiver is empty.
    const bool loaded = loaded_type && held && remaining_count(*held) > 0;

    // The look of the weapon: the other quivers hidden, the bow drawn, the crossbow loaded.
    const int right_slot = wielded_item[0];
    for (int s = 0; s < agent_weapon_slots; ++s) {
        const Item_kind* k = items[s].get_kind();
        if (s != ammo_slot && k &&
            (k->get_type() == item_type_arrows || k->get_type() == item_type_bolts ||
             k->get_type() == item_type_bullets))
            show_mesh(body_meshes[item_mesh_entry + s], false);
    }
    qorMeta_mesh* weapon_mesh = right_slot >= 0 ? body_meshes[item_mesh_entry + right_slot] : nullptr;
    qorMeta_mesh* ammo_mesh = ammo_slot >= 0 ? body_meshes[item_mesh_entry + ammo_slot] : nullptr;
    if (type == item_type_crossbow) {
        if (upper.action != reload_action) {
            // Vertex time 100 is the drawn pose and 0 the slack one.
            pose_mesh(weapon_mesh, false, loaded ? 100.0f : 0.0f);
            if (!module_settings.use_crossbow_as_firearm) show_mesh(ammo_mesh, loaded);
        } else {
            // The string moves only in the middle of the reload. On foot a progress of 0.53 is
            // halfway between 0.4 and 0.66 and gives time 50.
            const float start = riding ? 0.16f : 0.4f, end = riding ? 0.5f : 0.66f;
            pose_mesh(weapon_mesh, true,
                      std::clamp((upper.progress - start) / (end - start), 0.0f, 1.0f) * 100.0f);
        }
    } else if (type == item_type_bow) {
        // The arrow appears at 0.3, the bow starts to bend at 0.46 and is fully drawn at 0.86; a
        // progress of 0.66 gives time 50.
        if (upper.action == ready && upper.progress > 0.3f) {
            if (upper.progress > 0.46f)
                pose_mesh(weapon_mesh, true,
                          std::clamp((upper.progress - 0.46f) / 0.4f, 0.0f, 1.0f) * 100.0f);
            else
                pose_mesh(weapon_mesh, false, 0.0f);
            // The ammunition meshes are refreshed only when the visibility changes, not at every
            // step of the draw.
            if (ammo_mesh && ammo_mesh->visibility_mask == 0) {
                show_mesh(ammo_mesh, true);
                update_ammo_meshes();
            }
        } else {
            pose_mesh(weapon_mesh, false, 0.0f);
            if (ammo_mesh && ammo_mesh->visibility_mask != 0) {
                show_mesh(ammo_mesh, false);
                if (!(client && own)) update_ammo_meshes();
            }
        }
    } else if (type == item_type_thrown) {
        const bool releasing = upper.action == release;
        if (!releasing) {
            if (weapon_mesh && weapon_mesh->visibility_mask == 0) {
                show_mesh(weapon_mesh, true);
                update_ammo_meshes();
            }
        } else if (upper.progress > 0.25f) {
            // The weapon leaves the hand past 0.25, the same mark at which the thrown state
            // releases the shot.
            show_mesh(weapon_mesh, false);
        }
    }

    // Letting go of the attack keys arms the warning again, so holding them shows it once.
    if (!(flags & attack_inputs)) ammo_warning_shown = 0;
    const auto warn_once = [&](const char* key, std::uint32_t colour) {
        if (!own || ammo_warning_shown) return;
        show_combat_message(key, {}, colour);
        ammo_warning_shown = 1;
    };
    const auto leave_reload = [&] {
        weapon_action_state = state_idle;
        // The channel is forgotten after it is stopped, so a later call can't stop a sound that
        // has since taken it.
        if (action_sound_channel >= 0) sound_manager.stop_channel(action_sound_channel);
        action_sound_channel = -1;
    };

    switch (weapon_action_state) {
    case state_idle: {
        if (!(flags & attack_inputs) || (flags & defence_inputs)) break;
        if (airborne_foot) {
            flags &= ~attack_inputs;
            break;
        }
        // With an empty loaded weapon the attack key starts a reload, not a shot.
        if (loaded_type && !loaded) {
            if (remaining <= 0) {
                if (maximum <= 0)
                    warn_once("ui_you_are_not_carrying_any_bolts", colour_white);
                else
                    warn_once("ui_no_more_bolts", colour_no_bolts);
                break;
            }
            if (riding && (kind.flags & item_flag_cant_reload_on_horseback)) {
                warn_once("ui_cant_reload_this_weapon_on_horseback", colour_white);
                break;
            }
            if (reload_action == -1 || airborne_foot) break;
            // On foot a weapon with this bit won't start a reload while a movement key is down;
            // the next test does the same for a rider whose horse moves faster than 0.1.
            if (!riding && (flags2 & 0x4000) && (flags & movement_requests)) break;
            if (riding && (flags2 & 0x100000) && horse_speed(*this) > 0.1f) break;
            // A client changes only its state and leaves the action alone. The reloading state
            // then holds only while the upper channel plays reload_action.
            if (client) {
                weapon_action_state = state_reloading;
            } else if (set_action(upper_channel, reload_action)) {
                weapon_action_state = state_reloading;
            }
            update_ammo_meshes();
            break;
        }
        const bool locked =
            own && has_current_battle() && current_battle().shot_lock_timer.get_elapsed_time() < 0.0f;
        // The press is dropped while the lock from the last predicted shot runs, or while the
        // reload action is still playing out.
        if (locked || (reload_action != -1 && upper.action == reload_action)) {
            flags &= ~attack_inputs;
            break;
        }
        if (remaining > 0 || loaded) {
            // Clears what the previous attack left behind, so its hits and blocks don't count for
            // this one.
            attack.damage_factor = 1.0f;
            attack.hit_horse = attack.hit_object = attack.agents_hit = attack.crushed_through =
                attack.blocked = 0;
            weapon_action_state = state_readying;
            // The chosen pair is stored because later steps must compare with the action that was
            // started, not with one worked out afresh.
            attack_ready_action = ready;
            attack_release_action = release;
            set_action(upper_channel, ready);
            // update_ranged_aim reads this timer for steadying and tiring, so it has to start with
            // each readying.
            ranged_ready_timer.restart();
        } else if (type == item_type_bow) {
            warn_once(maximum <= 0 ? "ui_you_are_not_carrying_any_arrows" : "ui_no_more_arrows",
                      colour_white);
        } else if (type == item_type_thrown && maximum <= 0) {
            warn_once("ui_you_are_not_carrying_any_bolts", colour_white);
        }
        break;
    }
    case state_readying: {
        if (airborne_foot) {
            weapon_action_state = state_idle;
            set_action(upper_channel, stop_ready_predicted);
            break;
        }
        // Another action has taken over the upper channel, so the shot is given up without a
        // release.
        if (upper.action != attack_ready_action) {
            weapon_action_state = state_idle;
            break;
        }
        // Crossbows and muskets can be let off from 0.2 of the action; bows, thrown weapons and
        // pistols need 0.99.
        const bool slow_draw = type == item_type_crossbow || type == item_type_musket;
        bool released = !(flags & attack_inputs) && upper.progress > (slow_draw ? 0.2f : 0.99f);
        if (is_host_role(role) && remote_release) {
            // The host's copy may lag behind the client's, so its limits are lower: a bow at 0.93
            // is released here though the local test would refuse it.
            if (upper.progress > (slow_draw ? 0.15f : 0.9f)) {
                released = true;
            } else {
                // Refused: the shot the client predicted is consumed on both sides.
                const int slot = program_context().session().find_player_by_agent(id);
                if (slot >= 0 && slot < shared_random_ring_count) {
                    Shared_random_ring& ring = current_battle().shared_random_rings[slot];
                    draw_shared_random(ring);
                    draw_shared_random(ring);
                }
                // Setting the defence bits sends the refused shot through the cancel branch below.
                flags |= defence_inputs;
                released = false;
            }
        }
        // A soldier held back by the volley rule stays in this state and asks again at the next
        // step.
        if (released && controller == controller_ai && !volley_allows_release(*this)) released = false;
        // Tested before the release, so a defence key wins when both come in the same step.
        if (flags & defence_inputs) {
            set_action(upper_channel, stop_ready_predicted);
            weapon_action_state = state_idle;
            break;
        }
        if (!released) {
            // The host releases a client's player only on the client's own release message: with
            // the key up early its copy of the controls would otherwise release on its own, with a
            // spread drawn apart from the client's.
            if (client && own && !(flags & attack_inputs)) {
                const int held = attack_direction_to_input_flag(next_attack_direction);
                flags |= held > 0 ? held : attack_direction_to_input_flag(0);
            }
            break;
        }
        // Shots of other agents are not predicted; the client keeps them readied.
        if (client && !own) break;
        // The host draws the shot's spread from this player's ring where the client's stands now.
        if (client)
            program_context().client_link().send_random_index(
                wrap_shared_index(current_battle().shared_random_rings[0].head));
        // Each type pays elsewhere: loaded weapons spend the round inside them here, bows take an
        // arrow after the shot, and thrown weapons pay in the thrown state.
        if (loaded_type && held) held->use_quantity(1);
        set_action(upper_channel, attack_release_action);
        if (type != item_type_thrown) {
            release_shot();
            // The timer starts below zero, and the idle state refuses new attacks until it reaches
            // 0, half a second later.
            if (client)
                current_battle().shot_lock_timer.reset(-0.5f);
            else if (type == item_type_bow)
                take_ammo(1);
            weapon_action_state = state_idle;
        } else {
            weapon_action_state = state_thrown;
        }
        const int sound = release_sound(kind);
        if (sound >= 0) play_sound(true, sound, own ? sound : -1, 0.1f);
        fire_weapon_release_triggers(*this, kind_index);
        break;
    }
    case state_thrown:
        if (type == item_type_thrown && is_thrown_release(upper.action)) {
            if (upper.progress > 0.25f) {
                release_shot();
                // Comes after the release because taking the last piece empties the hand.
                if (!client) take_ammo(1);
                weapon_action_state = state_recovering;
            }
        } else {
            weapon_action_state = state_idle;
        }
        break;
    case state_reloading: {
        // The reload was cut short or is no longer possible, for instance after mounting with a
        // weapon that can't be reloaded in the saddle.
        if (reload_action == -1 || upper.action != reload_action) {
            leave_reload();
            break;
        }
        bool forbidden = false;
        const bool moving = (flags & movement_requests) != 0;
        // An ordinary crossbow on foot is stopped by any movement key; other weapons only when
        // their flag asks for it.
        if (!riding && reload_action == act_reload_crossbow && !module_settings.use_crossbow_as_firearm)
            forbidden = moving;
        else if (!riding)
            forbidden = (flags2 & 0x4000) && moving;
        else
            forbidden = (flags2 & 0x100000) && horse_speed(*this) > 0.1f;
        // Defence and the breaker bits stop a reload at any point. Movement stops neither AI
        // agents nor a reload that has reached 0.8.
        const bool goes_on = !(flags & defence_inputs) && !(control.action_flags & reload_breakers) &&
                             (ai || upper.progress >= 0.8f || !forbidden);
        if (!goes_on) {
            if (!client) set_action(upper_channel, stop_reload);
            leave_reload();
            break;
        }
        if (upper.progress > 0.99f) {
            if (!client && held) {
                // Only the missing rounds are taken. With 4 used and 3 in reserve, 3 are taken and
                // the used count becomes 1.
                const int spent = held->get_used_count();
                const int taken = take_ammo(spent);
                // Fetched again because take_ammo may have changed the slots.
                held = get_wielded_item_ptr(0);
                // Only the low byte, the used count, is replaced; the stage bits above it stay.
                // 0x0204 after taking 3 becomes 0x0201.
                if (held)
                    held->word =
                        (held->word & ~0xFFu) | static_cast<std::uint32_t>(std::max(0, spent - taken));
                update_ammo_meshes();
            }
            leave_reload();
        }
        break;
    }
    case state_recovering:
        // Holds off the next attack until the throw is nearly over, or until another action has
        // replaced it.
        if (is_thrown_release(upper.action) && upper.progress < 0.98f) break;
        weapon_action_state = state_idle;
        break;
    default:
        // An unknown state value falls back to idle, so the agent can't get stuck in it.
        weapon_action_state = state_idle;
        break;
    }
}
