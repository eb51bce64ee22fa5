// Where a weapon slot's meshes are drawn: at a fixed carry position on the body, in a hand at the
// item's wield frame, or not at all. Eleven carry positions (0-10) each hold at most one item.
#pragma once

#include "qor/core/qorFrame.h"

#include <cstdint>

class Agent;
class qorMeta_mesh;
struct Item;
struct Item_kind;

constexpr int carry_position_count = 11;
// Entries of the agent's model mesh table per weapon slot.
constexpr int item_mesh_entry = 9;
constexpr int second_item_mesh_entry = 13;
constexpr int carry_mesh_entry = 17;

bool has_carry_position(const Item_kind& kind);
// The carry frame of a kind on its bone (human skeleton numbering) and the position it takes; an
// unlisted code and variant give the identity, bone -1 and position 0. Three rows read their
// offsets from the game variables each time (a missing key reads 0).
void get_carry_frame(const Item_kind& kind, qorFrame& frame, int& bone, int& position);
// The frame at which a wielded item sits on its wield bone.
void get_wield_frame(const Item_kind& kind, qorFrame& frame);

// What place_weapon_meshes does with one weapon slot.
struct Slot_placement {
    std::uint8_t item_shown = 0;  // the item (and second) mesh
    std::uint8_t in_hand = 0;     // shown at the wield bone (hand 0 or 1)
    std::uint8_t at_carry = 0;    // the item mesh itself moved to the carry position
    std::uint8_t carry_shown = 0; // the carry mesh
    float carry_anim_time = 0.0f; // of the carry mesh
    float item_anim_time = -1.0f; // of the item mesh; -1 left alone
    int bone = -1;                // where the item mesh hangs
    qorFrame frame;
};
struct Weapon_placement {
    Slot_placement slots[4];
    std::uint8_t position_used[carry_position_count] = {};
};

// The placement of an agent's weapon meshes, given which slots have a carry mesh.
Weapon_placement plan_weapon_meshes(const Agent& agent, const bool (&has_carry_mesh)[4]);
// A carry mesh's animation time for an ammunition count: keys at 10, 20, ... show 0, 1, ... missiles;
// one fewer while a missile is drawn in the hand (not for bolts).
float ammo_mesh_time(const Item& item, bool item_mesh_shown);

// What the animation update needs to hand a firearm over between the hands: the right hand's item
// mesh (null when none), the wield bone and frame of the right-hand item in its current mode (the
// frame includes the couched lance's slide), and the left-hand grip offset from the game variables.
qorMeta_mesh* right_hand_item_mesh(const Agent& agent);
int right_hand_wield_bone(const Agent& agent);
void right_hand_wield_frame(const Agent& agent, qorFrame& frame);
void musket_left_hand_offset(qorVector& out);
