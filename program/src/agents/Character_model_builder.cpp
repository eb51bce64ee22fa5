// The character model builder: body parts from the skin and the armour, heads from the face code and
// the head cache, weapon meshes from the weapon slots. Every part is kept while its mesh carries the
// wanted name, so equipment changes rebuild only what changed.
#include "program/src/agents/Character_model_builder.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/agents/Face_mesh_cache.h"
#include "program/src/agents/Skin_heads.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Face_code.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Scene_preparation_stack.h"
#include "program/src/services/Program_context.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/Terrain_mesh_ops.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>
#include <string>
#include <vector>

// Builds the meshes of a character or horse into a table of meta meshes and hands each one to the
// entity or its skeleton to be drawn. A fresh entity and an agent's rebuild both go through
// build_character_body and then attach_equipment_meshes; weapons are then made visible by
// attach_carried_items for a new character, or by the agent's own placement. The table and the
// entity point at the same meshes, so an entry is dropped through remove_entry, which detaches
// before it deletes. The face parameters in current_face_params are shared state: they are set
// before the head, which comes before the helmet fitted to it. Feet and hands must both run before
// the extra pieces they collect are merged.
std::uint8_t head_cache_disabled = 0;

namespace {

constexpr int item_mesh_created_event = -50;
// On a helmet it is the clear bit that acts: the beard is hidden unless this is set. On body
// armour the set bit keeps the default trousers from being built.
constexpr std::uint64_t head_armour_shows_beard = 0x1000000; // body armour: covers the legs
// This is bit 36, so the test needs a 64-bit constant.
constexpr std::uint64_t head_armour_hides_hair = 0x10ull << 32;
// Head, hair and beard are all removed under such a helmet, and the helmet is not fitted to the
// face.
constexpr std::uint64_t head_armour_covers_head = 0x80000000;
// All four bits must be set for a piece to be skinned. A helmet with only some of them is neither
// skinned nor fitted to the face; it hangs on the head bone as modelled, apart from the head
// scale.
constexpr std::uint64_t skinned_armour_bits = 0xF00;
constexpr std::uint64_t carry_mesh_tag = 3ull << 60;
// Applied to the skin's head parts and to unskinned helmets alike, so that the two shrink
// together.
constexpr float head_scale = 0.95f;
// A head's owner word: which parts were hidden when it was built.
constexpr std::uint32_t head_built_without_hair = 0x1;
// The two bits combine: a helmet that hides both hair and beard gives the word 3, a bare head
// gives 0.
constexpr std::uint32_t head_built_without_beard = 0x2;
// Bone numbers of the human skeleton. put_on_bone compares them with the skeleton's bone count, so
// a smaller skeleton hides the piece instead of being indexed past its end.
constexpr int bone_left_foot_piece = 2;
constexpr int bone_right_foot_piece = 5;
constexpr int bone_left_hand = 13;
constexpr int bone_right_hand = 18;
constexpr int bone_left_wrist = 12;
constexpr int bone_right_wrist = 17;
// Where new weapon meshes hang, hidden, until a placement step shows or moves them.
constexpr int bone_item_default = 19;

// The feet, hand, body and helmet builders rebuild such a kind even when the mesh name matches, so
// that its triggers run again on fresh meshes. The test is for triggers of whatever event, not
// just the creation event.
bool has_triggers(const Item_kind& kind) {
    return kind.triggers.count > 0;
}

// The test that decides whether a part is kept. An empty entry gives false, so a missing part
// counts as changed.
bool named(const qorMeta_mesh* meta, const char* name) {
    return meta && meta->name == name;
}

// A meta mesh of copies of the named meshes and their levels of detail; a name no mesh carries
// gives the manager's fallback mesh, with its warning.
qorMeta_mesh* copy_meta_mesh(const char* name) {
    // The result is a new object for the caller to place in the table and hand to the entity or
    // skeleton.
    qorMeta_mesh* meta = resource_manager.create_meta_mesh(name, false);
    if (meta->level_count == 0) {
        if (qorMesh* fallback = resource_manager.get_mesh(name))
            meta->add_mesh(0, qorMesh::create_copy(*fallback));
        // The wanted name is set again after the fallback goes in, so the next rebuild's name test
        // matches and the part is not rebuilt each time.
        meta->name = name;
        meta->compute_bounding_box();
    }
    return meta;
}

// Takes only the pointer out of the list and does not delete the mesh. A mesh that is not listed
// is no error.
void erase_from(std::vector<qorMeta_mesh*>& list, const qorMeta_mesh* meta) {
    auto it = std::find(list.begin(), list.end(), meta);
    if (it != list.end()) list.erase(it);
}

// The single way an entry is destroyed. Depending on how it was added, the mesh is held by the
// skeleton or by the entity's list, so both must let go of it before the delete or one would keep
// a dangling pointer. An empty entry is left as it is, so callers need not check.
void remove_entry(qorStrategic_entity& entity, qorMeta_mesh** table, int entry) {
    qorMeta_mesh* meta = table[entry];
    if (!meta) return;
    table[entry] = nullptr;
    if (entity.skeleton) entity.skeleton->remove_attached_mesh(meta);
    erase_from(entity.meta_meshes, meta);
    delete meta;
}

// Skinned: drawn with the skeleton's palette. Without a skeleton the entity keeps it.
void make_skinned(qorStrategic_entity& entity, qorMeta_mesh* meta) {
    meta->set_skinned_drawing(true);
    if (entity.skeleton)
        entity.skeleton->add_meta_mesh(meta);
    else
        entity.meta_meshes.push_back(meta);
}

// Hung rigidly on a bone. A bone the skeleton lacks gets nothing: the entity keeps the mesh hidden.
void put_on_bone(qorStrategic_entity& entity, qorMeta_mesh* meta, int bone) {
    // A negative bone, such as the -1 that get_carry_frame gives an unlisted kind, fails this
    // test, as does a number equal to the bone count or above it.
    if (entity.skeleton && bone >= 0 && bone < entity.skeleton->bone_count) {
        entity.skeleton->attach_mesh_to_bone(bone, meta);
        return;
    }
    meta->visibility_mask = 0;
    // The entity still takes the mesh, so that remove_entry finds it in the list later.
    entity.meta_meshes.push_back(meta);
}

// The old mesh is deleted first, so meta must not be the mesh already in this entry. The new one
// is only recorded here; the caller still has to skin it or put it on a bone.
void set_entry(qorStrategic_entity& entity, qorMeta_mesh** table, int entry, qorMeta_mesh* meta) {
    remove_entry(entity, table, entry);
    table[entry] = meta;
}

// Only the axes are scaled and the origin stays put, so the mesh shrinks towards the origin of its
// own frame.
qorFrame scaled_identity(float factor) {
    qorFrame frame;
    make_identity_frame(frame);
    frame.x_axis = frame.x_axis.scaled(factor);
    frame.y_axis = frame.y_axis.scaled(factor);
    frame.z_axis = frame.z_axis.scaled(factor);
    return frame;
}

// The item's -50 triggers with the Game's event context: agent, troop, part and the new meshes.
void fire_mesh_created(const Item& item, int agent_id, int troop, int part, qorMeta_mesh* mesh,
                       qorMeta_mesh* second, int parameter_4) {
    // The kind indexes item_kinds directly, so an empty or out-of-range item has to stop here.
    if (item.kind < 0 || item.kind >= item_kind_count) return;
    Item_kind& kind = item_kinds[item.kind];
    if (!has_triggers(kind) || !kind.triggers.has_event(item_mesh_created_event)) return;
    // Without a game the event context is skipped, but the parameters are still written and the
    // triggers still fire.
    if (current_game) {
        current_game->event_agent = agent_id;
        current_game->event_troop = troop;
        current_game->event_equipment_slot = part;
        current_game->event_meta_mesh = mesh;
        current_game->event_second_meta_mesh = second;
        current_game->event_mesh = nullptr;
    }
    trigger_parameters()[0] = agent_id;
    trigger_parameters()[1] = troop;
    trigger_parameters()[2] = item.get_modifier();
    // Tells apart several calls for one item: gloves pass 0 for the hand and 1 for the call that
    // brings the wrist.
    trigger_parameters()[3] = parameter_4;
    kind.triggers.fire(item_mesh_created_event);
}

// Callers must test for null: an empty skin table gives null for every index.
Skin* skin_at(int index) {
    if (index < 0 || index >= static_cast<int>(skin_table.skins.size())) return nullptr;
    return &skin_table.skins[static_cast<std::size_t>(index)];
}

// Falls back to all channels full when the skin, the texture or its colour list is missing. A
// colour index out of range takes the first colour instead: with three colours, index 5 reads
// colour 0.
std::uint32_t skin_colour_of(const Face_params& params) {
    const Skin* skin = skin_at(params.skin);
    if (!skin || params.face_texture < 0 ||
        params.face_texture >= static_cast<int>(skin->face_textures.size()))
        return 0xFFFFFFFF;
    const Face_texture& texture = skin->face_textures[static_cast<std::size_t>(params.face_texture)];
    if (texture.skin_colours.empty()) return 0xFFFFFFFF;
    const int index =
        params.skin_colour >= 0 && params.skin_colour < static_cast<int>(texture.skin_colours.size())
            ? params.skin_colour
            : 0;
    const std::array<float, 4>& c = texture.skin_colours[static_cast<std::size_t>(index)];
    return pack_colour(c[0], c[1], c[2], c[3]);
}

// Gives the table its own copy, so that deleting or transforming an entry leaves the cached mesh
// untouched.
qorMeta_mesh* clone_or_null(const qorMeta_mesh* meta) {
    return meta ? clone_meta_mesh(*meta) : nullptr;
}

// Overwrites the three pointers without deleting what they held, so the caller must have emptied
// them first.
void build_head_parts(Skin& skin, Face_params& params, qorMeta_mesh*& head, qorMeta_mesh*& hair,
                      qorMeta_mesh*& beard) {
    Head_meshes out;
    build_head(skin, params, module_settings.limit_hair_colors != 0, out);
    head = out.head;
    hair = out.hair;
    beard = out.beard;
}

Face_code code_of(const std::uint64_t (&words)[4]) {
    Face_code code;
    for (int i = 0; i < 4; ++i)
        code.words[i] = words[i];
    return code;
}

void store_code(std::uint64_t (&words)[4], const Face_code& code) {
    for (int i = 0; i < 4; ++i)
        words[i] = code.words[i];
}

// A skin part (body, foot, hand) tinted with the skin colour.
qorMeta_mesh* tinted_copy(const qorMesh& mesh, std::uint32_t colour) {
    // Copies by the mesh's name rather than from the object itself, which brings its levels of
    // detail along. The copy carries that same name, which the keep test of the next rebuild
    // compares.
    qorMeta_mesh* meta = copy_meta_mesh(mesh.name.c_str());
    set_meta_mesh_vertex_colors(*meta, colour);
    return meta;
}

// One piece merged into entry 8: a pack mesh on a bone (-1: skinned with its own weights).
struct Extra_piece {
    // Borrowed from the resource manager; the list does not own it.
    const qorMesh* mesh;
    int bone;
};

// Turns one side's name into the other's: "boot_L" with 'R' gives "boot_R". An empty name stays
// empty, since it has no last character to replace.
qorString with_last_character(const qorString& name, char c) {
    std::string text = name.c_str();
    if (text.empty()) return qorString();
    text.back() = c;
    return qorString(text.c_str());
}

// Handles three cases. Bare feet take the skin's two calf meshes, each on its bone; boots whose
// name ends in 'L' go as two pieces to the merged entry; other boots are one skinned mesh kept in
// the left foot entry.
void build_feet(qorStrategic_entity& entity, qorMeta_mesh** table, const Skin& skin, std::uint32_t colour,
                const Item& boots, int agent_id, int troop, std::vector<Extra_piece>& pieces) {
    const Item_kind* kind = boots.get_kind();
    if (!kind) {
        // The left calf stands for the pair: without it neither foot is drawn, even if the skin
        // has a right one.
        const qorMesh* left = skin.calf_meshes[0];
        if (!left) {
            remove_entry(entity, table, mesh_entry_left_foot);
            remove_entry(entity, table, mesh_entry_right_foot);
            return;
        }
        // Only the left name is compared, which is enough because both bare feet are built
        // together and removed together.
        if (named(table[mesh_entry_left_foot], left->name.c_str())) return;
        remove_entry(entity, table, mesh_entry_left_foot);
        remove_entry(entity, table, mesh_entry_right_foot);
        table[mesh_entry_left_foot] = tinted_copy(*left, colour);
        put_on_bone(entity, table[mesh_entry_left_foot], bone_left_foot_piece);
        if (const qorMesh* right = skin.calf_meshes[1]) {
            table[mesh_entry_right_foot] = tinted_copy(*right, colour);
            put_on_bone(entity, table[mesh_entry_right_foot], bone_right_foot_piece);
        }
        return;
    }
    const qorString name = boots.get_mesh_name();
    // The length is tested first because an empty name has no last character to read.
    if (name.length() > 0 && name.c_str()[name.length() - 1] == 'L') {
        // Split boots: one piece per foot, merged into the extra pieces.
        remove_entry(entity, table, mesh_entry_left_foot);
        remove_entry(entity, table, mesh_entry_right_foot);
        // Bone -1 tells the merge to keep the piece's own weights; otherwise the whole piece
        // follows its foot bone.
        const bool skinned = (kind->flags & skinned_armour_bits) == skinned_armour_bits;
        if (const qorMesh* left = resource_manager.get_mesh(name.c_str()))
            pieces.push_back({left, skinned ? -1 : bone_left_foot_piece});
        const qorString right_name = with_last_character(name, 'R');
        if (const qorMesh* right = resource_manager.get_mesh(right_name.c_str()))
            pieces.push_back({right, skinned ? -1 : bone_right_foot_piece});
        return;
    }
    if (named(table[mesh_entry_left_foot], name.c_str()) && !has_triggers(*kind)) return;
    // The single boot mesh covers both feet, so a bare right foot left from the last build must go
    // or it would be drawn along with the boots.
    remove_entry(entity, table, mesh_entry_right_foot);
    remove_entry(entity, table, mesh_entry_left_foot);
    table[mesh_entry_left_foot] = copy_meta_mesh(name.c_str());
    make_skinned(entity, table[mesh_entry_left_foot]);
    fire_mesh_created(boots, agent_id, troop, 6, table[mesh_entry_left_foot], nullptr, 0);
    if (table[mesh_entry_right_foot])
        fire_mesh_created(boots, agent_id, troop, 6, table[mesh_entry_right_foot], nullptr, 1);
}

// The caller must have checked that the gloves have a kind, since it is dereferenced here. The
// glove hangs on the hand bone; an optional wrist part is either merged into the extra pieces or
// kept in an entry of its own.
void build_hand(qorStrategic_entity& entity, qorMeta_mesh** table, const Item& gloves, int side, int agent_id,
                int troop, std::vector<Extra_piece>& pieces) {
    const int entry = side == 0 ? mesh_entry_left_hand : mesh_entry_right_hand;
    const int wrist_entry = side == 0 ? mesh_entry_left_wrist : mesh_entry_right_wrist;
    const int bone = side == 0 ? bone_left_hand : bone_right_hand;
    const int wrist_bone = side == 0 ? bone_left_wrist : bone_right_wrist;
    const Item_kind& kind = *gloves.get_kind();
    // From an item mesh "glove_L" the left side gives "glove_L", the right "glove_R", and the left
    // wrist is then looked up as "glove_Lx".
    const qorString glove = with_last_character(gloves.get_mesh_name(), side == 0 ? 'L' : 'R');
    qorString wrist_name = glove;
    wrist_name.append_char('x');
    // Looked up with find_mesh and tested for null below, because a glove without a wrist part is
    // a normal case.
    const qorMesh* wrist = resource_manager.find_mesh(wrist_name.c_str());
    // Decided before the entry is touched, and used again at the end so that a kept glove does not
    // fire its triggers a second time.
    const bool kept = named(table[entry], glove.c_str()) && !has_triggers(kind);
    if (!kept) {
        set_entry(entity, table, entry, copy_meta_mesh(glove.c_str()));
        put_on_bone(entity, table[entry], bone);
    }
    qorMeta_mesh* wrist_meta = nullptr;
    if (wrist && effects_enabled) {
        // Added even when the glove is kept: the piece list starts empty at each rebuild, and a
        // wrist left out would vanish from the merged entry.
        pieces.push_back({wrist, wrist_bone});
        // The wrist is now part of the merged entry, so one in its own entry would be drawn twice.
        remove_entry(entity, table, wrist_entry);
    } else if (wrist) {
        if (!named(table[wrist_entry], wrist_name.c_str())) {
            set_entry(entity, table, wrist_entry, copy_meta_mesh(wrist_name.c_str()));
            put_on_bone(entity, table[wrist_entry], wrist_bone);
        }
        // Stays null when the wrist was merged, so the triggers then get no second mesh.
        wrist_meta = table[wrist_entry];
    } else {
        remove_entry(entity, table, wrist_entry);
    }
    if (kept) return;
    fire_mesh_created(gloves, agent_id, troop, 7, table[entry], nullptr, 0);
    if (wrist) fire_mesh_created(gloves, agent_id, troop, 7, table[entry], wrist_meta, 1);
}

// Gloves are built side by side; without them both bare hands come from the skin, tinted with its
// colour.
void build_hands(qorStrategic_entity& entity, qorMeta_mesh** table, const Skin& skin, std::uint32_t colour,
                 const Item& gloves, int agent_id, int troop, std::vector<Extra_piece>& pieces) {
    if (gloves.get_kind()) {
        build_hand(entity, table, gloves, 0, agent_id, troop, pieces);
        build_hand(entity, table, gloves, 1, agent_id, troop, pieces);
        return;
    }
    // Only gloves have wrist parts, so these entries are cleared before the test that may keep the
    // bare hands.
    remove_entry(entity, table, mesh_entry_left_wrist);
    remove_entry(entity, table, mesh_entry_right_wrist);
    const qorMesh* left = skin.hand_meshes[0];
    // The left hand's name stands for the pair, as with the feet. A skin without a left hand mesh
    // fails the test and has its right hand rebuilt each time.
    if (left && named(table[mesh_entry_left_hand], left->name.c_str())) return;
    remove_entry(entity, table, mesh_entry_left_hand);
    remove_entry(entity, table, mesh_entry_right_hand);
    for (int side = 0; side < 2; ++side) {
        const qorMesh* mesh = skin.hand_meshes[side];
        // A skin may lack one hand; that entry then stays empty.
        if (!mesh) continue;
        const int entry = side == 0 ? mesh_entry_left_hand : mesh_entry_right_hand;
        table[entry] = tinted_copy(*mesh, colour);
        put_on_bone(entity, table[entry], side == 0 ? bone_left_hand : bone_right_hand);
    }
}

// Entry 8 holds the merged pieces; it is kept while the same pieces are asked for and removed when
// none are (a boot taken off must not stay drawn).
void build_extra_pieces(qorStrategic_entity& entity, qorMeta_mesh** table,
                        const std::vector<Extra_piece>& pieces) {
    if (pieces.empty()) {
        remove_entry(entity, table, mesh_entry_extra_pieces);
        return;
    }
    // The recipe becomes the mesh's name and so its identity for the next rebuild. Pieces "boot_L"
    // on bone 2 and "boot_R" on bone 5 give "boot_L@2;boot_R@5;". Since order counts, feet and
    // hands must add their pieces in the same sequence each time.
    std::string recipe;
    for (const Extra_piece& piece : pieces) {
        recipe += piece.mesh->name.c_str();
        recipe += '@';
        recipe += std::to_string(piece.bone);
        recipe += ';';
    }
    if (named(table[mesh_entry_extra_pieces], recipe.c_str())) return;
    auto* meta = new qorMeta_mesh;
    meta->name = recipe.c_str();
    for (const Extra_piece& piece : pieces) {
        // A piece modelled on its bone is placed at the bone's rest frame, so the palette carries it.
        qorFrame placement;
        // The identity remains for skinned pieces (bone -1) and for bones the skeleton lacks.
        make_identity_frame(placement);
        if (piece.bone >= 0 && entity.skeleton && piece.bone < entity.skeleton->bone_count)
            placement = entity.skeleton->bones[static_cast<std::size_t>(piece.bone)].bind_frame;
        // Merged as the flora batches merge their sets: each piece keeps its own material.
        qorMeta_mesh one_piece;
        // The pack's mesh is only lent to this temporary set, so its level must be emptied again
        // before the set goes out of scope at the end of the pass.
        one_piece.add_mesh(0, const_cast<qorMesh*>(piece.mesh));
        merge_meta_mesh(*meta, one_piece, piece.bone, placement, 0xFFFFFFFF);
        one_piece.levels[0].clear(); // the pack's mesh, not the piece set's
    }
    meta->compute_bounding_box();
    // The old merged mesh is deleted only now, after the new one is complete.
    set_entry(entity, table, mesh_entry_extra_pieces, meta);
    make_skinned(entity, meta);
}

// Does nothing for a missing skeleton or bone, so the body builders can call it without checks.
void set_bone_response_rate(qorSkeleton* skeleton, int bone, float value) {
    if (skeleton && bone >= 0 && bone < skeleton->bone_count)
        skeleton->bones[static_cast<std::size_t>(bone)].response_rate = value;
}

// Moves the centre to the given height above the entity's origin and carries its w over unchanged.
void set_bounds(qorEntity& entity, float radius, float shadow_radius, float centre_z) {
    entity.bounds.centre = {0.0f, 0.0f, centre_z, entity.bounds.centre.w};
    entity.set_radius(radius, true);
    entity.shadow_radius = shadow_radius;
}

// Built once and then kept through every rebuild. Only the material and the drawing settings are
// given here, no geometry.
void build_label(qorStrategic_entity& entity, qorMeta_mesh** table) {
    if (table[mesh_entry_label]) return;
    qorMaterial* material = resource_manager.get_material("agent_name");
    auto* label = new qorMesh;
    label->set_material(material);
    label->draw_setting = 2;
    label->visibility_mask = 1;
    auto* meta = new qorMeta_mesh;
    meta->add_mesh(0, label);
    entity.add_meta_mesh(meta);
    table[mesh_entry_label] = meta;
}

constexpr int troop_banner_tableau_code = 3; // "tab_game_troop_label_banner"

// Holds a plain banner and its "_hl" variant in one meta mesh, with only the plain one visible
// inside it. An existing banner is kept whatever troop is passed.
void build_banner(qorStrategic_entity& entity, qorMeta_mesh** table, int troop) {
    if (table[mesh_entry_banner]) return;
    auto* meta = new qorMeta_mesh;
    const char* names[2] = {"troop_label_banner", "troop_label_banner_hl"};
    for (int i = 0; i < 2; ++i) {
        const qorMesh* source = resource_manager.get_mesh(names[i]);
        if (!source) continue;
        qorMesh* copy = qorMesh::create_copy(*source);
        copy->scale_uniformly(4.0f);
        copy->draw_setting = 2;
        copy->visibility_mask = i == 0 ? 1 : 0;
        if (i == 0) {
            const int tableau = tableau_material_table.engine_codes[troop_banner_tableau_code];
            // A negative code means there is no tableau, and a null instance is also possible; the
            // copy then keeps the material of its source mesh.
            if (qorMaterial* material = tableau >= 0 ? get_tableau_instance(tableau, troop) : nullptr)
                copy->set_material(material);
        }
        meta->add_mesh(0, copy);
    }
    // The meta mesh as a whole starts hidden, which overrides the plain mesh's own mask.
    meta->visibility_mask = 0;
    entity.add_meta_mesh(meta);
    table[mesh_entry_banner] = meta;
}

// Adds to the running totals, which the caller must have set to zero. An empty slot adds nothing.
void add_armour(const Item& item, int (&armour)[3]) {
    if (!item.get_kind()) return;
    armour[0] += item.get_head_armor();
    armour[1] += item.get_body_armor();
    armour[2] += item.get_leg_armor();
}

void build_horse(qorStrategic_entity& entity, qorMeta_mesh** table, const Item& horse_item,
                 int (&armour)[3]) {
    // A horse has one armour value for all three regions: body armour 20 gives 20, 20, 20, and no
    // horse item gives zeros.
    armour[0] = armour[1] = armour[2] = horse_item.get_kind() ? horse_item.get_body_armor() : 0;
    if (horse_item.get_kind()) {
        const qorString name = horse_item.get_mesh_name();
        // Kept by name alone; no creation triggers are fired for a horse, so has_triggers is not
        // asked.
        if (!named(table[mesh_entry_body], name.c_str())) {
            set_entry(entity, table, mesh_entry_body, copy_meta_mesh(name.c_str()));
            make_skinned(entity, table[mesh_entry_body]);
        }
    } else {
        remove_entry(entity, table, mesh_entry_body);
    }
    const float rates[4] = {0.2f, 0.25f, 0.25f, 0.3f};
    // Bones 4 to 7 of the horse skeleton get 0.2, 0.25, 0.25 and 0.3 in turn.
    for (int i = 0; i < 4; ++i)
        set_bone_response_rate(entity.skeleton, 4 + i, rates[i]);
    set_bounds(entity, 3.1f, 2.1f, 1.3f);
}

// The body armour's mesh for a skin's body shape n: keyed armour plays at time n x 10; armour without
// keys takes its "_fem" mesh when there is one.
qorMeta_mesh* shaped_body_armour(qorMeta_mesh* copy, const qorString& name, int shape) {
    // Takes over the copy and returns either it or its replacement, so the caller must go on with
    // the returned pointer only. Shape 0 is the armour as modelled.
    if (shape == 0) return copy;
    // The first mesh of the most detailed level speaks for the whole armour. With keys, shape 2
    // plays at time 20.
    const qorMesh* first = copy->levels[0].empty() ? nullptr : copy->levels[0].front();
    if (first && first->get_vertex_animation_keys().count() > 0) {
        copy->set_vertex_anim_time(static_cast<float>(shape) * 10.0f);
        return copy;
    }
    qorString fem_name = name;
    fem_name.append_c_string("_fem");
    if (!resource_manager.find_mesh(fem_name.c_str())) return copy;
    qorMeta_mesh* fem = resource_manager.create_meta_mesh(fem_name.c_str(), false);
    // A "_fem" mesh with just its base level borrows the coarser levels of the plain armour, so
    // that it still has something to show at those levels.
    if (fem->level_count == 1 && copy->level_count > 1) {
        for (int level = 1; level < meta_mesh_levels; ++level) {
            fem->levels[level] = std::move(copy->levels[level]);
            // Emptied explicitly because a moved-from vector has no promised content, and the
            // delete below must not reach meshes that now belong to the other set.
            copy->levels[level].clear();
        }
        fem->level_count = copy->level_count;
        fem->compute_bounding_box();
    }
    delete copy;
    fem->name = name; // kept by the next rebuild like the armour it stands for
    return fem;
}

void build_body(qorStrategic_entity& entity, qorMeta_mesh** table, const Skin& skin, std::uint32_t colour,
                const Item& body_armour, int agent_id, int troop, bool& legs_covered) {
    const Item_kind* kind = body_armour.get_kind();
    if (!kind) {
        // The skin's own body is never paired with the default trousers. The flag is set before
        // the early returns, so the caller gets it even when the mesh is kept.
        legs_covered = true;
        if (!skin.body_mesh) {
            remove_entry(entity, table, mesh_entry_body);
            return;
        }
        if (named(table[mesh_entry_body], skin.body_mesh->name.c_str())) return;
        set_entry(entity, table, mesh_entry_body, tinted_copy(*skin.body_mesh, colour));
        make_skinned(entity, table[mesh_entry_body]);
        return;
    }
    // Also set ahead of the keep test, or kept armour would report uncovered legs and be given
    // trousers.
    legs_covered = (kind->flags & head_armour_shows_beard) != 0;
    const qorString name = body_armour.get_mesh_name();
    if (named(table[mesh_entry_body], name.c_str()) && !has_triggers(*kind)) return;
    // The low three bits of the skin's flags are the body shape, 0 to 7.
    qorMeta_mesh* meta = shaped_body_armour(copy_meta_mesh(name.c_str()), name, skin.flags & 7);
    set_entry(entity, table, mesh_entry_body, meta);
    fire_mesh_created(body_armour, agent_id, troop, 5, meta, nullptr, 0);
    make_skinned(entity, meta);
}

// Must follow the head: an open helmet is fitted with the face keys that are current at this
// moment.
void build_head_armour(qorStrategic_entity& entity, qorMeta_mesh** table, Skin& skin, const Item& helmet,
                       int agent_id, int troop) {
    const Item_kind* kind = helmet.get_kind();
    if (!kind) {
        remove_entry(entity, table, mesh_entry_head_armour);
        return;
    }
    const qorString name = helmet.get_mesh_name();
    if (named(table[mesh_entry_head_armour], name.c_str()) && !has_triggers(*kind)) return;
    qorMeta_mesh* meta = copy_meta_mesh(name.c_str());
    // The test is for none of the bits here but for all of them below. Closed helmets have no
    // visible face to match and skinned ones keep their own shape, so neither is fitted.
    if ((kind->flags & head_armour_covers_head) == 0 && (kind->flags & skinned_armour_bits) == 0)
        fit_mesh_to_head(skin, *meta, current_face_params.keys, max_face_keys);
    set_entry(entity, table, mesh_entry_head_armour, meta);
    if ((kind->flags & skinned_armour_bits) == skinned_armour_bits) {
        make_skinned(entity, meta);
    } else {
        // The helmet hangs rigidly, so its frame carries the same scale that is applied to the
        // head parts themselves.
        meta->frame = scaled_identity(head_scale);
        put_on_bone(entity, meta, bone_head);
    }
    fire_mesh_created(helmet, agent_id, troop, 4, meta, nullptr, 0);
}

// Leaves the caller's colour alone when the head is covered or kept; otherwise the colour is
// replaced by that of the face just chosen.
void build_character_head(qorStrategic_entity& entity, qorMeta_mesh** table, int skin, int face_variant,
                          const Face_code& a, const Face_code& b, const Item& helmet, std::uint32_t& colour) {
    const Item_kind* kind = helmet.get_kind();
    if (kind && (kind->flags & head_armour_covers_head) != 0) {
        for (int entry : {mesh_entry_head, mesh_entry_hair, mesh_entry_beard})
            remove_entry(entity, table, entry);
        return;
    }
    // A bare head has no kind, so both flags are false and everything shows.
    const bool beard_hidden = kind && (kind->flags & head_armour_shows_beard) == 0;
    const bool hair_hidden = kind && (kind->flags & head_armour_hides_hair) != 0;
    const std::uint32_t hidden =
        (hair_hidden ? head_built_without_hair : 0u) | (beard_hidden ? head_built_without_beard : 0u);
    // The head stays while it was built for the same hidden parts: a face without hair is not
    // rebuilt, and a helmet taken off brings its hair back.
    if (table[mesh_entry_head] && table[mesh_entry_head]->owner_word == hidden) return;
    for (int entry : {mesh_entry_head, mesh_entry_hair, mesh_entry_beard})
        remove_entry(entity, table, entry);
    choose_skin_and_face(skin, face_variant, table, a, b, beard_hidden, hair_hidden, colour);
    const qorFrame scaled = scaled_identity(head_scale);
    for (int entry : {mesh_entry_head, mesh_entry_beard, mesh_entry_hair}) {
        if (!table[entry]) continue;
        // Safe to change in place: these are clones or freshly built meshes, not the ones in the
        // cache.
        transform_meta_mesh(*table[entry], scaled);
        make_skinned(entity, table[entry]);
    }
    // Recorded for the next rebuild's comparison. A helmet hiding only the beard stores 2, and
    // taking it off asks for 0, which forces a new head.
    if (table[mesh_entry_head]) table[mesh_entry_head]->owner_word = hidden;
}

} // namespace

