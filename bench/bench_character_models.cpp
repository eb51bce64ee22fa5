// Character equipment per frame and per change: the wield and couched-lance steps of 1000 idle agents, a
// wield change with its refresh, the weapon-mesh placement of one agent, a head built without the
// cache, and the model builder on the bundled characters: 1000 soldiers with a warm head cache, an
// unchanged rebuild, and the mesh memory an agent's model holds of its own.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/agents/Character_model_builder.h"
#include "program/src/combat/Hit_sweep.h"
#include "program/src/data/Skeleton_bodies.h"
#include "program/src/agents/Face_mesh_cache.h"
#include "program/src/agents/Skin_heads.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Face_code.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Troop.h"
#include "platform/system/Path_resolver.h"
#include "bench_bundled_soldiers.h"
#include "tests/program/src/data/Bundled_packs_support.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"
#include "program/src/data/Skin.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorMeta_mesh.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int agent_count = 1000;

// A battle of identical agents with a small item table of its own, put in the global item_kinds.
// Only one can exist at a time, because both that table and the current battle are global.
struct Battle {
    Battle_context context;
    Action_set actions;
    std::vector<Agent*> agents;

    Battle() {
        // Made current before any agent is set up, and unset in the destructor before the context
        // goes.
        set_current_battle(&context);
        actions.count = 600;
        actions.actions = std::make_unique<Animation_action[]>(600);
        for (int code = 0; code < 600; ++code)
            actions.actions[code].master_flags = 1;
        // The agents' items name these three by index: 0 the one-handed weapon, 1 the shield, 2
        // the arrows.
        item_kinds = std::make_unique<Item_kind[]>(3);
        item_kind_count = 3;
        item_kinds[0].flags = item_type_one_handed | kind_right_hand;
        item_kinds[0].capabilities = 1ull << 28;
        item_kinds[1].flags = item_type_shield;
        // The shifts bind tighter than the or, so this sets bits 31 and 32. The ull suffix is
        // needed, as bit 32 does not fit a 32-bit integer.
        item_kinds[1].capabilities = 8ull << 28 | 1ull << 32;
        item_kinds[2].flags = item_type_arrows;
        item_kinds[2].capabilities = 5ull << 28;
        item_kinds[2].max_ammo = 20;
        for (int i = 0; i < agent_count; ++i) {
            // The address is kept in agents while more records are allocated, so this relies on
            // the pool not moving the records it has handed out.
            Agent& a = *context.agents.record_at(context.agents.allocate());
            a.in_use = 1;
            a.life_state = life_alive;
            a.is_horse = 0;
            a.action_set = &actions;
            a.items[0].kind = 0;
            a.items[1].kind = 1;
            a.items[1].word = 100;
            a.items[2].kind = 2;
            // Comes after the items and the action set are filled in, because it names slots 0 and
            // 1, the weapon and the shield.
            a.wield_slots(0, 1);
            agents.push_back(&a);
        }
    }
    // Empties the global table along with its count, so that no count is left describing a table
    // that is gone.
    ~Battle() {
        item_kinds.reset();
        item_kind_count = 0;
        set_current_battle(nullptr);
    }
};

void BM_update_wielding_idle_agents(benchmark::State& state) {
    Battle battle;
    for (auto _ : state) {
        // Nothing is changed between iterations, so this is the cost of agents whose wielding
        // stays as it is. The clobber below keeps the compiler from dropping their writes to
        // memory.
        for (Agent* a : battle.agents)
            a->update_wielding();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * agent_count);
}
BENCHMARK(BM_update_wielding_idle_agents);

void BM_wield_change_with_refresh(benchmark::State& state) {
    Battle battle;
    Agent& a = *battle.agents[0];
    int slot = 0;
    for (auto _ : state) {
        // The battle starts with slot 0 wielded, so the first iteration passes -1, the next 0, and
        // so on. Every call is therefore a real change and never a repeat of the current state,
        // while the shield stays in slot 1.
        slot = slot == 0 ? -1 : 0;
        a.wield_slots(slot, 1);
    }
}
BENCHMARK(BM_wield_change_with_refresh);

