// The record of an object placed in a scene: what a scene object file stores of a prop, entry point,
// item, plant or passage, and what a battle adds to it at run time.
#pragma once

#include "qor/core/qorFrame.h"
#include "qor/core/qorSimple_game_object.h"
#include "qor/core/qorString.h"

#include <cstdint>

class qorIO_Stream;

// Meta types.
constexpr std::uint32_t meta_type_scene_prop = 0;
constexpr std::uint32_t meta_type_entry_point = 1;
constexpr std::uint32_t meta_type_item = 2;
constexpr std::uint32_t meta_type_plant = 4;
constexpr std::uint32_t meta_type_passage = 5;
constexpr std::uint32_t meta_type_runtime_item = 6;
constexpr std::uint32_t meta_type_item_prop = 9; // an item shown as a prop (a broken shield)
constexpr std::uint32_t meta_type_runtime_prop = 10;

constexpr int site_entry_count = 128;

class Mission_object : public qorSimple_game_object {
  public:
    std::uint32_t meta_type = meta_type_scene_prop;
    std::int32_t kind = 0; // scene prop, item or flora kind by meta type; entry or passage number
    qorFrame frame;
    qorFrame start_frame;
    qorString id;
    std::int32_t variation = 0;
    std::int32_t variation_2 = 0;
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float value = 100.0f;         // the scene prop kind's hit points once placed
    std::int32_t origin = 0;      // 0 for objects of the scene file; run-time objects differ
    std::int32_t site_index = -1; // position in the scene's object list, -1 for none
    const void* owner = nullptr;  // whoever loaded the scene file
    std::int32_t file_index = -1; // position in the scene file

    // The object's record of a scene object file; the reserved word after the kind is written as 0.
    void write_scene_record(qorIO_Stream& stream) const;
};
