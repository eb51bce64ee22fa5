#include "program/src/shell/Dialog_layer_host.h"

platform::Dialog_layer* game_dialog_layer = nullptr;
