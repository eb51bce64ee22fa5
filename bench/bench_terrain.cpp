// Terrain generation of the largest code (250 x 250 cells of 2 m, ruggedness 99, hill height 127,
// valley 50, a river, 13 full stored layers) through the cell coverage, and the terrain block's
// stream form: read and write throughput in bytes of the block per second. The largest forest with its
// flora by step, and its view drawn on GL at 640x480 with its draw calls.
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Render_context.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_layers.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorScene.h"

#include "bench/bench_gl_view.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The seeds are fixed, so every run generates the same terrain and its timings can be compared.
Terrain_code largest_code() {
    Terrain_code code;
    code.set_terrain_seed(20231);
    code.set_river_seed(777);
    code.set_flora_seed(31);
    code.set_size_x(1023);
    code.set_size_y(1023);
    code.set_polygon_size(0);
    code.set_ruggedness(99);
    code.set_hill_height(127.0f);
    code.set_valley(0.5f);
    code.set_place_river(true);
    code.set_region_type(3);
    return code;
}

// Every layer painted on every vertex of a 250-cell grid.
void fill_block(Terrain_layers& block) {
    block.init_default_for_editing(250, 250);
    for (int i = 0; i < terrain_block_layers; ++i) {
        Terrain_layer& layer = block.layers[i];
        // The storage has to exist before the loops below write to it; layer 12 is even written
        // directly through data.
        layer.allocate();
        for (int x = 0; x < block.size_x; ++x)
            for (int y = 0; y < block.size_y; ++y) {
                // Layer 12 takes packed 32-bit words written straight into its storage, where a
                // row is terrain_block_side entries long whatever size_y is. Vertex (1, 2) gets
                // 0xFF000000 | 1002, and even 250 * 1000 + 250 stays below 2^24, so the top byte
                // is untouched. Layer 11 gets 0.5 to 0.99. The others get 1/255 to 1, never zero:
                // vertex (1, 2) of layer 0 gets (7 + 6 + 0 + 1) / 255 = 14/255.
                if (i == 12)
                    layer.data[x * terrain_block_side + y] =
                        0xFF000000u | static_cast<std::uint32_t>(x * 1000 + y);
                else if (i == 11)
                    layer.set_value(x, y, 0.01f * static_cast<float>((x + y) % 50) + 0.5f);
                else
                    layer.set_value(x, y, static_cast<float>((x * 7 + y * 3 + i) % 255 + 1) / 255.0f);
            }
    }
}

// Runs without a scene, so only the generator's own grid is produced. Generator and painted block
// are set up once, outside the timing.
void BM_generate_largest_code(benchmark::State& state) {
    auto generator = std::make_unique<Terrain_generator>();
    auto block = std::make_unique<Terrain_layers>();
    fill_block(*block);
    generator->code = largest_code();
    for (auto _ : state) {
        generator->generate(nullptr, block.get(), false);
        // Reading one height from the middle of the grid gives the result a use.
        benchmark::DoNotOptimize(generator->vertex(125, 125).position.z);
    }
}
BENCHMARK(BM_generate_largest_code)->Unit(benchmark::kMillisecond);