// Fills the three head entries, which must be empty, and leaves current_face_params describing the
// result. A face to be blended from two codes comes from the head cache when it can be used;
// otherwise the head is built directly.
void choose_skin_and_face(int skin, int face_variant, qorMeta_mesh** table, const Face_code& a,
                          const Face_code& b, bool beard_hidden, bool hair_hidden,
                          std::uint32_t& skin_colour) {
    Face_params& params = current_face_params;
    const int count = static_cast<int>(skin_table.skins.size());
    // The inner max keeps the clamp's upper bound from falling below its lower one when the table
    // is empty. Skin 0 is then looked up and found missing, and no head is built.
    skin = std::clamp(skin, 0, std::max(count - 1, 0));
    params.skin = skin;
    Skin* record = skin_at(skin);
    // Variant -1 or two equal codes mean one fixed face, which is decoded and not cached.
    const bool blend = face_variant != -1 && !(a == b);
    if (blend && record && head_cache_disabled == 0 && count == 2) {
        // The low four bits pick one of 16 slots, so variants 2 and 18 share slot 2 and therefore
        // a face.
        Face_mesh_cache_slot& slot = face_mesh_cache.slots[face_variant & 0xF];
        qorMeta_mesh** cached = slot.meshes[skin];
        // A slot first filled under a beard-hiding helmet has no beard yet. The first wearer who
        // shows one has it built from the slot's stored codes; the flag then stops a face that has
        // no beard from being rebuilt each time.
        if (cached[0] && !cached[2] && !beard_hidden && !slot.beard_tried[skin]) {
            params.blend_random(code_of(slot.codes[skin][0]), code_of(slot.codes[skin][1]), 0);
            qorMeta_mesh *head = nullptr, *hair = nullptr;
            build_head_parts(*record, params, head, hair, cached[2]);
            // The build gives all three parts, but the slot already has its head and hair, so only
            // the new beard is kept.
            delete head;
            delete hair;
            slot.beard_tried[skin] = 1;
        }
        if (cached[0]) {
            // Uses the codes the slot was filled with, not the caller's, so that the parameters
            // match the cached meshes.
            params.blend_random(code_of(slot.codes[skin][0]), code_of(slot.codes[skin][1]), 0);
        } else {
            params.blend_random(a, b, 0);
            store_code(slot.codes[skin][0], a);
            store_code(slot.codes[skin][1], b);
            // Only the beard is dropped before the build. Hair goes into the slot even when this
            // wearer hides it, so that a later wearer can use it.
            if (beard_hidden) params.beard = -1;
            build_head_parts(*record, params, cached[0], cached[1], cached[2]);
            slot.beard_tried[skin] = beard_hidden ? 0 : 1;
        }
        if (hair_hidden) params.hair = -1;
        if (beard_hidden) params.beard = -1;
        table[mesh_entry_head] = clone_or_null(cached[0]);
        // Drawn even when the hair is hidden, so that the random sequence advances by the same
        // amount either way.
        const int draw = random_draw();
        // Draws of 0, 7, 14 and so on leave the head bald, so wearers of one cached face can still
        // differ.
        table[mesh_entry_hair] = hair_hidden || draw % 7 == 0 ? nullptr : clone_or_null(cached[1]);
        table[mesh_entry_beard] = beard_hidden ? nullptr : clone_or_null(cached[2]);
    } else {
        if (blend)
            params.blend_random(a, b, face_variant);
        else
            params.decode(a);
        if (hair_hidden) params.hair = -1;
        if (beard_hidden) params.beard = -1;
        if (record)
            build_head_parts(*record, params, table[mesh_entry_head], table[mesh_entry_hair],
                             table[mesh_entry_beard]);
    }
    // Read last, when the parameters are final, so that body, feet and hands are tinted to match
    // the face.
    skin_colour = skin_colour_of(params);
}

