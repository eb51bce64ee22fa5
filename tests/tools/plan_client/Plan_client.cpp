// A headless player for the tests: the program's own run (--headless --join=... or --host) with a plan
// of timed lines that it plays through the calls the battle screen makes: game keys held on the
// input devices, the view turned, chat lines, drop and use requests, leaving. Once a second it logs
// where every agent stands, and it logs each death and each line the message log shows; at the end it
// prints how many messages of each type it read.
//
//   plan_client --plan=<file> <the program's arguments>
//
// Plan lines: "<seconds> <verb> [arguments]", seconds counted from the moment the session is ready
// (a joined client's own slot confirmed, a host's battle running), in the order of their times; '#'
// starts a comment.
//   chat <text>, team_chat <text>   a chat line
//   hold <game key> <seconds>       a game key held (a number 0-51 or forward, backward, left, right,
//                                   action, jump, attack, defend, kick)
//   attack <seconds>, block <seconds>  the attack or defend key held
//   turn <degrees>                  the view turned (positive: to the left)
//   wait_for_opponent               the plan's clock stands until a living opponent is there
//   wait_for_file <path>            the plan's clock stands until the file exists
//   face                            the view turned to the nearest living opponent
//   advance <metres>                forward held until the nearest opponent is that close (40 s at most)
//   use                             the nearest mission object asked for
//   drop                            the wielded item dropped
//   leave                           the program ends (the session says goodbye)
//   mouse <dx> <dy>                 the mouse moved by that many pixels
//   report                          the player's state, the order panel's lines and the divisions' orders
//                                   go to the log
//   screenshot <file>               the next picture saved as a PNG
//   screenshot_order <file>         likewise, in the first frame that shows an order just given
//   steady                          from then on a blow never staggers the player's agent: the input
//                                   it ignores while staggered would swallow a key tap at random
//
// With --battle (a battle alone on a display) the plan starts once the player's agent stands alive, and
// keys and the mouse go as SDL events into the program's own window, as a user's would; every frame
// then logs the view's angles, the mouse movement and the player's two input words.
//
//   plan_client --browse=lan|internet|saved|<address>[:<port>] <the program's arguments>
//
// browses instead, as the server browser does (a local-network browse looks on this machine too, for
// one pass), then prints every server found and ends.
//
// With --campaign (the campaign map on a display) the plan starts once the map window shows the main
// party, and the mouse goes as SDL events into the program's window, one event a frame: a move to the
// point, the button down, the button up. Map verbs:
//   reveal                          every party shown, as the reveal key does
//   hour <h>                        the campaign clock run forward to the next hour h of the day
//   look_at <x> <y> <zoom>          the map camera stops following and looks at the map point
//   look_at_party <id> <zoom>       likewise at a party (its string id)
//   click <x> <y>, right_click <x> <y>  a click on the map point (on the ground)
//   click_party <id>, right_click_party <id>  a click on the party
//   click_beside_main <dx> <dy>     a click on the ground that far from the main party
//   point_row <n>, click_row <n>    the mouse onto row n (from the top) of the open list; a click on it
//   wait_for_stop                   the plan's clock stands while the main party is on its way
//   project <name> <x> <y>          where the map point on the ground lies on the screen, to the log
//   project_party <id>              likewise for the party
//   report_map                      the main party, its order, the open list and the hour, to the log
// Once a second it logs where the main party stands.
//
// At its end it prints how many messages of each type it read and what its network layer dropped.
#include "platform/window/Input.h"
#include "platform/window/Window.h"
#include "qor/scene/qorEntity.h"
#include "program/src/agents/Agent.h"
#include "program/src/campaign/Map_mesh.h"
#include "program/src/data/Game.h"
#include "program/src/data/Party.h"
#include "program/src/screens/Map_window.h"
#include "program/src/combat/Team.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Master_client.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/shell/qorInput_manager.h"
#include "platform/gfx/Gfx.h"
#include "qor/ui/qorWidget_base.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Tactical_window.h"
#include "program/src/app/Game_application.h"
#include "program/src/shell/Frame_step.h"
#include "program/src/shell/Key_bindings.h"

#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <SDL.h>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The program's entry point, built into this tool under another name.
int sorvantel_main(int argc, char** argv);

