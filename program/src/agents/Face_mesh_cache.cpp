/*
 * Owns the generated head meshes: the destructor and reset both empty the slots through
 * delete_meshes, and reset alone goes on to draw new seeds.
 */
#include "program/src/agents/Face_mesh_cache.h"

#include "qor/core/qorClock.h"
#include "qor/render/qorMeta_mesh.h"

Face_mesh_cache face_mesh_cache;

Face_mesh_cache::~Face_mesh_cache() {
    delete_meshes();
}

void Face_mesh_cache::delete_meshes() {
    for (Face_mesh_cache_slot& slot : slots) {
        for (auto& variant : slot.meshes) {
            for (qorMeta_mesh*& mesh : variant) {
                delete mesh; // destroys it first
                // Cleared so that a later pass, such as the destructor after a reset, does not
                // delete it twice.
                mesh = nullptr;
            }
        }
        for (auto& variant : slot.codes)
            for (auto& code : variant)
                for (std::uint64_t& word : code)
                    word = 0;
        slot.beard_tried[0] = slot.beard_tried[1] = 0;
    }
}

void Face_mesh_cache::reset() {
    delete_meshes();
    for (Face_mesh_cache_slot& slot : slots)
        slot.seed = static_cast<std::uint32_t>(random_draw());
}