// The common path for new characters and agent rebuilds. The entity's skeleton must be set up
// first, since parts are checked against its bones. Callers without an agent or a multiplayer
// player pass -1 for agent_id and player_slot.
void build_character_body(qorStrategic_entity& entity, bool horse, int troop, int face_variant,
                          const Item& horse_item, qorMeta_mesh** table, int (&armour)[3], const Item* items,
                          int agent_id, int player_slot) {
    build_label(entity, table);
    if (horse) {
        build_horse(entity, table, horse_item, armour);
    } else {
        build_banner(entity, table, troop);
        armour[0] = armour[1] = armour[2] = 0;
        // Slots 4 to 7 are head, body, feet and hands; weapons in the lower slots give no armour
        // here.
        for (int slot = 4; slot <= 7; ++slot)
            add_armour(items[slot], armour);

        // Skin and face: a multiplayer player's own, else the troop's range (its second pair for odd
        // variants when it has one).
        int skin_troop = troop;
        Face_code a, b;
        bool have_face = false;
        if (player_slot >= 0) {
            Face_code face;
            if (program_context().session().player_face(player_slot, skin_troop, face)) {
                // Equal codes switch blending off, so a player's own face is decoded exactly.
                a = b = face;
                have_face = true;
            }
        }
        const Troop* record = current_game ? current_game->troop_record(skin_troop) : nullptr;
        // The low nibble of the troop's flags is its skin index; without a record skin 0 is used.
        const int skin_index = record ? record->get_flags_low_nibble() : 0;
        if (!have_face && record) {
            bool second_pair = false;
            // Variant 3 takes codes 2 and 3 if a single word in them is nonzero, else codes 0 and
            // 1; variant 4 goes straight to 0 and 1.
            if ((face_variant & 1) != 0)
                for (int code = 2; code < 4; ++code)
                    for (std::uint64_t word : record->face_codes[code])
                        second_pair = second_pair || word != 0;
            a = code_of(record->face_codes[second_pair ? 2 : 0]);
            b = code_of(record->face_codes[second_pair ? 3 : 1]);
        }
        // Needed even when the old head is kept: choose_skin_and_face is then skipped, yet the
        // skin lookup, the tint and the helmet fitting below still read current_face_params.
        get_face_params(skin_index, -1, a, b);
        std::uint32_t colour = skin_colour_of(current_face_params);
        Skin* skin = skin_at(current_face_params.skin);
        // Leaves at once, so bounds and visibility stay as they were.
        if (!skin) return;

        // Runs before the helmet and the body parts, because it may change both the face keys and
        // the colour they use.
        build_character_head(entity, table, skin_index, face_variant, a, b, items[4], colour);
        build_head_armour(entity, table, *skin, items[4], agent_id, troop);
        bool legs_covered = false;
        build_body(entity, table, *skin, colour, items[5], agent_id, troop, legs_covered);
        if (legs_covered) {
            // An entry whose mesh is named "---" is left in place, here and in the weapon slots.
            if (!named(table[mesh_entry_trousers], "---")) remove_entry(entity, table, mesh_entry_trousers);
        } else if (!named(table[mesh_entry_trousers], "def_trousers")) {
            set_entry(entity, table, mesh_entry_trousers, copy_meta_mesh("def_trousers"));
            make_skinned(entity, table[mesh_entry_trousers]);
        }
        // Filled by feet, then hands, then merged into one mesh; an empty list clears the merged
        // entry.
        std::vector<Extra_piece> pieces;
        build_feet(entity, table, *skin, colour, items[6], agent_id, troop, pieces);
        build_hands(entity, table, *skin, colour, items[7], agent_id, troop, pieces);
        build_extra_pieces(entity, table, pieces);
        set_bounds(entity, 3.1f, 1.1f, 1.1f);
        set_bone_response_rate(entity.skeleton, 0, 0.5f);
    }
    // Makes parts visible again that an earlier step had hidden. The banner is caught by this loop
    // too, so it has to be hidden again afterwards.
    for (int entry = 0; entry <= mesh_entry_banner; ++entry)
        if (table[entry]) table[entry]->visibility_mask = 0xFFFF;
    if (table[mesh_entry_banner]) table[mesh_entry_banner]->visibility_mask = 0;
}

