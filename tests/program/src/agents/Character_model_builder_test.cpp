/*
 * Checks how a character's body is assembled from its skin, troop and items. The fixture registers
 * small meshes and skeletons by name, fills the skin, troop and item tables with them, and lends
 * its game to the program. Most tests then build a body into a table of meshes, which the builder
 * reads again on the next build to decide what to keep, replace or remove. Others create whole
 * entities in a scene. The table only points at meshes the bodies own, so it must be emptied or
 * cleared before it serves another body.
 */
#include "program/src/agents/Character_model_builder.h"
#include "program/src/script/Scene_preparation_stack.h"

#include "Battle_fixture.h"
#include "Parameter_probe.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/agents/Face_mesh_cache.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/data/Face_code.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Troop.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The values index item_kinds, and the comments give the effect each kind's flags must have on the
// built body.
enum Kind {
    helmet_open,   // the beard shows
    helmet_closed, // no beard
    hood,          // no hair
    full_helm,     // covers the whole head
    mail,          // body armour without keys; there is a "mail_fem"
    plate,         // keyed body armour covering the legs
    split_boots,
    boots,
    gloves,
    sword,
    quiver,
    horse,
    kind_count
};

// The heads the cache holds, over every slot and skin.
std::set<const qorMeta_mesh*> cached_heads() {
    // Heads are gathered by address, so the size of the set is the number of separate head
    // objects. Empty entries are skipped.
    std::set<const qorMeta_mesh*> heads;
    for (const Face_mesh_cache_slot& slot : face_mesh_cache.slots)
        for (int skin = 0; skin < 2; ++skin)
            if (slot.meshes[skin][0]) heads.insert(slot.meshes[skin][0]);
    return heads;
}

// A bald-less, bearded face (hair 0, beard 0) and a second one that differs in its age only.
constexpr std::uint64_t face_a = 0x41;
// The added field starts at bit 30, well clear of the low bits that pick hair and beard.
constexpr std::uint64_t face_b = 0x41 | (40ull << 30);

// Shared ground for the builder tests: two skins, two troops and one item kind for each rule.
// Troop 0 uses skin 0; troop 1 uses skin 1, which differs in its body shape only.
class Character_model_builder : public Battle_fixture {
  protected:
    Game game;
    qorSkeleton_model* human = nullptr;
    qorScene scene{0.0f, 0.0f, 100.0f, 100.0f, 2, 2, mission_clock};
    // One entry for each part of the character, null where it has none. It carries the state from
    // one build to the next and owns nothing.
    qorMeta_mesh* table[character_mesh_count] = {};
    // The entities are held by pointer, so references handed out by new_body stay good when the
    // vector grows.
    std::vector<std::unique_ptr<qorStrategic_entity>> bodies;