namespace {

struct Plan_line {
    double at = 0.0;
    std::string verb;
    std::string rest;
};

struct Held_key {
    int code = 0;
    double until = 0.0;
    float within = -1.0f; // advance: let go this close to the nearest opponent
};

struct Plan_state {
    std::vector<Plan_line> lines;
    std::size_t next = 0;
    double ready_at = -1.0;
    std::vector<Held_key> held;
    long long logged_second = 0;
    std::vector<std::uint8_t> alive; // by agent id, as last seen
    std::size_t messages_seen = 0;   // lines of the message log's history already logged
    std::string last_message;
    bool battle_alone = false; // --battle: the keys go through SDL into the window
    std::string order_picture; // saved in the first frame that shows a given order
    int order_frames = 0;      // frames that showed a given order since the picture was asked for
    bool steady = false;       // a stagger of the player's agent is ended in the frame it starts
};

Plan_state plan;

struct Browse_state {
    int kind = -1; // -1: no browse
    std::string address;
    bool started = false;
    bool stopping = false;
};

Browse_state browse;

bool read_browse_kind(const std::string& value) {
    static const std::pair<const char*, int> kinds[] = {
        {"lan", browse_local_network}, {"internet", browse_internet}, {"saved", browse_saved_list}};
    for (const auto& [name, kind] : kinds)
        if (value == name) browse.kind = kind;
    if (browse.kind < 0 && !value.empty()) {
        browse.kind = browse_one_address;
        browse.address = value;
    }
    return browse.kind >= 0;
}

constexpr int gk_defend = 7;
constexpr int gk_attack = 6;

struct Key_name {
    const char* name;
    int game_key;
};
constexpr Key_name key_names[] = {{"forward", 0}, {"backward", 1}, {"left", 2},   {"right", 3}, {"action", 4},
                                  {"jump", 5},    {"attack", 6},   {"defend", 7}, {"kick", 8}};

int game_key_of(const std::string& word) {
    for (const Key_name& k : key_names)
        if (word == k.name) return k.game_key;
    char* end = nullptr;
    const long n = std::strtol(word.c_str(), &end, 10);
    return end && *end == '\0' && !word.empty() && n >= 0 && n < game_key_count ? static_cast<int>(n) : -1;
}

bool read_plan(const char* path, std::vector<Plan_line>& lines, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = std::string("cannot read the plan ") + path;
        return false;
    }
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        const std::size_t hash = text.find('#');
        if (hash != std::string::npos) text.erase(hash);
        std::istringstream words(text);
        Plan_line line;
        if (!(words >> line.at)) {
            if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
            error = "plan line " + std::to_string(number) + ": no time";
            return false;
        }
        if (!(words >> line.verb)) {
            error = "plan line " + std::to_string(number) + ": no verb";
            return false;
        }
        std::getline(words >> std::ws, line.rest);
        while (!line.rest.empty() && (line.rest.back() == '\r' || line.rest.back() == ' '))
            line.rest.pop_back();
        static const char* const verbs[] = {"chat",
                                            "team_chat",
                                            "hold",
                                            "attack",
                                            "block",
                                            "turn",
                                            "use",
                                            "drop",
                                            "leave",
                                            "wait_for_opponent",
                                            "face",
                                            "advance",
                                            "wait_for_file",
                                            "mouse",
                                            "report",
                                            "screenshot",
                                            "screenshot_order",
                                            "steady",
                                            "reveal",
                                            "hour",
                                            "look_at",
                                            "look_at_party",
                                            "click",
                                            "right_click",
                                            "click_party",
                                            "right_click_party",
                                            "click_beside_main",
                                            "point_row",
                                            "click_row",
                                            "wait_for_stop",
                                            "project",
                                            "project_party",
                                            "report_map"};
        bool known = false;
        for (const char* v : verbs)
            known = known || line.verb == v;
        if (!known) {
            error = "plan line " + std::to_string(number) + ": unknown verb " + line.verb;
            return false;
        }
        lines.push_back(line);
    }
    // Lines of the same time keep their order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Plan_line& a, const Plan_line& b) { return a.at < b.at; });
    return true;
}

void log_text(const std::string& text) {
    Engine_log.write_c_string(text.c_str());
}

platform::Input_devices* input_devices() {
    platform::Window_system* windows = game_application.window_system;
    return windows ? &windows->input() : nullptr;
}

Tactical_window* battle_window() {
    return dynamic_cast<Tactical_window*>(window_manager.windows[window_tactical]);
}

std::uint32_t main_window_id() {
    const platform::Window* window = game_application.get_main_window();
    return window ? window->id() : 0;
}

// The key or button as an SDL event into the program's window: the main loop's poll pumps it.
void push_sdl_press(int code, bool down) {
    SDL_Event e{};
    if (code >= platform::first_mouse_button_code) {
        int button = 0;
        for (int b = 1; b <= 5; ++b)
            if (platform::key_code_of_mouse_button(b) == code) button = b;
        if (button == 0) return;
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = main_window_id();
        e.button.button = static_cast<std::uint8_t>(button);
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
    } else {
        int scancode = 0;
        for (int c = 1; c < 512 && scancode == 0; ++c)
            if (platform::key_code_of_scancode(c) == code) scancode = c;
        if (scancode == 0) return;
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = main_window_id();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
        e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    }
    if (SDL_PushEvent(&e) != 1) log_text(std::string("Plan: SDL refused an event: ") + SDL_GetError() + "\n");
}

