// The face builder's cache of generated heads: 16 slots chosen by the low four bits of a face key,
// each with two variants of three meta meshes and the seed the slot was generated from.
#pragma once

#include <cstdint>

class qorMeta_mesh;

constexpr int face_mesh_cache_slots = 16;

struct Face_mesh_cache_slot {
    qorMeta_mesh* meshes[2][3] = {}; // owned; none when empty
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

  private:
    void delete_meshes();
};
