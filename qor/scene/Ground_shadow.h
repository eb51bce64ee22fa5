// Soft shadows laid on the ground under strategic entities.
#pragma once

class qorMaterial;

// The "shadow_default" blob material, looked up once; none while no such material is loaded.
qorMaterial* get_shadow_default_material();
// Forgets the cached material (the resources were reloaded; tests).
void reset_shadow_default_material();

// Ground faces a shadow keeps, and the pyramid test that keeps them.
constexpr int max_shadow_faces = 64;