    void SetUp() override {
        Battle_fixture::SetUp();
        resource_manager.clear();
        face_mesh_cache.reset();
        for (const char* name : {"agent_name", "hair_material"}) {
            auto* material = resource_manager.allocate_block<qorMaterial>(1);
            material->name = name;
            resource_manager.register_resource(material, "test_pack", 0);
        }
        human = add_skeleton("skel_human", 20);
        add_skeleton("skel_horse", 28);
        // All parts are registered before the skins below look them up by name. Kinds name only
        // one piece, such as "splitbootL" or "gloveL"; the builder finds the right-hand piece and
        // the wrist pieces with an added x under their own names.
        for (const char* name : {"battle_track",
                                 "body",
                                 "calf_l",
                                 "calf_r",
                                 "hand_L",
                                 "hand_R",
                                 "def_trousers",
                                 "troop_label_banner",
                                 "troop_label_banner_hl",
                                 "head_mesh",
                                 "hair_mesh",
                                 "beard_mesh",
                                 "helmet_open",
                                 "helmet_closed",
                                 "hood",
                                 "full_helm",
                                 "mail",
                                 "mail_fem",
                                 "splitbootL",
                                 "splitbootR",
                                 "boots",
                                 "gloveL",
                                 "gloveR",
                                 "gloveLx",
                                 "gloveRx",
                                 "sword",
                                 "scabbard",
                                 "arrows",
                                 "quiver",
                                 "horse_mesh"})
            add_mesh(name);
        // Four keys at times 0 to 30 all repeat the base positions. The shape never changes, but
        // the mesh counts as keyed and has a key at 20 for body shape 2.
        qorMesh* keyed = add_mesh("plate");
        for (int t : {0, 10, 20, 30}) {
            keyed->anim_keys.times.push_back(t);
            qorVertex_anim_key key;
            for (const qorMesh_position& p : keyed->positions)
                key.positions.push_back(p.base);
            keyed->anim_keys.keys.push_back(key);
        }

        skin_table = Skin_table();
        skin_table.skins.resize(2);
        skin_table.count = 2;
        // Both skins share the same parts, so a difference between their bodies can only come from
        // the flags set after the loop.
        for (Skin& skin : skin_table.skins) {
            skin.body_mesh = resource_manager.find_mesh("body");
            skin.calf_meshes[0] = resource_manager.find_mesh("calf_l");
            skin.calf_meshes[1] = resource_manager.find_mesh("calf_r");
            skin.hand_meshes[0] = resource_manager.find_mesh("hand_L");
            skin.hand_meshes[1] = resource_manager.find_mesh("hand_R");
            skin.skeleton = human;
            // The head, two hairs and two beards the skin's head builder fits on it.
            skin.head_mesh = resource_manager.get_meta_mesh("head_mesh");
            skin.hair_meshes.resize(2);
            for (Skin_mesh& hair : skin.hair_meshes)
                hair.mesh = resource_manager.get_meta_mesh("hair_mesh");
            skin.beard_meshes.resize(2);
            for (Skin_mesh& beard : skin.beard_meshes)
                beard.mesh = resource_manager.get_meta_mesh("beard_mesh");
            skin.hair_textures = {"hair_material"};
            skin.beard_textures = {"hair_material"};
            skin.face_textures.resize(1);
            // The colour has three different channels, so the tint test would notice a swapped
            // one.
            skin.face_textures[0].skin_colours.push_back({1.0f, 0.5f, 0.25f, 1.0f});
        }
        skin_table.skins[1].flags = 2; // body shape 2

        game.troops = std::make_unique<Troop[]>(2);
        game.troop_count = 2;
        game.troops[1].flags = 1; // skin 1
        // Both troops get the same pair of faces, so a face variant gives the same hair and beard
        // for either skin.
        for (int t = 0; t < 2; ++t) {
            game.troops[t].face_codes[0][0] = face_a;
            game.troops[t].face_codes[1][0] = face_b;
        }
        // The program gets a pointer to a member of this fixture, so TearDown has to take it back
        // before the fixture goes.
        lend_current_game(&game);

        item_kinds = std::make_unique<Item_kind[]>(kind_count);
        item_kind_count = kind_count;
        // On headgear 0x1000000 lets the beard show, bit 36 hides the hair and 0x80000000 hides
        // the whole head. The hood sets the first two: no hair, but a beard.
        kind(helmet_open, item_type_head_armor | 0x1000000, "helmet_open");
        kind(helmet_closed, item_type_head_armor, "helmet_closed");
        kind(hood, item_type_head_armor | 0x1000000 | (0x10ull << 32), "hood");
        kind(full_helm, item_type_head_armor | 0x80000000, "full_helm");
        kind(mail, item_type_body_armor, "mail");
        // The same bit means something else on body armour: it covers the legs, so no trousers are
        // added.
        kind(plate, item_type_body_armor | 0x1000000, "plate");
        kind(split_boots, item_type_foot_armor, "splitbootL");
        kind(boots, item_type_foot_armor, "boots");
        kind(gloves, item_type_hand_armor, "gloveL");
        kind(sword, item_type_one_handed | 0x400000, "sword");
        item_kinds[sword].capabilities = 1ull << 28; // carry code 1
        item_kinds[sword].variations[1].mesh_name = "scabbard";
        // Bits 60 and 61 mark this variation as the carry mesh. It lands in the carry entry of the
        // slot, beside the sword's own mesh in the item entry.
        item_kinds[sword].variations[1].mask = 3ull << 60;
        // The helper has set the count to 1, so it is raised here or the scabbard would not be
        // looked at.
        item_kinds[sword].variation_count = 2;
        kind(quiver, item_type_arrows, "arrows");
        item_kinds[quiver].capabilities = 5ull << 28;
        item_kinds[quiver].max_ammo = 20;
        item_kinds[quiver].variations[1].mesh_name = "quiver";
        item_kinds[quiver].variations[1].mask = 3ull << 60;
        item_kinds[quiver].variation_count = 2;
        kind(horse, item_type_horse, "horse_mesh");
        item_kinds[horse].body_armor = 12;
    }
    // The order matters: the table's pointers go first, then the bodies, the scene and the cached
    // heads. The resource manager is cleared near the end because meshes and skins still refer to
    // what its packs hold.
    void TearDown() override {
        for (qorMeta_mesh*& entry : table)
            entry = nullptr; // the bodies own the meshes
        bodies.clear();
        scene.clear(); // its characters' meshes hold materials of the packs
        face_mesh_cache.reset();
        clear_current_game();
        item_kinds.reset();
        item_kind_count = 0;
        skin_table = Skin_table();
        resource_manager.clear();
        Battle_fixture::TearDown();
    }

