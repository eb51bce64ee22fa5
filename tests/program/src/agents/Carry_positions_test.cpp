/*
 * Checks where an agent's weapons, shield and ammunition are drawn: at a carry position on the
 * skeleton, in a hand, or not at all. The first tests ask the frame functions about single item
 * kinds. The next ones read the per-slot decisions of plan_weapon_meshes, then the effect of
 * place_weapon_meshes on real meshes hung on a small skeleton. The rest cover the couched lance
 * and the grip of firearms. Kinds and game variables live in global tables, so the fixture empties
 * them after each test.
 */
#include "Battle_fixture.h"
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The code goes in from bit 28 and the variant from bit 32, so carry(5, 1) is 0x150000000. A code
// above 15 would spill into the variant's bits.
std::uint64_t carry(int code, int variant) {
    return (static_cast<std::uint64_t>(code) << 28) | (static_cast<std::uint64_t>(variant) << 32);
}

// The stream is opened for reading only, so the const_cast never leads to a write into the
// literal. ASSERT_NE returns from this helper alone: the calling test goes on after a failure
// here.
void load_variables(const char* text) {
    std::FILE* file = fmemopen(const_cast<char*>(text), std::strlen(text), "r");
    ASSERT_NE(file, nullptr);
    Game_variables.read_file(file, "game_variables.txt");
    std::fclose(file);
}

void expect_near(const qorVector& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

// The enumerators are the indexes into item_kinds, so kind_count has to stay last to size the
// table.
enum Kind { sword, sword_2, shield, quiver, greatsword_at_back, kind_count };

class Carry_positions : public Battle_fixture {
  protected:
    void SetUp() override {
        Battle_fixture::SetUp();
        make_actions(670);
        item_kinds = std::make_unique<Item_kind[]>(kind_count);
        item_kind_count = kind_count;
        item_kinds[sword].flags = item_type_one_handed | kind_right_hand;
        // Both swords get the same carry code and variant on purpose, so that they compete for one
        // carry position.
        item_kinds[sword].capabilities = carry(1, 0);
        item_kinds[sword_2].flags = item_type_one_handed | kind_right_hand;
        item_kinds[sword_2].capabilities = carry(1, 0);
        item_kinds[shield].flags = item_type_shield;
        item_kinds[shield].capabilities = carry(8, 1);
        item_kinds[shield].hit_points = 50;
        item_kinds[quiver].flags = item_type_arrows;
        item_kinds[quiver].capabilities = carry(5, 0);
        item_kinds[quiver].max_ammo = 20;
        item_kinds[greatsword_at_back].flags = item_type_two_handed | kind_right_hand | kind_two_handed;
        // Variant 1 moves this weapon from the swords' position 1 to position 5, so it never
        // competes with them.
        item_kinds[greatsword_at_back].capabilities = carry(1, 1) | capability_keeps_carry_mesh;
    }
    // The table and its count go together, so that no count is left standing for a table that is
    // gone. The base fixture is torn down last, in the reverse order of SetUp.
    void TearDown() override {
        Game_variables.clear();
        item_kinds.reset();
        item_kind_count = 0;
        Battle_fixture::TearDown();
    }
};

} // namespace

