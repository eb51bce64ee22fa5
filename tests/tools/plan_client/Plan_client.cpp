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
//   wait_for_opponent_near <metres> ... until the nearest living opponent is that close
//   wait_for_wound <frames>         ... until the player's agent has fewer hit points than when the
//                                   wait began, or that many frames have passed; which of the two goes
//                                   to the log
//   strike_until_wound <frames>     ... while the player faces the nearest living opponent and strikes
//                                   at it (attack held 0.5 s every 1.2 s), until that opponent has fewer
//                                   hit points than when this began, or that many frames have passed;
//                                   which of the two goes to the log
//   script_event <number>           a script event without values sent to the server
//   wait_for_file <path>            the plan's clock stands until the file exists
//   wait_for_window <id> [<frames>] ... until that window is on top; with a frame count, that many
//                                   frames at most ("Plan: window <id> not on top after <frames>
//                                   frames" in the log, and the plan goes on)
//   wait_for_widget <text>          ... until a widget on the screen shows that text
//   wait_for_hover <prop id> <frames>  ... until the battle's hover is on the first such prop (the one
//                                   an object:<prop id> target finds), that many frames at most ("Plan:
//                                   hover not on <prop id> after <frames> frames" in the log, and the
//                                   plan goes on; else the frames it took): the edit mode looks for the
//                                   object under the pointer at a pace of its own
//   face                            the view turned to the nearest living opponent
//   advance <metres> [<least>]      forward held until the nearest opponent is that close (40 s at most);
//                                   with a least distance, for those 40 s the player steps back to the
//                                   first distance whenever the opponent is nearer than the least (a
//                                   swing from too close meets nothing)
//   walk_to <x> <y> [<metres>]      the plan's clock stands while the player walks to that point of the
//                                   scene (forward held, the view kept on the way) until that close
//                                   (1 m unless given; 60 s at most), stepping round the scene's props;
//                                   where it stopped goes to the log
//   walk_to_opponent <metres>       likewise up to the nearest living opponent
//   use                             the nearest mission object asked for
//   drop                            the wielded item dropped
//   leave                           the program ends (the session says goodbye)
//   mouse <dx> <dy>                 the mouse moved by that many pixels
//   report                          the player's state, the order panel's lines and the divisions' orders
//                                   go to the log
//   screenshot <file>               a picture of the first frame built after this line, saved as a
//                                   PNG; the plan's clock stands until it is written, so what later
//                                   lines do is not in it
//   screenshot_order <file>         likewise, of the first frame that shows an order just given
//   face_ally [<metres>]            the view turned to the nearest living friend; with a distance the
//                                   player stands that far from it, kept so every frame (the friend
//                                   runs with the battle) until face_ally 0
//   wait_for_prompt <kind>[+] [<file>] the plan's clock stands until the action prompt has that kind
//                                   (with +, and its action offered; 30 s at most); with a file, until
//                                   a picture is saved there of a frame that has it between two others
//                                   that have it, and the HUD logged
//   face_horse [<metres>]           the view turned to the nearest living riderless horse; with a
//                                   distance the player stands that far from it, facing it, kept so
//                                   every frame while the player is on foot (a horse may come later:
//                                   its rider has to fall first) until face_horse 0
//   face_sun                        the view turned to the sun, and the agents standing about the
//                                   player put behind it, out of the view; kept so every frame (a
//                                   horse wanders back) until the view is turned by another line
//   to_border                       the player moved 0.3 m inside the nearest edge of the playable
//                                   rectangle, the view turned out of it, and kept so every frame (a
//                                   blow under way, a knock from a horse, would carry the player off
//                                   the edge and out of its prompt) until to_border off, or a face_ally
//                                   or face_horse with a distance
//   give <item id> [wield]          the item put into the player's first free weapon slot, full (and
//                                   wielded)
//   ammo <item id> <count>          the player's rounds of that ammunition set to the count
//   health <percent>                the player's health set to that share of its maximum
//   fall player|ally|enemy          the player, or the first standing soldier of its side or of
//                                   another team, falls as from a blow (the game decides its fate)
//   fall allies|enemies             every standing soldier of the player's side, or of the others, falls
//   wait_for_battle_time <seconds>  the plan's clock stands until the battle's clock has run that long
//                                   (or the battle's screen is gone)
//   report_view                     the battle's view: whether the scripts steer it, the agent it
//                                   follows (alive, a friend of the player) and how far the eye is from it
//   hud                             the action prompt, its tooltip lines, the health bar, the rounds'
//                                   count, the reticule, the sun flare, the view's eye and the
//                                   agents standing within 5 m of it go to the log
//   steady                          from then on a blow never staggers the player's agent: the input
//                                   it ignores while staggered would swallow a key tap at random
//   wait_for_aim <radians>          the plan's clock stands until the player's aim (its spread and
//                                   sway) is within that angle, the attack key held meanwhile: a knock
//                                   ends a draw, and the key starts the next (30 s at most)
//   wait_for_mount <seconds>        the plan's clock stands until the player rides, at most that long;
//                                   meanwhile the action key is tapped in each frame that offers the
//                                   mount (a running horse is in reach only now and then)
//
// With --battle (a battle alone on a display) the plan starts once the player's agent stands alive, and
// keys and the mouse go as SDL events into the program's own window, as a user's would; every frame
// then logs the view's angles, the mouse movement and the player's two input words. With --edit the plan
// starts once the edit mode's dialog shows over the battle and the opening camera has settled; with
// --window <id> once that window has been on top for ten frames, and likewise with --menu <id> for the
// game menu window. On a display these lines drive the
// window as a user at its keyboard and mouse would (SDL events; the plan's clock stands while they are
// still being pushed, one frame's share each frame):
//   key <keys>                      pressed and released: SDL key names joined by '+', e.g. ctrl+e, delete
//   key_down <keys>, key_up <keys>  held and let go
//   move <target> [frames]          the pointer there (in even steps over the frames)
//   click <button> <target>         button left, middle or right
//   double_click <button> <target>
//   drag <button> <target> <dx>,<dy> <frames>  pressed there, moved by (dx, dy), released
//   button_down <button>, button_up <button>  where the pointer is
//   wheel <notches>, text <text>, wait_frames <frames>
//   resize <width> <height>         the client area made that size, as a window manager's request makes it
//   report_troops                   the battle's standing soldiers by team and troop
//   project_prop <prop id>          where the main menu scene's first such prop shows: its origin and the
//                                   points 1 m and 2 m above it, in window pixels
//   set_overlay <register> <value>  the control of the presentation on top whose overlay id the register
//                                   holds (a designer's combo or number box) set to the value, and its
//                                   change told, as the player's choice in it tells it
// A target is window pixels "x,y", "~dx,dy" from where the pointer is, or found in the running program:
//   object:<scene prop id>          the first such prop: the point nearest its middle (1 m above its
//                                   origin) where a click picks it
//   item:<control>:<data or text>   a row of a list of the Edit Mode dialog (in view; of a drop-down list,
//                                   once open) by its item data or its text
//   border_edge:<x>,<y>             the middle of the navigation mesh's border edge showing nearest there
//   control:<control>[:<fraction>]  a control of that dialog: its middle, or that far across it
//   save_slot:<n>                   the middle of slot n's button in the save and load window's grid
//   overlay:<n>                     the middle of overlay n of the presentation that fills the window on
//                                   top (the banner choice, the server panel): its pictures have no text
//   widget:<text>                   the middle of the UI widget showing that text (a table's row shows its
//                                   cells' texts; a text ending in '*' asks for a beginning)
// Each resolved target is logged. What the program holds goes to the log with:
//   report_edit                     the edit mode, its sub-mode, selection, hover, change flag, window
//   report_window                   the window on top
//   report_row <text>               the cells of the table row showing the text
//   report_ai_mesh                  the navigation mesh's faces and edges, and how many are selected
//   report_objects                  every mission object (meta type, kind, variations, name, frame, scale)
//   report_dialog                   the Edit Mode dialog's form: its top left in the window, its size, the
//                                   lighting item and texture layer chosen
//   report_ground <target>          the ground under the target (or at "at:<x>,<y>" in the scene): its
//                                   point, its height and each texture layer's cover there
//   report_code                     the terrain generator window's code text
//   report_widgets                  every widget shown with a text, and every scene view: its rectangle
//                                   in window pixels (left, top, right, bottom) and its text
//   save_scene                      the battle's scene saved as the editor saves it
//   report_widget <text>            the widget showing the text (or save_slot:<n>): its rectangle in
//                                   window pixels (top left, bottom right) and its colour
//   report_top_root                 the UI's topmost root (a question's board over the window's page):
//                                   its rectangle in window pixels (top left, bottom right) and its name
//   dump_state <file>               the game's state, as a save writes it, into the file ("no game" without
//                                   one)
//   wait_for_player <name>          the plan's clock stands until a player of that name is ready in a slot
//                                   of this host's session
//   report_players                  every slot in use: its player's name, whether it is ready, its team,
//                                   troop and agent ("controlled here" when this program's player has it)
// With --plan-at-window=<id> (not handed on to the program) the plan starts once that window has been on
// top for ten frames, as with --window, but the program starts as a user starts it (the start-up screen,
// then the main menu).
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
//   point_party <id>                the mouse onto the party, which shows its tooltip
//   point <x> <y>                   the mouse onto the map point (on the ground)
//   click_beside_main <dx> <dy>     a click on the ground that far from the main party
//   point_row <n>, click_row <n>    the mouse onto row n (from the top) of the open list; a click on it
//   wait_for_stop                   the plan's clock stands while the main party is on its way
//   project <name> <x> <y>          where the map point on the ground lies on the screen, to the log
//   project_party <id>              likewise for the party
//   report_map                      the main party, its order, the open list and the hour, to the log
//   report_party NAME               the party's members and how many of them are wounded, to the log
//   wait_for_still <seconds>        the plan's clock stands until 25 frame steps in a row (a second of a
//                                   still screen's steps) have left the screen as drawn, at most that
//                                   long; which of the two goes to the log
//   report_frames                   the frame steps run and the frames handed to drawing, to the log
// Once a second it logs where the main party stands.
//
// At its end it prints how many messages of each type it read and what its network layer dropped.
#include "platform/window/Input.h"
#include "platform/window/Window.h"
#include "qor/scene/qorEntity.h"
#include "program/src/agents/Agent.h"
#include "program/src/campaign/Map_mesh.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Party.h"
#include "program/src/data/Troop.h"
#include "program/src/screens/Map_window.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Item_kind.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorScene.h"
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
#include "program/src/screens/Hosted_presentation_windows.h"
#include "program/src/screens/Initial_window.h"
#include "program/src/screens/Load_save_window.h"
#include "qor/ui/qorSimple_button.h"
#include "program/src/screens/Tactical_window.h"
#include "program/src/app/Game_application.h"
#include "program/src/data/Game.h"
#include "program/src/data/Mission_object.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/editmode/Edit_add_object.h"
#include "program/src/editmode/Edit_mode.h"
#include "program/src/editmode/Edit_mode_dialog.h"
#include "program/src/editmode/Edit_mode_wiring.h"
#include "program/src/editmode/Terrain_gen_window.h"
#include "program/src/missions/Scene_save.h"
#include "program/src/shell/Dialog_layer_host.h"
#include "platform/dialogs/Dialog_layer.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_layers.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorNumber_box.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorTable_widget.h"
#include "tests/tools/plan_client/Window_driver.h"
#include "program/src/driver/Frame_step.h"
#include "program/src/driver/Main_loop.h"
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
#include <map>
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
    bool editing = false;      // --edit: likewise, from the edit mode's first settled frame
    int window = -1;           // --window <id>: likewise, once the window has been on top a while
    int window_frames = 0;
    double last_now = 0.0;
    std::string order_picture;  // asked for in the first frame that shows a given order
    float follow_friend = 0.0f; // face_ally's distance, kept up every frame while above 0
    float follow_horse = 0.0f;  // face_horse's distance, likewise while the player is on foot
    int border_edge = -1;       // to_border's edge (0-3), the player kept at it every frame while set
    bool facing_sun = false;    // face_sun's view and clear line, kept every frame until the view turns
    float least_gap = -1.0f;    // an advance's least distance to the opponent, kept until keep_gap_until
    float kept_gap = 0.0f;      // ... and the distance the player steps back to
    double keep_gap_until = 0.0;
    bool stepping_back = false;  // the backward key is held to keep the gap
    int logged_horse = -2;       // the horse face_horse last named in the log
    double waiting_since = -1.0; // a wait_for_prompt under way: when it began
    int prompt_frames = 0;       // frames in a row that showed the prompt waited for
    bool prompt_picture_taken =
        false;                // ... and its picture asked for, to be kept if the next frame shows it too
    int waited_frames = 0;    // frames a wait_for_ line with a frame cap has stood so far
    double wait_began = -1.0; // a wait_for_ line standing: when it began ...
    double wait_reported_at = -1.0;   // ... and when the log last said so (once a minute)
    bool steady = false;              // a stagger of the player's agent is ended in the frame it starts
    bool walking = false;             // walk_to under way: to walk_x, walk_y until walk_within of it
    bool walking_to_opponent = false; // ... or to the nearest opponent
    float walk_x = 0.0f, walk_y = 0.0f, walk_within = 1.0f;
    double walk_until = 0.0;
    // A wait_for_battle_time under way: the battle clock it waits for.
    std::int64_t battle_wait_end = -1;
    int wound_frames = -1;    // a wait_for_wound or strike_until_wound under way: frames waited so far
    int wound_agent = -1;     // ... the agent watched for a wound
    int unwounded_hp = 0;     // ... and its hit points when it began
    double next_strike = 0.0; // ... when a strike_until_wound next presses the attack key
};

