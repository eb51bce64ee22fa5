// The module's scene prop kinds (scene_props.txt): doors, walls, ladders, decoration ... with a
// mesh, a collision body, hit points and mission triggers.
#pragma once

#include "program/src/data/Module_resources.h"
#include "program/src/data/Trigger.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>

class qorBody;
class qorIO_Stream;
class qorMeta_mesh;

// Kind flags: the prop can be destroyed; its hit points show while the player aims at it.
constexpr std::uint64_t prop_kind_destructible = 0x8000;
constexpr std::uint64_t prop_kind_shows_health = 0x800;

struct Scene_prop_kind {
    qorString id;
    std::uint64_t flags = 0; // bits 28-35: the use time
    std::uint32_t hit_points = 100;
    std::int32_t values[3] = {};
    float value = 0;
    float factors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    qorMeta_mesh* meta_mesh = nullptr; // shared
    qorBody* body = nullptr;           // shared
    Body_shape shape;                  // derived from the body, owned
    float center[4] = {};
    float radius = 0.1f;
    float box_min[3] = {}; // the bounds center and radius come from
    float box_max[3] = {};
    Simple_trigger_list triggers; // "Mission object %s", on the mission clock

    // One record, then its bounds from the mesh and the body.
    void read(qorIO_Stream& stream);
    float get_use_time(float divisor) const {
        return static_cast<float>(static_cast<std::uint8_t>(flags >> 28)) / divisor;
    }
    void destroy();
};

inline std::int32_t scene_prop_kind_count = 0;
inline std::unique_ptr<Scene_prop_kind[]> scene_prop_kinds;

// The whole of scene_props.txt; the old table is freed.
void read_scene_prop_kinds(qorIO_Stream& stream);
