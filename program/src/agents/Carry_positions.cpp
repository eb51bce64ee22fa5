// Carry positions and the placement of weapon meshes on the body and in the hands.
#include "program/src/agents/Carry_positions.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>

namespace {

// The value none must stay 0: turns a table row leaves out are zero-filled, and get_carry_frame
// stops at the first such entry.
enum Axis : char { none = 0, ax = 'x', ay = 'y', az = 'z' };
struct Turn {
    Axis axis;
    float angle;
    const char* key; // read from the game variables instead of angle when given
};
// Code and variant together select the row. Position is a place on the body that only one weapon
// may take, and it indexes position_used in the plan, so a new row must stay within that array.
// Bone is the skeleton bone the frame is relative to.
struct Carry_row {
    int code, variant, position, bone;
    float x, y, z;
    const char* keys[3]; // origin from the game variables when given
    Turn turns[4];
    int shift_kind; // 0 none, 1 L + shift, 2 fixed shift
    float shift;
};

// The search stops at the first match. Each pair of code and variant appears once here, so the
// order of the rows has no effect; a duplicate added further down would never be reached.
constexpr Carry_row carry_rows[] = {
    {1,
     0,
     1,
     0,
     0.24f,
     0.1f,
     0.1f,
     {},
     {{ay, 1.5393804f, nullptr}, {az, -2.2f, nullptr}, {ax, 0.12f, nullptr}, {ay, -0.2f, nullptr}},
     0,
     0},
    {2,
     0,
     1,
     0,
     0.21f,
     0.12f,
     0.14f,
     {},
     {{ay, 1.4451327f, nullptr}, {az, 1.0f, nullptr}, {ay, 3.3415928f, nullptr}},
     1,
     -0.3f},
    {12,
     0,
     1,
     0,
     0.21f,
     0.12f,
     0.14f,
     {},
     {{ay, 1.4451327f, nullptr}, {az, 1.0f, nullptr}, {ay, 3.3415928f, nullptr}},
     1,
     -0.1f},
    {3,
     0,
     7,
     0,
     0.04f,
     0.25f,
     0.15f,
     {},
     {{ay, 0.15707964f, nullptr}, {az, -2.5f, nullptr}, {ay, -0.05f, nullptr}},
     0,
     0},
    {4,
     0,
     8,
     0,
     -0.04f,
     0.25f,
     0.15f,
     {},
     {{ay, -3.2986722f, nullptr}, {az, -2.5f, nullptr}, {ay, 0.05f, nullptr}},
     0,
     0},
    {0, 1, 5, 8, -0.19f, 0.29f, -0.17f, {}, {{az, 0.5654867f, nullptr}, {ay, 3.1415927f, nullptr}}, 1, -0.3f},
    {1,
     1,
     5,
     8,
     0,
     0,
     0,
     {"carry_sword_back_x", "carry_sword_back_y", "carry_sword_back_z"},
     {{az, 0, "carry_sword_back_rot_up"}},
     0,
     0},
    {7, 1, 5, 8, -0.19f, 0.29f, -0.17f, {}, {{az, 0.5654867f, nullptr}}, 2, 0.67f},
    {2, 1, 0, 8, -0.19f, 0.04f, -0.18f, {}, {{ay, 3.2986722f, nullptr}, {az, 1.0995574f, nullptr}}, 0, 0},
    {8, 1, 0, 8, -0.06f, 0.18f, -0.2f, {}, {{ay, -3.2986722f, nullptr}, {az, 1.5707964f, nullptr}}, 0, 0},
    {3, 1, 0, 8, -0.22f, -0.06f, -0.2f, {}, {{ay, 3.1384511f, nullptr}, {az, 1.0995574f, nullptr}}, 0, 0},
    {5,
     1,
     6,
     8,
     0,
     0,
     0,
     {"carry_crossbow_back_x", "carry_crossbow_back_y", "carry_crossbow_back_z"},
     {{az, 0, "carry_crossbow_back_rot_up1"},
      {ay, 0, "carry_crossbow_back_rot_forward"},
      {az, 0, "carry_crossbow_back_rot_up2"}},
     1,
     0.5f},
    {6, 1, 6, 8, -0.05f, 0, -0.19f, {}, {{az, -0.5654867f, nullptr}, {ay, -1.5707964f, nullptr}}, 0, 0},
    {5,
     0,
     4,
     0,
     -0.21f,
     0.15f,
     0,
     {},
     {{ay, 1.4451327f, nullptr}, {az, -2.5f, nullptr}, {ay, -0.2f, nullptr}},
     0,
     0},
    {6,
     0,
     4,
     0,
     -0.05f,
     0.03f,
     -0.19f,
     {},
     {{ay, 0.15707964f, nullptr}, {az, 1.1f, nullptr}, {ay, 3.1415927f, nullptr}},
     0,
     0},
    {7,
     0,
     4,
     0,
     -0.23f,
     0.05f,
     0,
     {},
     {{ay, 1.4451327f, nullptr}, {az, 0.5f, nullptr}, {ay, -0.05f, nullptr}, {ax, 0.2f, nullptr}},
     0,
     0},
    {8, 0, 5, 8, -0.05f, 0.02f, -0.17f, {}, {{az, 0.3769911f, nullptr}}, 0, 0},
    {4, 1, 3, 0, 0.18f, -0.1f, -0.1f, {}, {{ay, 2.1991148f, nullptr}}, 0, 0},
    {9,
     0,
     9,
     4,
     -0.1f,
     0,
     0.05f,
     {},
     {{ay, -1.5707964f, nullptr}, {az, 0.9424779f, nullptr}, {ay, -0.1f, nullptr}},
     0,
     0},
    {10,
     0,
     7,
     0,
     0,
     0,
     0,
     {"carry_pistol_front_left_x", "carry_pistol_front_left_y", "carry_pistol_front_left_z"},
     {{ay, 0, "carry_pistol_front_left_rot_forward1"},
      {az, 0, "carry_pistol_front_left_rot_up"},
      {ay, 0, "carry_pistol_front_left_rot_forward2"}},
     0,
     0},
    {11,
     0,
     10,
     0,
     0.26f,
     0.03f,
     -0.1f,
     {},
     {{ay, -4.3982296f, nullptr}, {ax, -0.25f, nullptr}, {az, -0.8482301f, nullptr}},
     0,
     0},
    {1,
     2,
     1,
     0,
     0.23f,
     0.15f,
     0.23f,
     {},
     {{ay, -1.4451327f, nullptr}, {az, 1.5f, nullptr}, {ay, -0.2f, nullptr}},
     0,
     0},
    {2,
     2,
     2,
     0,
     0.05f,
     0.19f,
     0.24f,
     {},
     {{ay, -2.1991148f, nullptr}, {az, 1.8f, nullptr}, {ay, -0.2f, nullptr}},
     0,
     0},
};

float length_m(const Item_kind& kind) {
    // Weapon length is stored in hundredths, so 95 becomes 0.95.
    return static_cast<float>(kind.weapon_length) * 0.01f;
}

// An item without a kind is not a broken shield. Only the carry pass of plan_weapon_meshes asks
// this, so a shield at zero hit points that is still in hand stays visible.
bool is_broken_shield(const Item& item) {
    const Item_kind* kind = item.get_kind();
    return kind && kind->get_type() == item_type_shield && item.get_hit_points() == 0;
}

int wield_bone(const Item_kind& kind) {
    return kind.get_wield_bone();
}

} // namespace