Plan_state plan;
Window_driver driver;

bool through_sdl() {
    return plan.battle_alone || plan.editing || plan.window >= 0;
}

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
constexpr int gk_action = 4;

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
                                            "wait_for_opponent_near",
                                            "wait_for_wound",
                                            "strike_until_wound",
                                            "walk_to",
                                            "walk_to_opponent",
                                            "script_event",
                                            "face",
                                            "advance",
                                            "wait_for_file",
                                            "wait_for_prompt",
                                            "wait_for_window",
                                            "wait_for_widget",
                                            "wait_for_hover",
                                            "mouse",
                                            "report",
                                            "screenshot",
                                            "screenshot_order",
                                            "steady",
                                            "wait_for_aim",
                                            "wait_for_mount",
                                            "wait_for_battle_time",
                                            "reveal",
                                            "hour",
                                            "look_at",
                                            "look_at_party",
                                            "click",
                                            "right_click",
                                            "click_party",
                                            "right_click_party",
                                            "point_party",
                                            "point",
                                            "click_beside_main",
                                            "point_row",
                                            "click_row",
                                            "wait_for_stop",
                                            "project",
                                            "project_party",
                                            "report_map",
                                            "report_party",
                                            "wait_for_still",
                                            "report_frames",
                                            "face_ally",
                                            "face_horse",
                                            "face_sun",
                                            "to_border",
                                            "give",
                                            "ammo",
                                            "health",
                                            "fall",
                                            "report_view",
                                            "hud",
                                            "key",
                                            "key_down",
                                            "key_up",
                                            "move",
                                            "double_click",
                                            "drag",
                                            "button_down",
                                            "button_up",
                                            "wheel",
                                            "text",
                                            "wait_frames",
                                            "resize",
                                            "set_overlay",
                                            "report_troops",
                                            "report_sides",
                                            "project_prop",
                                            "report_edit",
                                            "report_window",
                                            "report_ai_mesh",
                                            "report_row",
                                            "report_objects",
                                            "report_dialog",
                                            "report_control",
                                            "report_ground",
                                            "report_code",
                                            "report_widgets",
                                            "save_scene",
                                            "report_widget",
                                            "report_top_root",
                                            "dump_state",
                                            "wait_for_player",
                                            "report_players"};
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
    if (through_sdl()) {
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

// True while a hold of the game key's first key is under way.
bool holding_game_key(int game_key) {
    const int code = key_bindings.codes[game_key][0];
    return std::any_of(plan.held.begin(), plan.held.end(),
                       [&](const auto& held) { return held.code == code; });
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

// The view turned to the agent. Yaw 0 looks along +y, and a positive yaw turns to the left.
void face_agent(const Mission& mission, const Agent& other) {
    const Agent* own = mission.agent_at(mission.player_agent);
    Tactical_window* battle = battle_window();
    if (own && battle)
        battle->screen.yaw =
            std::atan2(-(other.position.x - own->position.x), other.position.y - own->position.y);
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

// The nearest other living human agent that is no enemy of the player's agent; null without either.
const Agent* nearest_ally(const Mission& mission) {
    const Agent* own = mission.agent_at(mission.player_agent);
    if (!own || own->life_state != life_alive) return nullptr;
    const Agent* best = nullptr;
    float best_d2 = 1.0e30f;
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& a = *mission.agents.record_at(id);
        if (&a == own || a.life_state != life_alive || a.is_horse_agent() || own->is_enemy_of(a)) continue;
        const float dx = a.position.x - own->position.x, dy = a.position.y - own->position.y;
        if (dx * dx + dy * dy < best_d2) {
            best_d2 = dx * dx + dy * dy;
            best = &a;
        }
    }
    return best;
}

// Yaw 0 looks along +y, and a positive yaw turns to the left; a positive pitch looks up.
void look_along(const qorVector& d, bool with_pitch) {
    Tactical_window* battle = battle_window();
    const float flat = std::hypot(d.x, d.y);
    if (!battle || (flat <= 0.0f && d.z == 0.0f)) return;
    if (flat > 0.0f) battle->screen.yaw = std::atan2(-d.x, d.y);
    battle->screen.pitch = with_pitch ? std::atan2(d.z, flat) : 0.0f;
}

// The player put that far from the other agent (with a distance above 0), facing it, and the view turned
// along.
void stand_facing(Agent& own, const Agent& other, float metres) {
    qorVector along = other.position.subtract(own.position);
    along.z = along.w = 0.0f;
    const float length = std::hypot(along.x, along.y);
    if (metres > 0.0f && length > 0.0f) {
        own.position = other.position.subtract(along.scaled(metres / length));
        own.position.w = 0.0f;
        own.set_yaw(std::atan2(-along.x, along.y));
        own.set_position(false);
    }
    look_along(along, false);
}

// The view turned to the nearest friend; with a distance above 0 the player is put that far from it.
void face_friend(Mission& mission, float metres) {
    Agent* own = mission.agent_at(mission.player_agent);
    const Agent* other = nearest_ally(mission);
    if (!own || !other) return;
    stand_facing(*own, *other, metres);
}

void face_horse(Mission& mission, float metres) {
    Agent* own = mission.agent_at(mission.player_agent);
    if (!own || own->life_state != life_alive || own->horse_id >= 0) return;
    const Agent* horse = nullptr;
    float best_d2 = 1.0e30f;
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& a = *mission.agents.record_at(id);
        if (!a.is_horse_agent() || a.life_state != life_alive || a.rider_id >= 0) continue;
        const float dx = a.position.x - own->position.x, dy = a.position.y - own->position.y;
        if (dx * dx + dy * dy < best_d2) {
            best_d2 = dx * dx + dy * dy;
            horse = &a;
        }
    }
    // Each horse once in the log, not every frame it is followed.
    const int found = horse ? horse->id : -1;
    if (found != plan.logged_horse) {
        plan.logged_horse = found;
        char text[96];
        if (horse)
            std::snprintf(text, sizeof text, "Riderless horse: %d at %.2f m\n", horse->id,
                          std::sqrt(best_d2));
        else
            std::snprintf(text, sizeof text, "Riderless horse: none\n");
        log_text(text);
    }
    if (horse) stand_facing(*own, *horse, metres);
}

// The view turned to the sun over a clear line. The eye stands just behind the player's head, lower
// than it when the view looks up: a horse standing behind the player has the eye under its belly. So every
// standing agent within 10 m of the player, on either side of it, is put 12 m behind it (its offset across
// the view kept), where a view tilted up does not reach. Riders go with their horses.
void face_sun(Mission& mission) {
    const Scene_light* sun = mission.scene ? mission.scene->find_sun_light() : nullptr;
    if (!sun) return;
    // The light travels along the sun's direction: the view runs against it.
    const qorVector toward = sun->get_direction().scaled(-1.0f);
    const float flat = std::hypot(toward.x, toward.y);
    if (const Agent* own = mission.agent_at(mission.player_agent); own && flat > 0.0f) {
        const float ax = toward.x / flat, ay = toward.y / flat; // ahead, level
        for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
            Agent& a = *mission.agents.record_at(id);
            if (a.id == own->id || a.id == own->horse_id || a.life_state != life_alive || a.horse_id >= 0)
                continue;
            const float dx = a.position.x - own->position.x, dy = a.position.y - own->position.y;
            if (dx * dx + dy * dy > 100.0f) continue;
            const float across = dx * ay - dy * ax;
            a.position.x = own->position.x + across * ay - 12.0f * ax;
            a.position.y = own->position.y - across * ax - 12.0f * ay;
            a.set_position(false);
        }
    }
    look_along(toward, true);
}

