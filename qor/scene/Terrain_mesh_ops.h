// Operations on meshes and meta meshes that flora batches and character bodies share.
#pragma once

#include "qor/core/qorFrame.h"

#include <cstdint>
#include <vector>

class qorMesh;
class qorMeta_mesh;

// Appends the source upright at the frame's origin, turned to its heading, every point sheared onto
// the plane through the origin normal to the frame's axis 2; the frame's scale is not applied.
void append_mesh_on_slope(qorMesh& target, const qorMesh& source, const qorFrame& frame,
                          std::uint32_t colour);
// Bone -1: shared copies of the sources; otherwise new meshes with the sources merged by the frame.
void append_mesh_list(std::vector<qorMesh*>& target, const std::vector<qorMesh*>& source, int bone,
                      const qorFrame& frame, std::uint32_t colour);
// Merges the source's levels into the target's; missing levels are filled from the nearest.
void merge_meta_mesh(qorMeta_mesh& target, const qorMeta_mesh& source, int bone, const qorFrame& frame,
                     std::uint32_t colour);
void set_meta_mesh_visibility_mask(qorMeta_mesh& meta_mesh, std::uint32_t mask);
