// The input codes the program tests by name, by number: the only place a key code is written. One code
// space of 256: 1-223 keyboard scan codes (the DIK numbering the module files and the controls file use),
// 224-231 mouse buttons 1-8, 238 and 239 the wheel, 240-255 controller buttons, triggers and stick
// presses; 232-237 are never down. The names live outside namespace platform because they are the
// game's numbers, read by the engine's UI and every program library above it, not a platform interface.
// Add a code here, in number order, before testing it anywhere.
#pragma once

constexpr int key_escape = 0x01;            // Esc
constexpr int key_2 = 0x03;                 // 2 on the main row
constexpr int key_6 = 0x07;                 // 6 on the main row
constexpr int key_backspace = 0x0E;         // Back Space
constexpr int key_tab = 0x0F;               // Tab
constexpr int key_w = 0x11;                 // W
constexpr int key_e = 0x12;                 // E
constexpr int key_letter_t = 0x14;          // T (key_t is taken by the system headers)
constexpr int key_y = 0x15;                 // Y
constexpr int key_u = 0x16;                 // U
constexpr int key_o = 0x18;                 // O
constexpr int key_enter = 0x1C;             // Enter on the main block
constexpr int key_left_ctrl = 0x1D;         // Ctrl (left)
constexpr int key_a = 0x1E;                 // A
constexpr int key_s = 0x1F;                 // S
constexpr int key_d = 0x20;                 // D
constexpr int key_f = 0x21;                 // F
constexpr int key_g = 0x22;                 // G
constexpr int key_h = 0x23;                 // H
constexpr int key_j = 0x24;                 // J
constexpr int key_l = 0x26;                 // L
constexpr int key_grave = 0x29;             // ~ (left of 1)
constexpr int key_left_shift = 0x2A;        // Shift (left)
constexpr int key_z = 0x2C;                 // Z
constexpr int key_x = 0x2D;                 // X
constexpr int key_c = 0x2E;                 // C
constexpr int key_v = 0x2F;                 // V
constexpr int key_m = 0x32;                 // M
constexpr int key_right_shift = 0x36;       // Shift (right)
constexpr int key_left_alt = 0x38;          // Alt (left)
constexpr int key_space = 0x39;             // Space
constexpr int key_f1 = 0x3B;                // F1
constexpr int key_f2 = 0x3C;                // F2
constexpr int key_f3 = 0x3D;                // F3
constexpr int key_f4 = 0x3E;                // F4
constexpr int key_f5 = 0x3F;                // F5
constexpr int key_f6 = 0x40;                // F6
constexpr int key_f7 = 0x41;                // F7
constexpr int key_f8 = 0x42;                // F8
constexpr int key_f9 = 0x43;                // F9
constexpr int key_numpad_minus = 0x4A;      // Numpad -
constexpr int key_numpad_5 = 0x4C;          // Numpad 5
constexpr int key_numpad_plus = 0x4E;       // Numpad +
constexpr int key_numpad_2 = 0x50;          // Numpad 2
constexpr int key_f11 = 0x57;               // F11
constexpr int key_f12 = 0x58;               // F12
constexpr int key_numpad_enter = 0x9C;      // Numpad Enter
constexpr int key_right_ctrl = 0x9D;        // Ctrl (right)
constexpr int key_right_alt = 0xB8;         // Alt (right)
constexpr int key_home = 0xC7;              // Home
constexpr int key_up_arrow = 0xC8;          // Up Arrow
constexpr int key_down_arrow = 0xD0;        // Down Arrow
constexpr int key_insert = 0xD2;            // Insert
constexpr int key_delete = 0xD3;            // Delete
constexpr int key_mouse_left = 224;         // first of the eight mouse buttons: left
constexpr int key_mouse_right = 225;        // right mouse button
constexpr int key_wheel_up = 238;           // wheel turned up, away from the user
constexpr int key_wheel_down = 239;         // wheel turned down, towards the user
constexpr int key_gamepad_a = 240;          // controller A, first of the controller codes
constexpr int key_gamepad_b = 241;          // controller B
constexpr int key_gamepad_x = 242;          // controller X
constexpr int key_gamepad_y = 243;          // controller Y
constexpr int key_dpad_up = 244;            // D-pad up
constexpr int key_dpad_down = 245;          // D-pad down
constexpr int key_dpad_right = 246;         // D-pad right
constexpr int key_dpad_left = 247;          // D-pad left
constexpr int key_gamepad_start = 248;      // controller Start
constexpr int key_gamepad_back = 249;       // controller Back
constexpr int key_right_shoulder = 250;     // right shoulder button
constexpr int key_left_shoulder = 251;      // left shoulder button
constexpr int key_left_trigger = 252;       // left trigger, down at 128 or more
constexpr int key_right_trigger = 253;      // right trigger, down at 128 or more
constexpr int key_right_stick_toggle = 254; // flips each time the right stick is pressed
constexpr int key_left_stick = 255;         // left stick pressed
constexpr int key_code_count = 256;         // size of the code space