bool has_carry_position(const Item_kind& kind) {
    // Either number is enough: code 0 with variant 1 has a row of its own, so testing the code
    // alone would lose it.
    return carry_code(kind) != 0 || carry_variant(kind) != 0;
}

void get_carry_frame(const Item_kind& kind, qorFrame& frame, int& bone, int& position) {
    // The outputs are set before the search, so a kind without a matching row returns an identity
    // frame, bone -1 and position 0. Callers can read all three in either case.
    make_identity_frame(frame);
    bone = -1;
    position = 0;
    const int code = carry_code(kind);
    const int variant = carry_variant(kind);
    for (const Carry_row& row : carry_rows) {
        if (row.code != code || row.variant != variant) continue;
        bone = row.bone;
        position = row.position;
        // The first key decides for all three coordinates, so a row must name three variables or
        // none.
        if (row.keys[0]) {
            frame.o.x = Game_variables.get_float(row.keys[0]);
            frame.o.y = Game_variables.get_float(row.keys[1]);
            frame.o.z = Game_variables.get_float(row.keys[2]);
        } else {
            frame.o.x = row.x;
            frame.o.y = row.y;
            frame.o.z = row.z;
        }
        // Rotations do not commute, so the order of the turns in a row is part of its data. A row
        // that uses all four turns ends the loop without meeting none.
        for (const Turn& turn : row.turns) {
            if (turn.axis == none) break;
            const float angle = turn.key ? Game_variables.get_float(turn.key) : turn.angle;
            if (turn.axis == ax)
                frame.rotate_about_x(angle);
            else if (turn.axis == ay)
                frame.rotate_about_y(angle);
            else
                frame.rotate_about_z(angle);
        }
        // The shift comes after the turns because it runs along the turned y axis. With kind 1, a
        // weapon of length 1.0 and a shift of -0.3 moves back by 0.7; kind 2 ignores the length
        // and moves by the shift alone.
        if (row.shift_kind != 0) {
            const float shift = row.shift_kind == 1 ? length_m(kind) + row.shift : row.shift;
            frame.o = frame.o.subtract(frame.y_axis.scaled(shift));
        }
        return;
    }
}

