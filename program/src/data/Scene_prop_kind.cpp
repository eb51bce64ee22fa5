/*
 * Fills the table of scene prop kinds from a module stream and works out the bounds of each kind.
 * The table reader frees the old table, allocates the new one and hands the stream to read()
 * record by record. read() takes the fields in file order, then looks up the shared mesh and body,
 * whose boxes are joined into the one that center and radius come from.
 */
#include "program/src/data/Scene_prop_kind.h"

#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_record_io.h"
#include "program/src/data/Module_resources.h"
#include "qor/core/qorIO_Stream.h"

#include <cmath>

namespace {

// The radius is half the box diagonal: min (-1, -2, 0) and max (1, 2, 4) give center (0, 0, 2),
// half sizes 1, 2, 2 and radius 3.
void set_bounds(Scene_prop_kind& kind, const Resource_box& box) {
    float squared = 0;
    for (int k = 0; k < 3; ++k) {
        kind.box_min[k] = box.min[k];
        kind.box_max[k] = box.max[k];
        kind.center[k] = (box.min[k] + box.max[k]) * 0.5f;
        const float d = box.max[k] - kind.center[k];
        squared += d * d;
    }
    kind.radius = std::sqrt(squared);
}

} // namespace

void Scene_prop_kind::read(qorIO_Stream& stream) {
    stream.read_string(id);
    qorRead_record::name_current(id.c_str());
    stream.read_uint64(flags);
    stream.read_uint(hit_points);
    if (hit_points == 0) hit_points = 100;
    qorString mesh_name;
    qorString body_name;
    stream.read_string(mesh_name);
    stream.read_string(body_name);
    triggers.clock = mission_clock;
    triggers.load(stream, Record_name("Mission object %s", id.c_str()));

    Resource_box box(10000.0f);
    meta_mesh = nullptr;
    body = nullptr;
    // A name of one character counts as no name, here and for the body. If neither is found,
    // set_bounds() is not called and the bounds keep their earlier values.
    if (mesh_name.length() > 1 && mesh_name != "none") {
        Resource_box mesh_box;
        meta_mesh = module_get_meta_mesh(mesh_name.c_str(), mesh_box);
        if (meta_mesh) {
            box = mesh_box;
            set_bounds(*this, box);
        }
    }
    shape = Body_shape();
    if (body_name.length() > 1) {
        body = module_get_body(body_name.c_str());
        if (body) {
            Resource_box shape_box;
            shape = Body_shape(module_derive_body_shape(body, shape_box));
            box.add(shape_box);
            set_bounds(*this, box);
        }
    }
}

// The mesh and body are shared, so their pointers are dropped and nothing is freed through them.
void Scene_prop_kind::destroy() {
    meta_mesh = nullptr;
    body = nullptr;
    shape = Body_shape();
    triggers = Simple_trigger_list();
    id.clear();
}

void read_scene_prop_kinds(qorIO_Stream& stream) {
    read_module_file_header(stream);
    // id, flags, hit points, two names and a trigger count.
    const std::uint32_t count = read_record_count(stream, 6, 24, "scene prop kinds");
    scene_prop_kinds.reset();
    scene_prop_kind_count = 0;
    if (count == 0) return;
    scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(count);
    scene_prop_kind_count = static_cast<std::int32_t>(count);
    for (int i = 0; i < scene_prop_kind_count; ++i) {
        qorRead_record record(stream, "scene prop", i);
        scene_prop_kinds[i].read(stream);
    }
}