TEST_F(Carry_positions, CarryFrames) {
    Item_kind kind;
    qorFrame f;
    int bone = 0, position = 0;

    kind.capabilities = carry(1, 0); // rotations leave the origin where it is
    get_carry_frame(kind, f, bone, position);
    EXPECT_EQ(bone, 0);
    EXPECT_EQ(position, 1);
    expect_near(f.o, 0.24f, 0.1f, 0.1f);
    // The squared length of the first axis must be 1: the rotations may turn the frame but not
    // scale it.
    EXPECT_NEAR(f.x_axis.x * f.x_axis.x + f.x_axis.y * f.x_axis.y + f.x_axis.z * f.x_axis.z, 1.0f, 1e-5f);

    // 2/0: moved back along its own second axis by L - 0.3.
    kind.capabilities = carry(2, 0);
    // Lengths are in hundredths: 100 makes L = 1.0, so the shift is 1.0 - 0.3 = 0.7, the factor in
    // the expected origin below.
    kind.weapon_length = 100;
    get_carry_frame(kind, f, bone, position);
    EXPECT_EQ(position, 1);
    expect_near(f.o, 0.21f - 0.7f * f.y_axis.x, 0.12f - 0.7f * f.y_axis.y, 0.14f - 0.7f * f.y_axis.z);
    // The origin check is written in terms of the y axis the function returned, so it would also
    // pass for an unturned one. An unturned axis has x and z of 0 and fails here.
    EXPECT_GT(std::fabs(f.y_axis.x) + std::fabs(f.y_axis.z), 0.1f) << "the axis was turned first";

    // 5/1 from the game variables, here without rotation: shifted by L + 0.5 along y.
    load_variables(
        "carry_crossbow_back_x = 0.1\ncarry_crossbow_back_y = 0.2\ncarry_crossbow_back_z = -0.3\n");
    // The weapon length is still 100 from the case above, which gives the shift of 1.0 + 0.5 = 1.5
    // expected in y.
    kind.capabilities = carry(5, 1);
    get_carry_frame(kind, f, bone, position);
    EXPECT_EQ(bone, 8);
    EXPECT_EQ(position, 6);
    expect_near(f.o, 0.1f, 0.2f - 1.5f, -0.3f);
    // The value is a quarter turn in radians, which carries the y axis onto negative x.
    load_variables("carry_crossbow_back_rot_up1 = 1.5707964\n");
    get_carry_frame(kind, f, bone, position);
    expect_near(f.y_axis, -1.0f, 0.0f, 0.0f);

    // Missing keys: the bone origin without rotation.
    Game_variables.clear();
    // Only the frame depends on the variables: the position number is still 5 with the table
    // empty.
    kind.capabilities = carry(1, 1);
    get_carry_frame(kind, f, bone, position);
    EXPECT_EQ(position, 5);
    expect_near(f.o, 0, 0, 0);
    expect_near(f.x_axis, 1, 0, 0);

    // A code and variant without an entry give bone -1 and position 0, so position 0 stands for no
    // carry position.
    kind.capabilities = carry(13, 3);
    get_carry_frame(kind, f, bone, position);
    EXPECT_EQ(bone, -1);
    EXPECT_EQ(position, 0);
    EXPECT_FALSE(has_carry_position(Item_kind{}));
}

TEST_F(Carry_positions, WieldFrames) {
    Item_kind kind;
    qorFrame f;
    kind.capabilities = 0x40000; // javelin class: half a turn about z
    get_wield_frame(kind, f);
    expect_near(f.x_axis, -1, 0, 0);
    expect_near(f.y_axis, 0, -1, 0);
    kind.capabilities = carry(1, 0);
    // The constant is moved into the upper half of the flags and sets bit 50. With it a length of
    // 150 puts the origin 1.3 along y; with the flags cleared the same kind gets the identity
    // frame.
    kind.flags = 0x40000ull << 32;
    kind.weapon_length = 150;
    get_wield_frame(kind, f);
    EXPECT_NEAR(f.o.y, 1.3f, 1e-5f);
    kind.flags = 0;
    get_wield_frame(kind, f);
    expect_near(f.y_axis, 0, 1, 0);
    expect_near(f.o, 0, 0, 0);
}

// Slots 0 and 2 hold kinds with the same carry position. The plan gives it to the higher slot and
// leaves the lower one undrawn, until wielding the higher one frees the position.
TEST_F(Carry_positions, OneItemPerPositionHigherSlotWins) {
    Agent& a = spawn();
    a.items[0].kind = sword;
    a.items[2].kind = sword_2;
    a.items[3].kind = shield; // broken
    const bool no_carry_mesh[4] = {};
    Weapon_placement p = plan_weapon_meshes(a, no_carry_mesh);
    EXPECT_TRUE(p.slots[2].at_carry);
    EXPECT_EQ(p.slots[2].bone, 0);
    EXPECT_FALSE(p.slots[0].item_shown) << "position 1 is taken";
    EXPECT_FALSE(p.slots[3].item_shown) << "a broken shield is never drawn";
    EXPECT_FALSE(p.position_used[0]);

    // Slot 2 goes into the right hand and no longer needs position 1, so slot 0 can take it. The
    // plan is a snapshot and has to be made again after each change.
    a.wield_slots(2, -1);
    p = plan_weapon_meshes(a, no_carry_mesh);
    EXPECT_TRUE(p.slots[2].in_hand);
    EXPECT_EQ(p.slots[2].bone, 19);
    EXPECT_TRUE(p.slots[0].at_carry);
    // With a word above zero the shield counts as whole again. At 20 of its 50 hit points its mesh
    // stands at time 300.
    a.items[3].word = 20;
    p = plan_weapon_meshes(a, no_carry_mesh);
    EXPECT_TRUE(p.slots[3].at_carry);
    EXPECT_EQ(p.slots[3].item_anim_time, 300.0f);
}