// Builds the item and carry meshes of each weapon slot, but leaves the choice of what is shown to
// a later placement step. Horses carry no weapons.
void attach_equipment_meshes(qorStrategic_entity& entity, bool horse, int troop, qorMeta_mesh** table,
                             const Item* items, int agent_id) {
    if (horse) return;
    for (int slot = 0; slot < agent_weapon_slots; ++slot) {
        // The three blocks run in parallel: slot 2 owns entries 11, 15 and 19.
        const int entries[3] = {item_mesh_entry + slot, second_item_mesh_entry + slot,
                                carry_mesh_entry + slot};
        const Item& item = items[slot];
        const Item_kind* kind = item.get_kind();
        if (!kind) {
            for (int entry : entries)
                if (!named(table[entry], "---")) remove_entry(entity, table, entry);
            continue;
        }
        const qorString name = item.get_mesh_name();
        // A match on the item mesh alone keeps the whole slot, carry mesh included, and its
        // triggers are not fired again.
        if (named(table[entries[0]], name.c_str())) continue;
        for (int entry : entries)
            remove_entry(entity, table, entry);
        const int type = kind->get_type();
        // These types have no mesh on the body. The check comes after the removal, so a weapon
        // replaced by such an item disappears.
        if (type <= item_type_horse || (type >= item_type_goods && type <= item_type_hand_armor) ||
            type >= item_type_bullets)
            continue;
        qorMeta_mesh* meta = copy_meta_mesh(name.c_str());
        if (type == item_type_bolts) {
            // Bolts are modelled along another axis than arrows.
            qorFrame turn;
            make_identity_frame(turn);
            turn.o = {-0.01f, 0.0f, -0.03f, 1.0f};
            turn.rotate_about_y(-1.5707964f);
            // The turn goes into the mesh itself, so later steps can treat bolts and arrows alike.
            transform_meta_mesh(*meta, turn);
        }
        table[entries[0]] = meta;
        if (type != item_type_arrows && type != item_type_bolts)
            fire_mesh_created(item, agent_id, troop, slot, meta, nullptr, 0);
        // Hidden until placement, or each weapon would show on the default bone as soon as it was
        // built.
        meta->visibility_mask = 0;
        put_on_bone(entity, meta, bone_item_default);

        const qorString carry_name = item.get_tagged_mesh_name(carry_mesh_tag);
        // Shields and crossbows get no separate carry mesh; their item mesh itself is moved to the
        // carry position. A carry name under two characters counts as none.
        if (has_carry_position(*kind) && type != item_type_shield && type != item_type_crossbow &&
            carry_name.length() >= 2) {
            qorMeta_mesh* carried = copy_meta_mesh(carry_name.c_str());
            int bone = -1, position = 0;
            // The frame is written straight into the mesh before it is hung on the bone; the
            // position is not needed until placement.
            get_carry_frame(*kind, carried->frame, bone, position);
            table[entries[2]] = carried;
            put_on_bone(entity, carried, bone);
        }
    }
}