    // Builds an upright chain: each bone hangs 0.1 above its parent. Parents and local frames have
    // to be in place before finish_bones runs on them.
    qorSkeleton_model* add_skeleton(const char* name, int bones) {
        auto* model = resource_manager.allocate_block<qorSkeleton_model>(1);
        model->name = name;
        model->bones.resize(static_cast<std::size_t>(bones));
        for (int b = 1; b < bones; ++b) {
            model->bones[static_cast<std::size_t>(b)].parent = b - 1;
            model->bones[static_cast<std::size_t>(b)].local_frame.o = {0.0f, 0.0f, 0.1f, 1.0f};
        }
        model->finish_bones();
        resource_manager.register_resource(model, "test_pack", 0);
        return model;
    }
    // Each mesh is a single white rectangle. White vertices leave the skin's colour unmixed when
    // the tint test reads it back.
    qorMesh* add_mesh(const char* name) {
        qorMesh* mesh = resource_manager.allocate_block<qorMesh>(1);
        mesh->name = name;
        mesh->owned_by_pack = 1;
        mesh->add_rectangle({0, 0, 0, 0}, 1, 1, 0, 1, 1, 1, 0xFFFFFFFF);
        resource_manager.register_resource(mesh, "test_pack", 0);
        return mesh;
    }
    // Fills in the least a kind needs to be built: flags and one mesh. Kinds with a carry mesh add
    // their second variation afterwards.
    static void kind(int index, std::uint64_t flags, const char* mesh) {
        item_kinds[index].flags = flags;
        item_kinds[index].variations[0].mesh_name = mesh;
        item_kinds[index].variation_count = 1;
    }
    // The skeleton gets two animation channels before it is set up from the model. The entity
    // stays in the bodies vector until TearDown.
    qorStrategic_entity& new_body(const qorSkeleton_model& model) {
        bodies.push_back(std::make_unique<qorStrategic_entity>());
        qorStrategic_entity& body = *bodies.back();
        body.skeleton = new qorSkeleton;
        body.skeleton->set_channel_count(2);
        body.skeleton->init_from_model(model);
        return body;
    }
    // Runs both steps in the order they need: the body parts first, then the items hung on the
    // same skeleton. The same table goes into both, so a second call on the same body is a
    // rebuild. The armour totals are thrown away here.
    void build(qorStrategic_entity& body, const Item* items, int troop = 0, int face_variant = -1,
               int agent_id = -1) {
        int armour[3] = {};
        build_character_body(body, false, troop, face_variant, Item{}, table, armour, items, agent_id, -1);
        attach_equipment_meshes(body, false, troop, table, items, agent_id);
    }
    // Gives -1 for a skinned mesh too, since such a mesh belongs to the skeleton as a whole and
    // not to one bone.
    static int bone_of(qorStrategic_entity& body, const qorMeta_mesh* meta) {
        for (int b = 0; b < body.skeleton->bone_count; ++b)
            if (body.skeleton->is_mesh_attached_to_bone(b, meta)) return b;
        return -1;
    }
    // Looks in the skeleton's own list, which holds the meshes that follow all the bones rather
    // than hanging on one.
    static bool skinned(qorStrategic_entity& body, const qorMeta_mesh* meta) {
        const auto& list = body.skeleton->meta_meshes;
        return std::find(list.begin(), list.end(), meta) != list.end();
    }
};

Item item(int kind) {
    Item it;
    it.kind = kind;
    return it;
}

