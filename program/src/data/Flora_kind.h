// The flora kinds of Data/flora_kinds.txt: trees, bushes and grass that outdoor terrain scatters.
#pragma once

#include "program/src/data/Module_resources.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>

class qorIO_Stream;

constexpr std::uint64_t flora_flag_extra_names = 0x400000; // each variant has four names
constexpr std::uint64_t flora_flag_named_parts =
    0x2000000; // four names: the third the body, the fourth the mesh
constexpr std::uint64_t flora_flag_two_floats = 0x4000000;
constexpr std::uint64_t flora_flag_always_instanced = 0x80000;
constexpr std::uint64_t flora_flags_instanced_by_lod = 0x600000;

// A variation wrapped into 0..count-1 (0 for a kind without variations).
inline int wrap_flora_variation(int variation, int count) {
    if (count <= 0) return 0;
    const int wrapped = variation % count;
    return wrapped < 0 ? wrapped + count : wrapped;
}

struct Flora_variant {
    qorString mesh_name;               // the first name
    qorString shown_mesh_name;         // the mesh drawn (the fourth name with flag 0x2000000)
    qorString body_name;               // the body looked up
    qorMeta_mesh* meta_mesh = nullptr; // shared
    qorBody* body = nullptr;           // shared; none for "0" and "bo_SpeedTree"
    Body_shape shape;                  // derived from the body, owned
    Resource_box body_box;             // of the shape
    Resource_box box;                  // every mesh of every level of detail
};

struct Flora_kind {
    qorString name;
    std::uint64_t flags = 0;
    std::int32_t variant_count = 0;
    std::unique_ptr<Flora_variant[]> variants;
    float values[2] = {-1.0f, -1.0f};

    void read(qorIO_Stream& stream);
    // Drawn as instances of the scene's flora list: always with 0x80000; else (flag 0 needs the
    // shader effects) kinds of 0x600000 whose variation has at least two levels of detail.
    bool is_instanced(int variation, int flag) const;
};

struct Flora_kind_table {
    std::int32_t count = 0;
    std::unique_ptr<Flora_kind[]> kinds;

    // The count (no header) and the kinds; the old table is freed.
    void read(qorIO_Stream& stream);
};

inline Flora_kind_table flora_kind_table;