// The input code's key or button goes down or up on the devices, as the window system would feed it.
void press(int code, bool down) {
    if (plan.battle_alone) {
        push_sdl_press(code, down);
        return;
    }
    platform::Input_devices* devices = input_devices();
    if (!devices || code <= 0) return;
    platform::Window_event e;
    if (code >= platform::first_mouse_button_code) {
        for (int button = 1; button <= 5; ++button)
            if (platform::key_code_of_mouse_button(button) == code) e.button = button;
        if (e.button == 0) return;
        e.kind = down ? platform::Event_kind::mouse_down : platform::Event_kind::mouse_up;
    } else {
        for (int scancode = 1; scancode < 512 && e.scancode == 0; ++scancode)
            if (platform::key_code_of_scancode(scancode) == code) e.scancode = scancode;
        if (e.scancode == 0) return;
        e.kind = down ? platform::Event_kind::key_down : platform::Event_kind::key_up;
    }
    devices->feed(e, 0);
}

void hold_game_key(int game_key, double now, double seconds, float within = -1.0f) {
    if (game_key < 0 || game_key >= game_key_count) return;
    const int code = key_bindings.codes[game_key][0];
    if (code <= 0) return;
    press(code, true);
    plan.held.push_back({code, now + seconds, within});
}

// The nearest living agent that is an enemy of the player's agent; null without either.
const Agent* nearest_opponent(const Mission& mission) {
    const Agent* own = mission.agent_at(mission.player_agent);
    if (!own || own->life_state != life_alive) return nullptr;
    const Agent* best = nullptr;
    float best_d2 = 1.0e30f;
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& a = *mission.agents.record_at(id);
        if (a.life_state != life_alive || a.is_horse_agent() || !own->is_enemy_of(a)) continue;
        const float dx = a.position.x - own->position.x, dy = a.position.y - own->position.y;
        if (dx * dx + dy * dy < best_d2) {
            best_d2 = dx * dx + dy * dy;
            best = &a;
        }
    }
    return best;
}

float distance_to_opponent(const Mission& mission) {
    const Agent* own = mission.agent_at(mission.player_agent);
    const Agent* other = nearest_opponent(mission);
    if (!own || !other) return 1.0e30f;
    return std::hypot(other->position.x - own->position.x, other->position.y - own->position.y);
}

// The nearest mission object with a scene prop kind, -1 none.
int nearest_object(const Mission& mission, const qorVector& from) {
    int best = -1;
    float best_d2 = 1.0e30f;
    for (int id = mission.mission_objects.first_used(); id < mission.mission_objects.count;
         mission.mission_objects.next_used(id)) {
        const Mission_object_record& o = *mission.mission_objects.record_at(id);
        if (!o.entity) continue;
        const qorVector at = o.entity->frame.o;
        const float dx = at.x - from.x, dy = at.y - from.y, dz = at.z - from.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 < best_d2) {
            best_d2 = d2;
            best = id;
        }
    }
    return best;
}

// The player's agent, the view, the order panel's lines and the orders of the player's divisions.
void report(const Mission& mission) {
    char text[256];
    const Agent* own = mission.agent_at(mission.player_agent);
    Tactical_window* battle = battle_window();
    if (own && battle) {
        const Battle_screen& s = battle->screen;
        std::snprintf(
            text, sizeof text,
            "Report: at %.3f %.3f %.3f look %.4f %.4f yaw %.5f pitch %.5f fov %.3f sensitivity %.4f "
            "health %d menu %d selected %d\n",
            own->position.x, own->position.y, own->position.z, own->control.look_dir.x,
            own->control.look_dir.y, s.yaw, s.pitch, s.field_of_view, config.mouse_sensitivity,
            own->hit_points_int, s.order_menu, s.selected_label);
        log_text(text);
        for (int i = 0; i < 8; ++i) {
            const qorWidget_base* label = s.order_labels[i];
            if (!label) continue;
            qorString caption;
            label->get_text(caption);
            std::snprintf(text, sizeof text,
                          "Order line %d: shown %d colour 0x%08X y %.4f at %.4f %.4f text %s\n", i,
                          (label->state_flags & widget_hidden) == 0 ? 1 : 0, label->colour, label->position_y,
                          label->absolute_x, label->absolute_y, caption.c_str());
            log_text(text);
        }
    }
    if (const Team* team = own ? team_of(*own) : nullptr) {
        std::string orders = "Division orders:";
        for (const Division& d : team->divisions)
            orders += " " + std::to_string(d.movement_order);
        log_text(orders + "\n");
    }
}

// The campaign map: the mouse as SDL events into the window, one a frame, and the map window's state.
struct Map_input {
    int kind = 0; // 0 a move, 1 the button down, 2 the button up
    int x = 0, y = 0;
    int button = SDL_BUTTON_LEFT;
};