TEST_F(Character_model_builder, HelmetsHideHairAndBeardAndTakingThemOffBringsThemBack) {
    const struct {
        int helmet;
        bool head, hair, beard;
        int helmet_bone; // -1 none, -2 skinned
    } cases[] = {
        {-1, true, true, true, -1},         {helmet_closed, true, true, false, 9},
        {-1, true, true, true, -1},         {hood, true, false, true, 9},
        {helmet_open, true, true, true, 9}, {full_helm, false, false, false, 9},
        {-1, true, true, true, -1},
    };
    // One body and one table serve every case, so each row also tests the change from the row
    // before it. The rows without a helmet check that hidden parts come back.
    qorStrategic_entity& body = new_body(*human);
    Item items[10];
    for (const auto& c : cases) {
        // Slot 4 is the head slot; an empty item there takes the last helmet off.
        items[4] = c.helmet >= 0 ? item(c.helmet) : Item{};
        build(body, items);
        EXPECT_EQ(table[mesh_entry_head] != nullptr, c.head) << c.helmet;
        EXPECT_EQ(table[mesh_entry_hair] != nullptr, c.hair) << c.helmet;
        EXPECT_EQ(table[mesh_entry_beard] != nullptr, c.beard) << c.helmet;
        if (table[mesh_entry_head]) {
            EXPECT_TRUE(skinned(body, table[mesh_entry_head]));
        }
        if (c.helmet_bone == -1) {
            EXPECT_EQ(table[mesh_entry_head_armour], nullptr);
        } else {
            ASSERT_NE(table[mesh_entry_head_armour], nullptr);
            EXPECT_EQ(bone_of(body, table[mesh_entry_head_armour]), c.helmet_bone);
            // The helmet's frame is scaled to 0.95, so its first axis no longer has length 1.
            EXPECT_NEAR(table[mesh_entry_head_armour]->frame.x_axis.x, 0.95f, 1e-6f);
        }
    }
}

// A module's -50 trigger reads the agent, its troop, the item's modifier and the piece (0 for the item's
// own mesh) as parameters 1 to 4, for a weapon as for a helmet.
TEST_F(Character_model_builder, TheMeshMadeTriggerReadsAgentTroopModifierAndPiece) {
    parameter_probe::load(item_kinds[sword].triggers, {-50});
    parameter_probe::load(item_kinds[helmet_closed].triggers, {-50});
    const struct {
        const char* what;
        int slot, kind, modifier;
    } cases[] = {{"weapon", 2, sword, 7}, {"helmet", 4, helmet_closed, 13}};
    // The weapon and the helmet are put on separate bodies, so the values read back can come from
    // one item only.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (qorMeta_mesh*& entry : table)
            entry = nullptr; // the earlier body keeps its meshes
        Item items[10];
        items[c.slot] = item(c.kind);
        items[c.slot].set_modifier(c.modifier);
        // The probe is emptied just before the build, so a trigger that doesn't run cannot pass on
        // the values of the case before.
        parameter_probe::reset();
        build(new_body(*human), items, 1, -1, 23);
        // The 23 is the agent id and the 1 the troop, both as passed to build above. The modifiers
        // differ, 7 and 13, so a value kept from the other case would show.
        EXPECT_EQ(parameter_probe::read(), (std::array<std::int64_t, 4>{23, 1, c.modifier, 0}));
    }
}

