// The program's application object, the driver's Program_application, named for the run.
#pragma once

#include "program/src/driver/Program_application.h"

// The one application object: main's Program_objects constructs it and ends it (Global_objects.h).
extern Program_application& game_application;