// The player's agent 0.3 m inside an edge of the playable rectangle (0-3: low x, high x, low y, high y;
// -1: the nearest), looking out; the edge, or -1 without a player.
int move_to_border(Mission& mission, int edge) {
    Agent* own = mission.agent_at(mission.player_agent);
    if (!own) return -1;
    const float edges[4] = {
        own->position.x - mission.playable_min_x, mission.playable_max_x - own->position.x,
        own->position.y - mission.playable_min_y, mission.playable_max_y - own->position.y};
    if (edge < 0 || edge > 3) edge = static_cast<int>(std::min_element(edges, edges + 4) - edges);
    static const float out[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    qorVector at = own->position;
    if (edge == 0) at.x = mission.playable_min_x + 0.3f;
    if (edge == 1) at.x = mission.playable_max_x - 0.3f;
    if (edge == 2) at.y = mission.playable_min_y + 0.3f;
    if (edge == 3) at.y = mission.playable_max_y - 0.3f;
    own->position = at;
    own->position.w = 0.0f;
    // A blow's momentum would carry the player off again in the next frame, before its prompt is read.
    own->world_velocity = {};
    own->free_velocity = {};
    own->set_yaw(std::atan2(-out[edge][0], out[edge][1]));
    own->set_position(false);
    look_along({out[edge][0], out[edge][1], 0.0f, 0.0f}, false);
    return edge;
}

void give_item(Mission& mission, const std::string& id, bool wield) {
    Agent* own = mission.agent_at(mission.player_agent);
    const int kind = find_item_kind_by_id(qorString(id.c_str()), -1);
    if (!own || kind <= 0) return;
    for (int slot = 0; slot < agent_weapon_slots; ++slot)
        if (own->items[slot].kind < 0) {
            own->set_item_kind(slot, kind);
            own->items[slot].word = 0;
            own->items[slot].refill(0);
            if (wield) own->wield_slots(slot, -1);
            return;
        }
}

// The tooltip's lines, the prompt, the health bar, the rounds' count, the reticule's alphas and the flare.
void report_hud(const Mission& mission) {
    Tactical_window* battle = battle_window();
    if (!battle) return;
    char text[320];
    const Battle_screen& s = battle->screen;
    std::snprintf(text, sizeof text, "Hud prompt: kind %d target %d available %d lines %d\n", s.prompt_kind,
                  s.prompt_target, s.prompt_available, UI_manager.tooltip_line_count);
    log_text(text);
    std::snprintf(text, sizeof text, "Hud tooltip: glyph vertices %zu at %.4f %.4f interface hidden %d\n",
                  UI_manager.tooltip_mesh ? UI_manager.tooltip_mesh->vertices.size() : 0u,
                  UI_manager.tooltip_x, UI_manager.tooltip_y,
                  current_game ? current_game->interface_hidden : -1);
    log_text(text);
    for (int i = 0; i < UI_manager.tooltip_line_count && i < ui_max_tooltip_lines; ++i) {
        std::snprintf(text, sizeof text, "Hud tooltip line %d: colour 0x%08X text %s\n", i,
                      UI_manager.tooltip_colours[i], UI_manager.tooltip_lines[i].c_str());
        log_text(text);
    }
    const Agent* own = mission.agent_at(mission.player_agent);
    if (const Agent* ally = nearest_ally(mission); ally && own) {
        std::snprintf(text, sizeof text, "Hud ally: at %.2f m, look %.3f %.3f, yaw %.4f\n",
                      std::hypot(ally->position.x - own->position.x, ally->position.y - own->position.y),
                      own->control.look_dir.x, own->control.look_dir.y, s.yaw);
        log_text(text);
    }
    if (const qorWidget_base* bar = battle->player_health_background) {
        std::snprintf(text, sizeof text, "Hud health: %.3f of %.3f bar at %.4f %.4f size %.4f %.4f\n",
                      own ? own->hit_points : -1.0f, own ? own->max_hit_points : -1.0f, bar->absolute_x,
                      bar->absolute_y, bar->size_x, bar->size_y);
        log_text(text);
    }
    if (const qorWidget_base* ammo = battle->ammo.text) {
        qorString caption;
        ammo->get_text(caption);
        std::snprintf(text, sizeof text,
                      "Hud ammo: shown %d colour 0x%08X at %.4f %.4f size %.4f %.4f text %s\n",
                      (ammo->state_flags & widget_hidden) == 0 ? 1 : 0, ammo->colour, ammo->absolute_x,
                      ammo->absolute_y, ammo->size_x, ammo->size_y, caption.c_str());
        log_text(text);
    }
    std::string alphas = "Hud reticule:";
    for (float a : battle->reticule_alphas) {
        std::snprintf(text, sizeof text, " %.3f", a);
        alphas += text;
    }
    const Item_kind* wielded = own ? own->get_wielded_item(0).get_kind() : nullptr;
    alphas += " wielded type " + std::to_string(wielded ? wielded->get_type() : -1) + " slots";
    for (int slot = 0; own && slot < agent_weapon_slots; ++slot)
        alphas += " " + std::to_string(own->items[slot].kind);
    if (own) {
        std::snprintf(text, sizeof text, " aim %.4f", own->aim_spread + own->aim_sway);
        alphas += text;
    }
    log_text(alphas + "\n");
    if (const qorEntity* flare = mission.flare_entity) {
        std::snprintf(text, sizeof text, "Hud flare: visible %d colour 0x%08X\n", flare->visible,
                      mission.flare_mesh ? mission.flare_mesh->colour : 0u);
        log_text(text);
    }
    // The eye, and who stands within 5 m of it: a body that close fills much of the picture.
    const qorVector eye = s.camera_frame.o;
    std::snprintf(text, sizeof text, "Hud eye: at %.2f %.2f %.2f\n", eye.x, eye.y, eye.z);
    log_text(text);
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& a = *mission.agents.record_at(id);
        const float dx = a.position.x - eye.x, dy = a.position.y - eye.y;
        if (&a == own || a.life_state != life_alive || dx * dx + dy * dy > 25.0f) continue;
        std::snprintf(text, sizeof text, "Hud near the eye: agent %d%s at %.2f %.2f %.2f\n", a.id,
                      a.is_horse_agent() ? " (horse)" : "", a.position.x, a.position.y, a.position.z);
        log_text(text);
    }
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
        std::snprintf(text, sizeof text, "Riding: horse %d\n", own->horse_id);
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
    double waiting_since = -1.0; // wait_for_stop, wait_for_still
    int still_steps = 0;         // frame steps in a row that left the screen as drawn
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
    const Game& game = *current_game;
    const bool player = game.player_troop >= 0 && game.player_troop < game.troop_count;
    std::snprintf(
        text, sizeof text, "Map player: gold %d company %lld face %016llx\n",
        player ? game.troops[game.player_troop].money : -1, static_cast<long long>(main->num_members()),
        player ? static_cast<unsigned long long>(game.troops[game.player_troop].face_codes[0][0]) : 0ull);
    log_text(text);
    for (int i = 0; i < rows; ++i)
        log_text("Map row " + std::to_string(i) + ": " + current_game->map_info_lines[i].c_str() + "\n");
}

// Its members and their wounded, member stacks only.
void report_party(const std::string& name) {
    const Party* party = party_named(name);
    if (!party) {
        log_text("Party " + name + ": none\n");
        return;
    }
    int wounded = 0;
    for (int i = 0; i < party->stack_count; ++i)
        if (!(party->stacks[static_cast<std::size_t>(i)].flags & 1))
            wounded += party->stacks[static_cast<std::size_t>(i)].wounded;
    char text[200];
    std::snprintf(text, sizeof text, "Party %s: members %lld wounded %d\n", name.c_str(),
                  static_cast<long long>(party->num_members()), wounded);
    log_text(text);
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
    } else if (line.verb == "point_party") {
        // The mouse rests on the party, which shows its tooltip.
        words >> name;
        if (const Party* p = party_named(name)) {
            float px = 0.0f, py = 0.0f;
            screen_point(p->position[0], p->position[1], p->position[2], px, py);
            map_plan.inputs.push_back(
                {0, static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py)), SDL_BUTTON_LEFT});
        }
    } else if (line.verb == "point") {
        // The mouse rests on the ground there (away from a party, no tooltip of one over the view).
        words >> x >> y;
        float px = 0.0f, py = 0.0f;
        screen_point(x, y, ground_at(x, y), px, py);
        map_plan.inputs.push_back(
            {0, static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py)), SDL_BUTTON_LEFT});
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
    } else if (line.verb == "report_party") {
        report_party(line.rest);
    } else if (line.verb == "report_frames") {
        log_text("Frames: steps " + std::to_string(frame_steps_run) + " drawn " +
                 std::to_string(frames_handed_over) + "\n");
    } else if (line.verb == "screenshot") {
        save_next_frame(line.rest.c_str(), static_cast<int>(platform::Image_file_format::png));
    } else if (line.verb == "leave") {
        game_quit_requested = true;
    } else {
        return false;
    }
    return true;
}

// ---- Driving the window ----

int button_of(const std::string& word) {
    if (word == "left") return 1;
    if (word == "middle") return 2;
    if (word == "right") return 3;
    return 0;
}

// The first scene prop of the kind, -1 none.
int find_prop(const Mission& mission, const std::string& prop_id) {
    int kind = -1;
    for (int k = 0; k < scene_prop_kind_count && kind < 0; ++k)
        if (scene_prop_kinds[k].id == prop_id.c_str()) kind = k;
    for (int id = mission.mission_objects.first_used(); kind >= 0 && id < mission.mission_objects.count;
         mission.mission_objects.next_used(id)) {
        const Mission_object_record& o = *mission.mission_objects.record_at(id);
        if (o.meta_type == static_cast<int>(meta_type_scene_prop) && o.sub_kind_id == kind) return id;
    }
    return -1;
}

// Whether the shown text is the text asked for; one that ends in '*' asks for a beginning.
bool text_matches(const std::string& text, const char* shown) {
    if (!text.empty() && text.back() == '*') return std::strncmp(shown, text.c_str(), text.size() - 1) == 0;
    return text == shown;
}

// The widget showing the text, in a depth-first walk from the topmost root; null none. A table's row
// shows the texts of its cells.
const qorWidget_base* widget_with_text(const qorWidget_base* widget, const std::string& text) {
    if (!widget || (widget->state_flags & widget_hidden)) return nullptr;
    qorString shown;
    widget->get_text(shown);
    if (text_matches(text, shown.c_str())) return widget;
    if (const auto* row = dynamic_cast<const qorTable_row*>(widget))
        for (int column = 0; column < row->cell_count; ++column)
            if (const qorTable_cell* cell = row->cell(column);
                cell && text_matches(text, cell->cell_text().c_str()))
                return widget;
    if (const auto* container = dynamic_cast<const qorContainer_widget*>(widget))
        for (auto child = container->children.rbegin(); child != container->children.rend(); ++child)
            if (const qorWidget_base* found = widget_with_text(*child, text)) return found;
    return nullptr;
}

// Where a click picks the object: the point nearest (near_x, near_y), on a grid of 8 pixels over the
// window, whose mouse ray picks it first, clear of the Edit Mode dialog (which takes the mouse).
bool point_picking(Tactical_window* battle, int object, int near_x, int near_y, int& x, int& y,
                   std::string& error) {
    Mission& mission = current_mission();
    const int width = static_cast<int>(battle->camera.viewport_width);
    const int height = static_cast<int>(battle->camera.viewport_height);
    int dialog_x = 0, dialog_y = 0;
    const bool dialog =
        game_dialog_layer && game_dialog_layer->form_origin(edit_mode_dialog(), dialog_x, dialog_y);
    const platform::Dialog_form& form = edit_mode_dialog().form();
    std::vector<std::pair<long long, std::pair<int, int>>> points;
    for (int py = 24; py < height - 4; py += 8)
        for (int px = 4; px < width - 4; px += 8) {
            if (dialog && px >= dialog_x - 16 && px < dialog_x + form.width + 16 && py >= dialog_y - 40 &&
                py < dialog_y + form.height + 16)
                continue;
            const long long dx = px - near_x, dy = py - near_y;
            points.push_back({dx * dx + dy * dy, {px, py}});
        }
    std::sort(points.begin(), points.end());
    for (const auto& [d2, point] : points) {
        qorVector start, end;
        battle->camera.mouse_ray(static_cast<float>(point.first), static_cast<float>(point.second), start,
                                 end);
        float distance = 0.0f;
        if (pick_object(mission, start, end, distance) != object) continue;
        x = point.first;
        y = point.second;
        return true;
    }
    error = "nothing in view picks the object";
    return false;
}

