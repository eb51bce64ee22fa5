// What the presentation opcodes ask of the game screens.
#pragma once

// The screen request (code, presentation) that asks a window to show a presentation.
constexpr int screen_request_show_presentation = 15;