TEST_F(Character_model_builder, UnchangedRebuildKeepsEveryMeshObject) {
    effects_enabled = true; // wrist pieces merge with the split boots into entry 8
    // A wrist piece of its own material keeps it in the merged set.
    qorMaterial* wrist_material = resource_manager.get_material("hair_material");
    // Only the left wrist gets the other material; the right one keeps its own, and both must come
    // through the merge unchanged.
    resource_manager.find_mesh("gloveLx")->set_material(wrist_material);
    qorStrategic_entity& body = new_body(*human);
    Item items[10];
    items[0] = item(sword);
    items[1] = item(quiver);
    items[4] = item(helmet_open);
    items[5] = item(mail);
    items[6] = item(split_boots);
    items[7] = item(gloves);
    build(body, items);
    qorMeta_mesh* before[character_mesh_count];
    std::copy(std::begin(table), std::end(table), before);
    // Comparing pointers alone would miss a mesh attached a second time on a rebuild, so the
    // lengths of both lists are kept as well.
    const std::size_t skinned_count = body.skeleton->meta_meshes.size();
    const std::size_t entity_count = body.meta_meshes.size();
    ASSERT_NE(table[mesh_entry_extra_pieces], nullptr);
    {
        // One mesh a piece (the boots, then the wrists), each on its own material.
        const std::vector<qorMesh*>& merged = table[mesh_entry_extra_pieces]->levels[0];
        // Two boots and two wrists make four. The order is checked by name below, boots before
        // wrists and left before right.
        ASSERT_EQ(merged.size(), 4u);
        const char* names[] = {"splitbootL", "splitbootR", "gloveLx", "gloveRx"};
        for (std::size_t i = 0; i < merged.size(); ++i)
            EXPECT_EQ(merged[i]->material, resource_manager.find_mesh(names[i])->material) << names[i];
        EXPECT_EQ(merged[2]->material, wrist_material);
    }
    EXPECT_EQ(table[mesh_entry_left_foot], nullptr) << "split boots replace the feet";
    EXPECT_EQ(table[mesh_entry_left_wrist], nullptr) << "merged while effects are on";
    EXPECT_EQ(bone_of(body, table[mesh_entry_left_hand]), 13);
    EXPECT_EQ(bone_of(body, table[mesh_entry_right_hand]), 18);
    EXPECT_NE(table[mesh_entry_trousers], nullptr) << "mail leaves the legs bare";
    EXPECT_EQ(bone_of(body, table[item_mesh_entry + 0]), 19);
    EXPECT_NE(table[carry_mesh_entry + 0], nullptr) << "the scabbard";
    // Several passes catch a rebuild that keeps the meshes once but changes some state the next
    // one depends on.
    for (int pass = 0; pass < 3; ++pass) {
        build(body, items);
        for (int e = 0; e < character_mesh_count; ++e)
            EXPECT_EQ(table[e], before[e]) << "entry " << e;
    }
    EXPECT_EQ(body.skeleton->meta_meshes.size(), skinned_count);
    EXPECT_EQ(body.meta_meshes.size(), entity_count);

    // Taking the boots and gloves off removes the merged pieces and gives back the skin's feet and hands.
    items[6] = Item{};
    items[7] = Item{};
    build(body, items);
    EXPECT_EQ(table[mesh_entry_extra_pieces], nullptr);
    ASSERT_NE(table[mesh_entry_left_foot], nullptr);
    EXPECT_EQ(table[mesh_entry_left_foot]->name, "calf_l");
    EXPECT_EQ(bone_of(body, table[mesh_entry_left_foot]), 2);
    EXPECT_EQ(table[mesh_entry_left_hand]->name, "hand_L");
    effects_enabled = false;
}

TEST_F(Character_model_builder, CachedHeadsAreHairlessExactlyWhenTheDrawIsAMultipleOfSeven) {
    Random_seed = 987654;
    Item items[10];
    int hairless = 0;
    // At one chance in seven, 210 agents give about 30 hairless ones. The bounds of 10 and 60 only
    // guard against a draw that never or nearly always hits.
    const int agents = 210;
    std::set<const qorMeta_mesh*> heads_built; // every head the cache ever held
    for (int i = 0; i < agents; ++i) {
        // Works out the next random number before the build uses it up. Bits 16 to 30 of the new
        // state are the draw, from 0 to 32767, and a multiple of seven means no hair.
        const std::uint32_t next = Random_seed * 214013u + 2531011u;
        const bool expect_hairless = ((next >> 16) & 0x7fff) % 7 == 0;
        qorStrategic_entity& body = new_body(*human);
        // The troop, and with it the skin, changes every 16 agents: 0 to 15 use skin 0, 16 to 31
        // skin 1. The variant i runs through all the slots for both, so 32 heads are built in the
        // first 32 rounds.
        build(body, items, (i / 16) % 2, i);
        ASSERT_NE(table[mesh_entry_head], nullptr);
        // Collected in every round, so a head that was later replaced would still be counted and
        // push the total above 32.
        for (const qorMeta_mesh* head : cached_heads())
            heads_built.insert(head);
        EXPECT_EQ(table[mesh_entry_hair] == nullptr, expect_hairless) << i;
        EXPECT_NE(table[mesh_entry_beard], nullptr);
        if (expect_hairless) ++hairless;
        // The next agent has a body of its own. Its build must start from an empty table and not
        // try to reuse meshes that hang on this one.
        clear_character_meshes(body, table);
    }
    EXPECT_GT(hairless, 10);
    EXPECT_LT(hairless, 60);
    EXPECT_EQ(heads_built.size(), 32u) << "one head per slot and skin";
    // The cache still holds the very heads it built first: none was dropped or built again.
    EXPECT_EQ(cached_heads(), heads_built);

    // With the cache switched off every head is built: the cache is left as it was, and no hairless
    // draw is made for a copy of it.
    head_cache_disabled = 1;
    qorStrategic_entity& body = new_body(*human);
    // Taken before the build: an unchanged seed afterwards proves that no random number was drawn
    // at all.
    const std::uint32_t seed = Random_seed;
    build(body, items, 0, 3);
    head_cache_disabled = 0;
    EXPECT_EQ(Random_seed, seed);
    EXPECT_EQ(cached_heads(), heads_built);
    EXPECT_NE(table[mesh_entry_head], nullptr);
    // With no hairless draw the hair is sure to be there, so this holds whatever the seed.
    EXPECT_NE(table[mesh_entry_hair], nullptr);
}

