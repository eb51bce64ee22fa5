// The program's application object, the driver's Program_application, named for the run, and the battle
// state the module list makes and ends.
#pragma once

#include "program/src/driver/Program_application.h"

// The battle state: one for the run, made with the module list and again at every module switch.
void create_mission();
void destroy_mission();

// The one application object: main's Program_objects constructs it and ends it (Global_objects.h).
extern Program_application& game_application;
