// The player's orders: the order keys open a small menu of lines at the left of the battle screen and a
// second release picks an order, which goes into the player agent's action word; holding the first
// order key places a flag for a hold-here order instead. The panel fades its other lines after a choice.
#include "program/src/missions/Order_panel.h"

#include "platform/window/Key_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/combat/Orders.h"
#include "program/src/combat/Team.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Mission.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Module_settings.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorWidget_base.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns key and pad input into orders and draws the menu that offers them, with Battle_screen
// holding the state between the two halves. handle_order_keys changes order_menu and the selection
// and raises order_refresh; run_order_panel_step consumes that flag and rebuilds, fades or hides
// the panel. An order_menu of -2 is closed, -1 the top menu, 0 to 3 its submenus and 4 the groups.
// Both halves take their lines from order_menu_lines, so the line drawn and the key that gives its
// order stay in step.
constexpr int pad_up = key_dpad_up, pad_down = key_dpad_down, pad_orders = key_dpad_right,
              pad_groups = key_dpad_left;
// The submenu keys follow the first one: 23 opens movement, 24 formation, 25 fire and 26 weapons.
// The group key base also turns a key into an index of group_names.
constexpr int gk_order_first = 23, gk_group_first = 30;
constexpr std::uint32_t label_white = 0xFFFFFFFF;
constexpr std::uint32_t label_selected = 0xFFFF0000;
constexpr float flag_hold_seconds = 0.3f;

bool released(int game_key) {
    return key_bindings.released(game_key, input_manager);
}

// True when the player leads at least one division of the team; no selection mark is read.
bool player_team_has_selected_division(const Mission& mission) {
    const Agent* player = mission.agent_at(mission.player_agent);
    const Team* team = player ? team_of(*player) : nullptr;
    if (!team) return false;
    for (const Division& division : team->divisions)
        if (division.leader == player->id) return true;
    return false;
}

void swallow(int code) {
    // Marks the key as already down in the previous state, so a comparison with that state no
    // longer shows a fresh press.
    input_manager.previous_key_state[code] = 1;
}

void set_menu(Battle_screen& s, int menu) {
    s.order_menu = menu;
    // The selected index belongs to the lines of the old menu, so it is dropped with it. A given
    // order must keep its index for the fade and therefore does not go through here.
    s.selected_label = -1;
    s.order_refresh = 1;
}

void colour_label(qorWidget_base* label, std::uint32_t colour) {
    label->set_color(colour);
    // The text has a mesh with a colour of its own, which must change along with the label's.
    if (qorMesh* mesh = label->mesh_at(widget_slot_text)) mesh->set_color(colour);
}

// The order flag: a strategic entity with the yellow flag, made on first use and owned by the scene.
void create_flag_entity(Battle_screen& s, Mission& mission) {
    if (s.flag_entity || !mission.scene) return;
    qorEntity* flag = mission.scene->create_entity(entity_type_strategic);
    // If the mesh cannot be made, the entity is still created and kept, so it is not tried again.
    if (qorMeta_mesh* mesh = resource_manager.create_meta_mesh("tutorial_flag_yellow", false))
        flag->add_meta_mesh(mesh);
    // It starts hidden, and a release places the order only over a visible flag, so creating it is
    // not enough to give one.
    flag->visible = 0;
    s.flag_entity = flag;
}

// Without a visible flag this only ends the hold. The flag is hidden after use, so a second call
// gives no second order.
void give_hold_position(Battle_screen& s, Mission& mission) {
    if (s.flag_entity && s.flag_entity->visible) {
        // A client's hold-here point goes to its host, which gives the order.
        if (current_network_role() == role_client)
            program_context().client_link().send_order_position(s.flag_entity->frame.o);
        else
            hold_position_at(mission, mission.player_agent, s.flag_entity->frame.o);
        s.flag_entity->visible = 0;
    }
    s.order_key = 0;
}

} // namespace

// Each division the agent leads gets the point and the hold order; the others on the team are left
// alone. A missing agent or team ends it before anything changes.
void hold_position_at(Mission& mission, int agent_id, const qorVector& position) {
    const Agent* agent = mission.agent_at(agent_id);
    Team* team = agent ? team_of(*agent) : nullptr;
    if (!team) return;
    for (Division& division : team->divisions) {
        if (division.leader != agent_id) continue;
        // Snapping changes the vector, so each division works on its own copy of the given point.
        qorVector at = position;
        snap_to_battle_ground(at);
        division.set_order_position(at, mission.scene ? mission.scene->find_ai_mesh_face(at) : nullptr,
                                    qorVector{});
        division.movement_order = order_hold;
    }
    // Announced once after the loop, however many divisions were changed. The agent cannot be null
    // here, since the team was found through it.
    announce_agent_order(agent->get_team_record_index(), -1, agent_id, order_code_hold_position);
}

