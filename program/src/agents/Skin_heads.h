// The pieces a skin's head is built from: face keys deform the modelled half head, mirroring makes
// it whole, age darkens it through vertex alpha, and meshes worn on the head (hair, beards, helmets)
// follow the deformation through fit records that map their positions to the nearest head position.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>
#include <vector>

class qorMesh;
class qorMeta_mesh;
struct Face_key;

constexpr int fit_row_count = 5; // one per level of detail

// The nearest head position of every position of one mesh, per level of detail.
struct Fit_mapping {
    qorString name; // the mesh's
    std::vector<std::int32_t> rows[fit_row_count];
    int last_row = 0; // tried first next time
};
struct Fit_record {
    qorString name; // the fitted meta mesh's
    std::vector<Fit_mapping> mappings;
};

// Every position p moves by offset x (minimum + value x (maximum - minimum)) of every key whose
// offset at p is not negligible. Keys with fewer offsets than the mesh has positions stop there.
void apply_face_keys(qorMesh& mesh, const std::vector<Face_key>& keys, const float* values, int value_count);
// Makes a whole head of a half modelled at x >= 0: mirrored positions, vertices and faces (reversed
// winding); centre-line vertices keep one vertex, with a duplicate for texture mirroring past u 0.51.
void mirror_head_mesh(qorMesh& mesh, bool mirror_texture);
// The head's vertex alpha for an age of 0-1: trunc(age x age x 255).
void set_head_age(qorMesh& mesh, float age);

// The fit record of a meta mesh by its name, made against the head's positions on first use.
Fit_record& find_fit_record(std::vector<Fit_record>& records, const qorMeta_mesh& fitted,
                            const qorMesh& head);
// Moves a fitted mesh like the head positions it maps to; x follows the head's mirrored side. A mesh
// whose position count matches no row, and indices past the head or a key, are left alone.
void morph_fitted_mesh(qorMesh& mesh, Fit_mapping& mapping, const std::vector<Face_key>& keys,
                       const float* values, int value_count);
void morph_fitted_meta_mesh(qorMeta_mesh& fitted, Fit_record& record, const std::vector<Face_key>& keys,
                            const float* values, int value_count);