// The widget showing the text on the screen now, the topmost root's first; null none. "save_slot:<n>"
// asks for slot n's button of the save and load window's grid (its texts are meshes of its own).
const qorWidget_base* shown_widget(const std::string& text) {
    if (text.rfind("save_slot:", 0) == 0) {
        const auto* grid = dynamic_cast<const Load_save_window*>(window_manager.windows[window_load_save]);
        const int slot = std::atoi(text.c_str() + 10);
        if (!grid || window_manager.current_window_id() != window_load_save || slot < 0 ||
            slot >= savegame_slot_count || !grid->slot_buttons[slot] ||
            (grid->slot_buttons[slot]->state_flags & widget_hidden))
            return nullptr;
        return grid->slot_buttons[slot];
    }
    if (text.rfind("overlay:", 0) == 0) {
        const auto* hosted = dynamic_cast<const Hosted_presentation_window*>(
            window_manager.window(window_manager.current_window_id()));
        const long overlay = std::strtol(text.c_str() + 8, nullptr, 10);
        if (!hosted || overlay < 0 || static_cast<std::size_t>(overlay) >= hosted->runtime.overlays.size())
            return nullptr;
        const qorWidget_base* w = hosted->runtime.overlays[static_cast<std::size_t>(overlay)];
        return w && !(w->state_flags & widget_hidden) ? w : nullptr;
    }
    const qorWidget_base* found = nullptr;
    for (auto root = UI_manager.roots.rbegin(); root != UI_manager.roots.rend() && !found; ++root)
        found = widget_with_text(*root, text);
    return found;
}

// Where a UI point shows in the window, in pixels: the scaled layout (the escape menu's) draws the UI
// squeezed into a band and maps the mouse back the same way.
void ui_to_window(float ux, float uy, int& x, int& y) {
    const float w = static_cast<float>(std::max(UI_manager.screen_width, 1));
    const float h = static_cast<float>(std::max(UI_manager.screen_height, 1));
    if (UI_manager.is_scaled_layout()) {
        const bool wide = UI_manager.wide_layout_option != 0;
        const float q = w * 0.75f / h, m = wide ? 1.3333f : 1.0f;
        float kx = 1.0f, ky = 1.0f;
        if (m > q)
            ky = h / (w * 0.75f) * m;
        else
            kx = wide ? q / 1.3333f : q;
        ux = (ux - 0.5f) / kx + 0.5f;
        uy = (uy - 0.375f) / ky + 0.375f;
    }
    x = static_cast<int>(std::lround(ux * w));
    y = static_cast<int>(std::lround((0.75f - uy) / 0.75f * h));
}

// The target's window pixels; false (with the reason) when the program holds no such thing.
bool resolve_target(const std::string& target, int& x, int& y, std::string& error) {
    if (std::sscanf(target.c_str(), "%d,%d", &x, &y) == 2) return true;
    if (std::sscanf(target.c_str(), "~%d,%d", &x, &y) == 2) {
        x += driver.pointer_x();
        y += driver.pointer_y();
        return true;
    }
    const std::size_t colon = target.find(':');
    const std::string kind = target.substr(0, colon);
    const std::string rest = colon == std::string::npos ? std::string() : target.substr(colon + 1);
    if (kind == "object") {
        Tactical_window* battle = battle_window();
        if (!battle || !has_current_mission()) {
            error = "no battle";
            return false;
        }
        const Mission& mission = current_mission();
        const int object = find_prop(mission, rest);
        if (object < 0) {
            error = "no such prop in the scene";
            return false;
        }
        qorVector middle = mission.mission_objects.record_at(object)->frame.o;
        middle.z += 1.0f;
        const qorVector_2d at = battle->camera.world_to_screen(middle);
        return point_picking(battle, object, static_cast<int>(std::lround(at.x)),
                             static_cast<int>(std::lround(at.y)), x, y, error);
    }
    if (kind == "border_edge") {
        // The navigation mesh's border edge whose middle shows nearest the window point.
        Tactical_window* battle = battle_window();
        int near_x = 0, near_y = 0;
        if (!battle || !has_current_mission() || std::sscanf(rest.c_str(), "%d,%d", &near_x, &near_y) != 2) {
            error = "no battle or no point";
            return false;
        }
        float best = 1e30f;
        for (const AI_mesh_edge* e = current_mission().ai_mesh.first_edge(); e; e = e->next) {
            if (e->num_faces != 1) continue;
            const qorVector_2d at = battle->camera.world_to_screen(e->midpoint);
            const float d = std::hypot(at.x - static_cast<float>(near_x), at.y - static_cast<float>(near_y));
            if (d < best && at.x >= 0.0f && at.y >= 0.0f && at.x < battle->camera.viewport_width &&
                at.y < battle->camera.viewport_height) {
                best = d;
                x = static_cast<int>(std::lround(at.x));
                y = static_cast<int>(std::lround(at.y));
            }
        }
        if (best > 1e29f) error = "no border edge in view";
        return best < 1e29f;
    }
    if (kind == "control" || kind == "item") {
        Edit_mode_dialog& dialog = edit_mode_dialog();
        int origin_x = 0, origin_y = 0;
        if (!game_dialog_layer || !game_dialog_layer->form_origin(dialog, origin_x, origin_y)) {
            error = "the Edit Mode dialog is not shown";
            return false;
        }
        int id = 0, data = 0, used = 0;
        int read = std::sscanf(rest.c_str(), "%d:%n%d", &id, &used, &data);
        if (read < 2 && used > 0) read = 2; // a fraction or a row's text after the control
        // A row by its item data, or else by its text.
        const std::string row_text = used > 0 ? rest.substr(static_cast<std::size_t>(used)) : std::string();
        const bool by_text = read < 2 || std::to_string(data) != row_text;
        const platform::Dialog_control* control = dialog.form().find(id);
        if (read < 1 || !control) {
            error = "no such control";
            return false;
        }
        const platform::Rect& r = control->rect;
        if (kind == "control") {
            // Across the control at the fraction given (a trackbar's value by where it is clicked).
            float across = 0.5f;
            if (read == 2) std::sscanf(row_text.c_str(), "%f", &across);
            x = origin_x + r.x + static_cast<int>(across * static_cast<float>(r.width));
            y = origin_y + r.y + r.height / 2;
            return true;
        }
        // A list's rows as the dialog draws them: a row of the 15-pixel font every 19 pixels below the
        // frame's 3-pixel padding, the list scrolled to its top. A drop-down list's rows are those of its
        // open list, below the 21-pixel box after the popup's 8-pixel padding.
        const bool drop_down = control->kind == platform::Dialog_control_kind::drop_down_list;
        for (std::size_t i = 0; i < control->items.size(); ++i)
            if (by_text ? control->items[i].text == row_text : control->items[i].data == data) {
                int top = (drop_down ? 21 + 8 : 3) + 19 * static_cast<int>(i);
                // The open list is 147 pixels tall; a row past its first eight is taken as the list
                // scrolled to its end (the plan turns the wheel over it first), its last row's text 16
                // pixels above the list's foot.
                const int count = static_cast<int>(control->items.size());
                if (drop_down && i >= 8) top = 21 + 147 - 16 - 19 * (count - 1 - static_cast<int>(i));
                if (!drop_down && top + 15 > r.height) {
                    error = "the row is below the list's view";
                    return false;
                }
                x = origin_x + r.x + r.width / 3;
                y = origin_y + r.y + top + 7;
                return true;
            }
        error = "no such row";
        return false;
    }
    if (kind == "widget" || kind == "save_slot" || kind == "overlay") {
        const qorWidget_base* found = kind == "widget" ? shown_widget(rest) : shown_widget(target);
        if (!found) {
            error = "no widget shows that text";
            return false;
        }
        ui_to_window(found->absolute_x + 0.5f * found->size_x, found->absolute_y + 0.5f * found->size_y, x,
                     y);
        return true;
    }
    error = "unknown target";
    return false;
}

// The target resolved and logged; false (logged) when it cannot be.
bool target_point(const std::string& target, int& x, int& y) {
    std::string error;
    if (!resolve_target(target, x, y, error)) {
        log_text("Target " + target + ": " + error + "\n");
        return false;
    }
    log_text("Target " + target + ": " + std::to_string(x) + " " + std::to_string(y) + "\n");
    return true;
}

bool carries_colour(const qorEntity* entity, std::uint32_t argb) {
    if (!entity) return false;
    for (const qorMesh* mesh : entity->meshes)
        if (mesh)
            for (const qorMesh_vertex& vertex : mesh->vertices)
                if (vertex.colour == argb) return true;
    return false;
}

void report_edit() {
    char text[300];
    const Game* game = current_game;
    if (!game) return;
    const Edit_state& e = game->edit_state;
    const Tactical_window* battle = battle_window();
    const bool mission = has_current_mission();
    std::snprintf(text, sizeof text,
                  "Edit: on %d window %d submode %d add %d category %d kind %d modified %d selected %d "
                  "count %d hovered %d lit %d\n",
                  game->edit_mode_on, window_manager.current_window_id(), e.submode, e.add_object_mode,
                  e.category, e.kind, e.modified, e.selected_object, static_cast<int>(e.selection.size()),
                  battle ? battle->screen.hovered_object : -1,
                  mission && carries_colour(current_mission().edit_cursor_entity, highlight_current) ? 1 : 0);
    log_text(text);
}

void report_objects() {
    if (!has_current_mission()) return;
    const Mission& mission = current_mission();
    char text[400];
    for (int id = mission.mission_objects.first_used(); id < mission.mission_objects.count;
         mission.mission_objects.next_used(id)) {
        const Mission_object_record& o = *mission.mission_objects.record_at(id);
        const bool prop = o.meta_type == static_cast<int>(meta_type_scene_prop) && o.sub_kind_id >= 0 &&
                          o.sub_kind_id < scene_prop_kind_count;
        std::snprintf(
            text, sizeof text,
            "Object %d: meta %d kind %d variation %d %d origin %d at %.4f %.4f %.4f scale %.4f %.4f "
            "%.4f prop %s name %s\n",
            id, o.meta_type, o.sub_kind_id, o.variation_id, o.variation_2, o.origin, o.frame.o.x, o.frame.o.y,
            o.frame.o.z, o.scale[0], o.scale[1], o.scale[2],
            prop ? scene_prop_kinds[o.sub_kind_id].id.c_str() : "-", o.name.c_str());
        log_text(text);
    }
}

