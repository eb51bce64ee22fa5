// The program's side of module presentations: the hooks through which the UI's presentation runtime
// reaches the module (records, triggers, registers, module meshes, tableaus, item pictures).
#pragma once

// Fills the presentation runtime's hooks, the UI's tableau mesh and interface-hidden hooks and the
// UI service's overlay count.
void install_presentation_hooks();