// Shows the items worn on the body of a character that has no agent behind it, so nothing is put
// in a hand. Slots run from last to first, so when slots 3 and 1 want the same position, slot 3
// gets it and slot 1 is not shown.
void attach_carried_items(qorStrategic_entity& entity, const Item* items, qorMeta_mesh** table) {
    bool used[carry_position_count] = {};
    for (int slot = agent_weapon_slots - 1; slot >= 0; --slot) {
        const Item& item = items[slot];
        const Item_kind* kind = item.get_kind();
        if (!kind || !has_carry_position(*kind)) continue;
        qorFrame frame;
        int bone = -1, position = 0;
        get_carry_frame(*kind, frame, bone, position);
        qorMeta_mesh* carried = table[carry_mesh_entry + slot];
        const bool broken_shield = kind->get_type() == item_type_shield && item.get_hit_points() == 0;
        // A shield with no hit points left is skipped before it claims the position, which stays
        // free for a lower slot.
        if (used[position] || broken_shield) {
            if (carried) carried->visibility_mask = 0;
            continue;
        }
        used[position] = true;
        if (carried) {
            carried->visibility_mask = 0xFFFF;
            continue;
        }
        // Without a carry mesh the item's own meshes are shown in its place, at the carry frame.
        for (qorMeta_mesh* mesh : {table[item_mesh_entry + slot], table[second_item_mesh_entry + slot]}) {
            if (!mesh) continue;
            mesh->visibility_mask = 0xFFFF;
            if (entity.skeleton && bone >= 0 && bone < entity.skeleton->bone_count) {
                // The mesh already hangs on the default bone, so it is taken off there before
                // being attached to the new one.
                entity.skeleton->remove_attached_mesh(mesh);
                entity.skeleton->attach_mesh_to_bone_at(bone, mesh, frame);
            }
        }
    }
}