// Gives the pose relative to the wield bone. Kinds that meet neither special case below keep the
// identity frame.
void get_wield_frame(const Item_kind& kind, qorFrame& frame) {
    make_identity_frame(frame);
    const std::uint64_t ranged_class = (kind.capabilities >> 12) & 0xFF;
    // The eight bits are compared as a whole, so a kind with 0x40 and another of these bits set
    // does not match. Negating x and y together is a half turn about z and keeps the frame's
    // handedness.
    if (ranged_class == 0x40) {
        frame.x_axis = frame.x_axis.scaled(-1.0f);
        frame.y_axis = frame.y_axis.scaled(-1.0f);
        return;
    }
    if ((kind.flags & (0x40000ull << 32)) == 0) return;
    // Only code 10 with variant 0 takes the second pose. The others are turned about z and moved
    // along y by their length less 0.2, so a length of 1.2 gives 1.0.
    if (carry_code(kind) != 10 || carry_variant(kind) != 0) {
        frame.x_axis = frame.x_axis.scaled(-1.0f);
        frame.y_axis = frame.y_axis.scaled(-1.0f);
        frame.rotate_about_z(0.0365f);
        frame.o.y = length_m(kind) - 0.2f;
    } else {
        // Negating y and z is a half turn about x, where the branch above turns about z.
        frame.y_axis = frame.y_axis.scaled(-1.0f);
        frame.z_axis = frame.z_axis.scaled(-1.0f);
        frame.rotate_about_z(0.725f);
        frame.o.y = length_m(kind);
    }
}

// Picks the animation time that shows the remaining count: 10 for none, then 10 more for each
// piece. A visible item mesh stands for one piece already taken out, so five arrows give 50 with
// it shown and 60 without. Bolts are not reduced, and a count of zero never goes negative here.
float ammo_mesh_time(const Item& item, bool item_mesh_shown) {
    const Item_kind* kind = item.get_kind();
    int n = remaining_count(item);
    if (kind && kind->get_type() != item_type_bolts && item_mesh_shown && n > 0) n -= 1;
    return static_cast<float>(n) * 10.0f + 10.0f;
}

