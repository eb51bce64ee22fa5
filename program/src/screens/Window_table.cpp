// The table of the game's windows: each built window under its id, the others left empty until their
// screens exist.
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Menu_window.h"
#include "program/src/screens/Presentation_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Starting_window.h"

void create_all_windows() {
    Window_manager& m = window_manager;
    m.delete_all_windows();
    m.windows[window_question] = new Yes_no_window;
    m.windows[window_selection] = new Selection_window;
    m.windows[window_starting] = new Starting_window;
    m.windows[window_menu] = new Menu_window;
    m.windows[window_presentation] = new Presentation_window;
}