TEST_F(Character_model_builder, BodyShapeTwoPlaysKeyedArmourAtTwentyElseItsFemaleMesh) {
    qorStrategic_entity& body = new_body(*human);
    Item items[10];
    items[5] = item(plate);
    // Troop 1 brings skin 1 and so body shape 2. Plate has keys, so the shape is chosen by time 20
    // on the same mesh, without a separate female one.
    build(body, items, 1);
    ASSERT_NE(table[mesh_entry_body], nullptr);
    EXPECT_EQ(table[mesh_entry_body]->levels[0].front()->anim_time, 20.0f);
    EXPECT_EQ(table[mesh_entry_trousers], nullptr) << "plate covers the legs";
    qorMeta_mesh* keyed = table[mesh_entry_body];

    items[5] = item(mail);
    build(body, items, 1);
    ASSERT_NE(table[mesh_entry_body], keyed);
    // Mail has no keys, so the builder looks for its name with "_fem" added and uses that mesh
    // instead.
    EXPECT_EQ(table[mesh_entry_body]->levels[0].front()->name, "mail_fem");
    qorMeta_mesh* female = table[mesh_entry_body];
    build(body, items, 1);
    EXPECT_EQ(table[mesh_entry_body], female) << "kept by the next rebuild";

    qorStrategic_entity& other = new_body(*human);
    // A second table keeps this body apart from the first, whose meshes stay in the shared one.
    // Troop 0 with the same mail must get the plain mesh.
    qorMeta_mesh* own[character_mesh_count] = {};
    int armour[3] = {};
    build_character_body(other, false, 0, -1, Item{}, own, armour, items, -1, -1);
    EXPECT_EQ(own[mesh_entry_body]->levels[0].front()->name, "mail") << "body shape 0";
    clear_character_meshes(other, own);
}

TEST_F(Character_model_builder, SkinPartsAreTintedAndTheHorseHasItsOwnBody) {
    qorStrategic_entity& body = new_body(*human);
    Item items[10];
    build(body, items);
    ASSERT_NE(table[mesh_entry_body], nullptr);
    // One vertex is enough: the parts are tinted as a whole, and the rectangle started out white.
    const std::uint32_t tint = table[mesh_entry_body]->levels[0].front()->get_vertices().front().colour;
    EXPECT_EQ(tint, pack_colour(1.0f, 0.5f, 0.25f, 1.0f));
    EXPECT_EQ(table[mesh_entry_label]->levels[0].front()->draw_setting, 2);
    // The banner is built with the body but starts hidden.
    EXPECT_EQ(table[mesh_entry_banner]->visibility_mask, 0u);
    EXPECT_FLOAT_EQ(body.skeleton->bones[0].response_rate, 0.5f);
    // The horse below goes into the same table, so the man's meshes are taken off first.
    clear_character_meshes(body, table);

    qorStrategic_entity& steed = new_body(*resource_manager.get_skeleton_model("skel_horse"));
    int armour[3] = {};
    Item mount = item(horse);
    // A horse has no troop or face, hence the two -1. Its item is passed as the mount, and its
    // armour of 12 counts for both body and legs.
    build_character_body(steed, true, -1, -1, mount, table, armour, items, -1, -1);
    EXPECT_EQ(armour[0], 12);
    EXPECT_EQ(armour[2], 12);
    ASSERT_NE(table[mesh_entry_body], nullptr);
    EXPECT_TRUE(skinned(steed, table[mesh_entry_body]));
    EXPECT_EQ(table[mesh_entry_head], nullptr);
    EXPECT_FLOAT_EQ(steed.skeleton->bones[7].response_rate, 0.3f);
    EXPECT_FLOAT_EQ(steed.bounds.centre.z, 1.3f);
}