// Copies the lines of a menu into the caller's array and returns how many. The longest menu has 7
// lines and the callers pass 8 slots; a larger table needs larger arrays and more labels. A closed
// menu (-2) or an unknown number returns 0 and writes nothing.
int order_menu_lines(int menu, bool advanced, bool division_selected, Order_line* lines) {
    // The code -1 marks lines that only open a submenu; it never reaches the action word, because
    // orders are given from menus 0 to 3 alone.
    static const Order_line top[] = {{23, -1, "ui_movement_orders"},
                                     {24, -1, "ui_formation_orders"},
                                     {25, -1, "ui_fire_orders"},
                                     {26, -1, "ui_weapon_usage_orders"}};
    // Order matters, since a basic game takes only the first 5 lines. The last two, codes 10 and
    // 11, stand in the basic formation menu instead.
    static const Order_line movement[] = {{23, 1, "ui_order_button_hold_this_position"},
                                          {24, 2, "ui_order_button_follow_me"},
                                          {25, 3, "ui_order_button_charge"},
                                          {26, 4, "ui_order_button_stand_ground"},
                                          {27, 5, "ui_order_button_retreat"},
                                          {28, 10, "ui_order_button_advance"},
                                          {50, 11, "ui_order_button_fall_back"}};
    static const Order_line formation[] = {
        {23, 10, "ui_order_button_advance"},     {24, 11, "ui_order_button_fall_back"},
        {25, 13, "ui_order_button_spread_out"},  {26, 12, "ui_order_button_stand_closer"},
        {27, 6, "ui_order_button_mount_horses"}, {28, 7, "ui_order_button_dismount"}};
    static const Order_line formation_rows[] = {
        {23, 23, "ui_order_form_1_row"},         {24, 24, "ui_order_form_2_row"},
        {25, 25, "ui_order_form_3_row"},         {26, 26, "ui_order_form_4_row"},
        {27, 27, "ui_order_form_5_row"},         {28, 13, "ui_order_button_spread_out"},
        {50, 12, "ui_order_button_stand_closer"}};
    static const Order_line fire[] = {{23, 8, "ui_order_button_hold_fire"},
                                      {24, 9, "ui_order_button_fire_at_will"},
                                      {25, 14, "ui_order_button_use_blunt_weapons"},
                                      {26, 15, "ui_order_button_use_any_weapon"}};
    // Used only with advanced formations. It gathers codes 14 and 15, which the basic game keeps
    // under fire, and 6 and 7, which it keeps under formation.
    static const Order_line weapons[] = {
        {23, 16, "ui_order_button_use_melee_weapons"}, {24, 17, "ui_order_button_use_ranged_weapons"},
        {25, 14, "ui_order_button_use_blunt_weapons"}, {26, 15, "ui_order_button_use_any_weapon"},
        {27, 6, "ui_order_button_mount_horses"},       {28, 7, "ui_order_button_dismount"}};
    // A null label means the name comes from the game's group_names, which the drawing looks up by
    // key.
    static const Order_line groups[] = {{29, 0, "ui_everyone"},
                                        {40, 0, "ui_everyone_around_me"},
                                        {30, 0, nullptr},
                                        {31, 0, nullptr},
                                        {32, 0, nullptr}};
    const Order_line* from = nullptr;
    int count = 0;
    switch (menu) {
    case -1:
        from = top, count = advanced ? 4 : 3;
        break;
    case 0:
        from = movement, count = advanced ? 7 : 5;
        break;
    case 1:
        from = advanced ? formation_rows : formation, count = advanced ? 7 : 6;
        break;
    case 2:
        if (advanced) {
            lines[0] = {23, 9, "ui_order_button_fire_at_will"};
            // Key 24 sends code 18 when the player leads a division and 19 otherwise, which is why
            // these two lines are built here and not copied from a table.
            lines[1] = division_selected ? Order_line{24, 18, "ui_order_button_fire_at_my_command"}
                                         : Order_line{24, 19, "ui_order_button_all_fire_now"};
            return 2;
        }
        from = fire, count = 4;
        break;
    case 3:
        if (advanced) from = weapons, count = 6;
        break;
    case 4:
        from = groups, count = 5;
        break;
    default:
        break;
    }
    for (int i = 0; i < count; ++i)
        lines[i] = from[i];
    return count;
}

