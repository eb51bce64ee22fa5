// The face builder's cache of generated heads: 16 slots chosen by the low four bits of a face key,
// each with two variants (one per skin) of three meta meshes (head, hair, beard), the two face codes
// each variant was blended from, and the seed the slot was generated from. Crowds share these heads:
// a head is built only the first time its slot and skin are asked for.
#pragma once

#include <cstdint>

class qorMeta_mesh;

constexpr int face_mesh_cache_slots = 16;

struct Face_mesh_cache_slot {
    qorMeta_mesh* meshes[2][3] = {};   // owned; none when empty
    std::uint64_t codes[2][2][4] = {}; // per variant: the face codes a and b
    std::uint8_t beard_tried[2] = {};  // a beard was built for the variant (the face may have none)
    std::uint32_t seed = 0;
};

class Face_mesh_cache {
  public:
    Face_mesh_cache_slot slots[face_mesh_cache_slots];

    Face_mesh_cache() = default;
    ~Face_mesh_cache(); // deletes the cached meshes
    Face_mesh_cache(const Face_mesh_cache&) = delete;
    Face_mesh_cache& operator=(const Face_mesh_cache&) = delete;

    Face_mesh_cache_slot& slot_for_key(std::uint32_t face_key) { return slots[face_key & 0xF]; }
    // Deletes every cached mesh and gives each slot a new seed: one draw of the shared generator
    // per slot, in slot order.
    void reset();
    // Deletes every cached mesh and keeps the seeds (skins reloaded: no draw may be added there).
    void delete_meshes();
};

// The one head cache of the program (the model builder's); the mission's clear resets it.
extern Face_mesh_cache face_mesh_cache; // process-wide: a cache