struct Map_plan_state {
    bool on = false; // --campaign
    std::deque<Map_input> inputs;
    int mouse_x = -1, mouse_y = -1;
    long long logged_second = 0;
    double waiting_since = -1.0; // wait_for_stop
    float last_position[2] = {};
};

Map_plan_state map_plan;

Map_window* map_window() {
    return dynamic_cast<Map_window*>(window_manager.windows[window_map]);
}

Party* main_party() {
    Game* game = current_game;
    return game && game->parties.is_valid_id(game->main_party_id) ? &game->parties.get(game->main_party_id)
                                                                  : nullptr;
}

Party* party_named(const std::string& id) {
    Game* game = current_game;
    if (!game) return nullptr;
    for (int i = game->parties.first_valid_id(); i != game->parties.next_id; game->parties.next_valid_id(i))
        if (id == game->parties.get(i).string_id.c_str()) return &game->parties.get(i);
    return nullptr;
}

bool map_ready() {
    return current_game && map_scene && map_window() && window_manager.current_window_id() == window_map &&
           main_party();
}

float ground_at(float x, float y) {
    const float g = map_ground_height(x, y);
    return g < -100000.0f ? 0.0f : g;
}

// Where a map point lies in the window's client area, by the camera of the last frame.
void screen_point(float x, float y, float z, float& px, float& py) {
    const qorVector_2d at = map_window()->map_camera.world_to_screen(qorVector{x, y, z, 1.0f});
    px = at.x;
    py = at.y;
}

void queue_click(float px, float py, int button) {
    const int x = static_cast<int>(std::lround(px)), y = static_cast<int>(std::lround(py));
    map_plan.inputs.push_back({0, x, y, button});
    map_plan.inputs.push_back({1, x, y, button});
    map_plan.inputs.push_back({2, x, y, button});
}

void push_map_input(const Map_input& in) {
    SDL_Event e{};
    if (in.kind == 0) {
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = main_window_id();
        e.motion.x = in.x;
        e.motion.y = in.y;
        e.motion.xrel = map_plan.mouse_x < 0 ? 0 : in.x - map_plan.mouse_x;
        e.motion.yrel = map_plan.mouse_y < 0 ? 0 : in.y - map_plan.mouse_y;
        map_plan.mouse_x = in.x;
        map_plan.mouse_y = in.y;
    } else {
        e.type = in.kind == 1 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = main_window_id();
        e.button.button = static_cast<std::uint8_t>(in.button);
        e.button.state = in.kind == 1 ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = in.x;
        e.button.y = in.y;
    }
    if (SDL_PushEvent(&e) != 1) log_text(std::string("Plan: SDL refused an event: ") + SDL_GetError() + "\n");
}

// The centre of row n (from the top) of the open list, in client pixels; false without a list.
bool list_row_point(int n, float& px, float& py) {
    float m[2], mx[2];
    if (!UI_manager.list_box(m[0], m[1], mx[0], mx[1])) return false;
    const int count = std::clamp(current_game->map_info_line_count_used, 0, map_info_line_count);
    const float x = 0.5f * (m[0] + mx[0]);
    const float y = m[1] + (static_cast<float>(count - n) - 0.5f) * 0.015f;
    px = x * static_cast<float>(UI_manager.screen_width);
    py = (0.75f - y) / 0.75f * static_cast<float>(UI_manager.screen_height);
    return true;
}

double campaign_hour() {
    const double hours = static_cast<double>(Clocks[campaign_clock]) / static_cast<double>(ticks_per_unit);
    return std::fmod(hours, 24.0);
}

void report_map() {
    const Party* main = main_party();
    const Map_window* map = map_window();
    if (!main || !map) return;
    float m[2] = {}, mx[2] = {};
    const bool list = UI_manager.list_box(m[0], m[1], mx[0], mx[1]);
    const int rows = list ? std::clamp(current_game->map_info_line_count_used, 0, map_info_line_count) : 0;
    char text[320];
    std::snprintf(text, sizeof text,
                  "Map: main at %.3f %.3f behaviour %d target %d point %.3f %.3f moving %d list %d rows %d "
                  "box %.4f %.4f %.4f %.4f hour %.3f screen %d %d\n",
                  main->position[0], main->position[1], main->behaviour, main->behaviour_target,
                  main->behaviour_point[0], main->behaviour_point[1], main->move_mode, map->party_list_mode,
                  rows, m[0], m[1], mx[0], mx[1], campaign_hour(), UI_manager.screen_width,
                  UI_manager.screen_height);
    log_text(text);
    for (int i = 0; i < rows; ++i)
        log_text("Map row " + std::to_string(i) + ": " + current_game->map_info_lines[i].c_str() + "\n");
}

