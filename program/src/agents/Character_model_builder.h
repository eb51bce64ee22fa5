// Builds the meshes of a soldier or a horse on its skeleton: head, hair and beard from the face code,
// head and body armour or the skin's bare body, trousers, feet, hands, name label and banner, then
// the weapon meshes. Rebuilds are incremental: a part whose mesh already carries the wanted name
// stays, so an unchanged rebuild touches no mesh object.
#pragma once

#include <cstdint>

class Agent;
class qorMaterial;
class qorMeta_mesh;
class qorScene;
class qorStrategic_entity;
struct Face_code;
struct Face_params;
struct Item;
struct Skin;
struct qorFrame;
struct Equipment_choice;

// The model's mesh table: an agent's body_meshes, or a stand-alone character's own array.
constexpr int character_mesh_count = 28;
enum Character_mesh_entry : int {
    mesh_entry_head = 0,
    mesh_entry_hair = 1,
    mesh_entry_beard = 2,
    mesh_entry_head_armour = 3,
    mesh_entry_body = 4,
    mesh_entry_trousers = 5,
    mesh_entry_left_foot = 6,
    mesh_entry_right_foot = 7,
    mesh_entry_extra_pieces = 8, // split boots and wrist pieces merged into one meta mesh
    mesh_entry_left_hand = 22,
    mesh_entry_right_hand = 23,
    mesh_entry_left_wrist = 24, // wrist pieces hung on their own while effects are off
    mesh_entry_right_wrist = 25,
    mesh_entry_banner = 26,
    mesh_entry_label = 27,
};

// Human skeleton bones the builder hangs parts on.
constexpr int bone_head = 9;

// Set by game screens while they show characters: heads are then blended without the head cache
// (declared with the head builder).
extern std::uint8_t head_cache_disabled; // process-wide: a debug switch

// Builds or keeps the body parts (entries 0-8, 22-27) of a character entity; the armour values come
// out in armour. The skin comes from the troop, or the player's troop for a multiplayer player.
void build_character_body(qorStrategic_entity& entity, bool horse, int troop, int face_variant,
                          const Item& horse_item, qorMeta_mesh** table, int (&armour)[3], const Item* items,
                          int agent_id, int player_slot);
// Entries 0-2 for a face: from the head cache (a blended face, two skins, cache allowed) or built.
// The caller hangs them on the skeleton.
void choose_skin_and_face(int skin, int face_variant, qorMeta_mesh** table, const Face_code& a,
                          const Face_code& b, bool beard_hidden, bool hair_hidden,
                          std::uint32_t& skin_colour);
// (Re)creates the weapon meshes of slots 0-3 (entries 9-20); nothing for horses.
void attach_equipment_meshes(qorStrategic_entity& entity, bool horse, int troop, qorMeta_mesh** table,
                             const Item* items, int agent_id);
// Shows the carry positions of a character that is not an agent.
void attach_carried_items(qorStrategic_entity& entity, const Item* items, qorMeta_mesh** table);
// A stand-alone character in a scene (a negative troop: a horse of the horse item kind) posed in
// the first animation of an action, dressed by the equipment choice (an empty one: the troop's own
// equipment); null when the troop or skin gives no skeleton.
qorStrategic_entity* create_character_entity(qorScene& scene, int troop, int horse_item_kind,
                                             const qorFrame& frame, int action, int face_variant,
                                             qorMeta_mesh** table, const Equipment_choice& choice);
// The script operation's form: the character goes into the scene on top of the script engine's
// scene-preparation stack, with that scene's equipment choice; null when no scene is being prepared.
qorStrategic_entity* create_character_entity_for_script(int troop, int horse_item_kind, const qorFrame& frame,
                                                        int action, int face_variant);
// An agent's model after an equipment change: body, weapons, hands at animation time 20, the
// right-hand colour reset and the carried weight.
void rebuild_agent_model(Agent& agent);
// Entries 0-2 of a stand-alone character built again from current_face_params as they stand (the
// face generator's live head: slider values, not their 3-bit code), scaled and skinned like every head.
void rebuild_character_head(qorStrategic_entity& entity, qorMeta_mesh** table);
// Deletes one mesh of a table from its entity and skeleton and forgets it.
void remove_character_mesh(qorStrategic_entity& entity, qorMeta_mesh** table, int entry);
// Deletes every mesh of a table from its entity and skeleton and clears the table.
void clear_character_meshes(qorStrategic_entity& entity, qorMeta_mesh** table);