// Decides what each slot shows without touching a mesh; place_weapon_meshes carries the plan out.
// The order of the passes matters: the hands come first so that a held weapon need not claim a
// place on the body, the carry places follow, and ammunition comes last because its time depends
// on whether the item mesh ended up shown.
Weapon_placement plan_weapon_meshes(const Agent& agent, const bool (&has_carry_mesh)[4]) {
    Weapon_placement plan;
    for (int slot = agent_weapon_slots - 1; slot >= 0; --slot) {
        const Item_kind* kind = agent.items[slot].get_kind();
        // The hand loop below sets a held shield back to 0, so 300 remains only for shields that
        // are not in hand.
        if (kind && kind->get_type() == item_type_shield) plan.slots[slot].item_anim_time = 300.0f;
    }
    bool in_hand[agent_weapon_slots] = {};
    for (int hand = 0; hand < 2; ++hand) {
        const Item held = agent.get_wielded_item(hand);
        const Item_kind* kind = held.get_kind();
        const int slot = agent.wielded_item[hand];
        if (!kind || slot < 0 || slot >= agent_weapon_slots) continue;
        const int bone = wield_bone(*kind);
        // An item without a wield bone is not marked as in hand, so the carry pass may still place
        // it on the body.
        if (bone == -1) continue;
        Slot_placement& p = plan.slots[slot];
        p.item_shown = 1;
        p.in_hand = 1;
        p.bone = bone;
        p.item_anim_time = 0.0f;
        get_wield_frame(*kind, p.frame);
        const bool keeps_carry = (kind->capabilities & capability_keeps_carry_mesh) != 0;
        // A held weapon leaves its carry place free for another slot, unless its kind keeps the
        // carry mesh. That mesh then stays visible beside the item in hand, at animation time 10.
        if (has_carry_position(*kind) && !keeps_carry) in_hand[slot] = true;
        if (has_carry_mesh[slot] && keeps_carry) {
            p.carry_shown = 1;
            p.carry_anim_time = 10.0f;
        }
    }
    // Going down from the last slot lets the higher one win a contested place. If slots 1 and 3
    // both use position 5, slot 3 hangs there and slot 1 gets no carry placement.
    for (int slot = agent_weapon_slots - 1; slot >= 0; --slot) {
        const Item& item = agent.items[slot];
        const Item_kind* kind = item.get_kind();
        if (!kind || !has_carry_position(*kind)) continue;
        qorFrame frame;
        int bone = -1, position = 0;
        get_carry_frame(*kind, frame, bone, position);
        if (plan.position_used[position] || in_hand[slot] || is_broken_shield(item)) continue;
        plan.position_used[position] = 1;
        Slot_placement& p = plan.slots[slot];
        // A carry mesh stands in for the item mesh on the body. The plan gives it no bone or
        // frame, since place_weapon_meshes only switches its visibility and animation time;
        // without one, the item mesh itself moves to the carry bone.
        if (has_carry_mesh[slot]) {
            p.carry_shown = 1;
        } else {
            p.item_shown = 1;
            p.at_carry = 1;
            p.bone = bone;
            p.frame = frame;
        }
    }
    for (int slot = 0; slot < agent_weapon_slots; ++slot) {
        const Item_kind* kind = agent.items[slot].get_kind();
        if (!kind || !has_carry_mesh[slot]) continue;
        const int type = kind->get_type();
        // For these types this replaces any carry time set earlier, including the 10 of the hand
        // loop.
        if (type == item_type_arrows || type == item_type_bolts || type == item_type_thrown)
            plan.slots[slot].carry_anim_time =
                ammo_mesh_time(agent.items[slot], plan.slots[slot].item_shown != 0);
    }
    return plan;
}

namespace {

qorMeta_mesh* table_mesh(const Agent& agent, int entry, int slot) {
    // The table keeps one mesh per slot in consecutive entries, starting at the given entry.
    return agent.body_meshes[entry + slot];
}

void show(qorMeta_mesh* mesh, bool shown) {
    if (mesh) mesh->visibility_mask = shown ? 0xFFFF : 0;
}

qorSkeleton* skeleton_of(const Agent& agent) {
    // A missing body and one of another entity type both give null, which the callers accept as no
    // skeleton.
    auto* body = dynamic_cast<qorStrategic_entity*>(agent.body_entity);
    return body ? body->skeleton : nullptr;
}

// Moves a mesh to a bone at a frame. A bone the skeleton lacks leaves the mesh where it hangs.
void hang(qorSkeleton* skeleton, qorMeta_mesh* mesh, int bone, const qorFrame& frame) {
    if (!mesh) return;
    if (!skeleton || bone < 0 || bone >= skeleton->bone_count) {
        mesh->frame = frame;
        return;
    }
    // Detaching first keeps the mesh from staying on its former bone when it changes hands.
    skeleton->remove_attached_mesh(mesh);
    skeleton->attach_mesh_to_bone_at(bone, mesh, frame);
}

// A two-handed firearm animation holds the gun in the left hand: while the upper channel's current
// animation asks for it and is under way, the right-hand item goes to bone 14 at the musket offset.
bool musket_in_left_hand(const Agent& agent, const qorSkeleton* skeleton) {
    const Action_channel& upper = agent.action_channels[upper_channel];
    if (!skeleton || !agent.action_set || upper.action < 0 || upper.action >= agent.action_set->count)
        return false;
    const Animation_action& record = agent.action_set->actions[upper.action];
    // The variant can be out of range for the current action, so it is checked before it indexes
    // the sequences.
    if (upper.anim_variant < 0 || upper.anim_variant >= record.sequence_count) return false;
    if ((record.sequences[upper.anim_variant].sequence_flags & 0x04000000) == 0) return false;
    // The progress is read from channel 1, which exists only when the skeleton has at least two
    // channels.
    if (skeleton->channel_count() < 2) return false;
    const float progress = skeleton->channels[1].progress;
    return progress >= 0.01f && progress < 0.99f;
}

bool is_player_in_first_person(const Agent& agent) {
    return has_current_battle() && current_battle().player_agent == agent.id &&
           current_battle().first_person_view != 0;
}

} // namespace