TEST_F(Character_model_builder, CreationChecksTheSkeletonOfItsAction) {
    qorSkeleton_anim anim;
    anim.channels.resize(20);
    // Bone 5 of the fixture's upright chain turns a quarter about y: the bones above it lean along x.
    const float half = std::sqrt(0.5f);
    anim.channels[5].rotations.times = {0, 10};
    anim.channels[5].rotations.values = {{half, 0, half, 0}, {half, 0, half, 0}};
    qorSkeleton_anim short_anim;
    // Five channels cannot drive the 20 bones of the human skeleton, which is the mismatch the
    // second creation must report.
    short_anim.channels.resize(5);
    Action_set saved;
    // The global action set is put aside and replaced by a small one. The swap at the end brings
    // it back, so it no longer points at the animations of this test.
    std::swap(saved, action_set);
    // The two codes used are 3 and 7, so the table needs 8 entries for the higher one to be in
    // range.
    action_set.count = 8;
    action_set.actions = std::make_unique<Animation_action[]>(8);
    for (int code : {3, 7}) {
        action_set.actions[code].sequences = std::make_unique<Action_sequence[]>(1);
        action_set.actions[code].sequence_count = 1;
        action_set.actions[code].sequences[0].animation = code == 3 ? &anim : &short_anim;
        action_set.actions[code].sequences[0].end_frame = 10;
    }
    game.troops[0].equipment[0] = item(sword);
    game.troops[0].equipment[4] = item(hood);
    qorFrame frame;
    make_identity_frame(frame);
    frame.o = {5.0f, 6.0f, 0.0f, 1.0f};
    // Left at its defaults, the choice changes nothing, so the sword and hood given to troop 0
    // above are what the entity wears.
    const Equipment_choice own_equipment; // the troop's own items
    qorStrategic_entity* entity = create_character_entity(scene, 0, -1, frame, 3, -1, table, own_equipment);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->skeleton->bone_count, 20);
    EXPECT_FLOAT_EQ(entity->skeleton->channels[0].weight, 1.0f);
    EXPECT_EQ(entity->skeleton->channels[0].animation, &anim);
    // The pose computed at creation is the animation's, not the bind pose.
    EXPECT_NEAR(entity->skeleton->bones[6].skeleton_frame.o.x, 0.1f, 1e-4f);
    // The chain bends at bone 5, so the bones above it lie along x: 0.1 for bone 6 and 14 steps of
    // 0.1, or 1.4, for bone 19.
    EXPECT_NEAR(entity->skeleton->bones[19].skeleton_frame.o.x, 1.4f, 1e-4f);
    EXPECT_EQ(table[mesh_entry_hair], nullptr) << "the hood";
    EXPECT_NE(table[item_mesh_entry], nullptr);
    EXPECT_EQ(table[carry_mesh_entry]->visibility_mask, 0xFFFFu) << "the scabbard shows";
    EXPECT_FLOAT_EQ(entity->bounds.radius, 100000.0f);
    EXPECT_FLOAT_EQ(entity->frame.o.x, 5.0f);
    // Removing the entity takes its meshes with it, so the table is emptied before the next
    // creation could read it.
    scene.remove_entity(entity->id);
    for (qorMeta_mesh*& entry : table)
        entry = nullptr;

    try {
        create_character_entity(scene, 0, -1, frame, 7, -1, table, own_equipment);
        ADD_FAILURE() << "a five-bone animation on a 20-bone skeleton";
    } catch (const Fatal_error_exception& e) {
        // The message names the action code, 7, so the check also shows which animation was
        // refused.
        EXPECT_STREQ(e.what(), "Incorrect skeleton type for anim 7 at creation.");
    }
    // Whatever the refused creation left in the table is dropped here without being followed.
    for (qorMeta_mesh*& entry : table)
        entry = nullptr;
    std::swap(saved, action_set);
}

