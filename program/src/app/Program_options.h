// The program's command line: its options, their usage text and the reading of the arguments into them.
#pragma once

#include <string>

inline constexpr const char* program_usage =
    "Usage: sorvantel [--skip-launcher] [--headless] [--quit-after-frames=N [--screenshot=FILE]] [-sm "
    "<module>] [--scene [<id>] [--ai-mesh]] [--widgets[=<page>]] [--presentation <id>] [--campaign]\n"
    "       [--window <id>] [--menu <id>] [--battle [<scene id>]] [--weather=<hour>[,rain]] "
    "[--edit [<scene id>]] "
    "[--host[=<scene>,<template>]]\n"
    "       [--join=<address>[:<port>] --name=<name>]\n"
    "  --skip-launcher          start the module chosen last (or the one -sm names) without the launcher\n"
    "  --headless               run without a window or graphics device (implies --skip-launcher)\n"
    "  --quit-after-frames=N    close the program after N drawn frames\n"
    "  --screenshot=FILE        write the last of those frames to FILE (PNG) before closing\n"
    "  -sm <module>             run the module in Modules/<module>/\n"
    "  --scene [<id>]           view the module's scene <id> (without one, its first scene) with a\n"
    "                           circling camera\n"
    "  --widgets[=<page>]       a gallery of the UI's widgets over the scene viewer's scene, opened on\n"
    "                           its page controls (the default), troops or inventory\n"
    "  --presentation <id>      show the module's presentation <id> (a name in presentations.txt) in the\n"
    "                           presentation window once the module has loaded\n"
    "  --window <id>            open game window <id> over the new game once the module has loaded\n"
    "  --menu <id>              open the game menu window on the module's menu <id> (a name in\n"
    "                           menus.txt) once the module has loaded; with --campaign in place of\n"
    "                           the map, over the new campaign\n"
    "  --battle [<scene id>]    fight the bundled battle against the marsh raiders on the scene (without\n"
    "                           one, scn_marsh_field) in the battle screen once the module has loaded;\n"
    "                           Tab leaves it; with --headless every agent fights under the AI until\n"
    "                           a side has nobody standing (600 s at most), the tally is printed and\n"
    "                           the program ends\n"
    "  --weather=<hour>[,rain]  battles at that hour (0-23), in heavy rain when ',rain' follows\n"
    "  --edit [<scene id>]      the battle --battle starts, with the scene editor switched on (for this\n"
    "                           run only): its dialog in the window, Ctrl+E leaves it\n"
    "  --ai-mesh                with --scene: show the scene's navigation mesh, the face under the\n"
    "                           figure picked out\n"
    "  --campaign               start a new campaign once the module is loaded (its map's counts go to\n"
    "                           the log)\n"
    "  --host[=<scene>,<template>]  host a network battle on UDP port 7240 (default scn_marsh_field with\n"
    "                           mp_skirmish); with --headless a dedicated host, whose own slot has no\n"
    "                           agent; joining players give the password server_password= of the\n"
    "                           multiplayer settings (Multiplayer.txt) when it is set; no launcher\n"
    "  --join=<address>[:<port>]  join the network battle of a host (port 7240 when not given) with the\n"
    "                           password in SORVANTEL_JOIN_PASSWORD; the program ends when the link ends;\n"
    "                           no launcher (the module -sm names, or the one chosen last)\n"
    "  --name=<name>            the player name --join joins with (letters, digits and _ [ ] * - ~)\n"
    "  -h, --help               show this help and exit\n"
    "  --version                show the program's version and exit\n";

struct Program_options {
    bool skip_launcher = false;
    bool headless = false;
    bool help = false;
    bool version = false;
    int quit_after_frames = 0;
    std::string screenshot;   // --screenshot's file
    std::string module;       // -sm's value, as given
    bool scene = false;       // --scene: the scene viewer
    bool campaign = false;    // --campaign: a new campaign after the module loads
    std::string scene_id;     // its scene, empty for the module's first
    bool widgets = false;     // --widgets: the widget gallery over the viewer
    int widgets_page = 13;    // the gallery's page shown first
    bool ai_mesh = false;     // --ai-mesh: the viewer shows the scene's navigation mesh
    std::string presentation; // --presentation's id: the presentation window
    std::string window;       // --window's id
    std::string menu;         // --menu's id
    bool battle = false;      // --battle: the bundled battle
    bool edit = false;        // --edit: that battle in edit mode
    std::string battle_scene; // its scene, empty for the marsh field
    bool host = false;        // --host: a network battle hosted here
    std::string host_scene = "scn_marsh_field";
    std::string host_template = "mp_skirmish";
    std::string join_address; // --join's server
    int join_port = 7240;
    std::string name;      // --name
    std::string arguments; // the whole command line, for the log
};

// Fills options from the command line (argv[0] is the program); on a bad argument gives false with the
// complaint in error. A --window or --weather choice is handed on as it is read (the window request, the
// battle weather).
bool parse_options(int argc, char** argv, Program_options& options, std::string& error);
