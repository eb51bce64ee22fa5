// Skeletons posed on the processor: a battle's worth of the bundled human skeleton, two channels
// blending a walk and an idle per skeleton, advanced and posed at 60 frames per second; and the
// processor skinning of a 1,000-vertex mesh.
#include "platform/system/Path_resolver.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorSkeleton.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

// These three pointers are shared by the whole file. They stay null until load_bundled_skeletons
// fills them, and make_walker dereferences human without a check, so each benchmark calls the
// loader first and skips itself when it returns false.
const qorSkeleton_model* human = nullptr;
const qorSkeleton_anim* walk = nullptr;
const qorSkeleton_anim* idle = nullptr;

// Without SORV_GENERATED_DIR the lookups are compiled out, the pointers stay null and the result
// is false. With it, the working directory of the whole process changes and is not restored.
bool load_bundled_skeletons() {
    if (human) return true;
#ifdef SORV_GENERATED_DIR
    std::filesystem::current_path(SORV_GENERATED_DIR);
    platform::clear_path_cache();
    resource_manager.load_resource_file("duzeza_skeletons", false);
    human = resource_manager.get_skeleton_model("skel_human");
    walk = resource_manager.get_skeleton_anim("anim_walk");
    idle = resource_manager.get_skeleton_anim("human_idle");
#endif
    return human && walk && idle && human->bone_count > 0;
}

std::unique_ptr<qorSkeleton> make_walker(int index) {
    auto skeleton = std::make_unique<qorSkeleton>();
    // Both channels must exist before channels[0] and channels[1] are referenced below.
    skeleton->set_channel_count(2);
    skeleton->init_from_model(*human);
    Animation_channel& legs = skeleton->channels[0];
    legs.animation = walk;
    legs.key_range = {0, 32};
    legs.duration = 1.1f;
    legs.state = channel_state_looping;
    legs.weight = legs.target_weight = 1.0f;
    legs.fade_in_time = legs.fade_out_time = 0.3f;
    legs.bone_mask = ~std::uint64_t{0};
    legs.kind = channel_kind_root_translation;
    // Staggers the walkers through the cycle: index 250 starts at 0.50.
    legs.raw_progress = static_cast<float>(index % 100) / 100.0f;
    Animation_channel& upper = skeleton->channels[1];
    upper.animation = idle;
    upper.key_range = {0, 30};
    upper.duration = 2.0f;
    upper.state = channel_state_looping;
    // Starting below the target of 1.0 means a fade is already under way on the first update.
    upper.weight = 0.5f;
    upper.target_weight = 1.0f;
    upper.fade_in_time = upper.fade_out_time = 0.5f;
    // Bits 7 to 17 are set, so this channel covers eleven bones while the legs channel's mask has
    // all 64 bits set.
    upper.bone_mask = 0x3FF80; // spine and up
    upper.sub_weights[0] = 0.7f;
    upper.sub_weights[1] = 0.3f;
    upper.sub_key_offset = 5.0f;
    // 37 and 100 share no factor, so the pair of starting points repeats only after 3,700 walkers.
    // Index 40 gets 0.40 for the legs and 3/37 here.
    upper.raw_progress = static_cast<float>(index % 37) / 37.0f;
    for (qorBone& bone : skeleton->bones)
        bone.response = 0.5f;
    return skeleton;
}

void BM_skeleton_frame(benchmark::State& state) {
    if (!load_bundled_skeletons()) {
        state.SkipWithError("the bundled skeleton pack (duzeza_skeletons) could not be read");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<qorSkeleton>> skeletons;
    for (int i = 0; i < count; ++i)
        skeletons.push_back(make_walker(i));
    const qorFrame frame;
    // Ticks 0 to 119 give a target of 1, ticks 120 to 239 give 0, and tick 240 returns to 1.
    int tick = 0;
    for (auto _ : state) {
        // Every two seconds the upper channel fades out and back in, so weights keep moving.
        const float target = (tick++ / 120) % 2 ? 0.0f : 1.0f;
        for (auto& skeleton : skeletons) {
            skeleton->channels[1].target_weight = target;
            // The step is fixed rather than measured, so simulated time does not depend on how
            // fast the machine runs.
            skeleton->update(nullptr, 1.0f / 60.0f, frame);
        }
        benchmark::DoNotOptimize(skeletons.front()->bones.back().skeleton_frame.o.x);
    }
    state.counters["skeletons"] = count;
}
// One iteration updates all 1,000 skeletons, so milliseconds per iteration read directly as
// microseconds per skeleton.
BENCHMARK(BM_skeleton_frame)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_processor_skinning(benchmark::State& state) {
    if (!load_bundled_skeletons()) {
        state.SkipWithError("the bundled skeleton pack (duzeza_skeletons) could not be read");
        return;
    }
    auto skeleton = make_walker(0);
    // Advances the skeleton once, outside the timed loop, so that skinning starts from an updated
    // pose.
    skeleton->update(nullptr, 0.1f, qorFrame{});
    qorMesh mesh;
    const int vertices = static_cast<int>(state.range(0));
    const int bones = human->bone_count;
    for (int i = 0; i < vertices; ++i) {
        const float f = static_cast<float>(i);
        const int position =
            mesh.add_position({0.01f * f, 0.0f, 1.8f * f / static_cast<float>(vertices), 1.0f});
        mesh.add_vertex(position, 0.0f, 0.0f, 0xFFFFFFFF, {0.0f, 1.0f, 0.0f, 0.0f});
        // One weight record is pushed per vertex, in the order the vertices are added. The four
        // weights of 0.25 sum to 1, and the modulo keeps each index below bone_count: vertex 0
        // asks for bones 0, 5, 10 and 15 before wrapping.
        qorVertex_skin_weight w;
        for (int k = 0; k < 4; ++k) {
            w.weights[k] = 0.25f;
            w.bones[k] = static_cast<std::uint8_t>((i + k * 5) % bones);
        }
        mesh.skin_weights.push_back(w);
    }
    for (auto _ : state) {
        skeleton->apply_to_mesh(mesh, false);
        benchmark::DoNotOptimize(mesh.positions.back().current.z);
    }
    state.counters["vertices"] = vertices;
}
BENCHMARK(BM_processor_skinning)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
