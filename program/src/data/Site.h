// A scene of the module: its record from the scene list and what its scene object file adds. The
// Game holds the table, with one spare record after the module's scenes.
#pragma once

#include "program/src/data/Slot_array.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/core/qorSimple_game_object.h"
#include "qor/core/qorString.h"

#include <cstdint>

constexpr int site_max_passages = 16;
constexpr int site_max_chest_troops = 16;

class Site : public qorSimple_game_object {
  public:
    std::uint64_t text_crc = 0; // 0 until first computed
    std::uint64_t file_crc = 0;
    qorString id; // names the scene object file
    qorString name;
    std::uint32_t flags = 0;
    qorString mesh_name;
    qorString body_name;
    float min_corner[2] = {};
    float max_corner[2] = {};
    float water_level = 0;
    qorString terrain_code;
    std::uint8_t objects_loaded = 0;
    std::uint32_t passages[site_max_passages] = {};
    std::int32_t passage_count = 0;
    std::uint32_t chest_troops[site_max_chest_troops] = {};
    std::int32_t chest_troop_count = 0;
    qorIO_binary_stream ground_paint_stream;
    qorIO_binary_stream ai_mesh_stream;
    Slot_array slots;
    qorString outer_terrain;
};