// The party's id follows when it is one.
void log_projection(const std::string& name, float x, float y, float z, int party = -1) {
    float px = 0.0f, py = 0.0f;
    screen_point(x, y, z, px, py);
    char text[200];
    std::snprintf(text, sizeof text, "Projected %s: %.1f %.1f of %.3f %.3f %.3f party %d\n", name.c_str(), px,
                  py, x, y, z, party);
    log_text(text);
}

void look_at(float x, float y, float zoom) {
    Map_window* map = map_window();
    current_game->camera_follows = 0;
    map->camera_target[0] = x;
    map->camera_target[1] = y;
    map->camera_target[2] = ground_at(x, y) + 1.0f;
    for (int i = 0; i < 3; ++i)
        map->camera_velocity[i] = 0.0f;
    map->pan_velocity[0] = map->pan_velocity[1] = 0.0f;
    map->yaw_velocity = map->zoom_velocity = 0.0f;
    map->zoom = zoom;
    current_game->update_map_icon_scale(zoom);
}

// A map verb; false for any other.
bool run_map_line(const Plan_line& line) {
    std::istringstream words(line.rest);
    std::string name;
    float x = 0.0f, y = 0.0f, zoom = 12.0f;
    if (line.verb == "reveal") {
        current_game->map_revealed = 1;
    } else if (line.verb == "hour") {
        double hour = 0.0;
        words >> hour;
        const double ahead = std::fmod(hour - campaign_hour() + 48.0, 24.0);
        Clocks[campaign_clock] += std::llround(ahead * static_cast<double>(ticks_per_unit));
    } else if (line.verb == "look_at") {
        words >> x >> y >> zoom;
        look_at(x, y, zoom);
    } else if (line.verb == "look_at_party") {
        words >> name >> zoom;
        if (const Party* p = party_named(name)) look_at(p->position[0], p->position[1], zoom);
    } else if (line.verb == "click" || line.verb == "right_click") {
        words >> x >> y;
        float px = 0.0f, py = 0.0f;
        screen_point(x, y, ground_at(x, y), px, py);
        queue_click(px, py, line.verb == "click" ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT);
    } else if (line.verb == "click_party" || line.verb == "right_click_party") {
        words >> name;
        if (const Party* p = party_named(name)) {
            float px = 0.0f, py = 0.0f;
            screen_point(p->position[0], p->position[1], p->position[2], px, py);
            queue_click(px, py, line.verb == "click_party" ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT);
        }
    } else if (line.verb == "click_beside_main") {
        words >> x >> y;
        const Party* main = main_party();
        x += main->position[0];
        y += main->position[1];
        float px = 0.0f, py = 0.0f;
        screen_point(x, y, ground_at(x, y), px, py);
        char text[120];
        std::snprintf(text, sizeof text, "Clicked at %.3f %.3f\n", x, y);
        log_text(text);
        queue_click(px, py, SDL_BUTTON_LEFT);
    } else if (line.verb == "point_row" || line.verb == "click_row") {
        int n = 0;
        words >> n;
        float px = 0.0f, py = 0.0f;
        if (list_row_point(n, px, py)) {
            if (line.verb == "click_row") {
                queue_click(px, py, SDL_BUTTON_LEFT);
            } else {
                map_plan.inputs.push_back({0, static_cast<int>(std::lround(px)),
                                           static_cast<int>(std::lround(py)), SDL_BUTTON_LEFT});
            }
        }
    } else if (line.verb == "project") {
        words >> name >> x >> y;
        log_projection(name, x, y, ground_at(x, y));
    } else if (line.verb == "project_party") {
        words >> name;
        if (const Party* p = party_named(name))
            log_projection(name, p->position[0], p->position[1], p->position[2], p->id);
    } else if (line.verb == "report_map") {
        report_map();
    } else if (line.verb == "screenshot") {
        save_screenshot(line.rest.c_str(), static_cast<int>(platform::Image_file_format::png));
    } else if (line.verb == "leave") {
        game_quit_requested = true;
    } else {
        return false;
    }
    return true;
}

// Whether the main party is still on its way (it moved since the last frame or has an order other than
// holding; it holds once it arrives).
bool main_party_travelling() {
    const Party* main = main_party();
    if (!main) return false;
    const bool moved =
        main->position[0] != map_plan.last_position[0] || main->position[1] != map_plan.last_position[1];
    return moved || main->behaviour != behaviour_hold;
}

// Once a wall-clock second: where the main party stands.
void log_main_party() {
    const long long second =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    if (second == map_plan.logged_second) return;
    map_plan.logged_second = second;
    const Party* main = main_party();
    char text[160];
    std::snprintf(text, sizeof text, "Main party %lld: %.3f %.3f behaviour %d moving %d hour %.3f\n", second,
                  main->position[0], main->position[1], main->behaviour, main->move_mode, campaign_hour());
    log_text(text);
}