void musket_left_hand_offset(qorVector& out) {
    out = {Game_variables.get_float("musket_left_hand_x_dif"),
           Game_variables.get_float("musket_left_hand_y_dif"),
           Game_variables.get_float("musket_left_hand_z_dif"), 1.0f};
}

qorMeta_mesh* right_hand_item_mesh(const Agent& agent) {
    const int slot = agent.wielded_item[0];
    // Covers both a hand that wields no slot and a wielded slot that holds no item.
    if (slot < 0 || slot >= agent_weapon_slots || agent.items[slot].kind < 0) return nullptr;
    return table_mesh(agent, item_mesh_entry, slot);
}

int right_hand_wield_bone(const Agent& agent) {
    const Item_kind* kind = agent.get_wielded_item(0).get_kind();
    return kind ? kind->get_wield_bone() : -1;
}

void right_hand_wield_frame(const Agent& agent, qorFrame& frame) {
    make_identity_frame(frame);
    if (const Item_kind* kind = agent.get_wielded_item(0).get_kind()) get_wield_frame(*kind, frame);
    // The couched lance offset is added on top of the kind's own wield frame, along y.
    frame.o.y += agent.lance_offset;
}

// Applies the plan to the meshes of each filled slot; empty slots are skipped and their meshes
// left as they are. An item mesh and its second mesh share visibility, bone and frame.
void Agent::place_weapon_meshes() {
    if (!body_entity) return;
    qorSkeleton* skeleton = skeleton_of(*this);
    bool carry_meshes[agent_weapon_slots];
    for (int slot = 0; slot < agent_weapon_slots; ++slot)
        carry_meshes[slot] = table_mesh(*this, carry_mesh_entry, slot) != nullptr;
    const Weapon_placement plan = plan_weapon_meshes(*this, carry_meshes);
    const bool left_hand_grip = musket_in_left_hand(*this, skeleton);
    const bool first_person = is_player_in_first_person(*this);
    for (int slot = 0; slot < agent_weapon_slots; ++slot) {
        if (items[slot].kind < 0) continue;
        const Slot_placement& p = plan.slots[slot];
        qorMeta_mesh* item_mesh = table_mesh(*this, item_mesh_entry, slot);
        qorMeta_mesh* second = table_mesh(*this, second_item_mesh_entry, slot);
        show(item_mesh, p.item_shown);
        show(second, p.item_shown);
        // A negative time means the plan has no wish, so the mesh keeps its current animation
        // time.
        if (item_mesh && p.item_anim_time >= 0.0f) item_mesh->set_vertex_anim_time(p.item_anim_time);
        if (p.in_hand || p.at_carry) {
            int bone = p.bone;
            qorFrame frame = p.frame;
            // Only the right-hand item moves over during a left-hand grip. It keeps the axes its
            // mesh has now and takes just the origin from the game variables, so the planned wield
            // frame is not used.
            if (p.in_hand && bone == bone_right_hand_item && slot == wielded_item[0] && left_hand_grip &&
                item_mesh) {
                frame = item_mesh->frame;
                qorVector offset;
                musket_left_hand_offset(offset);
                frame.o = offset;
                bone = bone_left_hand_item;
            }
            for (qorMeta_mesh* mesh : {item_mesh, second}) {
                if (!mesh) continue;
                // Skinned drawing is switched off for held meshes only; a mesh at its carry place
                // keeps its setting.
                if (p.in_hand) mesh->set_skinned_drawing(false);
                hang(skeleton, mesh, bone, frame);
            }
        }
        qorMeta_mesh* carried = table_mesh(*this, carry_mesh_entry, slot);
        if (carried) {
            show(carried, p.carry_shown);
            carried->set_vertex_anim_time(p.carry_anim_time);
        }
        if (!first_person) continue;
        // The first-person camera sits in the head: what hangs at the back and on the head stays out
        // of its view, except the items in hand.
        const Item_kind* kind = items[slot].get_kind();
        if (!kind || !has_carry_position(*kind)) continue;
        qorFrame frame;
        int bone = -1, position = 0;
        get_carry_frame(*kind, frame, bone, position);
        // Of these three bones the carry table uses only 8, so weapons carried at bones 0 and 4
        // stay visible.
        if (bone != 7 && bone != 8 && bone != 9) continue;
        // Masking instead of assigning leaves a hidden mesh hidden, while a shown one drops from
        // 0xFFFF to 0x2000.
        if (carried) carried->visibility_mask &= 0x2000;
        // With two_handed set, the left hand's slot does not count as held and its meshes are
        // masked too.
        const bool held = slot == wielded_item[0] || (slot == wielded_item[1] && !two_handed);
        if (!held) {
            if (item_mesh) item_mesh->visibility_mask &= 0x2000;
            if (second) second->visibility_mask &= 0x2000;
        }
    }
}

