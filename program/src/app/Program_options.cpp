/*
 * Turns the command line into the fields of Program_options, or into one error text and a false
 * result. A first loop joins the arguments as given, a second reads them from left to right, and
 * checks after it refuses options that do not go together. Because those checks come last, the
 * order of the options does not matter to them. The weather and window options also write to
 * requests kept outside the options, and these stay set even if a later argument is refused.
 */
#include "program/src/app/Program_options.h"

#include "program/src/app/Widget_gallery.h"
#include "program/src/app/Window_options.h"
#include "program/src/data/Site.h"
#include "program/src/missions/Battle_weather.h"
#include "qor/core/App_globals.h"

#include <cstdlib>
#include <string_view>

namespace {

// The whole number the text holds when it is nothing else and lies in [low, high]; -1 otherwise.
long option_number_in(const std::string& text, long low, long high) {
    // strtol leaves end at the first character it did not read, so "12x" gives -1. Empty text
    // needs its own test, as end then points at the terminator as well. A number too large for
    // long is clamped to the largest long, which lies above the limits used here and is refused.
    // The low limit must not be negative, or -1 could be a real value.
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    return text.empty() || *end || n < low || n > high ? -1 : n;
}

} // namespace

bool parse_options(int argc, char** argv, Program_options& options, std::string& error) {
    // Includes the program's own name, and runs before the parsing so that the whole line is kept
    // even when an argument is refused.
    for (int i = 0; i < argc; ++i) {
        if (i > 0) options.arguments += ' ';
        options.arguments += argv[i];
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // These names include the '=', so size() is where the value begins. rfind with position 0
        // can match only at the start, which makes it a prefix test.
        constexpr std::string_view frames_option = "--quit-after-frames=";
        constexpr std::string_view screenshot_option = "--screenshot=";
        if (arg == "--skip-launcher") {
            options.skip_launcher = true;
        } else if (arg == "--headless") {
            options.headless = true;
            options.skip_launcher = true;
        } else if (arg == "--campaign") {
            options.campaign = true;
        } else if (arg == "-h" || arg == "--help") {
            // Help and version only set a flag. Parsing goes on, so a bad argument after them
            // still ends in an error.
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg.rfind(frames_option, 0) == 0) {
            const std::string value = arg.substr(frames_option.size());
            const long n = option_number_in(value, 1, 1000000000);
            if (n < 0) {
                error = "--quit-after-frames needs a whole number from 1 to 1000000000, not '" + value + "'";
                return false;
            }
            options.quit_after_frames = static_cast<int>(n);
        } else if (arg.rfind("--weather=", 0) == 0) {
            // The prefix has 10 characters. strtol stops at the comma: "18,rain" gives hour 18
            // with the rest ",rain", while "18" leaves an empty rest and no rain. A value without
            // digits, such as ",rain", would read as hour 0, so end is compared with the start of
            // the text.
            const std::string value = arg.substr(10);
            char* end = nullptr;
            const long hour = std::strtol(value.c_str(), &end, 10);
            const std::string rest = end ? end : "";
            if (value.empty() || end == value.c_str() || hour < 0 || hour > 23 ||
                (!rest.empty() && rest != ",rain")) {
                error = "--weather needs an hour from 0 to 23, then ',rain' or nothing, not '" + value + "'";
                return false;
            }
            battle_weather_request.hour = static_cast<float>(hour);
            battle_weather_request.rain = !rest.empty();
        } else if (arg.rfind(screenshot_option, 0) == 0) {
            options.screenshot = arg.substr(screenshot_option.size());
            if (options.screenshot.empty()) {
                error = "--screenshot needs a file name";
                return false;
            }
        } else if (arg == "-sm") {
            // A following option is not a module name: the value is missing.
            if (i + 1 >= argc || argv[i + 1][0] == '\0' || argv[i + 1][0] == '-') {
                error = "-sm needs a module name";
                return false;
            }
            // Moving i on uses up the value, so the loop does not read the module name as an
            // argument of its own.
            options.module = argv[++i];
        } else if (arg == "--scene" || arg.rfind("--scene=", 0) == 0) {
            options.scene = true;
            // The bare option has 7 characters, so anything longer is the '=' form and its id
            // starts at 8. The id is optional: in "--scene --ai-mesh" the next argument starts
            // with '-' and is left for the loop, and the id stays empty.
            if (arg.size() > 7)
                options.scene_id = arg.substr(8);
            else if (i + 1 < argc && argv[i + 1][0] != '-')
                options.scene_id = argv[++i];
            // The id names a file of the module: no paths.
            if (!options.scene_id.empty() && !is_safe_scene_id(options.scene_id.c_str())) {
                error = "--scene needs a scene id of letters, digits, '_' and '-', not '" + options.scene_id +
                        "'";
                return false;
            }
        } else if (arg == "--battle" || arg.rfind("--battle=", 0) == 0 || arg == "--edit" ||
                   arg.rfind("--edit=", 0) == 0) {
            options.battle = true;
            const bool edit = arg.rfind("--edit", 0) == 0;
            // Once set, edit stays set: "--edit a --battle b" opens scene b in edit mode. --edit
            // also sets battle above, so it counts as a battle view in the checks at the end.
            options.edit = options.edit || edit;
            // The length of the bare option, 6 for --edit and 8 for --battle. The id starts one
            // further on, after the '=', so "--edit=x" is cut at 7 and gives "x".
            const std::size_t name_length = edit ? 6 : 8;
            if (arg.size() > name_length)
                options.battle_scene = arg.substr(name_length + 1);
            else if (i + 1 < argc && argv[i + 1][0] != '-')
                options.battle_scene = argv[++i];
            if (!options.battle_scene.empty() && !is_safe_scene_id(options.battle_scene.c_str())) {
                error = std::string(edit ? "--edit" : "--battle") +
                        " needs a scene id of letters, digits, '_' and '-', not '" + options.battle_scene +
                        "'";
                return false;
            }
        } else if (arg == "--presentation" || arg.rfind("--presentation=", 0) == 0) {
            if (arg.size() > 14)
                options.presentation = arg.substr(15);
            else if (i + 1 < argc && argv[i + 1][0] != '-')
                options.presentation = argv[++i];
            // Unlike --scene and --battle, this check also runs on an empty id, as a presentation
            // view has nothing to show without one.
            if (!is_safe_scene_id(options.presentation.c_str())) {
                error = "--presentation needs a presentation id of letters, digits, '_' and '-', not '" +
                        options.presentation + "'";
                return false;
            }
        } else if (arg == "--window" || arg == "--menu") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0' || argv[i + 1][0] == '-') {
                error = arg + " needs an id";
                return false;
            }
            // One reference serves both options. After it a menu id is checked here, while a
            // window id goes to request_window, which writes the error text itself when it
            // refuses.
            std::string& value = arg == "--window" ? options.window : options.menu;
            value = argv[++i];
            if (arg == "--menu" && !is_safe_scene_id(value.c_str())) {
                error = "--menu needs a menu id of letters, digits, '_' and '-', not '" + value + "'";
                return false;
            }
            if (arg == "--window" && !request_window(value, error)) return false;
        } else if (arg == "--widgets" || arg.rfind("--widgets=", 0) == 0) {
            options.widgets = true;
            // The bare option means the page controls. An unknown page name comes back as a
            // negative number, and widgets_page then holds it when the parse fails.
            const std::string page = arg == "--widgets" ? "controls" : arg.substr(10);
            options.widgets_page = gallery_page_of(page.c_str());
            if (options.widgets_page < 0) {
                error = "--widgets opens the page controls, troops or inventory, not '" + page + "'";
                return false;
            }
        } else if (arg == "--ai-mesh") {
            options.ai_mesh = true;
        } else if (arg == "--host" || arg.rfind("--host=", 0) == 0) {
            // A session asked for by name needs no launcher in front of it.
            options.host = true;
            options.skip_launcher = true;
            // The bare option has 6 characters and leaves scene and template as they were. With
            // "--host=field,siege" the value starts at 7 and is cut at the first comma into
            // "field" and "siege". Without a comma the template is empty, and it goes through the
            // same check as the scene.
            if (arg.size() > 6) {
                const std::string value = arg.substr(7);
                const std::size_t comma = value.find(',');
                options.host_scene = value.substr(0, comma);
                options.host_template = comma == std::string::npos ? "" : value.substr(comma + 1);
                if (!is_safe_scene_id(options.host_scene.c_str()) ||
                    !is_safe_scene_id(options.host_template.c_str())) {
                    error = "--host takes a scene id and a mission template id: --host=<scene>,<template>, "
                            "not '" +
                            value + "'";
                    return false;
                }
            }
        } else if (arg.rfind("--join=", 0) == 0) {
            options.skip_launcher = true;
            const std::string value = arg.substr(7);
            // Cut at the last colon: "box:7000" gives the address "box" and port 7000. Without a
            // colon the whole value is the address and join_port is not touched. "box:" has an
            // empty port and is refused, and ":7000" fails the address test below.
            const std::size_t colon = value.rfind(':');
            options.join_address = value.substr(0, colon);
            if (colon != std::string::npos) {
                const std::string port = value.substr(colon + 1);
                const long n = option_number_in(port, 1, 65535);
                if (n < 0) {
                    error = "--join needs a port from 1 to 65535 after ':', not '" + port + "'";
                    return false;
                }
                options.join_port = static_cast<int>(n);
            }
            if (options.join_address.empty()) {
                error = "--join needs a server address: --join=<address>[:<port>]";
                return false;
            }
        } else if (arg.rfind("--name=", 0) == 0) {
            options.name = arg.substr(7);
            if (!App_globals::is_valid_name(options.name.c_str())) {
                error = "--name needs at most 49 letters, digits and _ [ ] * - ~, not '" + options.name + "'";
                return false;
            }
        } else if (arg + "=" == frames_option || arg + "=" == screenshot_option) {
            // The value given as the next argument, as many programs take it: say how it is written.
            const std::string value = i + 1 < argc && argv[i + 1][0] != '-' ? argv[i + 1]
                                      : arg + "=" == frames_option          ? "N"
                                                                            : "FILE";
            // Adding '=' to the argument and comparing it with the full option name finds the
            // option written without its value. "--quit-after-frames 300" is answered with the
            // text "--quit-after-frames=300", and with no usable next argument N or FILE stands in
            // the example.
            error = arg + " takes its value after '=': write " + arg + "=" + value;
            return false;
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option '" + arg + "'";
            return false;
        } else {
            // Values that follow an option which takes them only after '=' also end here: in
            // "--host field,siege" the second argument is reported as unexpected.
            error = "unexpected argument '" + arg + "'";
            return false;
        }
    }
    if (options.ai_mesh && !options.scene) {
        error = "--ai-mesh shows the mesh of the scene --scene views";
        return false;
    }
    // Each view given adds to the count, so --battle with --menu makes 2 and is refused. The count
    // is used again below, where hosting or joining allows no view at all.
    const int views = (options.scene || options.widgets ? 1 : 0) + (options.presentation.empty() ? 0 : 1) +
                      (options.window.empty() ? 0 : 1) + (options.menu.empty() ? 0 : 1) +
                      (options.battle ? 1 : 0);
    if (views > 1) {
        error = "--scene, --widgets, --presentation, --window, --menu and --battle each open their own view: "
                "give one";
        return false;
    }
    if (options.host && !options.join_address.empty()) {
        error = "--host and --join each start their own session: give one";
        return false;
    }
    // Tested here and not where --name is read, so that --name may come before --join.
    if (!options.name.empty() && options.join_address.empty()) {
        error = "--name is the name --join joins with";
        return false;
    }
    if ((options.host || !options.join_address.empty()) && views > 0) {
        error = "--host and --join open the battle screen themselves: give no other view";
        return false;
    }
    // --quit-after-frames accepts numbers from 1 up, so a 0 here cannot have come from the option.
    if (!options.screenshot.empty() && options.quit_after_frames == 0) {
        error = "--screenshot needs --quit-after-frames=N: the picture is of frame N";
        return false;
    }
    return true;
}