void BM_plan_weapon_meshes(benchmark::State& state) {
    Battle battle;
    // One flag for each of the first four slots; only slot 2, the arrows, is marked as having a
    // carry mesh.
    const bool carry_meshes[4] = {false, false, true, false};
    for (auto _ : state) {
        Weapon_placement p = plan_weapon_meshes(*battle.agents[0], carry_meshes);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_plan_weapon_meshes);

// A head built without the cache: a half head of 24 rings of 25 points (600 positions, one vertex
// each) under 30 face keys that all move every position, a 300-position hair and a 150-position
// beard, fitted, mirrored, tinted and aged.
qorMeta_mesh* make_shell(const char* name, int rings, int points, float radius) {
    // Builds half a tube, open on the side of negative x, with rings stacked upwards from z = 1.5.
    // The caller owns the returned meta mesh.
    auto* mesh = new qorMesh;
    mesh->name = name;
    for (int r = 0; r < rings; ++r)
        for (int j = 0; j < points; ++j) {
            // Runs from minus to plus a quarter turn. With 25 points the step is 7.5 degrees, and
            // point 12 lies at angle 0, farthest out along x.
            const float a = -1.5707964f + 3.1415927f * static_cast<float>(j) / static_cast<float>(points - 1);
            const float z = 1.5f + 0.3f * static_cast<float>(r) / static_cast<float>(rings);
            // The two edge points are set to exactly 0, because the float cosine of a quarter turn
            // is a tiny non-zero number. The half is mirrored across x = 0, so its edge has to lie
            // on that plane for the two sides to meet.
            const float x = j == 0 || j == points - 1 ? 0.0f : radius * std::cos(a);
            // Position and vertex are added together, which keeps them one to one, and the normal
            // points straight out from the axis.
            mesh->add_vertex(mesh->add_position({x, radius * std::sin(a), z, 1.0f}), 0.5f, 0.5f, 0xFFFFFFFF,
                             {std::cos(a), std::sin(a), 0.0f, 0.0f});
        }
    // Both loops stop one short, as a quad reaches to the next ring and the next point. With 25
    // points the first quad gives triangles (0, 1, 26) and (0, 26, 25), and the 24-ring head has
    // 23 x 24 x 2 = 1,104 of them.
    for (int r = 0; r + 1 < rings; ++r)
        for (int j = 0; j + 1 < points; ++j) {
            const int a = r * points + j;
            mesh->add_face(a, a + 1, a + points + 1);
            mesh->add_face(a, a + points + 1, a + points);
        }
    auto* meta = new qorMeta_mesh;
    meta->name = name;
    meta->add_mesh(0, mesh);
    return meta;
}

void BM_build_uncached_head(benchmark::State& state) {
    // The skin below keeps plain pointers to these three, so they are declared first and outlive
    // it.
    std::unique_ptr<qorMeta_mesh> head(make_shell("bench_head", 24, 25, 0.09f));
    std::unique_ptr<qorMeta_mesh> hair(make_shell("bench_hair", 12, 25, 0.1f));
    std::unique_ptr<qorMeta_mesh> beard(make_shell("bench_beard", 6, 25, 0.095f));
    Skin skin;
    skin.id = "bench_skin";
    skin.head_mesh = head.get();
    // The face keys' offsets need one entry per position of the head, so the count is read from
    // the mesh itself.
    const std::size_t positions = head->levels[0][0]->positions.size();
    skin.face_keys.resize(30);
    for (std::size_t k = 0; k < skin.face_keys.size(); ++k) {
        skin.face_keys[k].maximum = 1.0f;
        // Key 0 shifts x by 0.001 and key 29 by 0.03, so no two keys are alike and no offset is
        // zero.
        skin.face_keys[k].offsets.assign(positions, {0.001f * static_cast<float>(k + 1), 0.002f, 0.0f, 0.0f});
    }
    skin.hair_meshes.resize(1);
    skin.hair_meshes[0].mesh = hair.get();
    skin.beard_meshes.resize(1);
    skin.beard_meshes[0].mesh = beard.get();
    // The library may call this function several times while it settles on an iteration count, and
    // the resource manager outlives each call. Names already registered are skipped so that they
    // are not added twice.
    for (const char* name : {"default", "bench_hair", "bench_beard"}) {
        if (std::any_of(resource_manager.materials.begin(), resource_manager.materials.end(),
                        [&](const qorMaterial* m) { return m->name == name; }))
            continue;
        qorMaterial* material = resource_manager.allocate_block<qorMaterial>(1);
        material->name = name;
        resource_manager.register_resource(material, "bench_pack", 0);
    }
    skin.hair_textures = {"bench_hair"};
    skin.beard_textures = {"bench_beard"};
    skin.face_textures.resize(1);
    skin.face_textures[0].hair_colours = {0xFF202020u, 0xFFC0A060u};
    skin.face_textures[0].skin_colours = {{0.9f, 0.7f, 0.6f, 1.0f}};
    Face_params params;
    params.hair = 0;
    params.beard = 0;
    params.age = 0.4f;
    // All sliders are set away from zero, so that no key drops out for having no weight.
    for (float& key : params.keys)
        key = 0.5f;
    for (auto _ : state) {
        Head_meshes out;
        build_head(skin, params, false, out);
        benchmark::DoNotOptimize(out.head);
        // The caller owns the meshes build_head hands back. They are freed within the timed loop,
        // so the figure covers building and releasing a head.
        delete out.head;
        delete out.hair;
        delete out.beard;
    }
}
BENCHMARK(BM_build_uncached_head);

#ifdef SORV_GENERATED_DIR

template <class T> std::size_t vector_bytes(const std::vector<T>& v) {
    // Capacity, not size: the memory the vector holds, including room it does not use.
    return v.capacity() * sizeof(T);
}

// What a model's meshes hold of their own: the mesh records, and the geometry and faces they made
// unique (copies sharing a pack mesh's geometry own none).
std::size_t model_bytes(qorMeta_mesh* const (&table)[character_mesh_count]) {
    std::size_t bytes = 0;
    for (const qorMeta_mesh* meta : table) {
        // Entries for parts the soldier has no mesh for are null.
        if (!meta) continue;
        bytes += sizeof(qorMeta_mesh);
        for (const std::vector<qorMesh*>& level : meta->levels)
            for (const qorMesh* mesh : level) {
                bytes += sizeof(qorMesh) + vector_bytes(mesh->bone_palette);
                // A copy that has a source and does not own its geometry reads the source's
                // vectors, so it adds only its record and bone palette. A mesh without a source
                // has nobody to share with and is counted in full. Faces are judged separately
                // below, since a copy can own one and share the other.
                if (mesh->owns_geometry || !mesh->source)
                    bytes += vector_bytes(mesh->vertices) + vector_bytes(mesh->positions) +
                             vector_bytes(mesh->skin_weights) + vector_bytes(mesh->skin_records);
                if (mesh->owns_faces || !mesh->source) bytes += vector_bytes(mesh->faces);
            }
    }
    return bytes;
}

void BM_build_bundled_soldiers_warm_cache(benchmark::State& state) {
    Bundled_soldiers content;
    if (!content.ready) {
        state.SkipWithError("the bundled characters did not load");
        return;
    }
    // Declared after content, and cleared at the end, so that the soldiers go before content's
    // destructor clears the resource manager whose meshes they may share.
    std::vector<std::unique_ptr<Bundled_soldiers::Soldier>> crowd;
    for (int i = 0; i < 32; ++i) // one of each cache slot of the skin
        crowd.push_back(content.build(i));
    // Averaged over the 32 warm-up soldiers, before the timed loop replaces them.
    std::size_t bytes = 0;
    for (const auto& soldier : crowd)
        bytes += model_bytes(soldier->table);
    state.counters["mesh_bytes_per_agent"] = static_cast<double>(bytes) / static_cast<double>(crowd.size());
    for (auto _ : state) {
        // Freeing the previous crowd and making room for the next stay out of the timing, so only
        // the building of 1,000 soldiers is measured.
        state.PauseTiming();
        crowd.clear();
        crowd.reserve(agent_count);
        state.ResumeTiming();
        for (int i = 0; i < agent_count; ++i)
            crowd.push_back(content.build(i));
    }
    state.SetItemsProcessed(state.iterations() * agent_count);
    crowd.clear();
}
BENCHMARK(BM_build_bundled_soldiers_warm_cache)->Unit(benchmark::kMillisecond);

void BM_unchanged_rebuild(benchmark::State& state) {
    Bundled_soldiers content;
    if (!content.ready) {
        state.SkipWithError("the bundled characters did not load");
        return;
    }
    // Built once with variant 5 and then rebuilt with the same variant, items and mesh table, so a
    // rebuild finds the same inputs as the last time.
    auto soldier = content.build(5);
    for (auto _ : state)
        content.rebuild(*soldier, 5);
}
BENCHMARK(BM_unchanged_rebuild);

// Combat on the bundled soldiers: one sword sweep of a frame past a ring of 20 soldiers (each one's
// body capsule met, every bone capsule tested, none struck), and the blood of one hit painted into
// every level of detail of a soldier's model.
struct Bundled_ring {
    // Declared first so that it is built before the agents need its items and models, and
    // destroyed last, after the bodies made from them.
    Bundled_soldiers content;
    Battle_context context;
    Action_set actions;
    std::vector<std::unique_ptr<Bundled_soldiers::Soldier>> bodies;
    std::vector<Agent*> agents;

    Bundled_ring() {
        set_current_battle(&context);
        // Agents of one team are friends (1) and others enemies (-1), which makes the attacker's
        // team 0 hostile to the ring's team 1.
        context.team_relation = [](const Battle_context&, int own, int other) {
            return own == other ? 1 : -1;
        };
        actions.count = 600;
        actions.actions = std::make_unique<Animation_action[]>(600);
        // The module and data paths are relative, so the working folder is switched for the
        // loading and put back after it. The path cache is cleared at both switches, because what
        // it found under one folder does not hold for the other.
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(SORV_DATA_DIR);
        platform::clear_path_cache();
        load_skeleton_bodies("Modules/Duzeza/", "Data/skeleton_bodies.xml");
        // Follows the loading of the bodies and comes before any soldier is built from the
        // skeleton models.
        fix_skeleton_models();
        std::filesystem::current_path(previous);
        platform::clear_path_cache();
        // Agent 0 is the attacker at the centre. Agents 1 to 20 stand 1.6 away at steps of 18
        // degrees: agent 5 at a quarter turn, about (0, 1.6), and agent 20 after a full turn, on
        // the x axis.
        for (int i = 0; i <= 20; ++i) {
            Agent& a = *context.agents.record_at(context.agents.allocate());
            a.in_use = 1;
            a.life_state = life_alive;
            a.is_horse = 0;
            a.team = i == 0 ? 0 : 1;
            a.action_set = &actions;
            const float angle = static_cast<float>(i) * 6.2831853f / 20.0f;
            a.position =
                i == 0 ? qorVector{} : qorVector{1.6f * std::cos(angle), 1.6f * std::sin(angle), 0.0f, 0.0f};
            a.set_yaw(0.0f);
            if (content.ready) {
                bodies.push_back(content.build(i));
                // The soldier is held by a unique_ptr, so its entity keeps its address when the
                // bodies vector grows.
                a.body_entity = &bodies.back()->entity;
                a.body_entity->frame.o = a.position;
                // The position has w = 0, while a frame's origin is a point and takes w = 1.
                a.body_entity->frame.o.w = 1.0f;
                // The cast holds because body_entity was set just above to a Soldier's
                // qorStrategic_entity.
                static_cast<qorStrategic_entity*>(a.body_entity)->skeleton->get_bone_frame(0);
            }
            // Inserted by its coordinates, so the position has to be final by now.
            a.grid_entry = context.agent_grid.insert(&a, a.position.x, a.position.y);
            agents.push_back(&a);
        }
        // Slot 0 of the bundled items is the sword. The wielded slot is written directly, without
        // going through wield_slots.
        agents[0]->items[0] = content.items[0];
        agents[0]->wielded_item[0] = 0;
    }
    ~Bundled_ring() {
        // The agents live in the context, which outlasts the bodies, so their pointers are cleared
        // before the entities are freed.
        for (Agent* a : agents)
            a->body_entity = nullptr;
        bodies.clear();
        set_current_battle(nullptr);
    }
};

void BM_sweep_past_20_bundled_soldiers(benchmark::State& state) {
    Bundled_ring ring;
    if (!ring.content.ready) {
        state.SkipWithError("the bundled characters did not load");
        return;
    }
    Agent& attacker = *ring.agents[0];
    // Halfway through the action on channel 1.
    attacker.action_channels[1].progress = 0.5f;
    float angle = 0.0f;
    long sweeps = 0;
    for (auto _ : state) {
        // A blade from the shoulder, over the heads of the ring, a tenth of a turn each frame.
        Attack_record attack;
        // Record, blow and recoil are new for each sweep, so nothing noted in one carries over to
        // the next.
        attack.direction = 1;
        for (qorFrame* f : {&attack.prev_sword_frame, &attack.cur_sword_frame}) {
            make_identity_frame(*f);
            // The y axis runs along the blade, outwards from the attacker, and x is at right
            // angles to it, so that with the untouched z axis the frame stays right-handed. At
            // angle 0, y is (1, 0, 0) and x is (0, -1, 0).
            f->y_axis = {std::cos(angle), std::sin(angle), 0.0f, 0.0f};
            f->x_axis = {std::sin(angle), -std::cos(angle), 0.0f, 0.0f};
            f->o = {0.3f * std::cos(angle), 0.3f * std::sin(angle), 2.3f, 1.0f};
            angle += 0.6283185f;
        }
        // The loop has stepped twice, once for each frame. Taking one step back makes the next
        // sweep begin where this one ended: the first runs from 0 to 0.628, the second from 0.628
        // to 1.257.
        angle -= 0.6283185f;
        Blow blow;
        float recoil = 1.0f;
        benchmark::DoNotOptimize(sweep_hits(attacker.id, attacker.items[0], nullptr, blow, attack, recoil));
        ++sweeps;
    }
    state.SetItemsProcessed(sweeps);
}
BENCHMARK(BM_sweep_past_20_bundled_soldiers)->Unit(benchmark::kMicrosecond);

void BM_paint_blood_on_a_bundled_soldier(benchmark::State& state) {
    Bundled_ring ring;
    if (!ring.content.ready) {
        state.SkipWithError("the bundled characters did not load");
        return;
    }
    // The first soldier of the ring, at 18 degrees from the x axis; agent 0 is the attacker.
    Agent& victim = *ring.agents[1];
    // The point is in world coordinates, above where the victim stands, and stays the same for
    // every iteration. The model is not restored in between, so later stains land on already
    // painted vertices.
    const qorVector chest{victim.position.x, victim.position.y, 1.3f, 0.0f};
    for (auto _ : state)
        victim.add_blood_stain(chest, 20.0f);
}
BENCHMARK(BM_paint_blood_on_a_bundled_soldier)->Unit(benchmark::kMicrosecond);

#endif

} // namespace