TEST_F(Carry_positions, CarryMeshesAndAmmunition) {
    Agent& a = spawn();
    a.items[0].kind = greatsword_at_back;
    a.items[1].kind = quiver;
    // The flags say which slots have a separate carry mesh: here the greatsword's and the quiver's
    // do.
    const bool carry_meshes[4] = {true, true, false, false};
    a.wield_slots(0, -1);
    Weapon_placement p = plan_weapon_meshes(a, carry_meshes);
    EXPECT_TRUE(p.slots[0].in_hand);
    EXPECT_TRUE(p.slots[0].carry_shown) << "bit 3 keeps the carry mesh";
    EXPECT_EQ(p.slots[0].carry_anim_time, 10.0f);
    EXPECT_TRUE(p.position_used[5]);
    EXPECT_TRUE(p.slots[1].carry_shown);
    // Ammunition time is 10 plus 10 for each missile left: a full quiver of 20 stands at 10 + 20 *
    // 10 = 210.
    EXPECT_EQ(p.slots[1].carry_anim_time, 210.0f);

    Item arrows;
    arrows.kind = quiver;
    EXPECT_EQ(ammo_mesh_time(arrows, true), 200.0f) << "one arrow in the hand";
    // The word counts missiles used. Taking 25 from 20 would go negative, so the count stops at 0
    // and the time at 10.
    arrows.word = 25; // overspent shows an empty quiver
    EXPECT_EQ(ammo_mesh_time(arrows, false), 10.0f);
}

// A standing chain of 20 bones: enough for the carry, head and hand bones of the human skeleton.
struct Body {
    // The model is declared before the entity and so is destroyed after it, which keeps it alive
    // as long as the skeleton set up from it.
    qorSkeleton_model model;
    qorStrategic_entity entity;
    Body() {
        model.bones.resize(20);
        // Bone 0 stays the root. Every other bone hangs 0.1 above the one before it, which puts
        // bone 19 at 1.9 above the root.
        for (int b = 1; b < 20; ++b) {
            model.bones[static_cast<std::size_t>(b)].parent = b - 1;
            model.bones[static_cast<std::size_t>(b)].local_frame.o = {0.0f, 0.0f, 0.1f, 1.0f};
        }
        model.finish_bones();
        entity.skeleton = new qorSkeleton;
        entity.skeleton->set_channel_count(2);
        entity.skeleton->init_from_model(model);
    }
    qorSkeleton& skeleton() { return *entity.skeleton; }
    // A one-mesh meta mesh hung on a bone: the skeleton owns it.
    qorMeta_mesh* hang(int bone) {
        auto* meta = new qorMeta_mesh;
        meta->add_mesh(0, new qorMesh);
        entity.skeleton->attach_mesh_to_bone(bone, meta);
        return meta;
    }
    // Returns the first bone that holds the mesh, or -1 for none. The tests use it to see that
    // placement has moved a mesh and not only changed its frame.
    int bone_of(const qorMeta_mesh* meta) const {
        for (int b = 0; b < 20; ++b)
            if (entity.skeleton->is_mesh_attached_to_bone(b, meta)) return b;
        return -1;
    }
};

