// Body types of characters (skins.txt): body, limb and head meshes, the face keys that morph the
// head, hair and beard meshes and textures, face textures with their colours, voices, skeleton
// and morph constraints, every name resolved to a resource at load time.
#pragma once

#include "qor/core/qorString.h"
#include "qor/core/qorVector.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class qorIO_Stream;
class qorMaterial;
class qorMesh;
class qorMeta_mesh;
class qorSkeleton_model;

constexpr int max_face_keys = 63;
constexpr int max_hair_meshes = 64;
constexpr int max_constraint_pairs = 63;
constexpr int voice_type_count = 8;

struct Face_key {
    qorString id;
    qorString name; // blanks for the file's underscores
    std::uint32_t morph_time = 0;
    std::int32_t word = 0;
    float minimum = 0;
    float maximum = 0;
    std::vector<qorVector> offsets; // per vertex of the head's first mesh
};

struct Mesh_copy_deleter {
    void operator()(qorMesh* mesh) const;
};

// A mesh of the skin with the copy that heads are built from.
struct Skin_mesh {
    qorString name;
    qorMeta_mesh* mesh = nullptr; // shared
    std::unique_ptr<qorMesh, Mesh_copy_deleter> prepared;
    std::uint8_t accessory = 0; // beards: the name starts with "accessory_"
};

struct Face_texture {
    qorString material_name;
    qorMaterial* material = nullptr;
    qorMaterial* lod_material = nullptr;     // name + ".LOD"
    std::vector<std::uint32_t> hair_colours; // packed ARGB
    std::vector<std::int32_t> hair_textures; // indices into the skin's hair textures
    std::uint32_t colour_count = 0;          // the stored count when above 1
    std::int32_t word = 0;
    std::vector<std::array<float, 4>> skin_colours; // RGBA, 0..1
};

struct Morph_constraint {
    float bound = 0;
    std::int32_t sign = 0; // -1: the sum must not fall below the bound; 1: not rise above it
    std::int32_t count = 0;
    float coefficients[max_constraint_pairs] = {};
    std::int32_t keys[max_constraint_pairs] = {};
};

struct Skin {
    qorString id;
    std::int32_t flags = 0;
    qorMesh* body_mesh = nullptr;
    qorMesh* calf_meshes[2] = {}; // left, right
    qorMesh* hand_meshes[2] = {};
    qorString head_mesh_name;
    qorMeta_mesh* head_mesh = nullptr;
    std::vector<Face_key> face_keys;
    std::vector<Skin_mesh> hair_meshes;
    std::vector<Skin_mesh> beard_meshes;
    std::vector<qorString> hair_textures;
    std::vector<qorString> beard_textures;
    std::vector<Face_texture> face_textures;
    std::int32_t voices[voice_type_count] = {-1, -1, -1, -1, -1, -1, -1, -1};
    qorSkeleton_model* skeleton = nullptr;
    float scale = 1.0f;
    std::uint32_t blood_particle_kinds[2] = {}; // the first skin's are the battle's; 0 the named kinds
    std::vector<Morph_constraint> constraints;
    // What the head builder keeps for this skin (fit records, warnings given); it goes with the skin.
    mutable std::shared_ptr<void> head_state;

    void read(qorIO_Stream& stream);
};

struct Skin_table {
    std::vector<Skin> skins;
    std::int32_t count = 0;
    std::int32_t selected = 0;
    float face_sliders[max_face_keys] = {};
    float generator_values[2] = {0.5f, 0.3f};
    std::int32_t generator_indices[2] = {-1, -1};

    // The face generator's start values.
    void reset_face_generator();
};

// The module's data (Module_data.h): made anew with another module.
extern Skin_table& skin_table;

// The mesh name of a right calf or hand from the left one: a last 'l' becomes 'r', any other last
// character 'R'.
qorString right_mesh_name(const qorString& left);

// skins.txt after its header: the count and every skin; the old table is freed.
void load_skins(qorIO_Stream& stream);
// skins.txt of the current module ("Unable to open %s" when missing).
void load_skins_file();
