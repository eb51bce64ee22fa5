// Meshes as the resource manager keeps them: named geometry drawn with a material. The geometry and
// its drawing grow with the mesh code; the manager needs the name, the pack ownership and the
// material link.
#pragma once

#include "qor/render/qorResource.h"

#include <cstdint>

class qorMaterial;

class qorMesh : public qorResource {
  public:
    std::uint32_t flags = 0;
    qorString material_name;         // as the pack names it
    qorMaterial* material = nullptr; // the linked material
    std::int32_t owned_by_pack = 0;  // read from a pack: the manager owns it, never a meta mesh

    int get_type() const override { return resource_type_mesh; }

    // Queues every texture of the material's five slots that is loaded on demand and has no full
    // image yet; answers how many were queued (none while on-demand loading is off).
    int load_ondemand_textures();
};
