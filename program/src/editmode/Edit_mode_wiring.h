// Edit mode's place in the program: the battle screen's edit steps, the dialog's showing each frame, and
// the one dialog of the run.
#pragma once

class Edit_mode_dialog;

// Fills the battle screen's edit-mode steps and the debug window's wait.
void install_edit_mode();
// The dialog, made and set up the first time it is asked for.
Edit_mode_dialog& edit_mode_dialog();
// Each frame while a Game exists: shows the dialog while the battle screen is on top in edit mode (its
// lists refilled at each showing), follows the selection on request, hides it once edit mode is off.
void update_edit_mode_dialogs();
// The dialog goes (tests, the end of the run).
void release_edit_mode_dialog();
// Edit mode is switched on (and allowed for the rest of the run, without writing the option) once the
// battle screen is on top with a mission (--edit).
void request_edit_mode_entry();
// Whether that entry is still to come: the battle it waits for sets its scene up for the editor (entry
// arrows, passage frames).
bool edit_mode_entry_pending();