void observe_map() {
    if (!map_ready()) return;
    const double now = static_cast<double>(Clocks[application_clock]) / ticks_per_unit;
    if (plan.ready_at < 0.0) {
        plan.ready_at = now;
        // The mouse in the middle of the window, away from the edges that pan the camera.
        map_plan.inputs.push_back({0, UI_manager.screen_width / 2, UI_manager.screen_height / 2});
    }
    log_main_party();
    if (!map_plan.inputs.empty()) {
        push_map_input(map_plan.inputs.front());
        map_plan.inputs.pop_front();
    }
    const bool travelling = main_party_travelling();
    const Party* main = main_party();
    map_plan.last_position[0] = main->position[0];
    map_plan.last_position[1] = main->position[1];
    while (plan.next < plan.lines.size() && now - plan.ready_at >= plan.lines[plan.next].at) {
        const Plan_line& line = plan.lines[plan.next];
        // A click still on its way comes first: the next line may read what it did.
        if (!map_plan.inputs.empty()) break;
        if (line.verb == "wait_for_stop" || line.verb == "wait_for_file") {
            double limit = 1.0e9;
            if (line.verb == "wait_for_stop") std::istringstream(line.rest) >> limit;
            if (map_plan.waiting_since < 0.0) map_plan.waiting_since = now;
            const bool waiting = line.verb == "wait_for_stop"
                                     ? travelling && now - map_plan.waiting_since < limit
                                     : !std::ifstream(line.rest).good();
            if (waiting) {
                plan.ready_at = now - line.at;
                break;
            }
            map_plan.waiting_since = -1.0;
            log_text("Plan: " + line.verb + (line.rest.empty() ? "" : " " + line.rest) + "\n");
            ++plan.next;
            continue;
        }
        log_text("Plan: " + line.verb + (line.rest.empty() ? "" : " " + line.rest) + "\n");
        if (!run_map_line(line)) log_text("Plan: " + line.verb + " is not a map verb\n");
        ++plan.next;
    }
}

void run_line(const Plan_line& line, double now) {
    Network_context& net = network_context();
    Mission& mission = current_mission();
    log_text("Plan: " + line.verb + (line.rest.empty() ? "" : " " + line.rest) + "\n");
    std::istringstream words(line.rest);
    if (line.verb == "chat" || line.verb == "team_chat") {
        Network_manager::send_chat(net, line.rest.c_str(), line.verb == "team_chat");
    } else if (line.verb == "hold") {
        std::string key;
        double seconds = 0.0;
        words >> key >> seconds;
        hold_game_key(game_key_of(key), now, seconds);
    } else if (line.verb == "attack" || line.verb == "block") {
        double seconds = 0.0;
        words >> seconds;
        hold_game_key(line.verb == "attack" ? gk_attack : gk_defend, now, seconds);
    } else if (line.verb == "turn") {
        double degrees = 0.0;
        words >> degrees;
        if (auto* battle = dynamic_cast<Tactical_window*>(window_manager.windows[window_tactical]))
            battle->screen.yaw += static_cast<float>(degrees * 3.14159265358979 / 180.0);
    } else if (line.verb == "face") {
        const Agent* own = mission.agent_at(mission.player_agent);
        const Agent* other = nearest_opponent(mission);
        auto* battle = dynamic_cast<Tactical_window*>(window_manager.windows[window_tactical]);
        // Yaw 0 looks along +y, and a positive yaw turns to the left.
        if (own && other && battle)
            battle->screen.yaw =
                std::atan2(-(other->position.x - own->position.x), other->position.y - own->position.y);
    } else if (line.verb == "advance") {
        float metres = 1.5f;
        words >> metres;
        hold_game_key(0, now, 40.0, metres);
    } else if (line.verb == "use") {
        const Agent* a = mission.agent_at(mission.player_agent);
        const int object = a ? nearest_object(mission, a->position) : -1;
        if (object >= 0) Network_manager::send_use_mission_object(net, object, 0);
    } else if (line.verb == "drop") {
        Network_manager::send_drop_wielded_item(net);
    } else if (line.verb == "leave") {
        game_quit_requested = true;
    } else if (line.verb == "mouse") {
        int dx = 0, dy = 0;
        words >> dx >> dy;
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = main_window_id();
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        SDL_PushEvent(&e);
    } else if (line.verb == "report") {
        report(mission);
    } else if (line.verb == "screenshot") {
        save_screenshot(line.rest.c_str(), static_cast<int>(platform::Image_file_format::png));
    } else if (line.verb == "steady") {
        plan.steady = true;
    } else if (line.verb == "screenshot_order") {
        plan.order_picture = line.rest;
        plan.order_frames = 0;
    }
}

