// Add-object mode: the preview of the chosen kind and the objects added from it.
#pragma once

#include "qor/core/qorFrame.h"
#include "qor/core/qorVector.h"

class Mission;
class Tactical_window;
struct Edit_state;

// The uniform scale of a randomly scaled object for a random value r in [0, 1): 0.75 up to 1.5.
qorVector random_preview_scale(float r);
// The nearest point of the scene's faces (ground and static collision) on the segment; false for none.
bool pick_ground_point(const Mission& mission, const qorVector& start, const qorVector& end,
                       qorVector& point);
// A new object of the chosen category and kind at the frame, scaled as the preview, selected alone; -1
// (nothing added) while no kind is chosen.
int add_edit_object(Mission& mission, Edit_state& edit, const qorFrame& frame, int plant_variant);
// The step of add-object mode.
void edit_mode_add_object_frame(Tactical_window& window);