// The numbered steps run in this order on purpose: the flag's state is read before the menus can
// take the same key release, and an order leaves through the bits of action.
void handle_order_keys(Battle_screen& s, Mission& mission, std::int32_t& action) {
    const bool advanced = module_settings.use_advanced_formation != 0;
    // Read once at the start, so a menu opened or closed during this step does not change how the
    // pad is read in it.
    const bool panel_shown = s.orders_container && !(s.orders_container->state_flags & widget_hidden);
    const bool order_key_down = key_bindings.is_down(gk_order_first, input_manager) ||
                                (panel_shown && input_manager.key_down(pad_orders));
    // A hold whose release this input never read (a blow stops the player's input for a while) ends
    // here: kept, the next press would place the flag at once and its release order the hold.
    if (s.order_key && !order_key_down && !released(gk_order_first)) {
        s.order_key = 0;
        if (s.flag_entity) s.flag_entity->visible = 0;
    }
    // 1. Holding the first order key places the flag.
    if (order_key_down) {
        if (!s.order_key) {
            s.order_key = 1;
            s.order_key_held_long = 0;
            s.order_key_timer.restart();
        } else if (s.order_key_timer.get_elapsed_time() > flag_hold_seconds) {
            // The hold closes the menu and drops the line of an order just given, once when it passes
            // the flag's time (a menu opened during the hold closes again).
            if (!s.order_key_held_long || s.order_menu != -2) set_menu(s, -2);
            s.order_key_held_long = 1;
            // Reached on each step of a long hold; the function returns at once when the flag
            // already exists.
            create_flag_entity(s, mission);
        }
    }
    // Key 23 both places the flag and opens the movement menu. Taking this before step 2 keeps a
    // release over the flag from opening the menu too.
    const bool flag_release = s.order_key && s.flag_entity && s.flag_entity->visible;
    // 2. The closed or top menu opens a submenu.
    if ((s.order_menu == -1 || s.order_menu == -2) && !flag_release) {
        int opened = -3;
        if (released(gk_order_first))
            opened = 0;
        else if (released(gk_order_first + 1))
            opened = 1;
        else if (released(gk_order_first + 2))
            opened = 2;
        else if (advanced && released(gk_order_first + 3))
            opened = 3;
        if (opened >= 0) {
            set_menu(s, opened);
        } else if (s.order_menu == -1 && input_manager.key_went_down(key_escape)) {
            set_menu(s, -2);
            swallow(key_escape);
        }
    } else if (s.order_menu >= 0 && s.order_menu <= 3) {
        // 3. A line of the open menu gives its order.
        Order_line lines[8];
        const int count =
            order_menu_lines(s.order_menu, advanced, player_team_has_selected_division(mission), lines);
        for (int i = 0; i < count; ++i) {
            if (!released(lines[i].game_key)) continue;
            // The code is merged in above order_key_shift, leaving the other action bits alone.
            // The loop stops at the first released key, so one step gives at most one order.
            action |= static_cast<std::int32_t>(lines[i].code) << order_key_shift;
            const bool hold_here = s.order_menu == 0 && lines[i].game_key == gk_order_first;
            s.order_menu = -2;
            // Set by hand and not through set_menu, because the drawing needs the index to keep
            // this line red while the rest fade.
            s.selected_label = i;
            s.order_refresh = 1;
            // The same release also reaches step 4. Hiding the flag here makes give_hold_position
            // find nothing to place, so the order is not given twice.
            if (hold_here) {
                s.order_key = 0;
                if (s.flag_entity) s.flag_entity->visible = 0;
            }
            break;
        }
        // After an order the menu is already -2, so Escape is taken only when the submenu is still
        // open.
        if (s.order_menu >= 0 && input_manager.key_went_down(key_escape)) {
            set_menu(s, -2);
            swallow(key_escape);
        }
    }
    // 4. Releasing the held key over a shown flag gives the hold-here order.
    if (released(gk_order_first) || (panel_shown && input_manager.key_went_down(pad_orders))) {
        if (flag_release) give_hold_position(s, mission);
        s.order_key = 0;
    }
    // 5. The controller opens the panel and walks its lines.
    if (input_manager.key_went_down(pad_orders) || input_manager.key_went_down(pad_groups)) {
        // Right on the pad opens the top menu and left the groups; if the panel is already shown,
        // either one closes it.
        const int menu = input_manager.key_went_down(pad_orders) ? -1 : 4;
        if (panel_shown) {
            set_menu(s, -2);
        } else {
            set_menu(s, menu);
            s.controller_selection = 0;
        }
    }
    // The line count is the one left by the last rebuild, so the selection moves over what is on
    // screen. It wraps: with 5 lines, up from 0 goes to 4 and down from 4 goes to 0.
    if (panel_shown && s.order_line_count > 0) {
        for (int code : {pad_up, pad_down}) {
            if (!input_manager.key_went_down(code)) continue;
            const int last = s.order_line_count - 1;
            if (code == pad_up)
                s.controller_selection = s.controller_selection <= 0 ? last : s.controller_selection - 1;
            else
                s.controller_selection = s.controller_selection >= last ? 0 : s.controller_selection + 1;
            s.order_refresh = 1;
            swallow(code);
        }
    }
}

