// The module's map icons (map_icons.txt): how parties and places look on the campaign map.
#pragma once

#include "program/src/data/Trigger.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>

class qorIO_Stream;

struct Map_icon {
    qorString id;
    std::uint32_t flags = 0;
    qorString mesh_name;
    float scale = 1.0f;
    std::int32_t sound = -1;      // a module sound; negative for none
    float offset[3] = {};         // moves the copy of the mesh
    Simple_trigger_list triggers; // "Map icon %s", on the mission clock

    void read(qorIO_Stream& stream);
};

inline std::int32_t map_icon_count = 0;
inline std::unique_ptr<Map_icon[]> map_icons;

// The whole of map_icons.txt, whose first word must be "map_icons_file" in any case (else fatal
// "Invalid Map Icons File!"); the old table is freed.
void read_map_icons(qorIO_Stream& stream);