namespace {

// Has to run after the hands are built, because a rebuilt hand is a new mesh without this time
// set.
void set_hand_animation_time(qorMeta_mesh** table) {
    for (int entry : {mesh_entry_left_hand, mesh_entry_right_hand})
        if (table[entry]) table[entry]->set_vertex_anim_time(20.0f);
}

} // namespace

// A negative troop asks for a horse. The table is overwritten without freeing anything, so it must
// hold no live meshes on entry. The order inside matters: skeleton first, then body, weapons,
// carry placement and last the pose.
qorStrategic_entity* create_character_entity(qorScene& scene, int troop, int horse_item_kind,
                                             const qorFrame& frame, int action, int face_variant,
                                             qorMeta_mesh** table, const Equipment_choice& choice) {
    const bool horse = troop < 0;
    const Troop* record = !horse && current_game ? current_game->troop_record(troop) : nullptr;
    // Checked before the entity is created, so that an unknown troop leaves nothing behind in the
    // scene.
    if (!horse && !record) return nullptr;
    auto* entity = static_cast<qorStrategic_entity*>(scene.create_entity(entity_type_strategic));
    entity->set_frame(frame);
    for (int entry = 0; entry < character_mesh_count; ++entry)
        table[entry] = nullptr;
    entity->skeleton = new qorSkeleton;
    entity->skeleton->set_channel_count(2);

    Item items[agent_item_slots];
    Item horse_item;
    const qorSkeleton_model* model = nullptr;
    if (horse) {
        model = resource_manager.get_skeleton_model("skel_horse");
        horse_item.set_kind(horse_item_kind);
    } else {
        if (const Skin* skin = skin_at(record->get_flags_low_nibble())) model = skin->skeleton;
        // When the mission chooses no equipment, the troop's own is copied whole, so items must
        // have room for at least as many entries.
        if (!program_context().battle_mission().choose_equipment(troop, choice, items))
            std::copy(std::begin(record->equipment), std::end(record->equipment), std::begin(items));
    }
    // Must come before the body is built: without bones, parts meant for a bone would be hidden
    // and merged pieces would miss their rest frames.
    if (model) entity->skeleton->init_from_model(*model);

    int armour[3] = {};
    // There is no agent yet, so creation triggers see -1 as the agent.
    build_character_body(*entity, horse, troop, face_variant, horse_item, table, armour, items, -1, -1);
    if (!horse) {
        attach_equipment_meshes(*entity, false, troop, table, items, -1);
        attach_carried_items(*entity, items, table);
        set_hand_animation_time(table);
    }

    // An action outside the table, such as -1, leaves the skeleton without an animation.
    if (action >= 0 && action < action_set.count) {
        const Animation_action& act = action_set.actions[action];
        const Action_sequence* first = act.sequence_count > 0 ? &act.sequences[0] : nullptr;
        if (first && first->animation) {
            // The animation needs one channel per bone; a horse animation on a human skeleton, for
            // example, stops the program here.
            if (static_cast<int>(first->animation->channels.size()) != entity->skeleton->bone_count)
                fatal_error("Incorrect skeleton type for anim %d at creation.", action);
            qorSkeleton& skeleton = *entity->skeleton;
            skeleton.set_channel_animation(0, first->animation, static_cast<int>(first->start_frame),
                                           static_cast<int>(first->end_frame));
            skeleton.channels[0].weight = 1.0f;
            // The channel drives every bone, so the pose computed is the animation's first frame, not
            // the bind pose.
            skeleton.channels[0].bone_mask = ~std::uint64_t{0};
            // Clearing the flag makes the request for bone 0 compute the pose now instead of
            // reusing an old one.
            skeleton.pose_valid = 0;
            skeleton.get_bone_frame(0);
        }
    }
    entity->bounds.centre = {0.0f, 0.0f, 1.1f, entity->bounds.centre.w};
    // Replaces the radius of 3.1 set while the body was built.
    entity->set_radius(100000.0f, true);
    return entity;
}

