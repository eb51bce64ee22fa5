// Resource packs: reading a pack of a few thousand small meshes (made here with the pack writer)
// from memory, the way a module's packs are read at start-up.
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int mesh_count = 3000;

// Both make_pack and the read loop call this straight after clear(). The material finds its shader
// by name, so the shader is registered first and the two names must stay equal.
void add_defaults() {
    qorShader* shader = resource_manager.allocate_block<qorShader>(1);
    shader->name = "def_shader";
    shader->flags = 0x20000000;
    resource_manager.register_resource(shader, "core_shaders", 0);
    qorMaterial* material = resource_manager.allocate_block<qorMaterial>(1);
    material->name = "default";
    material->shader_name = "def_shader";
    resource_manager.register_resource(material, "core_materials", 0);
    resource_manager.current_pack.clear();
}

// A 1 m crate with its own vertices per side, normals and tangents: 24 vertices, 12 faces.
void build_crate(qorMesh& mesh, int index) {
    const qorVector normals[6] = {{1, 0, 0, 0},  {-1, 0, 0, 0}, {0, 1, 0, 0},
                                  {0, -1, 0, 0}, {0, 0, 1, 0},  {0, 0, -1, 0}};
    // Moves the crate along x so that neighbouring meshes differ in their data. The shift repeats
    // every 97 meshes: crates 3 and 100 both get 3.
    const float shift = static_cast<float>(index % 97);
    for (const qorVector& n : normals) {
        // The up vector must not be parallel to the normal, or the cross product below would be
        // zero. The top and bottom sides therefore take y, and the other four take z.
        const qorVector up = n.z != 0.0f ? qorVector{0, 1, 0, 0} : qorVector{0, 0, 1, 0};
        const qorVector across = cross_product(up, n);
        // Half a metre out from the crate's middle, which is itself raised by 0.5, so the crate
        // stands on z = 0 and its top lies at z = 1.
        const qorVector centre = n.scaled(0.5f).add({shift, 0, 0.5f, 0});
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        // Taken before this side's four vertices go in, because the faces below count from it. The
        // third side starts at 8 and gives faces 8, 9, 10 and 8, 10, 11.
        const int first = static_cast<int>(mesh.vertices.size());
        for (const auto& c : corners) {
            const qorVector p = centre.add(across.scaled(c[0])).add(up.scaled(c[1]));
            mesh.add_vertex(mesh.add_position(p), c[0] + 0.5f, 0.5f - c[1], 0xFFFFFFFF, n);
        }
        mesh.add_face(first, first + 1, first + 2);
        mesh.add_face(first, first + 2, first + 3);
    }
    mesh.compute_normals_and_tangents();
}

std::string make_pack() {
    resource_manager.clear();
    add_defaults();
    qorMesh* meshes = resource_manager.allocate_block<qorMesh>(mesh_count);
    for (int i = 0; i < mesh_count; ++i) {
        qorMesh& mesh = meshes[i];
        mesh.name = ("crate_" + std::to_string(i)).c_str();
        mesh.material_name = "default";
        build_crate(mesh, i);
        resource_manager.register_resource(&mesh, "bench", 0);
    }
    qorIO_binary_stream stream;
    resource_manager.write_resource_pack(stream);
    resource_manager.clear();
    // The length is passed explicitly because the pack is binary: a zero byte inside it would
    // otherwise end the string early.
    return std::string(stream.buffer.c_str(), static_cast<std::size_t>(stream.buffer.length()));
}

void BM_read_mesh_pack(benchmark::State& state) {
    effects_enabled = true;
    const std::string pack = make_pack();
    qorIO_binary_stream stream;
    stream.file_name = "CommonRes/bench.brf";
    stream.buffer.append_bytes(pack.data(), static_cast<int>(pack.size()));
    for (auto _ : state) {
        // Emptying the manager, restoring the defaults and rewinding stay outside the timing.
        // Without the clear the meshes of earlier iterations would still be there, and without the
        // rewind the second read would begin where the first one ended.
        state.PauseTiming();
        resource_manager.clear();
        add_defaults();
        stream.rewind();
        state.ResumeTiming();
        resource_manager.read_resource_pack(stream, "CommonRes/bench.brf", false);
    }
    benchmark::DoNotOptimize(resource_manager.meshes.size());
    resource_manager.clear();
    state.SetItemsProcessed(state.iterations() * mesh_count);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pack.size()));
    state.SetLabel(std::to_string(mesh_count) + " meshes, " + std::to_string(pack.size() / 1024) + " KiB");
}
BENCHMARK(BM_read_mesh_pack)->Unit(benchmark::kMillisecond);

} // namespace