TEST_F(Carry_positions, MeshesOfTheModelTable) {
    load_variables(
        "musket_left_hand_x_dif = 0.1\nmusket_left_hand_y_dif = 0.2\nmusket_left_hand_z_dif = 0.3\n");
    Agent& a = spawn();
    a.items[0].kind = sword;
    a.items[2].kind = sword_2;
    a.items[1].kind = quiver;
    a.items[3].kind = shield;
    a.items[3].word = 50;
    Body body;
    // The item meshes all start on bone 19, the hand, so finding one on another bone later proves
    // that it was moved.
    qorMeta_mesh* sword_mesh = body.hang(19);
    qorMeta_mesh* spare_mesh = body.hang(19);
    qorMeta_mesh* quiver_mesh = body.hang(19);
    qorMeta_mesh* shield_mesh = body.hang(19);
    qorMeta_mesh* quiver_carry = body.hang(0);
    a.body_meshes[item_mesh_entry + 0] = sword_mesh;
    a.body_meshes[item_mesh_entry + 2] = spare_mesh;
    a.body_meshes[item_mesh_entry + 1] = quiver_mesh;
    a.body_meshes[item_mesh_entry + 3] = shield_mesh;
    a.body_meshes[carry_mesh_entry + 1] = quiver_carry;
    qorMesh& quiver_keys = *quiver_carry->levels[0].front();
    for (int t = 10; t <= 210; t += 10)
        quiver_keys.anim_keys.times.push_back(t); // 0-20 arrows
    // Without a body entity the call has to return early and leave the masks alone, even where a
    // slot should be hidden.
    a.place_weapon_meshes();
    EXPECT_EQ(sword_mesh->visibility_mask, 0xFFFFu) << "nothing without a body entity";

    a.body_entity = &body.entity;
    a.place_weapon_meshes();
    EXPECT_EQ(sword_mesh->visibility_mask, 0u) << "the higher slot takes the shared position";
    EXPECT_EQ(spare_mesh->visibility_mask, 0xFFFFu);
    qorFrame carry_frame;
    int carry_bone = -1, position = 0;
    // The expected place comes from get_carry_frame itself. This checks that the mesh is put
    // there; the numbers are checked in CarryFrames.
    get_carry_frame(item_kinds[sword_2], carry_frame, carry_bone, position);
    EXPECT_EQ(body.bone_of(spare_mesh), carry_bone) << "moved to its carry bone";
    expect_near(spare_mesh->frame.o, carry_frame.o.x, carry_frame.o.y, carry_frame.o.z);
    EXPECT_EQ(quiver_mesh->visibility_mask, 0u);
    EXPECT_EQ(quiver_carry->visibility_mask, 0xFFFFu);
    EXPECT_EQ(quiver_keys.anim_time, 210.0f);
    EXPECT_EQ(shield_mesh->visibility_mask, 0xFFFFu);
    EXPECT_EQ(body.bone_of(shield_mesh), 8);
    // Five used leaves 15, and 10 + 15 * 10 = 160. No placement call follows, so set_item_flags
    // has to update the quiver's mesh itself.
    a.set_item_flags(1, 5);
    EXPECT_EQ(quiver_keys.anim_time, 160.0f) << "the quiver follows the count";

    // In the hand the item hangs rigidly on the wield bone.
    a.wield_slots(0, -1);
    EXPECT_EQ(sword_mesh->visibility_mask, 0xFFFFu);
    EXPECT_EQ(body.bone_of(sword_mesh), 19);
    // The mesh must not be drawn skinned here, and its frame is the identity, so the bone alone
    // places it.
    EXPECT_EQ(sword_mesh->levels[0].front()->skinned_drawing, 0);
    expect_near(sword_mesh->frame.o, 0.0f, 0.0f, 0.0f);

    // A two-handed firearm animation under way takes it to the left hand at the musket offset.
    actions.actions[300].sequences = std::make_unique<Action_sequence[]>(1);
    actions.actions[300].sequence_count = 1;
    actions.actions[300].sequences[0].sequence_flags = 0x04000000;
    a.action_channels[upper_channel].action = 300;
    a.action_channels[upper_channel].anim_variant = 0;
    // The left hand holds the weapon only in the middle of the animation. At 0.005 and 0.995,
    // close to the ends, it is back on bone 19.
    for (float progress : {0.005f, 0.5f, 0.995f}) {
        body.skeleton().channels[1].progress = progress;
        a.place_weapon_meshes();
        const bool left = progress == 0.5f;
        EXPECT_EQ(body.bone_of(sword_mesh), left ? 14 : 19) << progress;
        if (left) expect_near(sword_mesh->frame.o, 0.1f, 0.2f, 0.3f);
    }
    a.action_channels[upper_channel].action = -1;

    // The first-person camera loses what hangs at the back, not what is in hand.
    battle.player_agent = a.id;
    battle.first_person_view = 1;
    a.place_weapon_meshes();
    // The mask is not 0, as for an item that isn't drawn, but keeps the single bit 0x2000.
    EXPECT_EQ(shield_mesh->visibility_mask, 0x2000u) << "a shield on the back (bone 8)";
    EXPECT_EQ(sword_mesh->visibility_mask, 0xFFFFu);
    EXPECT_EQ(spare_mesh->visibility_mask, 0xFFFFu) << "bone 0 is not hidden";
    battle.first_person_view = 0;
    a.place_weapon_meshes();
    EXPECT_EQ(shield_mesh->visibility_mask, 0xFFFFu);

    // Effects on: the right-hand mesh loses its swing trail and colour with every wield change.
    effects_enabled = true;
    sword_mesh->levels[0].front()->colour = 0xFF00FF00;
    sword_mesh->levels[0].front()->swing_trail = 1;
    a.reset_wielded_item_mesh_animation();
    EXPECT_EQ(sword_mesh->levels[0].front()->colour, 0xFFFFFFFFu);
    EXPECT_EQ(sword_mesh->levels[0].front()->swing_trail, 0);
    effects_enabled = false;

    // The agent belongs to the fixture and outlives the local body, whose skeleton owns the
    // meshes. Its pointers are dropped before both are destroyed.
    a.body_entity = nullptr;
    for (qorMeta_mesh*& mesh : a.body_meshes)
        mesh = nullptr;
}

