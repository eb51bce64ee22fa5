/*
 * Holds the installed provider's slot, with the null provider as default.
 */
#include "qor/render/Mesh_particles.h"

#include "qor/core/Host_slot.h"

SORV_HOST_SLOT(Mesh_particles, Null_mesh_particles, mesh_particles)