// Works only while a scene is being prepared; with an empty stack or no scene on top it returns
// null.
qorStrategic_entity* create_character_entity_for_script(int troop, int horse_item_kind, const qorFrame& frame,
                                                        int action, int face_variant) {
    const Scene_preparation* top = scene_preparation_stack.top();
    if (!top || !top->scene) return nullptr;
    // Stands in when the preparation on top of the stack brings no equipment choice.
    const Equipment_choice own_equipment;
    // The entity owns its meshes; a script-made character is never rebuilt, so its table is not kept.
    qorMeta_mesh* table[character_mesh_count] = {};
    return create_character_entity(*top->scene, troop, horse_item_kind, frame, action, face_variant, table,
                                   top->equipment ? *top->equipment : own_equipment);
}

// Brings a live agent's meshes, armour and carried weight into line with its items, keeping the
// entity and skeleton. An agent whose body entity is missing or of another type is left alone.
void rebuild_agent_model(Agent& agent) {
    auto* entity = dynamic_cast<qorStrategic_entity*>(agent.body_entity);
    if (!entity) return;
    build_character_body(*entity, agent.is_horse == 1, agent.troop_no, agent.face_variant, agent.horse_item,
                         agent.body_meshes, agent.armour, agent.items, agent.id, agent.player_no);
    attach_equipment_meshes(*entity, agent.is_horse == 1, agent.troop_no, agent.body_meshes, agent.items,
                            agent.id);
    // Must follow the attachment, which leaves new weapon meshes hidden on the default bone.
    agent.place_weapon_meshes();
    set_hand_animation_time(agent.body_meshes);
    agent.reset_wielded_item_mesh_animation();
    agent.carried_weight = agent.get_equipment_weight();
}

