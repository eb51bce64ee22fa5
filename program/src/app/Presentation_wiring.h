// The program's side of module presentations: the hooks through which the UI's presentation runtime
// reaches the module (records, triggers, registers, module meshes, tableaus, item pictures).
#pragma once

// Fills the presentation runtime's hooks and the UI's tableau mesh and interface-hidden hooks, and puts
// the program's UI provider (its overlay count among them) on the program context.
void install_presentation_hooks();