void report_dialog() {
    Edit_mode_dialog& dialog = edit_mode_dialog();
    int x = 0, y = 0;
    if (!game_dialog_layer || !game_dialog_layer->form_origin(dialog, x, y)) {
        log_text("Dialog: not shown\n");
        return;
    }
    char text[120];
    std::snprintf(text, sizeof text, "Dialog: at %d %d size %d %d weather item %d layer %d\n", x, y,
                  dialog.form().width, dialog.form().height, dialog.weather_item, dialog.painted_layer);
    log_text(text);
}

// The ground under the window point: where the mouse ray meets it, the ground's height there and each
// texture layer's cover and the colour at its cell.
void report_ground(const std::string& target) {
    int x = 0, y = 0;
    Tactical_window* battle = battle_window();
    if (!battle || !has_current_mission()) return;
    Mission& mission = current_mission();
    qorVector ground{0.0f, 0.0f, 0.0f, 1.0f};
    if (std::sscanf(target.c_str(), "at:%f,%f", &ground.x, &ground.y) == 2) {
        ground.z = mission.scene ? mission.scene->get_ground_height_at(ground) : 0.0f;
    } else {
        if (!target_point(target, x, y)) return;
        qorVector start, end;
        battle->camera.mouse_ray(static_cast<float>(x), static_cast<float>(y), start, end);
        if (!pick_ground_point(mission, start, end, ground)) {
            log_text("Ground: none\n");
            return;
        }
    }
    char text[200];
    const float height = mission.scene ? mission.scene->get_ground_height_at(ground) : 0.0f;
    std::snprintf(text, sizeof text, "Ground: at %.4f %.4f %.4f height %.4f", ground.x, ground.y, ground.z,
                  height);
    std::string line = text;
    if (mission.terrain_layers && terrain_generator.cell_size > 0.0f) {
        const int cx = static_cast<int>(
            std::lround((ground.x - terrain_generator.origin.x) / terrain_generator.cell_size));
        const int cy = static_cast<int>(
            std::lround((ground.y - terrain_generator.origin.y) / terrain_generator.cell_size));
        std::snprintf(text, sizeof text, " cell %d %d layers", cx, cy);
        line += text;
        for (const auto& layer : mission.terrain_layers->layers) {
            std::snprintf(text, sizeof text, " %.4f", layer.value(cx, cy));
            line += text;
        }
    }
    log_text(line + "\n");
}

Terrain_gen_window* terrain_gen_window() {
    return dynamic_cast<Terrain_gen_window*>(window_manager.windows[window_terrain_gen]);
}

void report_code() {
    const Terrain_gen_window* w = terrain_gen_window();
    if (!w) {
        log_text("Code: no window\n");
        return;
    }
    char text[300];
    std::snprintf(text, sizeof text,
                  "Code: %s size %.2f %.2f hill %.2f valley %.3f ruggedness %d vegetation %.3f region %d "
                  "detail %d seeds %d %d %d\n",
                  w->code_text.c_str(), w->size_x, w->size_y, w->hill_height, w->valley, w->ruggedness,
                  w->vegetation, w->region_type, w->region_detail, w->seeds[0], w->seeds[1], w->seeds[2]);
    log_text(text);
}

// Each widget shown with a text, and each scene view, depth first from the bottom root: its rectangle in
// window pixels and its text.
void report_widgets(const qorWidget_base* widget) {
    if (!widget || (widget->state_flags & widget_hidden)) return;
    qorString shown;
    widget->get_text(shown);
    const bool scene = dynamic_cast<const qorScene_widget*>(widget) != nullptr;
    if (scene || !shown.is_empty()) {
        const float w = static_cast<float>(UI_manager.screen_width);
        const float h = static_cast<float>(UI_manager.screen_height);
        char text[120];
        std::snprintf(
            text, sizeof text, "Widget: %s %d %d %d %d ", scene ? "scene" : "text",
            static_cast<int>(std::lround(widget->absolute_x * w)),
            static_cast<int>(std::lround((0.75f - widget->absolute_y - widget->size_y) / 0.75f * h)),
            static_cast<int>(std::lround((widget->absolute_x + widget->size_x) * w)),
            static_cast<int>(std::lround((0.75f - widget->absolute_y) / 0.75f * h)));
        log_text(text + std::string(shown.c_str()) + "\n");
    }
    if (const auto* container = dynamic_cast<const qorContainer_widget*>(widget))
        for (const qorWidget_base* child : container->children)
            report_widgets(child);
}

// The widget showing the text: its rectangle in window pixels (the UI's y runs up from the bottom, 0.75
// high) and its colour.
void report_widget(const std::string& text) {
    const qorWidget_base* w = shown_widget(text);
    if (!w) {
        log_text("Widget " + text + ": none\n");
        return;
    }
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ui_to_window(w->absolute_x, w->absolute_y + w->size_y, x0, y0);
    ui_to_window(w->absolute_x + w->size_x, w->absolute_y, x1, y1);
    char line[200];
    std::snprintf(line, sizeof line, "Widget %s: %d %d %d %d colour 0x%08X\n", text.c_str(), x0, y0, x1, y1,
                  w->colour);
    log_text(line);
}

// The UI's topmost root, "Top root <name>: <left> <top> <right> <bottom>" in window pixels; "Top root:
// none" without one.
void report_top_root() {
    const qorWidget_base* root = UI_manager.top_root();
    if (!root) {
        log_text("Top root: none\n");
        return;
    }
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ui_to_window(root->absolute_x, root->absolute_y + root->size_y, x0, y0);
    ui_to_window(root->absolute_x + root->size_x, root->absolute_y, x1, y1);
    const auto* container = dynamic_cast<const qorContainer_widget*>(root);
    char line[200];
    std::snprintf(line, sizeof line, "Top root %s: %d %d %d %d\n", container ? container->name.c_str() : "-",
                  x0, y0, x1, y1);
    log_text(line);
}

// The presentation's control whose overlay id the register holds takes the value and tells its change, which
// the presentation's frame hands to its script; logged, or why not.
void set_overlay(int reg, int value) {
    auto* hosted =
        dynamic_cast<Hosted_presentation_window*>(window_manager.window(window_manager.current_window_id()));
    const std::int64_t id = reg >= 0 && reg < register_count ? game_session().registers[reg] : -1;
    if (!hosted || id < 0 || static_cast<std::uint64_t>(id) >= hosted->runtime.overlays.size() ||
        !hosted->runtime.overlays[static_cast<std::size_t>(id)]) {
        log_text("Overlay of register " + std::to_string(reg) + ": none\n");
        return;
    }
    qorWidget_base* control = hosted->runtime.overlays[static_cast<std::size_t>(id)];
    control->set_int_value(value);
    // A number box tells its changes through its value box.
    if (auto* box = dynamic_cast<qorNumber_box*>(control)) control = box->value_box;
    control->post_event(widget_event_activated);
    // The UI's next step clears the root's events before the window's frame reads them: the window runs
    // a frame now, as it does right after the UI step that took a player's choice.
    hosted->update(0.016f);
    log_text("Overlay " + std::to_string(id) + " set to " + std::to_string(value) + "\n");
}

// Where the first prop of that kind in the main menu's scene shows in the window by the menu's camera: its
// origin and the points 1 m and 2 m above it, "Prop <id>: <x> <y> <x> <y> <x> <y>"; "none" without it.
void project_prop(const std::string& prop_id) {
    const auto* menu = dynamic_cast<const Initial_window*>(window_manager.window(window_initial));
    const int object = has_current_mission() ? find_prop(current_mission(), prop_id) : -1;
    if (!menu || !menu->scene_view || window_manager.current_window_id() != window_initial || object < 0) {
        log_text("Prop " + prop_id + ": none\n");
        return;
    }
    const qorVector o = current_mission().mission_objects.record_at(object)->frame.o;
    std::string text = "Prop " + prop_id + ":";
    for (const float up : {0.0f, 1.0f, 2.0f}) {
        const qorVector_2d at = menu->menu_camera.world_to_screen(qorVector{o.x, o.y, o.z + up, 1.0f});
        char point[48];
        std::snprintf(point, sizeof point, " %.1f %.1f", at.x, at.y);
        text += point;
    }
    log_text(text + "\n");
}

// The battle's soldiers standing, counted by team and troop: "Troops: team <t> troop <n> standing <count>".
void report_troops() {
    if (!has_current_mission()) {
        log_text("Troops: no battle\n");
        return;
    }
    const Mission& mission = current_mission();
    std::map<std::pair<int, int>, int> standing;
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& a = *mission.agents.record_at(id);
        if (a.is_human() && a.life_state == life_alive) ++standing[{a.team, a.troop_no}];
    }
    for (const auto& [side, count] : standing)
        log_text("Troops: team " + std::to_string(side.first) + " troop " + std::to_string(side.second) +
                 " standing " + std::to_string(count) + "\n");
}

// The battle's people by team, the player's marked: "Side: team <t> player's <0|1> on feet <n> knocked down
// <n> fallen <n>". One knocked down lies alive (the scripts spare him) and is not on his feet.
void report_sides() {
    if (!has_current_mission()) {
        log_text("Side: no battle\n");
        return;
    }
    const Mission& mission = current_mission();
    const Agent* own = mission.agent_at(mission.player_agent);
    struct Count {
        int on_feet = 0, knocked_down = 0, fallen = 0;
    };
    std::map<int, Count> sides;
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& a = *mission.agents.record_at(id);
        if (!a.is_human()) continue;
        Count& count = sides[a.team];
        if (a.life_state != life_alive)
            ++count.fallen;
        else if (a.knocked_down())
            ++count.knocked_down;
        else
            ++count.on_feet;
    }
    for (const auto& [team, count] : sides)
        log_text("Side: team " + std::to_string(team) + " player's " +
                 (own && own->team == team ? "1" : "0") + " on feet " + std::to_string(count.on_feet) +
                 " knocked down " + std::to_string(count.knocked_down) + " fallen " +
                 std::to_string(count.fallen) + "\n");
}

// Whether a player of that name holds a slot of this host's session and is ready.
bool player_ready(const std::string& name) {
    Network_context& net = network_context();
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    for (int i = 0; i < multiplayer_slot_count; ++i)
        if (net.session.slot(i).state == slot_active && net.session.slot(i).ready == 1 &&
            name == net.session.slot(i).name.c_str())
            return true;
    return false;
}

// Every slot in use: its name, whether it is ready, its team, troop and agent, and whether this program's
// battle has that agent under the player's control.
void report_players() {
    Network_context& net = network_context();
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    const int own_agent = has_current_mission() ? current_mission().player_agent : -1;
    for (int i = 0; i < multiplayer_slot_count; ++i) {
        const Multiplayer_player& p = net.session.slot(i);
        if (p.state != slot_active) continue;
        log_text("Player slot " + std::to_string(i) + ": " + p.name.c_str() + " ready " +
                 std::to_string(p.ready) + " team " + std::to_string(p.team) + " troop " +
                 std::to_string(p.troop) + " agent " + std::to_string(p.agent) +
                 (p.agent >= 0 && p.agent == own_agent ? " controlled here" : "") + "\n");
    }
}

