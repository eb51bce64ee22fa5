// Shapes and rules of mission object entities that the scene set-up and the tests share.
#pragma once

class qorBody_part;
class qorMesh;
class qorMeta_mesh;
class qorEntity;
class qorScene;
struct Flora_kind;
struct Item_kind;
class Mission_object_record;
struct Scene_prop_kind;

// An item shown as a prop rolls as a body of this mass (kg), its shield capsules this thick.
constexpr float item_prop_mass = 8.0f;
constexpr float item_prop_shield_radius = 0.08f;
// A dropped shield's capsules reach a little past its rim.
constexpr float dropped_shield_size_factor = 1.1f;

// Two capsules along a shield's diagonals (sizes in centimetres), in a composite at the identity.
qorBody_part* build_shield_body(int width_cm, int height_cm, float radius, float size_factor);
// The shape a placed item is found by: horses and goods; none for other types.
qorBody_part* placed_item_shape(int item_type);
// The shape of an item lying where it fell, by its type and length; none for armour and shields.
qorBody_part* dropped_item_shape(int item_type, int length_cm);

// What a mission object shows, chosen by its meta type: for its scene entity and for the edit mode's
// preview of a kind to add alike. The meshes are the kinds' own; a holder copies them.
struct Object_looks {
    const Scene_prop_kind* prop = nullptr; // a prop's kind (found by name, else by index)
    const Flora_kind* flora = nullptr;     // a plant's kind (found by name)
    Item_kind* item = nullptr;             // an item's kind (found by id)
    int flora_variation = 0;               // a plant's variation, wrapped into its kind's range
    qorMesh* item_mesh = nullptr;          // an item's mesh for its modifier
    qorMeta_mesh* mesh_set = nullptr;      // a prop kind's or a plant variation's mesh set
    const char* mesh_name = "";            // meshes found by name with their variants ("" none)
};
// Chooses the object's looks; a plant's variation is wrapped and stored back. A kind outside its
// table shows nothing and writes a warning line.
void choose_object_looks(Mission_object_record& object, Object_looks& looks);
// The object's looks as a bare entity of the scene at its frame and scale: its meshes and their masks
// as its scene entity has them, without a body or creation triggers.
qorEntity* create_object_look_entity(qorScene& scene, Mission_object_record& object);
// The name a kind gives the objects of a meta type (a prop's, an item's, a plant's id); null for
// other meta types and kinds outside their table.
const char* mission_object_kind_name(int meta_type, int kind);
// The scene prop kind of a placed or spawned prop; -1 for any other object.
int scene_prop_kind_of(const Mission_object_record& object);