TEST_F(Character_model_builder, ScriptCharactersGoIntoTheSceneBeingPreparedWithItsChoices) {
    qorFrame frame;
    make_identity_frame(frame);
    EXPECT_EQ(create_character_entity_for_script(0, -1, frame, -1, -1), nullptr) << "no scene prepared";

    // The mission's chooser is shown the choice it dresses the character by.
    struct Chooser : Null_battle_mission_service {
        // A copy, not a reference, so it can still be read once the stack has been popped.
        Equipment_choice seen;
        bool choose_equipment(int, const Equipment_choice& choice, Item (&)[10]) override {
            seen = choice;
            return true;
        }
    } chooser;
    Battle_mission_service& previous = program_context().battle_mission();
    program_context().set_battle_mission(chooser);
    qorScene outer{0.0f, 0.0f, 100.0f, 100.0f, 2, 2, mission_clock};
    // Every value differs from those of the choice above it, so taking the wrong level of the
    // stack would show in the checks.
    const Equipment_choice below{1, 1, {2}};
    Equipment_choice top{7, 2, {8, 9}};
    scene_preparation_stack.push(outer, below);
    scene_preparation_stack.push(scene, top);
    // The preparer's block changes its choice after the push: the character is dressed by the choice
    // as it stands when the character is made.
    top.mask = 0x70;
    top.kinds[1] = 11;
    const std::size_t before = scene.pending_entities.size();
    qorStrategic_entity* entity = create_character_entity_for_script(0, -1, frame, -1, -1);
    // One pop for each push: the stack is global and must be empty again before the local scene
    // and choices go.
    scene_preparation_stack.pop();
    scene_preparation_stack.pop();
    // The program refers to the local chooser until this line, so the earlier service is put back
    // before the test ends.
    program_context().set_battle_mission(previous);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(scene.pending_entities.size(), before + 1) << "the top scene, not the one below it";
    EXPECT_TRUE(outer.pending_entities.empty() && outer.active_entities.empty());
    EXPECT_EQ(chooser.seen.mask, 0x70);
    // The count and the first kind were not touched after the push. The mask 0x70 and the kind 11
    // are the later values, in place of 7 and 9.
    EXPECT_EQ(chooser.seen.count, 2);
    EXPECT_EQ(chooser.seen.kinds[0], 8);
    EXPECT_EQ(chooser.seen.kinds[1], 11);
    EXPECT_EQ(scene_preparation_stack.top(), nullptr);
    scene.remove_entity(entity->id);
}

} // namespace

// The label banner wears the troop's own instance of the module's troop-banner tableau; the highlight
// copy keeps its mesh's material, and without the tableau so does the banner.
TEST_F(Character_model_builder, TheLabelBannerWearsTheTroopsBannerTableau) {
    Item items[10];
    // Built while the tableau table is still empty, which is the case where the banner has to keep
    // its mesh's own material.
    qorStrategic_entity& plain = new_body(*human);
    build(plain, items, 1);
    ASSERT_NE(table[mesh_entry_banner], nullptr);
    const qorMaterial* own = resource_manager.find_mesh("troop_label_banner")->material;
    EXPECT_EQ(table[mesh_entry_banner]->levels[0].front()->material, own);
    clear_character_meshes(plain, table);

    // Sets up one tableau at index 0 and points the engine's banner code at it. The instances
    // start empty, so any found later were made by the build.
    tableau_material_table.count = 1;
    tableau_material_table.materials.resize(1);
    tableau_material_table.materials[0].width = 256;
    tableau_material_table.materials[0].height = 256;
    tableau_material_table.engine_codes[3] = 0; // "tab_game_troop_label_banner"
    qorStrategic_entity& body = new_body(*human);
    build(body, items, 1);
    ASSERT_NE(table[mesh_entry_banner], nullptr);
    const auto& level = table[mesh_entry_banner]->levels[0];
    // The first mesh is the banner and the second its highlight copy; only the first may take the
    // tableau's material.
    ASSERT_EQ(level.size(), 2u);
    const Tableau_material& tableau = tableau_material_table.materials[0];
    // One build for one troop makes exactly one instance, and it carries the troop's index, 1.
    ASSERT_EQ(tableau.instances.size(), 1u);
    EXPECT_EQ(level[0]->material, tableau.instances[0]);
    EXPECT_EQ(tableau.instances[0]->reserved_a, 1) << "the troop's instance";
    EXPECT_NE(level[1]->material, tableau.instances[0]);
    // The banner still uses a material of the tableau, so the meshes are taken off before the
    // table is cleared.
    clear_character_meshes(body, table);
    tableau_material_table.clear();
}