void BM_block_write(benchmark::State& state) {
    auto block = std::make_unique<Terrain_layers>();
    fill_block(*block);
    qorIO_binary_stream out;
    // An untimed write first, to learn how many bytes one block takes.
    block->write(out);
    const auto bytes = static_cast<std::int64_t>(out.buffer.length());
    for (auto _ : state) {
        // Without the clear each pass would append to the last one, and the byte count taken above
        // would no longer describe the buffer.
        out.clear();
        block->write(out);
        benchmark::DoNotOptimize(out.buffer.length());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_block_write)->Unit(benchmark::kMillisecond);

void BM_block_read(benchmark::State& state) {
    auto block = std::make_unique<Terrain_layers>();
    fill_block(*block);
    qorIO_binary_stream in;
    block->write(in);
    const auto bytes = static_cast<std::int64_t>(in.buffer.length());
    // The target is reused, so from the second pass on the block is read over layers that are
    // already filled.
    auto target = std::make_unique<Terrain_layers>();
    for (auto _ : state) {
        // The previous pass left the read position at the end of the block.
        in.buffer.rewind();
        target->read(in);
        benchmark::DoNotOptimize(target->layers[12].data[0]);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_block_read)->Unit(benchmark::kMillisecond);

// ---- a forest with flora and its render data

// A mesh of n upright quads around the origin (trees, bushes, grass tufts).
qorMesh* quads_mesh(qorMaterial* material, int n, float height) {
    auto* mesh = new qorMesh;
    mesh->set_material(material);
    // Each quad adds four positions, four vertices and two faces, so n quads make 4n vertices and
    // 2n triangles. The remainders of i vary the offsets, so the quads do not all stand in one
    // place.
    for (int i = 0; i < n; ++i) {
        const float a = static_cast<float>(i) * 0.7f;
        const float r = 0.5f + 0.1f * static_cast<float>(i % 5);
        const float x = r * static_cast<float>(i % 3) * 0.3f;
        const float y = r * static_cast<float>(i % 7) * 0.1f;
        // The bases climb from 0 to height * (n - 1) / n. With n = 8 and height = 3 the last quad
        // starts at 2.625 and its top edge, 0.6 higher, is at 3.225, a little above the given
        // height.
        const float z = height * static_cast<float>(i) / static_cast<float>(n);
        const int p0 = mesh->add_position({x - a * 0.1f, y, z, 1});
        const int p1 = mesh->add_position({x + 0.5f, y, z, 1});
        const int p2 = mesh->add_position({x + 0.5f, y, z + 0.6f, 1});
        const int p3 = mesh->add_position({x, y, z + 0.6f, 1});
        const int v0 = mesh->add_vertex(p0, 0, 0, 0xFF80A060u, {0, -1, 0, 0});
        const int v1 = mesh->add_vertex(p1, 1, 0, 0xFF80A060u, {0, -1, 0, 0});
        const int v2 = mesh->add_vertex(p2, 1, 1, 0xFF80A060u, {0, -1, 0, 0});
        const int v3 = mesh->add_vertex(p3, 0, 1, 0xFF80A060u, {0, -1, 0, 0});
        // The two triangles share the diagonal from v0 to v2.
        mesh->add_face(v0, v1, v2);
        mesh->add_face(v0, v2, v3);
    }
    // The box is computed from the finished geometry, so this has to follow the last add_position.
    mesh->compute_bounding_box();
    return mesh;
}

// Fills the process-wide tables that forest generation draws on: resources, ground specs and flora
// kinds. It must exist before a generator runs. Each forest benchmark has its own static instance,
// so the constructor can run several times in one process; the specs are then overwritten and the
// kinds rebuilt with the newest meshes. The vectors keep the pointers that BM_forest_view_gl needs
// to attach its shader and technique and detach them again.
struct Forest_content {
    std::vector<qorMeta_mesh*> metas;
    std::vector<qorShader*> shaders;
    std::vector<qorMaterial*> materials;

    Forest_content() {
        // Allocates, names, registers and remembers a material in one step, so that none is
        // missing from the materials list.
        auto material = [this](const char* name, int flags) {
            qorMaterial* m = resource_manager.allocate_block<qorMaterial>(1);
            m->name = name;
            m->flags = flags;
            resource_manager.register_resource(m, "bench", 0);
            materials.push_back(m);
            return m;
        };
        qorShader* shader = resource_manager.allocate_block<qorShader>(1);
        shader->name = "def_shader";
        resource_manager.register_resource(shader, "bench", 0);
        shaders.push_back(shader);
        for (const char* name : {"tree_billboards_flora", "tree_billboards_bark"}) {
            qorShader* s = resource_manager.allocate_block<qorShader>(1);
            s->name = name;
            resource_manager.register_resource(s, "bench", 0);
            shaders.push_back(s);
        }
        qorMaterial* leaves = material("bench_leaves", 0x40);
        qorMaterial* bark = material("bench_bark", 0);
        material("grass", 0x40);
        material("grass_no_shadow", 0x40);
        material("river", 0x100);
        // Every ground spec gets a material object of its own, although all but the first share
        // one name.
        for (int i = 0; i < terrain_ground_spec_count; ++i)
            terrain_ground_specs()[i].material = material(i == 0 ? "bench_ground_0" : "bench_ground", 0);
        // All meshes of level0 go side by side into the first level. A far mesh adds a second
        // level; a null one leaves the meta mesh with a single level.
        auto meta = [this](std::initializer_list<qorMesh*> level0, qorMesh* far) {
            auto* m = new qorMeta_mesh;
            m->level_count = far ? 2 : 1;
            for (qorMesh* mesh : level0)
                m->levels[0].push_back(mesh);
            if (far) m->levels[1].push_back(far);
            metas.push_back(m);
            return m;
        };
        auto kind = [](const char* name, std::uint64_t flags, int density, qorMeta_mesh* mesh) {
            Terrain_flora_kind k;
            k.name = name;
            // The density travels in the upper 32 bits of the flags word, so 900 is stored as 900
            // << 32 beside the flag bits. The cast has to come before the shift, since shifting a
            // 32-bit int by 32 is undefined.
            k.flags = flags | static_cast<std::uint64_t>(density) << 32;
            // variant_count has to agree with the size of the vector. Both variants use the same
            // mesh and box.
            k.variant_count = 2;
            k.variants.resize(2);
            for (Terrain_flora_variant& v : k.variants) {
                v.meta_mesh = mesh;
                v.box_min = {-1, -1, 0, 0};
                v.box_max = {1, 1, 1, 0};
            }
            terrain_flora_kinds().push_back(k);
        };
        // The table is global and kind() only appends, so a second Forest_content would otherwise
        // double every entry.
        terrain_flora_kinds().clear();
        // Close up a tree is 48 quads, 8 of bark and 40 of leaves; its far level has only 2. Pine
        // and oak share this one meta mesh.
        qorMeta_mesh* tree =
            meta({quads_mesh(bark, 8, 3.0f), quads_mesh(leaves, 40, 6.0f)}, quads_mesh(leaves, 2, 6.0f));
        kind("pine", flora_tree | flora_region_forest, 900, tree);
        kind("oak", flora_tree | flora_region_forest, 700, tree);
        kind("bush", flora_on_plane | flora_region_forest, 800,
             meta({quads_mesh(leaves, 10, 1.0f)}, nullptr));
        kind("rock", flora_on_plane | flora_on_slope | flora_region_forest, 300,
             meta({quads_mesh(bark, 6, 0.5f)}, nullptr));
        qorMeta_mesh* tuft = meta({quads_mesh(leaves, 3, 0.4f)}, nullptr);
        kind("grass", flora_grass | flora_region_forest, 1000, tuft);
        kind("fern", flora_grass | flora_region_forest, 1000, tuft);
        kind("stump", flora_guaranteed | flora_region_forest, 500,
             meta({quads_mesh(bark, 4, 0.6f)}, nullptr));
    }
};

// Changes only the region type and the vegetation, so size, relief, river and seeds stay those of
// largest_code.
Terrain_code largest_forest_code() {
    Terrain_code code = largest_code();
    code.set_region_type(11);
    code.set_vegetation(0.99f);
    return code;
}

// The largest Forest code with a river and grass density 100: generation with the flora, the flora
// placement, the collision ground and then the render data on the null device, each step timed alone.
void BM_forest_generate(benchmark::State& state) {
    // The library may call a benchmark function several times while it settles the iteration
    // count. A static is built once for all these calls and outlives every scene that uses its
    // meshes.
    static Forest_content content;
    scene_options.grass_density = 100;
    effects_enabled = false;
    auto generator = std::make_unique<Terrain_generator>();
    generator->code = largest_forest_code();
    for (auto _ : state) {
        // Each pass generates into an empty scene; building and destroying that scene is part of
        // the measured time.
        qorScene scene(-60, -60, 560, 560, 7, 7, 0);
        generator->generate(&scene, nullptr, false);
        benchmark::DoNotOptimize(generator->tree_list.instances.size());
    }
    // The instance lists belong to the generator, so they still hold the last pass's flora after
    // its scene is gone.
    state.counters["trees"] = static_cast<double>(generator->tree_list.instances.size());
    state.counters["others"] = static_cast<double>(generator->other_list.instances.size());
    state.counters["grass"] = static_cast<double>(generator->grass_list.instances.size());
}
BENCHMARK(BM_forest_generate)->Unit(benchmark::kMillisecond);

void BM_forest_flora_placement(benchmark::State& state) {
    static Forest_content content;
    scene_options.grass_density = 100;
    auto generator = std::make_unique<Terrain_generator>();
    generator->code = largest_forest_code();
    qorScene scene(-60, -60, 560, 560, 7, 7, 0);
    // Placement needs finished terrain, so one full generation runs before the timing starts.
    generator->generate(&scene, nullptr, false);
    for (auto _ : state) {
        // Reseeding starts every pass from the same random state. The four placements follow in a
        // fixed order, since each continues from the state the one before it left.
        Random_seed = 5;
        generator->choose_flora_kinds();
        generator->place_flora(generator->tree_list);
        generator->place_flora(generator->other_list);
        generator->place_flora(generator->fourth_list);
        generator->place_flora(generator->grass_list);
        benchmark::DoNotOptimize(generator->grass_list.instances.size());
    }
}
BENCHMARK(BM_forest_flora_placement)->Unit(benchmark::kMillisecond);

// The collision ground alone (manifold, adjacency, face parts filed in the scene's grid), into a fresh
// scene each time as a generation does.
void BM_forest_collision_ground(benchmark::State& state) {
    static Forest_content content;
    scene_options.grass_density = 100;
    effects_enabled = false;
    auto generator = std::make_unique<Terrain_generator>();
    generator->code = largest_forest_code();
    // Generates the terrain once without a scene; the loop then attaches a scene and builds only
    // the collision ground into it.
    generator->generate(nullptr, nullptr, false);
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<qorScene>(-60, -60, 560, 560, 7, 7, 0);
        // The generator only borrows this pointer; the unique_ptr keeps the ownership.
        generator->scene = scene.get();
        state.ResumeTiming();
        generator->build_collision_ground();
        state.PauseTiming();
        // The faces belong to the scene's manifold, so they are counted before the scene goes.
        state.counters["faces"] = static_cast<double>(scene->collision_manifold->faces.size());
        // Cleared before the scene is destroyed, so the generator is not left pointing at freed
        // memory.
        generator->scene = nullptr;
        scene.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_forest_collision_ground)->Unit(benchmark::kMillisecond);

void BM_forest_render_data(benchmark::State& state) {
    static Forest_content content;
    scene_options.grass_density = 100;
    effects_enabled = false;
    auto generator = std::make_unique<Terrain_generator>();
    generator->code = largest_forest_code();
    // Declared outside the loop because the scene is destroyed in each pass, while the counter is
    // reported after the last one.
    std::size_t piece_meshes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<qorScene>(-60, -60, 560, 560, 7, 7, 0);
        // The whole generation is left out of the timing; only build_render_data is measured.
        generator->generate(scene.get(), nullptr, false);
        state.ResumeTiming();
        generator->build_render_data(false, true, false);
        benchmark::DoNotOptimize(generator->pieces_x);
        state.PauseTiming();
        // Set back to zero in each pass, so the counter describes one scene and not the sum of all
        // passes. Pieces without an entity are null and are skipped.
        piece_meshes = 0;
        for (const qorEntity* piece : generator->piece_entities)
            if (piece) piece_meshes += piece->meshes.size();
        scene.reset();
        state.ResumeTiming();
    }
    // Ground layers and flora batches: each is a draw.
    state.counters["piece_meshes"] = static_cast<double>(piece_meshes);
}
BENCHMARK(BM_forest_render_data)->Unit(benchmark::kMillisecond);

#ifdef SORV_GENERATED_DIR
using bench_gl::gl_height;
using bench_gl::Gl_view;
using bench_gl::gl_width;

// The largest forest seen from its south edge across the river valley, 40 m above the ground, drawn
// without effects: the scene's culling and fading, the frame's drawing and the present.
void BM_forest_view_gl(benchmark::State& state) {
    static Forest_content content;
    Gl_view gl;
    // Without a working GL view the benchmark is reported as failed and returns before any shader
    // or material is changed.
    if (!gl.error.empty()) {
        state.SkipWithError(gl.error.c_str());
        return;
    }
    scene_options.grass_density = 100;
    effects_enabled = false;
    // The technique lives on this function's stack while the shaders pointing to it are static, so
    // the pointers must be taken back before the function returns.
    qorHLSLTechnique technique;
    technique.name = "def_shader";
    technique.resolve(main_effect);
    for (qorShader* shader : content.shaders) {
        shader->flags = static_cast<std::int32_t>(shader_hlsl);
        shader->technique = &technique;
    }
    // Every material is drawn with the first shader in the list, def_shader, whatever its flags.
    for (qorMaterial* material : content.materials)
        material->shader = content.shaders.front();
    {
        // The inner block ends the lives of the generator and the scene before the materials lose
        // their shader below.
        auto generator = std::make_unique<Terrain_generator>();
        generator->code = largest_forest_code();
        auto scene = std::make_unique<qorScene>(-60, -60, 560, 560, 7, 7, 0);
        generator->generate(scene.get(), nullptr, false);
        generator->build_render_data(false, true, false);
        scene->update_entities(0.0f);
        Scene_light sun;
        sun.kind = scene_light_directional;
        sun.direction[1] = 0.5f;
        sun.direction[2] = -0.86f;
        sun.diffuse[0] = sun.diffuse[1] = sun.diffuse[2] = 0.9f;
        Render_context c;
        c.lights = {&sun};
        c.viewport = {0, 0, gl_width, gl_height, 0.0f, 1.0f};
        c.flags = context_clear_colour | context_clear_depth;
        c.clear_colour = 0xFF8098C0;
        // Samples the terrain under the camera's own x and y, so that the 40 m are measured from
        // the ground there; without a height grid they count from zero.
        const float ground =
            scene->terrain_height_grid ? scene->terrain_height_grid->sample(250.0f, 10.0f) : 0.0f;
        c.camera.frame.o = {250, 10, ground + 40.0f, 1};
        // The axes form a right-handed frame, x cross y giving z. The view goes against z, along
        // (0, 0.98, -0.2): north and about 11.5 degrees downwards.
        c.camera.frame.x_axis = {1, 0, 0, 0};
        c.camera.frame.y_axis = {0, 0.2f, 0.98f, 0};
        c.camera.frame.z_axis = {0, -0.98f, 0.2f, 0};
        // The aspect of 4:3 matches the 640x480 view.
        c.camera.set_perspective(1.2f, 4.0f / 3.0f, 0.5f, 600.0f);
        scene->camera_position = c.camera.frame.o;
        double calls = 0;
        // One untimed render takes first-use work out of the loop. Clearing the contexts then
        // drops what it queued, so it does not burden the first timed frame.
        scene->render(c, true);
        graphics_frame.clear_render_contexts();
        for (auto _ : state) {
            scene->render(c, true);
            calls += gl.draw_frame();
        }
        const double frames = static_cast<double>(state.iterations());
        state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
        // The calls were added up over all frames, so this is the average for one frame.
        state.counters["draw_calls"] = calls / frames;
        // graphics_frame is global and outlives this block, so the lists are emptied while the
        // scene they were filled from still exists.
        c.visible_items.clear();
        graphics_frame.clear_render_contexts();
    }
    // Undoes the changes to the static content, so that no shader keeps the address of the local
    // technique.
    for (qorMaterial* material : content.materials)
        material->shader = nullptr;
    for (qorShader* shader : content.shaders)
        shader->technique = nullptr;
}
// Real time also covers waiting for the driver and the present, which CPU time would miss. The
// minimum of three seconds averages over more frames.
BENCHMARK(BM_forest_view_gl)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
#endif

} // namespace