// The offset needs a rider, the couching action and a lance kind, and grows with the weight of the
// upper channel. Each check changes one or two of these conditions and computes it again.
TEST_F(Carry_positions, CouchedLanceSlidesWithTheBlend) {
    item_kinds[sword].flags |= 0x40000000;
    item_kinds[sword].weapon_length = 200;
    Agent& a = spawn();
    Agent& horse = spawn(true);
    a.items[0].kind = sword;
    a.wield_slots(0, -1);
    a.action_channels[upper_channel].action = 132;
    qorStrategic_entity body;
    body.skeleton = new qorSkeleton;
    body.skeleton->set_channel_count(2);
    body.skeleton->channels[1].weight = 0.05f;
    a.body_entity = &body;
    a.update_couched_lance_offset();
    EXPECT_FLOAT_EQ(a.lance_offset, 0.0f) << "on foot";
    a.horse_id = horse.id;
    a.update_couched_lance_offset();
    // At a weight of 0.05 the lance has already moved 0.18, far more than the 0.025 that a linear
    // share of half a metre would give.
    EXPECT_FLOAT_EQ(a.lance_offset, 0.5f * 0.36f);
    body.skeleton->channels[1].weight = 1.0f;
    item_kinds[sword].weapon_length = 500;
    a.update_couched_lance_offset();
    EXPECT_FLOAT_EQ(a.lance_offset, 0.5f) << "at most half a metre";
    // Any earlier offset must be cleared once another action runs, or the lance would stay
    // shifted.
    a.action_channels[upper_channel].action = 1;
    a.update_couched_lance_offset();
    EXPECT_FLOAT_EQ(a.lance_offset, 0.0f);
    a.body_entity = nullptr;
}

TEST_F(Carry_positions, FirearmGripReadsTheKindAndTheGameVariables) {
    const char* keys[3] = {"musket_left_hand_x_dif", "musket_left_hand_y_dif", "musket_left_hand_z_dif"};
    const char* values[3] = {"0.05", "-0.1", "0.25"};
    // The pairs are written straight into the table, so the count has to be set by hand afterwards
    // for the lookup to see them.
    for (int i = 0; i < 3; ++i) {
        Game_variables.pairs[i].key = keys[i];
        Game_variables.pairs[i].value = values[i];
    }
    Game_variables.count = 3;
    qorVector offset;
    musket_left_hand_offset(offset);
    EXPECT_FLOAT_EQ(offset.x, 0.05f);
    EXPECT_FLOAT_EQ(offset.y, -0.1f);
    EXPECT_FLOAT_EQ(offset.z, 0.25f);

    // This table replaces the fixture's, so the enumerators above no longer index it. Kinds 0 and
    // 1 are two modes of one weapon.
    item_kinds = std::make_unique<Item_kind[]>(2);
    item_kind_count = 2;
    item_kinds[0].flags = item_type_musket | 0x200 | 0x20000000; // wielded in the right hand
    item_kinds[1].flags = item_type_musket | 0x100;              // its other mode, in the left
    Agent agent;
    EXPECT_EQ(right_hand_wield_bone(agent), -1) << "nothing wielded";
    agent.items[0].kind = 0;
    agent.wielded_item[0] = 0;
    EXPECT_EQ(right_hand_wield_bone(agent), 19);
    // Usage 1 selects the kind after the item's own, here kind 1, and the bone changes from 19 to
    // 14 with it.
    agent.item_alternative_usages[0] = 1;
    EXPECT_EQ(right_hand_wield_bone(agent), 14) << "the kind in its current mode";
    EXPECT_EQ(right_hand_item_mesh(agent), nullptr) << "no model built";
    qorMeta_mesh gun;
    agent.body_meshes[item_mesh_entry] = &gun;
    EXPECT_EQ(right_hand_item_mesh(agent), &gun);
    agent.body_meshes[item_mesh_entry] = nullptr;
    qorFrame frame;
    // The frame starts with values no result would have, so an identity at the end shows that it
    // was written and not merely left alone.
    frame.o = {9.0f, 9.0f, 9.0f, 1.0f};
    agent.wielded_item[0] = -1;
    EXPECT_EQ(right_hand_item_mesh(agent), nullptr);
    right_hand_wield_frame(agent, frame);
    EXPECT_EQ(frame.o.x, 0.0f) << "no kind: the identity";
}