void update_order_panel(Battle_screen& s) {
    if (!s.orders_container) return;
    s.orders_container->show();
    // Clears the red and the lowered alpha a fade may have left, since the labels are reused by
    // each menu.
    for (qorWidget_base* label : s.order_labels)
        if (label) colour_label(label, label_white);
    s.order_line_count = 0;
    Order_line lines[8];
    const bool selected = has_current_mission() && player_team_has_selected_division(current_mission());
    const int count =
        order_menu_lines(s.order_menu, module_settings.use_advanced_formation != 0, selected, lines);
    for (int i = 0; i < 8; ++i) {
        qorWidget_base* label = s.order_labels[i];
        if (!label) continue;
        if (i >= count) {
            label->hide();
            continue;
        }
        qorString text = game_key_binding_text(lines[i].game_key, key_bindings);
        text.append(" - ");
        // Only keys 30 to 32 have a null label, so key 31 reads group_names[1].
        if (lines[i].label)
            text.append(translated_ui_text(qorString(lines[i].label)).c_str());
        else if (current_game)
            text.append(current_game->group_names[lines[i].game_key - gk_group_first].c_str());
        label->set_text(text);
        label->show();
    }
    s.order_line_count = count;
    // One line at most is red: the line of a given order comes before the controller's, which must
    // lie within the current count.
    if (s.selected_label >= 0 && s.selected_label < 8 && s.order_labels[s.selected_label])
        colour_label(s.order_labels[s.selected_label], label_selected);
    else if (s.controller_selection >= 0 && s.controller_selection < count &&
             s.order_labels[s.controller_selection])
        colour_label(s.order_labels[s.controller_selection], label_selected);
}

// Takes a pending refresh first, then hides the panel if the player has no living agent, and last
// moves a running fade on.
void run_order_panel_step(Battle_screen& s) {
    qorContainer_widget* panel = s.orders_container;
    if (!panel) return;
    const bool shown = !(panel->state_flags & widget_hidden);
    if (s.order_refresh) {
        s.order_refresh = 0;
        // The timer is below zero while a fade runs, so a new one starts only when the last has
        // ended. Starting at -0.5 makes the fade end half a second later, when the time reaches 0.
        if (shown && s.order_fade_timer.get_elapsed_time() > 0.0f && s.selected_label >= 0) {
            s.order_fade_timer.reset(-0.5f);
            // The line of the order just given shows red while the others fade (a panel that is not
            // rebuilt here would otherwise keep it white).
            if (s.selected_label < 8 && s.order_labels[s.selected_label])
                colour_label(s.order_labels[s.selected_label], label_selected);
        } else if (s.order_menu >= -1) {
            update_order_panel(s);
        } else {
            panel->hide();
        }
    }
    if (panel->state_flags & widget_hidden) return;
    const Mission* mission = has_current_mission() ? &current_mission() : nullptr;
    const Agent* player = mission ? mission->agent_at(mission->player_agent) : nullptr;
    if (!player || player->life_state != life_alive) {
        panel->hide();
        return;
    }
    if (s.selected_label < 0) return;
    const float t = s.order_fade_timer.get_elapsed_time();
    if (t >= 0.0f) {
        // Cleared before the rebuild, which would otherwise paint the old index red in the new
        // menu.
        s.selected_label = -1;
        if (s.order_menu >= -1)
            update_order_panel(s);
        else
            panel->hide();
        return;
    }
    for (int i = 0; i < 8; ++i) {
        qorWidget_base* label = s.order_labels[i];
        if (!label || i == s.selected_label || (label->state_flags & widget_hidden)) continue;
        // The other lines are gone for the last 0.2 seconds, leaving the chosen one alone.
        if (t >= -0.2f) {
            label->hide();
            continue;
        }
        // Alpha falls from 255 at -0.5 to 0 at -0.2; at -0.35 it is 0.15 * 255 / 0.3 = 127.5, cut
        // to 127. The clamp keeps rounding from spilling out of the top byte.
        const int alpha = static_cast<int>(std::trunc((-t - 0.2f) * 255.0f / 0.3f));
        colour_label(label, static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24 | 0xFFFFFFu);
    }
}