// The verbs that drive the window; false for any other verb.
bool drive(const Plan_line& line) {
    std::istringstream words(line.rest);
    if (line.verb == "key" || line.verb == "key_down" || line.verb == "key_up") {
        const bool known = line.verb == "key"        ? driver.key_tap(line.rest)
                           : line.verb == "key_down" ? driver.key_down(line.rest)
                                                     : driver.key_up(line.rest);
        if (!known) log_text("Plan: no such key: " + line.rest + "\n");
    } else if (line.verb == "move") {
        // The target may hold spaces; a last word that is a number counts the frames.
        std::string target = line.rest;
        int frames = 1, x = 0, y = 0;
        const std::size_t space = target.rfind(' ');
        if (space != std::string::npos &&
            target.find_first_not_of("0123456789", space + 1) == std::string::npos &&
            space + 1 < target.size()) {
            frames = std::atoi(target.c_str() + space + 1);
            target.erase(space);
        }
        if (target_point(target, x, y)) driver.move_to(x, y, frames);
    } else if (line.verb == "click" || line.verb == "double_click") {
        std::string button, target;
        int x = 0, y = 0;
        words >> button;
        std::getline(words >> std::ws, target);
        if (button_of(button) && target_point(target, x, y)) {
            if (line.verb == "click")
                driver.click(button_of(button), x, y);
            else
                driver.double_click(button_of(button), x, y);
        }
    } else if (line.verb == "drag") {
        std::string button, target, by;
        int frames = 10, x = 0, y = 0, dx = 0, dy = 0;
        words >> button >> target >> by >> frames;
        if (button_of(button) && std::sscanf(by.c_str(), "%d,%d", &dx, &dy) == 2 &&
            target_point(target, x, y))
            driver.drag(button_of(button), x, y, x + dx, y + dy, frames);
    } else if (line.verb == "button_down" || line.verb == "button_up") {
        if (const int button = button_of(line.rest)) {
            if (line.verb == "button_down")
                driver.button_down(button);
            else
                driver.button_up(button);
        }
    } else if (line.verb == "wheel") {
        int notches = 0;
        words >> notches;
        driver.wheel(notches);
    } else if (line.verb == "text") {
        driver.type_text(line.rest);
    } else if (line.verb == "wait_frames") {
        int frames = 0;
        words >> frames;
        driver.wait_frames(frames);
    } else if (line.verb == "project_prop") {
        project_prop(line.rest);
    } else if (line.verb == "report_troops") {
        report_troops();
    } else if (line.verb == "report_sides") {
        report_sides();
    } else if (line.verb == "set_overlay") {
        int reg = -1, value = 0;
        words >> reg >> value;
        set_overlay(reg, value);
    } else if (line.verb == "resize") {
        int width = 0, height = 0;
        words >> width >> height;
        driver.resize(width, height);
    } else if (line.verb == "report_edit") {
        report_edit();
    } else if (line.verb == "report_row") {
        const auto* row = dynamic_cast<const qorTable_row*>(shown_widget(line.rest));
        std::string text = "Row:";
        for (int column = 0; row && column < row->cell_count; ++column)
            if (const qorTable_cell* cell = row->cell(column))
                text += std::string(" |") + cell->cell_text().c_str();
        log_text(text + "\n");
    } else if (line.verb == "report_ai_mesh") {
        if (!has_current_mission()) return true;
        const AI_mesh& mesh = current_mission().ai_mesh;
        int faces = 0, edges = 0, selected_faces = 0, selected_edges = 0;
        for (const AI_mesh_face* f = mesh.first_face(); f; f = f->next) {
            ++faces;
            selected_faces += f->selected ? 1 : 0;
        }
        for (const AI_mesh_edge* e = mesh.first_edge(); e; e = e->next) {
            ++edges;
            selected_edges += e->selected ? 1 : 0;
        }
        std::string shown;
        if (const qorEntity* entity = current_mission().ai_mesh_entity) {
            shown = " shown " + std::to_string(entity->visible) + " vertices";
            for (const qorMesh* m : entity->meshes)
                shown += " " + std::to_string(m ? m->vertices.size() : 0) + (m && m->material ? "+" : "-");
        }
        log_text("AI mesh: faces " + std::to_string(faces) + " edges " + std::to_string(edges) +
                 " selected " + std::to_string(selected_faces) + " " + std::to_string(selected_edges) +
                 shown + "\n");
    } else if (line.verb == "report_window") {
        log_text("Window: " + std::to_string(window_manager.current_window_id()) + "\n");
    } else if (line.verb == "report_objects") {
        report_objects();
    } else if (line.verb == "report_dialog") {
        report_dialog();
    } else if (line.verb == "report_control") {
        int id = 0;
        words >> id;
        const platform::Dialog_control* control = edit_mode_dialog().form().find(id);
        log_text("Control " + std::to_string(id) + ": " + (control ? "|" + control->text + "|" : "none") +
                 "\n");
    } else if (line.verb == "report_ground") {
        report_ground(line.rest);
    } else if (line.verb == "report_code") {
        report_code();
    } else if (line.verb == "report_widgets") {
        for (const qorWidget_base* root : UI_manager.roots)
            report_widgets(root);
    } else if (line.verb == "report_players") {
        report_players();
    } else if (line.verb == "report_widget") {
        report_widget(line.rest);
    } else if (line.verb == "report_top_root") {
        report_top_root();
    } else if (line.verb == "dump_state") {
        std::ofstream out(line.rest, std::ios::binary);
        out << (current_game ? current_game->dump_state() : std::string("no game"));
        log_text(std::string("Dumped state: ") + (current_game && out ? "yes" : "no") + "\n");
    } else if (line.verb == "save_scene") {
        log_text(std::string("Saved scene: ") +
                 (has_current_mission() && save_edited_scene(current_mission()) ? "yes" : "no") + "\n");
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

// A picture asked for is of the first frame built after its line: until it is written the plan's clock
// stands at the next line, whose changes would otherwise be in it. A line that only logs (the HUD, a
// report) changes nothing drawn: it runs at once, with the state of the moment the picture was asked for.
// Whether the battle's screen shows the prompt a wait_for_prompt line names: its kind and, with a "+", on
// offer.
bool prompt_shown(const Plan_line& line) {
    std::string kind_word;
    std::istringstream(line.rest) >> kind_word;
    const bool offered = !kind_word.empty() && kind_word.back() == '+';
    const Tactical_window* battle = battle_window();
    return battle && battle->screen.prompt_kind == std::atoi(kind_word.c_str()) &&
           (!offered || battle->screen.prompt_available);
}

bool picture_waited_for(const Plan_line& line, double now) {
    if (next_frame_pictures_waiting() == 0) return false;
    if (line.verb == "hud" || line.verb.rfind("report", 0) == 0) return false;
    plan.ready_at = now - line.at;
    return true;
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
    // Read in the frame step: whether the step before this one was left undrawn.
    map_plan.still_steps = screen_is_still() ? map_plan.still_steps + 1 : 0;
    const bool travelling = main_party_travelling();
    const Party* main = main_party();
    map_plan.last_position[0] = main->position[0];
    map_plan.last_position[1] = main->position[1];
    while (plan.next < plan.lines.size() && now - plan.ready_at >= plan.lines[plan.next].at) {
        const Plan_line& line = plan.lines[plan.next];
        // A click still on its way comes first: the next line may read what it did.
        if (!map_plan.inputs.empty()) break;
        if (picture_waited_for(line, now)) break;
        if (line.verb == "wait_for_stop" || line.verb == "wait_for_file" || line.verb == "wait_for_still") {
            double limit = 1.0e9;
            if (line.verb != "wait_for_file") std::istringstream(line.rest) >> limit;
            if (map_plan.waiting_since < 0.0) map_plan.waiting_since = now;
            constexpr int still_run = 25;
            const bool in_time = now - map_plan.waiting_since < limit;
            const bool waiting = line.verb == "wait_for_stop"    ? travelling && in_time
                                 : line.verb == "wait_for_still" ? map_plan.still_steps < still_run && in_time
                                                                 : !std::ifstream(line.rest).good();
            if (waiting) {
                plan.ready_at = now - line.at;
                break;
            }
            if (line.verb == "wait_for_still")
                log_text(map_plan.still_steps >= still_run
                             ? "Plan: still after " + std::to_string(now - map_plan.waiting_since) + " s\n"
                             : "Plan: not still after " + line.rest + " s\n");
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

// The player ("player"), or the first standing soldier (not a horse) of the player's team ("ally") or of
// another team ("enemy"); none when there is no such agent.
Agent* falling_agent(Mission& mission, const std::string& who) {
    Agent* own = mission.agent_at(mission.player_agent);
    if (who == "player") return own && own->life_state == life_alive ? own : nullptr;
    if (!own) return nullptr;
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        Agent& a = *mission.agents.record_at(id);
        if (a.id == own->id || a.is_horse_agent() || a.life_state != life_alive) continue;
        if ((who == "ally") == (a.team == own->team)) return &a;
    }
    return nullptr;
}

// "View: scripted <0|1> agent <id> alive <0|1> friend <0|1> distance <metres> window <id>": the agent
// the scripts hold the camera on (-1 none), the distance from the eye to that agent's place, and the
// window on top.
void report_view(const Mission& mission) {
    const Tactical_window* battle = battle_window();
    const Agent* own = mission.agent_at(mission.player_agent);
    const Agent* followed = mission.agent_at(mission.camera_agent);
    float distance = -1.0f;
    if (battle && followed) distance = battle->screen.camera_frame.o.subtract(followed->position).length();
    char text[160];
    std::snprintf(text, sizeof text,
                  "View: scripted %d agent %d alive %d friend %d distance %.2f window %d\n",
                  mission.camera_mode, followed ? followed->id : -1,
                  followed && followed->life_state == life_alive ? 1 : 0,
                  followed && own && followed != own && followed->team == own->team ? 1 : 0, distance,
                  window_manager.current_window_id());
    log_text(text);
}

void run_line(const Plan_line& line, double now) {
    Network_context& net = network_context();
    log_text("Plan: " + line.verb + (line.rest.empty() ? "" : " " + line.rest) + "\n");
    if (drive(line)) return;
    if (line.verb == "screenshot") {
        save_next_frame(line.rest.c_str(), static_cast<int>(platform::Image_file_format::png));
        return;
    }
    if (line.verb == "leave") {
        game_quit_requested = true;
        return;
    }
    if (line.verb == "report_map") { // the map reached through the screens
        report_map();
        return;
    }
    // The map's own verbs once the screens have reached the map (keys and clicks stay the driver's).
    if (map_ready() && run_map_line(line)) return;
    if (line.verb == "report_party") {
        report_party(line.rest);
        return;
    }
    if (!has_current_mission()) return;
    Mission& mission = current_mission();
    std::istringstream words(line.rest);
    // A line that turns the view ends face_sun's hold on it.
    for (const char* turning :
         {"turn", "face", "face_ally", "face_horse", "to_border", "mouse", "walk_to", "walk_to_opponent"})
        if (line.verb == turning) plan.facing_sun = false;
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
        if (const Agent* other = nearest_opponent(mission)) face_agent(mission, *other);
    } else if (line.verb == "advance") {
        float metres = 1.5f, least = -1.0f;
        words >> metres >> least;
        hold_game_key(0, now, 40.0, metres);
        plan.least_gap = least;
        plan.kept_gap = metres;
        plan.keep_gap_until = now + 40.0;
    } else if (line.verb == "walk_to" || line.verb == "walk_to_opponent") {
        plan.walking_to_opponent = line.verb == "walk_to_opponent";
        if (!plan.walking_to_opponent) words >> plan.walk_x >> plan.walk_y;
        if (!(words >> plan.walk_within)) plan.walk_within = 1.0f;
        plan.walk_until = now + 60.0;
        plan.walking = true;
        if (const int code = key_bindings.codes[0][0]; code > 0) press(code, true);
    } else if (line.verb == "use") {
        const Agent* a = mission.agent_at(mission.player_agent);
        const int object = a ? nearest_object(mission, a->position) : -1;
        if (object >= 0) Network_manager::send_use_mission_object(net, object, 0);
    } else if (line.verb == "drop") {
        Network_manager::send_drop_wielded_item(net);
    } else if (line.verb == "script_event") {
        int event = 0;
        words >> event;
        const std::int32_t values[4] = {};
        Network_message m;
        m.init();
        Network_manager::build_c2s_script_event(m, event, values, 0);
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        net.session.slot(0).send_message(m);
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
    } else if (line.verb == "face_ally") {
        float metres = 0.0f;
        words >> metres;
        plan.follow_friend = std::max(metres, 0.0f);
        if (metres > 0.0f) plan.border_edge = -1;
        face_friend(mission, metres);
    } else if (line.verb == "face_horse") {
        float metres = 0.0f;
        words >> metres;
        plan.follow_horse = std::max(metres, 0.0f);
        if (metres > 0.0f) plan.border_edge = -1;
        plan.logged_horse = -2;
        face_horse(mission, metres);
    } else if (line.verb == "face_sun") {
        plan.facing_sun = true;
        face_sun(mission);
    } else if (line.verb == "to_border") {
        plan.border_edge = line.rest == "off" ? -1 : move_to_border(mission, -1);
    } else if (line.verb == "give") {
        std::string id, wield;
        words >> id >> wield;
        give_item(mission, id, wield == "wield");
    } else if (line.verb == "ammo") {
        std::string id;
        int count = 0;
        words >> id >> count;
        const int kind = find_item_kind_by_id(qorString(id.c_str()), -1);
        if (Agent* own = mission.agent_at(mission.player_agent); own && kind > 0)
            own->set_total_ammo(kind, count);
    } else if (line.verb == "health") {
        float percent = 100.0f;
        words >> percent;
        if (Agent* own = mission.agent_at(mission.player_agent))
            own->set_health(std::trunc(own->max_hit_points * percent / 100.0f));
    } else if (line.verb == "fall") {
        const bool every = line.rest == "allies" || line.rest == "enemies";
        const std::string who = line.rest == "allies" ? "ally" : line.rest == "enemies" ? "enemy" : line.rest;
        // Each at most once: one that would not fall does not hold the plan.
        for (int n = 0; n < mission.agents.count; ++n) {
            Agent* chosen = falling_agent(mission, who);
            if (!chosen) break;
            chosen->knock_down_only = 0;
            const std::int32_t nowhere[3] = {-10000, -10000, -10000};
            chosen->die(-1, 0, nowhere, qorVector{});
            if (!every) break;
        }
    } else if (line.verb == "report_view") {
        report_view(mission);
    } else if (line.verb == "hud") {
        report_hud(mission);
    } else if (line.verb == "report") {
        report(mission);
    } else if (line.verb == "screenshot") {
        save_next_frame(line.rest.c_str(), static_cast<int>(platform::Image_file_format::png));
    } else if (line.verb == "steady") {
        plan.steady = true;
    } else if (line.verb == "screenshot_order") {
        plan.order_picture = line.rest;
    }
}

bool session_ready(Network_context& net) {
    if (plan.editing) {
        Edit_mode_dialog* dialog = current_game && current_game->edit_mode_on ? &edit_mode_dialog() : nullptr;
        int x = 0, y = 0;
        return battle_window() && window_manager.current_window_id() == window_tactical &&
               has_current_mission() && current_mission().camera_duration <= 0.0f && dialog &&
               game_dialog_layer && game_dialog_layer->form_origin(*dialog, x, y);
    }
    if (plan.window >= 0) {
        plan.window_frames = window_manager.current_window_id() == plan.window ? plan.window_frames + 1 : 0;
        return plan.window_frames >= 10;
    }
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

// One frame of walk_to: the view turned to the point while forward stays held; true once the walk is
// over (the point reached, the time up, or no living player's agent), with forward let go.
bool walk_step(double now) {
    const Mission* mission = has_current_mission() ? &current_mission() : nullptr;
    const Agent* own = mission ? mission->agent_at(mission->player_agent) : nullptr;
    Tactical_window* battle = battle_window();
    if (plan.walking_to_opponent && mission) {
        const Agent* other = nearest_opponent(*mission);
        if (other) {
            plan.walk_x = other->position.x;
            plan.walk_y = other->position.y;
        }
    }
    const float dx = own ? plan.walk_x - own->position.x : 0.0f;
    const float dy = own ? plan.walk_y - own->position.y : 0.0f;
    const float length = std::hypot(dx, dy);
    if (own && own->life_state == life_alive && battle && length > plan.walk_within &&
        now < plan.walk_until) {
        // The first prop that stands within clearance of the straight way is passed on the side the way
        // already leans to, by aiming beside it.
        constexpr float clearance = 2.6f;
        float aim_x = plan.walk_x, aim_y = plan.walk_y, first = length;
        const float ux = dx / length, uy = dy / length;
        for (int id = mission->mission_objects.first_used(); id < mission->mission_objects.count;
             mission->mission_objects.next_used(id)) {
            const Mission_object_record& o = *mission->mission_objects.record_at(id);
            if (!o.entity) continue;
            const float ox = o.entity->frame.o.x - own->position.x,
                        oy = o.entity->frame.o.y - own->position.y;
            const float along = ox * ux + oy * uy;
            const float side = ox * uy - oy * ux; // > 0: the prop stands to the right of the way
            if (along <= 0.0f || along >= first || std::fabs(side) >= clearance) continue;
            first = along;
            const float away = side > 0.0f ? 1.0f : -1.0f; // 1: aim to its left, the way's side
            aim_x = own->position.x + ox - away * uy * (clearance + 1.0f);
            aim_y = own->position.y + oy + away * ux * (clearance + 1.0f);
        }
        // Yaw 0 looks along +y, and a positive yaw turns to the left.
        battle->screen.yaw = std::atan2(-(aim_x - own->position.x), aim_y - own->position.y);
        return false;
    }
    if (const int code = key_bindings.codes[0][0]; code > 0) press(code, false);
    plan.walking = false;
    char text[160];
    std::snprintf(text, sizeof text, "Walked toward %.1f %.1f: stopped at %.3f %.3f\n", plan.walk_x,
                  plan.walk_y, own ? own->position.x : 0.0f, own ? own->position.y : 0.0f);
    log_text(text);
    return true;
}

// Every agent in use: where it stands, once a wall-clock second (the processes of a test share it), with
// the wall clock and the game's clock then: a frame step covers 0.1 s at most, so a stalled program's
// game clock falls behind the wall clock by what the stall lost.
void log_positions(const Mission& mission) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const long long second = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    if (second == plan.logged_second) return;
    plan.logged_second = second;
    const double wall = std::chrono::duration<double>(since_epoch).count();
    const double game = static_cast<double>(Clocks[application_clock]) / ticks_per_unit;
    char text[200];
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& a = *mission.agents.record_at(id);
        std::snprintf(text, sizeof text,
                      "Position %lld agent %d: %.3f %.3f %.3f hit points %d wall %.3f clock %.3f\n", second,
                      id, a.position.x, a.position.y, a.position.z, a.hit_points_int, wall, game);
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
    // Where the player stands and the prompt its screen shows: a prompt waited for in vain says why.
    std::snprintf(text, sizeof text, " menu %d control %.2f at %.3f %.3f prompt %d\n",
                  battle->screen.order_menu, own->control_timer.get_elapsed_time(), own->position.x,
                  own->position.y, battle->screen.prompt_kind);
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
        // The picture is of the next frame built, which still shows the order as it fades.
        if (!plan.order_picture.empty()) {
            save_next_frame(plan.order_picture.c_str(), static_cast<int>(platform::Image_file_format::png));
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
    if (through_sdl()) {
        driver.set_window(main_window_id());
        std::string error;
        if (!driver.step(error)) log_text("Plan: SDL refused an event: " + error + "\n");
    }
    // What the map's own verbs queued (a click on a party or the ground), one event a frame.
    if (map_ready() && !map_plan.inputs.empty()) {
        push_map_input(map_plan.inputs.front());
        map_plan.inputs.pop_front();
    }
    if (!has_current_mission() && plan.window < 0) return;
    Network_context& net = network_context();
    const double now = static_cast<double>(Clocks[application_clock]) / ticks_per_unit;
    if (plan.ready_at < 0.0) {
        if (!session_ready(net)) return;
        plan.ready_at = now;
        plan.last_now = now;
    }
    // The plan's clock stands while the driver still pushes what a line asked for, or the player walks.
    if (driver.busy() || (plan.walking && !walk_step(now))) plan.ready_at += now - plan.last_now;
    plan.last_now = now;
    const Mission* mission = has_current_mission() ? &current_mission() : nullptr;
    if (mission) {
        if (plan.battle_alone) {
            log_frame(*mission);
            // A blow sets the control timer below 0, and the next frames' input is not read at all.
            Agent* own = current_mission().agent_at(mission->player_agent);
            const bool staggered =
                own && own->life_state == life_alive && own->control_timer.get_elapsed_time() < 0.0f;
            if (plan.steady && staggered) own->control_timer.reset(0.0f);
        } else if (!plan.editing) {
            log_positions(*mission);
        }
        log_deaths(*mission);
    }
    const float gap = mission ? distance_to_opponent(*mission) : 1.0e30f;
    for (std::size_t i = 0; i < plan.held.size();) {
        if (now >= plan.held[i].until || (plan.held[i].within >= 0.0f && gap <= plan.held[i].within)) {
            press(plan.held[i].code, false);
            if (plan.battle_alone) log_text("Key up: " + std::to_string(plan.held[i].code) + "\n");
            plan.held.erase(plan.held.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    if (plan.least_gap > 0.0f || plan.stepping_back) {
        const int back = key_bindings.codes[game_key_of("backward")][0];
        const bool keep = plan.least_gap > 0.0f && now < plan.keep_gap_until && back > 0;
        if (keep && !plan.stepping_back && gap < plan.least_gap) {
            press(back, true);
            plan.stepping_back = true;
        } else if (plan.stepping_back && (!keep || gap >= plan.kept_gap)) {
            if (back > 0) press(back, false);
            plan.stepping_back = false;
        }
        if (!keep) plan.least_gap = -1.0f;
    }
    if (plan.follow_friend > 0.0f && mission) face_friend(current_mission(), plan.follow_friend);
    if (plan.follow_horse > 0.0f && mission) face_horse(current_mission(), plan.follow_horse);
    if (plan.border_edge >= 0 && mission) move_to_border(current_mission(), plan.border_edge);
    if (plan.facing_sun && mission) face_sun(current_mission());
    // A wait_for_prompt under way counts the frames in a row that show its prompt, also those in which
    // its picture is on its way.
    if (plan.next < plan.lines.size() && plan.lines[plan.next].verb == "wait_for_prompt" &&
        now - plan.ready_at >= plan.lines[plan.next].at)
        plan.prompt_frames = prompt_shown(plan.lines[plan.next]) ? plan.prompt_frames + 1 : 0;
    while (!driver.busy() && !plan.walking && plan.next < plan.lines.size() &&
           now - plan.ready_at >= plan.lines[plan.next].at) {
        const Plan_line& line = plan.lines[plan.next];
        if (picture_waited_for(line, now)) break;
        if (line.verb == "wait_for_prompt") {
            // Once a frame: the prompt of this frame's screen. A picture asked for in a step is written
            // with the frame drawn after it, so the frames on both sides of the request must show the
            // prompt: two in a row before the picture is asked for, and the next one once it is written
            // (the picture_waited_for test above holds this line until then). Should that one lack the
            // prompt (a blow turned the player, the friend ran past), the picture is taken again.
            std::string kind_word, picture;
            std::istringstream(line.rest) >> kind_word >> picture;
            const bool timed_out = plan.waiting_since >= 0.0 && now - plan.waiting_since >= 30.0;
            if (plan.waiting_since < 0.0) plan.waiting_since = now;
            if (picture.empty() || !mission) {
                if (plan.prompt_frames < 1 && !timed_out) {
                    plan.ready_at = now - line.at;
                    break;
                }
            } else if (plan.prompt_picture_taken && plan.prompt_frames >= 3) {
                log_text("Plan: screenshot " + picture + "\n");
                log_text("Plan: hud\n");
                report_hud(*mission);
            } else if (!timed_out) {
                plan.prompt_picture_taken = plan.prompt_frames >= 2;
                if (plan.prompt_picture_taken)
                    save_screenshot(picture.c_str(), static_cast<int>(platform::Image_file_format::png));
                plan.ready_at = now - line.at;
                break;
            }
            if (timed_out && plan.prompt_frames < (picture.empty() ? 1 : 3))
                log_text("Plan: the prompt never came\n");
            plan.waiting_since = -1.0;
            plan.prompt_frames = 0;
            plan.prompt_picture_taken = false;
        } else if (line.verb == "wait_for_wound" || line.verb == "strike_until_wound") {
            const bool striking = line.verb == "strike_until_wound";
            if (plan.wound_frames < 0) {
                const Agent* first = !mission   ? nullptr
                                     : striking ? nearest_opponent(*mission)
                                                : mission->agent_at(mission->player_agent);
                plan.wound_frames = 0;
                plan.wound_agent = first ? first->id : -1;
                plan.unwounded_hp = first ? first->hit_points_int : 0;
                plan.next_strike = now;
            }
            const Agent* watched =
                mission && plan.wound_agent >= 0 ? mission->agent_at(plan.wound_agent) : nullptr;
            const int hit_points = watched ? watched->hit_points_int : 0;
            const bool wounded = watched && hit_points < plan.unwounded_hp;
            if (!wounded && plan.wound_frames < std::atoi(line.rest.c_str())) {
                ++plan.wound_frames;
                if (striking && watched) {
                    face_agent(*mission, *watched);
                    if (now >= plan.next_strike) {
                        hold_game_key(gk_attack, now, 0.5);
                        plan.next_strike = now + 1.2;
                    }
                }
                plan.ready_at = now - line.at;
                break;
            }
            char text[120];
            const char* whose = striking ? "the opponent " : "";
            if (wounded)
                std::snprintf(text, sizeof text, "Plan: %swounded after %d frames, hit points %d of %d\n",
                              whose, plan.wound_frames, hit_points, plan.unwounded_hp);
            else
                std::snprintf(text, sizeof text, "Plan: %sno wound in %d frames\n", whose, plan.wound_frames);
            log_text(text);
            plan.wound_frames = -1;
        } else if (line.verb.rfind("wait_for_", 0) == 0) {
            // The clock stands still until then: later lines keep their distance from this one.
            bool waiting = false;
            if (line.verb == "wait_for_opponent")
                waiting = !mission || !nearest_opponent(*mission);
            else if (line.verb == "wait_for_opponent_near")
                waiting =
                    !mission || distance_to_opponent(*mission) > std::strtof(line.rest.c_str(), nullptr);
            else if (line.verb == "wait_for_file")
                waiting = !std::ifstream(line.rest).good();
            else if (line.verb == "wait_for_window") {
                // A frame count rather than seconds: a loaded machine draws fewer frames, not other ones.
                int id = -1, cap = 0;
                std::istringstream(line.rest) >> id >> cap;
                waiting = window_manager.current_window_id() != id;
                if (waiting && cap > 0 && ++plan.waited_frames > cap) {
                    log_text("Plan: window " + std::to_string(id) + " not on top after " +
                             std::to_string(cap) + " frames (window " +
                             std::to_string(window_manager.current_window_id()) + " is)\n");
                    waiting = false;
                }
            } else if (line.verb == "wait_for_hover") {
                std::string prop;
                int cap = 0;
                std::istringstream(line.rest) >> prop >> cap;
                const Tactical_window* battle = battle_window();
                const int hovered = battle ? battle->screen.hovered_object : -1;
                waiting =
                    !has_current_mission() || hovered < 0 || hovered != find_prop(current_mission(), prop);
                if (waiting && ++plan.waited_frames > cap) {
                    log_text("Plan: hover not on " + prop + " after " + std::to_string(cap) +
                             " frames (object " + std::to_string(hovered) + " is hovered)\n");
                    waiting = false;
                } else if (!waiting) {
                    log_text("Plan: hover on " + prop + " after " + std::to_string(plan.waited_frames) +
                             " frames\n");
                }
            } else if (line.verb == "wait_for_aim") {
                const Agent* own = mission ? mission->agent_at(mission->player_agent) : nullptr;
                const bool timed_out = plan.waiting_since >= 0.0 && now - plan.waiting_since >= 30.0;
                if (plan.waiting_since < 0.0) plan.waiting_since = now;
                waiting = own && own->life_state == life_alive && !timed_out &&
                          own->aim_spread + own->aim_sway > std::strtof(line.rest.c_str(), nullptr);
                if (waiting && !holding_game_key(gk_attack)) hold_game_key(gk_attack, now, 1.0);
                if (!waiting) {
                    if (timed_out) log_text("Plan: the aim never settled\n");
                    plan.waiting_since = -1.0;
                }
            } else if (line.verb == "wait_for_mount") {
                const Agent* own = mission ? mission->agent_at(mission->player_agent) : nullptr;
                const bool timed_out = plan.waiting_since >= 0.0 &&
                                       now - plan.waiting_since >= std::strtod(line.rest.c_str(), nullptr);
                if (plan.waiting_since < 0.0) plan.waiting_since = now;
                waiting = own && own->life_state == life_alive && own->horse_id < 0 && !timed_out;
                const Tactical_window* battle = battle_window(); // prompt kind 2: a horse to mount
                if (waiting && battle && battle->screen.prompt_kind == 2 && battle->screen.prompt_available &&
                    !holding_game_key(gk_action))
                    hold_game_key(gk_action, now, 0.1);
                if (!waiting) {
                    if (timed_out) log_text("Plan: no mount\n");
                    plan.waiting_since = -1.0;
                }
            } else if (line.verb == "wait_for_battle_time") {
                // The battle's own clock, not the plan's: a loaded machine's long frames are cut short.
                const double seconds = std::strtod(line.rest.c_str(), nullptr);
                if (plan.battle_wait_end < 0)
                    plan.battle_wait_end =
                        Clocks[mission_clock] + std::llround(seconds * static_cast<double>(ticks_per_unit));
                waiting = mission && window_manager.current_window_id() == window_tactical &&
                          Clocks[mission_clock] < plan.battle_wait_end;
                if (!waiting) plan.battle_wait_end = -1;
            } else if (line.verb == "wait_for_widget")
                waiting = !shown_widget(line.rest);
            else if (line.verb == "wait_for_player")
                waiting = !player_ready(line.rest);
            if (waiting) {
                // A wait that lasts names itself in the log once a minute, with the window on top, so that
                // a run that stands shows where.
                if (plan.wait_began < 0.0) plan.wait_began = plan.wait_reported_at = now;
                if (now - plan.wait_reported_at >= 60.0) {
                    plan.wait_reported_at = now;
                    log_text("Plan: still at " + line.verb + " " + line.rest + " after " +
                             std::to_string(static_cast<int>(now - plan.wait_began)) + " s (window " +
                             std::to_string(window_manager.current_window_id()) + " on top)\n");
                }
                plan.ready_at = now - line.at;
                break;
            }
            plan.waited_frames = 0;
            plan.wait_began = -1.0;
        }
        run_line(line, now);
        ++plan.next;
    }
}

// The plan plays the player's part after every window step.
struct Plan_observer final : Frame_step_observer {
    void after_window_step(float dt) override { observe(dt); }
};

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
                 {"refused messages", d.refused_messages},
                 {"serial jumps", d.serial_jumps}};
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
        } else if (std::strncmp(argv[i], "--plan-at-window=", 17) == 0) {
            plan.window = std::atoi(argv[i] + 17);
        } else if (std::strncmp(argv[i], "--browse=", 9) == 0) {
            if (!read_browse_kind(argv[i] + 9)) {
                std::fprintf(stderr, "plan_client: --browse takes lan, internet, saved or an address\n");
                return 2;
            }
        } else {
            if (std::strcmp(argv[i], "--battle") == 0) plan.battle_alone = true;
            if (std::strcmp(argv[i], "--campaign") == 0) map_plan.on = true;
            if (std::strcmp(argv[i], "--edit") == 0) plan.editing = true;
            if (std::strcmp(argv[i], "--window") == 0 && i + 1 < argc) plan.window = std::atoi(argv[i + 1]);
            if (std::strcmp(argv[i], "--menu") == 0) plan.window = window_menu;
            arguments.push_back(argv[i]);
        }
    }
    if (plan.window >= 0) map_plan.on = false; // --campaign --menu <id>: the menu over the new campaign
    if (plan_path) {
        std::string error;
        if (!read_plan(plan_path, plan.lines, error)) {
            std::fprintf(stderr, "plan_client: %s\n", error.c_str());
            return 2;
        }
    }
    static Plan_observer observer;
    set_frame_step_observer(observer);
    arguments.push_back(nullptr);
    const int code = sorvantel_main(static_cast<int>(arguments.size()) - 1, arguments.data());
    if (browse.kind < 0) print_message_counts();
    return code;
}