bool session_ready(Network_context& net) {
    if (plan.battle_alone) {
        const Mission& mission = current_mission();
        const Agent* own = mission.agent_at(mission.player_agent);
        return own && own->life_state == life_alive && battle_window();
    }
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    if (net.manager.is_client()) {
        const int own = net.session.own_slot;
        return Multiplayer_session::valid_slot(own) && net.session.slot(own).ready == 1;
    }
    return net.manager.is_server();
}

// Every agent in use: where it stands, once a wall-clock second (the processes of a test share it).
void log_positions(const Mission& mission) {
    const long long second =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    if (second == plan.logged_second) return;
    plan.logged_second = second;
    char text[160];
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& a = *mission.agents.record_at(id);
        std::snprintf(text, sizeof text, "Position %lld agent %d: %.3f %.3f %.3f hit points %d\n", second, id,
                      a.position.x, a.position.y, a.position.z, a.hit_points_int);
        log_text(text);
    }
}

// A battle alone: each frame's view and the player's input words.
void log_frame(const Mission& mission) {
    const Agent* own = mission.agent_at(mission.player_agent);
    Tactical_window* battle = battle_window();
    if (!own || !battle) return;
    char text[200];
    std::snprintf(
        text, sizeof text, "Frame: yaw %.6f pitch %.6f fov %.4f mouse %d %d action 0x%08X moves 0x%08X\n",
        battle->screen.yaw, battle->screen.pitch, battle->screen.field_of_view, input_manager.mouse_moved_x,
        input_manager.mouse_moved_y, static_cast<unsigned>(own->control.action_flags),
        static_cast<unsigned>(own->control.movement_flags));
    std::string line = text;
    // The first order keys as the frame's input saw them (now and before) and the menu they drive.
    line.pop_back();
    for (int game_key : {23, 25}) { // the first and third order keys
        const int code = key_bindings.codes[game_key][0];
        std::snprintf(text, sizeof text, " key %d %d%d", code, input_manager.key_down(code) ? 1 : 0,
                      code >= 0 && code < key_code_count && input_manager.previous_key_state[code] ? 1 : 0);
        line += text;
    }
    std::snprintf(text, sizeof text, " menu %d control %.2f\n", battle->screen.order_menu,
                  own->control_timer.get_elapsed_time());
    line += text;
    const Battle_screen& s = battle->screen;
    if (s.selected_label >= 0) {
        // An order was just given: the chosen line and the fading others, while they show.
        line.pop_back();
        line += " selected " + std::to_string(s.selected_label) + " colours";
        for (const qorWidget_base* label : s.order_labels) {
            if (!label) continue;
            std::snprintf(text, sizeof text, " %d:0x%08X", (label->state_flags & widget_hidden) == 0 ? 1 : 0,
                          label->colour);
            line += text;
        }
        line += "\n";
        // The picture saved now is the frame drawn before this one: it is asked for in the second
        // frame that shows the order.
        if (!plan.order_picture.empty() && plan.order_frames++ > 0) {
            save_screenshot(plan.order_picture.c_str(), static_cast<int>(platform::Image_file_format::png));
            plan.order_picture.clear();
        }
    }
    log_text(line);
}

void log_deaths(const Mission& mission) {
    if (plan.alive.size() < static_cast<std::size_t>(mission.agents.count))
        plan.alive.resize(static_cast<std::size_t>(mission.agents.count), 0);
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const bool alive = mission.agents.record_at(id)->life_state == life_alive;
        std::uint8_t& was = plan.alive[static_cast<std::size_t>(id)];
        if (was && !alive) log_text("Agent " + std::to_string(id) + " died.\n");
        was = alive ? 1 : 0;
    }
}

// The lines the message log showed since the last frame (chat among them) go to the log.
void log_shown_messages() {
    const std::vector<qorString>& history = UI_manager.history;
    std::size_t first = plan.messages_seen;
    // A full history drops its oldest line for each new one.
    if (history.size() <= first)
        first = !history.empty() && plan.last_message != history.back().c_str() ? history.size() - 1
                                                                                : history.size();
    for (std::size_t i = first; i < history.size(); ++i)
        log_text(std::string("Shown: ") + history[i].c_str() + "\n");
    plan.messages_seen = history.size();
    if (!history.empty()) plan.last_message = history.back().c_str();
}

void print_servers(Network_context& net) {
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    if (const int code = net.manager.result_code) std::printf("Browse result code %d\n", code);
    for (const Server_entry& e : net.manager.server_list)
        std::printf("Server \"%s\" at %s:%d module \"%s\" map \"%s\" players %d/%d ping %d\n",
                    e.server_name.c_str(), e.address.c_str(), e.port, e.module_name.c_str(),
                    e.map_name.c_str(), e.players, e.max_players, e.ping);
    std::printf("Servers found: %zu\n", net.manager.server_list.size());
    std::fflush(stdout);
}