// Refreshes the ammunition count without planning the placement again. It reads the real
// visibility of the item mesh, so one reduced to 0x2000 for first person still counts as shown.
void Agent::update_ammo_meshes() {
    for (int slot = 0; slot < agent_weapon_slots; ++slot) {
        const Item_kind* kind = items[slot].get_kind();
        qorMeta_mesh* carried = table_mesh(*this, carry_mesh_entry, slot);
        if (!kind || !carried) continue;
        const int type = kind->get_type();
        if (type != item_type_arrows && type != item_type_bolts && type != item_type_thrown) continue;
        const qorMeta_mesh* item_mesh = table_mesh(*this, item_mesh_entry, slot);
        carried->set_vertex_anim_time(
            ammo_mesh_time(items[slot], item_mesh && item_mesh->visibility_mask != 0));
    }
}

void Agent::reset_wielded_item_mesh_animation() {
    if (!effects_enabled) return;
    qorMeta_mesh* meta = right_hand_item_mesh(*this);
    if (!meta) return;
    for (std::vector<qorMesh*>& level : meta->levels) {
        // Only the first mesh of each detail level is reset, and levels without one are passed
        // over.
        if (level.empty() || !level.front()) continue;
        level.front()->set_color(0xFFFFFFFF);
        level.front()->swing_trail = 0;
    }
}

void Agent::update_couched_lance_offset() {
    constexpr std::uint64_t kind_couched_slide = 0x40000000;
    // Most agents: on foot with no offset, nothing to change.
    if (horse_id < 0 && lance_offset == 0.0f) return;
    // Starting from 0 means that any failed condition below, dismounting included, takes the lance
    // back to its plain wield frame.
    float offset = 0.0f;
    const Agent* horse =
        horse_id >= 0 && has_current_battle() ? current_battle().agent_at(horse_id) : nullptr;
    const int action = action_channels[upper_channel].action;
    Item held;
    held.kind = get_wielded_item_kind(0);
    const Item_kind* kind = held.get_kind();
    if (horse && horse->is_horse == 1 && (action == 132 || action == 133) && kind &&
        (kind->flags & kind_couched_slide) != 0) {
        float blend = 0.0f;
        const auto* body = dynamic_cast<const qorStrategic_entity*>(body_entity);
        if (body && body->skeleton && body->skeleton->channel_count() > 1)
            blend = body->skeleton->channels[1].weight;
        // The slide grows with the channel weight and is complete at 0.1. Weight 0.05 and length
        // 2.5 give 0.5 * 0.45 = 0.225; at length 3.0 the full slide would be 0.54 and is capped at
        // 0.5.
        offset = std::min(blend / 0.1f, 1.0f) * std::min(length_m(*kind) * 0.18f, 0.5f);
    }
    if (offset == lance_offset) return;
    // Stored before the mesh is moved, because right_hand_wield_frame reads it below.
    lance_offset = offset;
    // The lance slides along the hand: re-hang it at its wield frame pushed forward.
    qorMeta_mesh* mesh = right_hand_item_mesh(*this);
    qorSkeleton* skeleton = skeleton_of(*this);
    const int bone = right_hand_wield_bone(*this);
    // Re-hanging happens only while the mesh is on its wield bone, so an item that has been moved
    // elsewhere is not pulled back.
    if (!mesh || !skeleton || !skeleton->is_mesh_attached_to_bone(bone, mesh)) return;
    qorFrame frame;
    right_hand_wield_frame(*this, frame);
    hang(skeleton, mesh, bone, frame);
}
