/*
 * Checks that a key finds its slot by its low four bits (0x23 gives slot 3) and that reset clears
 * the mesh pointers and reseeds the slots in index order from the shared generator.
 */
#include "program/src/agents/Face_mesh_cache.h"

#include "qor/core/qorClock.h"
#include "qor/render/qorMeta_mesh.h"

#include <gtest/gtest.h>

TEST(Face_mesh_cache, ResetDeletesTheHeadsAndDrawsOneSeedPerSlot) {
    Face_mesh_cache cache;
    cache.slot_for_key(0x23).meshes[1][2] = new qorMeta_mesh;
    cache.slots[0].meshes[0][0] = new qorMeta_mesh;
    EXPECT_EQ(&cache.slot_for_key(0x23), &cache.slots[3]);

    Random_seed = 12345;
    std::uint32_t expected_state = 12345;
    cache.reset();
    for (int i = 0; i < face_mesh_cache_slots; ++i) {
        // The expected seed is bits 16-30 of the state after each step, so an extra or reordered
        // draw in reset shifts the seeds that follow.
        expected_state = expected_state * 214013u + 2531011u;
        EXPECT_EQ(cache.slots[i].seed, (expected_state >> 16) & 0x7FFFu) << i;
        for (auto& variant : cache.slots[i].meshes)
            for (qorMeta_mesh* mesh : variant)
                EXPECT_EQ(mesh, nullptr);
    }
    EXPECT_EQ(Random_seed, expected_state); // exactly sixteen draws
    reset_random_generators();
}
