// The module's loaded data as one owner: its scripts, texts, ini tables and module.ini values, its
// record tables (skills, item modifiers, ground specs, skins, strings, skeleton bodies, post effects,
// dialog lines) and the name and path of the current module. It is a part of the program context, made
// whole when the program starts and made anew whole when the program switches to another module; the
// names each table had (script_table, skills...) reach it wherever they are used.
#pragma once

// Ends the module's data and makes it anew: every table empty, every module.ini value at its default
// and no module current (the caller makes the next one current before it loads).
void make_module_data_anew();
