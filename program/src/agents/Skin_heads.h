// The pieces a skin's head is built from: face keys deform the modelled half head, mirroring makes
// it whole, age darkens it through vertex alpha, and meshes worn on the head (hair, beards, helmets)
// follow the deformation through fit records that map their positions to the nearest head position.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>
#include <vector>

class qorMesh;
class qorMeta_mesh;
struct Face_key;
struct Face_params;
struct Face_texture;
struct Skin;

constexpr int fit_row_count = 5; // one per level of detail

// The nearest head position of every position of one mesh, per level of detail.
struct Fit_mapping {
    qorString name; // the mesh's
    std::vector<std::int32_t> rows[fit_row_count];
    int last_row = 0; // tried first next time
};
struct Fit_record {
    qorString name; // the fitted meta mesh's
    std::vector<Fit_mapping> mappings;
};

// Every position p moves by offset x (minimum + value x (maximum - minimum)) of every key whose
// offset at p is not negligible. Keys with fewer offsets than the mesh has positions stop there.
void apply_face_keys(qorMesh& mesh, const std::vector<Face_key>& keys, const float* values, int value_count);
// Makes a whole head of a half modelled at x >= 0: mirrored positions, vertices and faces (reversed
// winding); centre-line vertices keep one vertex, with a duplicate for texture mirroring past u 0.51.
void mirror_head_mesh(qorMesh& mesh, bool mirror_texture);
// The head's vertex alpha for an age of 0-1: trunc(age x age x 255).
void set_head_age(qorMesh& mesh, float age);

// The fit record of a meta mesh by its name, made against the head's positions on first use.
Fit_record& find_fit_record(std::vector<Fit_record>& records, const qorMeta_mesh& fitted,
                            const qorMesh& head);
// Moves a fitted mesh like the head positions it maps to; x follows the head's mirrored side. A mesh
// whose position count matches no row, and indices past the head or a key, are left alone.
void morph_fitted_mesh(qorMesh& mesh, Fit_mapping& mapping, const std::vector<Face_key>& keys,
                       const float* values, int value_count);
void morph_fitted_meta_mesh(qorMeta_mesh& fitted, Fit_record& record, const std::vector<Face_key>& keys,
                            const float* values, int value_count);

// While not 0 (game screens showing characters), the character model builder blends heads without
// its head cache; the builder defines it.
extern std::uint8_t head_cache_disabled; // process-wide: a debug switch

// The meshes of one built head. Each is new and belongs to the caller; a part left out is null.
struct Head_meshes {
    qorMeta_mesh* head = nullptr;
    qorMeta_mesh* hair = nullptr;
    qorMeta_mesh* beard = nullptr;
};

// The head, hair and beard of face parameters on a skin. The skin's last face key is set to 1.0 in
// the parameters first; with limit_hair_colours the hair material becomes one the face texture
// allows. The outputs are overwritten, never deleted: the caller owns what they held before.
void build_head(const Skin& skin, Face_params& params, bool limit_hair_colours, Head_meshes& out);
// The same from the single values (the keys: one slider value 0-1 per face key). A negative hair or
// beard leaves that part out; the hair wraps around the skin's hairs, the face texture around its
// textures. A list the skin lacks leaves its part out with one warning naming the skin.
void build_head_meshes(const Skin& skin, Head_meshes& out, const float* keys, int key_count, int beard,
                       int hair, int face_texture, int hair_material, float age, float hair_colour,
                       int skin_colour);
// Deforms a mesh worn on the head (head armour) like the head of these key values; its fit record
// is made on first use of its name and kept with the skin.
void fit_mesh_to_head(const Skin& skin, qorMeta_mesh& mesh, const float* keys, int key_count);
// The hair tint of a fraction 0-1 along the face texture's colour keys, packed ARGB with alpha 255;
// 0xFFFFFFFF when the texture has no keys.
std::uint32_t hair_colour_from_ramp(const Face_texture& texture, float fraction);

// The face generator's head: skin 0 with the generator's sliders, built after every load of the
// skins (the skin loader's hook) and kept here.
void build_generator_head();
const Head_meshes& generator_head();
// Frees the generator's head (and everything kept for the skins of the old table).
void release_generator_head();