// Builds from current_face_params as they stand, so the caller sets the wanted face first. It uses
// neither the cache nor the helmet, so nothing is hidden on its account.
void rebuild_character_head(qorStrategic_entity& entity, qorMeta_mesh** table) {
    for (int entry : {mesh_entry_head, mesh_entry_hair, mesh_entry_beard})
        remove_entry(entity, table, entry);
    // The old parts are already gone by now, so an unknown skin leaves the character without a
    // head.
    Skin* record = skin_at(current_face_params.skin);
    if (!record) return;
    build_head_parts(*record, current_face_params, table[mesh_entry_head], table[mesh_entry_hair],
                     table[mesh_entry_beard]);
    const qorFrame scaled = scaled_identity(head_scale);
    for (int entry : {mesh_entry_head, mesh_entry_beard, mesh_entry_hair}) {
        if (!table[entry]) continue;
        transform_meta_mesh(*table[entry], scaled);
        make_skinned(entity, table[entry]);
    }
}

// An entry number outside the table is ignored.
void remove_character_mesh(qorStrategic_entity& entity, qorMeta_mesh** table, int entry) {
    if (entry >= 0 && entry < character_mesh_count) remove_entry(entity, table, entry);
}

// Deletes each mesh and leaves its entry null, so the table can be filled again and a second call
// does nothing.
void clear_character_meshes(qorStrategic_entity& entity, qorMeta_mesh** table) {
    for (int entry = 0; entry < character_mesh_count; ++entry)
        remove_entry(entity, table, entry);
}