// Started on the first frame; a local-network browse runs until stopped, so it is stopped after its
// first pass; the others end by themselves.
void step_browse() {
    Network_context& net = network_context();
    if (!browse.started) {
        browse.started = true;
        net.browser.typed_address = browse.address;
        net.browser.look_on_this_machine = browse.kind == browse_local_network;
        if (!Network_manager::start_browsing(net, browse.kind)) {
            std::fprintf(stderr, "plan_client: the browse could not start\n");
            game_quit_requested = true;
        }
        return;
    }
    if (!Network_manager::is_thread_running(net)) {
        print_servers(net);
        game_quit_requested = true;
    } else if (!browse.stopping && browse.kind == browse_local_network && net.browser.browse_passes > 0) {
        browse.stopping = true;
        Network_manager::signal_stop(net);
    }
}

void observe(float) {
    if (browse.kind >= 0) {
        if (!game_quit_requested) step_browse();
        return;
    }
    log_shown_messages();
    if (map_plan.on) {
        observe_map();
        return;
    }
    if (!has_current_mission()) return;
    Network_context& net = network_context();
    const double now = static_cast<double>(Clocks[application_clock]) / ticks_per_unit;
    if (plan.ready_at < 0.0) {
        if (!session_ready(net)) return;
        plan.ready_at = now;
    }
    const Mission& mission = current_mission();
    if (plan.battle_alone) {
        log_frame(mission);
        // A blow sets the control timer below 0, and the next frames' input is not read at all.
        Agent* own = mission.agent_at(mission.player_agent);
        const bool staggered =
            own && own->life_state == life_alive && own->control_timer.get_elapsed_time() < 0.0f;
        if (plan.steady && staggered) own->control_timer.reset(0.0f);
    } else {
        log_positions(mission);
    }
    log_deaths(mission);
    const float gap = distance_to_opponent(mission);
    for (std::size_t i = 0; i < plan.held.size();) {
        if (now >= plan.held[i].until || (plan.held[i].within >= 0.0f && gap <= plan.held[i].within)) {
            press(plan.held[i].code, false);
            if (plan.battle_alone) log_text("Key up: " + std::to_string(plan.held[i].code) + "\n");
            plan.held.erase(plan.held.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    while (plan.next < plan.lines.size() && now - plan.ready_at >= plan.lines[plan.next].at) {
        const Plan_line& line = plan.lines[plan.next];
        if (line.verb == "wait_for_opponent" || line.verb == "wait_for_file") {
            // The clock stands still until then: later lines keep their distance from this one.
            const bool waiting = line.verb == "wait_for_opponent" ? !nearest_opponent(mission)
                                                                  : !std::ifstream(line.rest).good();
            if (waiting) {
                plan.ready_at = now - line.at;
                break;
            }
        }
        run_line(line, now);
        ++plan.next;
    }
}

void print_message_counts() {
    const Network_manager& manager = network_context().manager;
    for (int type = 0; type < 64; ++type)
        if (manager.messages_read[type] > 0)
            std::printf("Messages read of type %d: %u\n", type, manager.messages_read[type]);
    const Net_drop_counters& d = manager.drops;
    const struct {
        const char* name;
        std::int64_t count;
    } drops[] = {{"short datagrams", d.short_datagrams},
                 {"wrong sender", d.wrong_sender},
                 {"unknown slot", d.unknown_slot},
                 {"refused openings", d.refused_openings},
                 {"malformed packets", d.malformed_packets},
                 {"malformed messages", d.malformed_messages},
                 {"bad ids", d.bad_ids},
                 {"refused messages", d.refused_messages}};
    for (const auto& drop : drops)
        std::printf("Dropped %s: %lld\n", drop.name, static_cast<long long>(drop.count));
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments;
    const char* plan_path = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--plan=", 7) == 0) {
            plan_path = argv[i] + 7;
        } else if (std::strncmp(argv[i], "--browse=", 9) == 0) {
            if (!read_browse_kind(argv[i] + 9)) {
                std::fprintf(stderr, "plan_client: --browse takes lan, internet, saved or an address\n");
                return 2;
            }
        } else {
            if (std::strcmp(argv[i], "--battle") == 0) plan.battle_alone = true;
            if (std::strcmp(argv[i], "--campaign") == 0) map_plan.on = true;
            arguments.push_back(argv[i]);
        }
    }
    if (plan_path) {
        std::string error;
        if (!read_plan(plan_path, plan.lines, error)) {
            std::fprintf(stderr, "plan_client: %s\n", error.c_str());
            return 2;
        }
    }
    frame_step_observer = observe;
    arguments.push_back(nullptr);
    const int code = sorvantel_main(static_cast<int>(arguments.size()) - 1, arguments.data());
    if (browse.kind < 0) print_message_counts();
    return code;
}
