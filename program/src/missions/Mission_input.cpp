// The player's keys, mouse and controller in a battle: the chat line, mouse look and zoom, the
// spectator's choice, group selection and the two input words the player agent carries out.
#include "program/src/missions/Mission_input.h"

#include "platform/window/Key_codes.h"
#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_blows.h"
#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Item_kind.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Mission_object_use.h"
#include "program/src/missions/Order_panel.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Frame_state.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/qorInput_manager.h"
#include "program/src/services/Program_context.h"
#include "qor/core/App_globals.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Key codes read directly.
constexpr int left_button = 224;
constexpr int wheel_up = 238;
constexpr int wheel_down = 239;

// Game keys.
constexpr int gk_forward = 0, gk_backward = 1, gk_left = 2, gk_right = 3, gk_action = 4, gk_jump = 5;
constexpr int gk_attack = 6, gk_defend = 7, gk_kick = 8, gk_ranged_as_melee = 9, gk_equip_first = 10;
constexpr int gk_next_weapon = 14, gk_next_shield = 15, gk_sheath = 17, gk_zoom = 19, gk_view_outfit = 20;
constexpr int gk_first_person = 21, gk_everyone = 29, gk_group_first = 30, gk_others = 39;
constexpr int gk_everyone_around = 40, gk_chat_all = 41, gk_chat_team = 42;

// Action-word bits.
constexpr std::int32_t act_dismount = 0x1, act_mount = 0x2, act_riding_special = 0x4, act_forward_tap = 0x8;
constexpr std::int32_t act_jump = 0x10, act_sheath = 0x200, act_ranged_as_melee = 0x800;
constexpr std::int32_t act_add_to_selection = 0x800000, act_kick = 0x10000000, act_crouch = 0x20000000;
// The side keys on foot: 0x4 the right key, 0x8 the left key.
constexpr std::int32_t foot_right = 0x4, foot_left = 0x8;
// Movement-word bits on horseback.
constexpr std::int32_t ride_forward = 0x10, ride_backward = 0x20, ride_right = 0x40, ride_left = 0x80;

// Prompt kinds the input answers.
constexpr int prompt_horse = 2;
constexpr int prompt_dismount = 3;

// The left stick counts as a direction key beyond this deflection (of 32767).
constexpr int stick_threshold = 10000;

// Radians: looking up stops at 72 degrees and looking down at about 78, short of the vertical in
// both directions.
constexpr float pitch_up_limit = 1.2566371f;
constexpr float pitch_down_limit = -1.3659099f;

bool down(int game_key) {
    return key_bindings.is_down(game_key, input_manager);
}
bool pressed(int game_key) {
    return key_bindings.went_down(game_key, input_manager);
}
bool released(int game_key) {
    return key_bindings.released(game_key, input_manager);
}
bool ctrl_down() {
    return input_manager.key_down(key_left_ctrl) || input_manager.key_down(key_right_ctrl);
}
bool alt_down() {
    return input_manager.key_down(key_left_alt) || input_manager.key_down(key_right_alt);
}
bool shift_down() {
    return input_manager.key_down(key_left_shift) || input_manager.key_down(key_right_shift);
}

// The controller's left stick as the four direction keys.
struct Stick_keys {
    bool forward = false, backward = false, right = false, left = false;
    bool any() const { return forward || backward || right || left; }
};

// Without an answering gamepad no direction is set. A diagonal push can set two, but opposite ones
// exclude each other, and a deflection of exactly 10000 sets none.
Stick_keys read_stick() {
    const qorInput_manager& in = input_manager;
    Stick_keys k;
    if (!in.gamepad_answered) return k;
    k.forward = in.left_stick_y > stick_threshold;
    k.backward = in.left_stick_y < -stick_threshold;
    k.right = in.left_stick_x > stick_threshold;
    k.left = in.left_stick_x < -stick_threshold;
    return k;
}

// The presses a widget took read as held from before for the rest of the input, and as pressed again
// when it is done, whichever way it ends. Only those go back: the order panel's swallowed keys stay
// swallowed for the rest of the frame.
class Consumed_keys_held {
  public:
    Consumed_keys_held() {
        qorInput_manager& in = input_manager;
        // A code listed twice is stored once, because marking it as held before makes the second
        // key_went_down test fail.
        for (const std::int32_t code : in.consumed_keys)
            if (in.key_went_down(code) && held_count_ < key_code_count) {
                in.previous_key_state[code] = 1;
                held_[held_count_++] = code;
            }
        in.consumed_keys.clear();
    }
    ~Consumed_keys_held() {
        // Just the first held_count_ entries are read; the rest of held_ is never initialised.
        for (int i = 0; i < held_count_; ++i)
            input_manager.previous_key_state[held_[i]] = 0;
    }
    Consumed_keys_held(const Consumed_keys_held&) = delete;
    Consumed_keys_held& operator=(const Consumed_keys_held&) = delete;

  private:
    std::int32_t held_[key_code_count];
    int held_count_ = 0;
};

// The widgets are checked because update_chat_input creates them on first use, so either may still
// be null.
void hide_chat(Battle_screen& s) {
    s.chat_text.clear();
    if (s.chat_box) s.chat_box->hide();
    if (s.chat_caption) s.chat_caption->hide();
}

// Answers whether the chat line took the frame.
bool handle_chat_line(Battle_screen& s, Mission& mission) {
    // From here on each path answers true: while one of the modes 1 to 3 is set, the chat line
    // keeps the keys from the camera and the agent.
    if (s.chat_mode < 1 || s.chat_mode > 3) return false;
    qorInput_manager& in = input_manager;
    if (in.key_went_down(key_escape)) {
        hide_chat(s);
        return true;
    }
    if (s.chat_mode == chat_command_line && s.chat_box && app_globals.has_history()) {
        if (in.key_went_down(key_up_arrow)) s.chat_box->set_text(app_globals.next_history_entry());
        if (in.key_went_down(key_down_arrow)) s.chat_box->set_text(app_globals.previous_history_entry());
    }
    // The text is fetched from the box first, so that what is sent includes the latest typing. An
    // empty line is not sent but still closes the chat.
    if (in.key_went_down(key_enter) || in.key_went_down(key_numpad_enter)) {
        if (s.chat_box) s.chat_box->get_text(s.chat_text);
        if (!s.chat_text.is_empty()) {
            // Any network role sends the line as chat, with the flag set for the team mode 2. The
            // console runs a line just in single player and when the mission is not a multiplayer
            // one.
            if (current_network_role() != role_single_player) {
                program_context().client_link().send_chat(s.chat_mode == 2, s.chat_text.c_str());
            } else if (!mission.is_multiplayer) {
                app_globals.run_console_line(s.chat_text.c_str());
            }
        }
        hide_chat(s);
        s.chat_mode = chat_closed;
        // Focus is released just when the chat box holds it, so another widget that took it
        // meanwhile keeps it.
        if (UI_manager.focused == s.chat_box) UI_manager.focused = nullptr;
        return true;
    }
    // Keeps chat_text in step with the box while typing, since update_chat_input fills the box
    // from chat_text.
    if (s.chat_box && UI_manager.focused == s.chat_box && !UI_manager.cursor_visible)
        s.chat_box->get_text(s.chat_text);
    return true;
}

// A blow from the player's agent at the struck agent's place, of the kind the bone number gives.
void strike(Agent& target, int attacker, float damage, int bone) {
    const qorVector up{0.0f, 0.0f, 1.0f, 0.0f};
    target.store_received_blow(make_fall_blow(attacker, target.position, up, damage, bone), true);
}

// The living people on the player's side (allies) or against it, in id order; the act answers
// whether it acted, and only the first that did unless all are asked for.
template <class Act>
void for_each_of_side(Mission& mission, const Agent& player, bool enemies, bool all, Act act) {
    // The side test skips allies when enemies are wanted and non-allies otherwise. The player and
    // horses are passed over too. An act that answers false does not use up the single turn, so
    // the walk goes on to the next candidate.
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        Agent* other = mission.agent_at(id);
        if (!other || other == &player || other->life_state != life_alive || other->is_horse_agent() ||
            other->is_ally_of(player) == enemies)
            continue;
        if (act(*other) && !all) return;
    }
}

// True means that the key was handled and the caller drops the rest of the frame's input. Slow
// motion and pause work without a player agent; the others fall through to false when there is
// none.
bool handle_cheat_keys(Mission& mission) {
    if (!ctrl_down()) return false;
    qorInput_manager& in = input_manager;
    Battle_screen_globals& g = mission.screen_globals;
    if (in.key_went_down(key_f9)) {
        g.slow_motion = !g.slow_motion;
        return true;
    }
    if (in.key_went_down(key_f11)) {
        g.paused = !g.paused;
        return true;
    }
    Agent* player = mission.agent_at(mission.player_agent);
    if (in.key_went_down(key_f5) && player) {
        player->controller = player->controller == controller_player ? controller_ai : controller_player;
        return true;
    }
    // A blow goes to people still on their feet: one the scripts keep from dying (a knock-down instead)
    // lies alive for a while, and a second press would strike him again instead of the next.
    if (in.key_went_down(key_f4) && player) {
        // Shift turns the blow on the enemy's horse, and a foe without one is struck himself. Alt
        // strikes every enemy still standing instead of just the first.
        const bool to_horse = shift_down();
        for_each_of_side(mission, *player, true, alt_down(), [&](Agent& enemy) {
            if (enemy.knocked_down()) return false;
            Agent* horse = to_horse ? mission.agent_at(enemy.horse_id) : nullptr;
            if (horse)
                strike(*horse, player->id, 200.0f, 0);
            else
                strike(enemy, player->id, 100.0f, 0);
            return true;
        });
        return true;
    }
    // Here Shift, not Alt, widens the blow to all allies. The player is safe from it, as
    // for_each_of_side leaves him out.
    if (in.key_went_down(key_f6) && player) {
        for_each_of_side(mission, *player, false, shift_down(), [&](Agent& ally) {
            if (ally.knocked_down()) return false;
            strike(ally, player->id, 100.0f, 0);
            return true;
        });
        return true;
    }
    if ((in.key_went_down(key_f7) || in.key_went_down(key_f8)) && player) {
        // F7 and F8 share this code: F8 turns enemies to flight and F7 allies, and if both go down
        // in one frame F8 wins.
        const bool enemies = in.key_went_down(key_f8);
        for_each_of_side(mission, *player, enemies, shift_down(), [](Agent& agent) {
            agent.flee(qorVector{0.0f, 0.0f, 0.0f, 1.0f});
            return true;
        });
        return true;
    }
    if (in.key_went_down(key_f3) && player) {
        // With Shift the blow goes to the player's horse, or to the player himself when he has
        // none.
        Agent* horse = shift_down() ? mission.agent_at(player->horse_id) : nullptr;
        if (horse)
            strike(*horse, player->id, 2000.0f, 7);
        else
            strike(*player, player->id, 200.0f, 9);
        return true;
    }
    if (in.key_went_down(key_h) && player) {
        // With Shift and no horse there is no target: nobody is healed, yet the key still counts
        // as handled.
        Agent* target = shift_down() ? mission.agent_at(player->horse_id) : player;
        if (target) target->set_health(target->max_hit_points);
        return true;
    }
    return false;
}

// The first 0.15 s of an action the mouse steers turn the camera slower.
bool mouse_steers_action(const Agent& agent) {
    // Progress times the cycle's length gives the time spent in the action: 0.1 of a 1.2 s cycle
    // is 0.12 s and still counts, 0.2 of it is 0.24 s and does not.
    const Action_channel& upper = agent.action_channels[upper_channel];
    if (upper.progress * upper.cycle_duration >= 0.15f) return false;
    const int action = upper.action;
    // An empty hand has no item kind and counts as melee.
    const Item_kind* right = agent.get_wielded_item(0).get_kind();
    const bool melee = !right || !right->is_ranged_weapon();
    if (is_attack_action(action) && melee && config.attack_direction_control > 0) return true;
    // A block is steered by the mouse just when the second hand wields nothing and the setting
    // asks for directed defence.
    return is_block_action(action) && agent.get_wielded_slot(1) < 0 && config.defend_direction_control;
}

void turn_camera(Battle_screen& s, Mission& mission, float dt) {
    // Edit mode is timed by the application's frame rather than by the dt passed in for the
    // mission.
    float ft = s.edit_mode ? application_frame_time : dt;
    // The setting acts exponentially: 0 gives a factor of 0.04, 0.5 about 0.30 and 1 about 2.18.
    float sensitivity = std::exp(4.0f * config.mouse_sensitivity) * 0.04f;
    const Agent* player = mission.agent_at(mission.player_agent);
    if (!s.edit_mode && !UI_manager.cursor_visible && player && player->life_state == life_alive &&
        mouse_steers_action(*player))
        sensitivity *= 0.1f;
    float mx = 0.0f, my = 0.0f;
    // With the cursor on screen the mouse no longer turns the view directly; resting it at an edge
    // does, at a speed scaled by frame time. Mouse movement is already an amount per frame and so
    // is not scaled.
    if (UI_manager.cursor_visible && !s.edit_mode) {
        if (UI_manager.mouse_x < 0.01f) mx = -400.0f * ft;
        if (UI_manager.mouse_x >= 0.99f) mx = 400.0f * ft;
        if (UI_manager.mouse_y < 0.01f) my = 400.0f * ft;
        if (UI_manager.mouse_y > 0.74f) my = -400.0f * ft;
    } else {
        mx = static_cast<float>(input_manager.mouse_moved_x);
        my = static_cast<float>(input_manager.mouse_moved_y);
    }
    if (s.edit_mode && ctrl_down() && input_manager.key_went_down(key_s) && config.enable_edit_mode) {
        s.smooth_camera = !s.smooth_camera;
        UI_manager.display_message(
            qorString(s.smooth_camera ? "Camera smooth mode Enabled." : "Camera smooth mode Disabled."),
            0xFFFFFFFF);
    }
    const bool smooth = s.edit_mode && s.smooth_camera;
    const float k = smooth ? 3.0f : 20.0f;
    const float scale = smooth ? 0.0000216f : 0.000054f;
    // Part of last frame's velocity survives. For ft 0.016 the bracket is about 0.034, which
    // leaves 0.32 normally and 0.90 in smooth mode. The floor of 0 keeps the velocity from
    // changing sign.
    const float damping = std::max(0.0f, 1.0f - ((ft + 0.02f) - 8.0f * ft * ft) * k);
    s.yaw_velocity *= damping;
    s.pitch_velocity *= damping;
    // In edit mode the view turns just while the left button or the right trigger is held. Without
    // it no new velocity is added, but what remains still plays out below.
    if (!s.edit_mode || input_manager.key_down(left_button) || input_manager.key_down(key_right_trigger)) {
        // Scaling by the field of view slows the turn when zoomed in: at 37 degrees the same mouse
        // movement turns about half as far as at 75.
        float dyaw = s.field_of_view * sensitivity * scale * mx;
        float dpitch = s.field_of_view * sensitivity * scale * (config.invert_mouse ? -my : my);
        const int role = current_network_role();
        const bool clamped = role == 1 || role == 3;
        // For roles 1 and 3 the limit holds for this frame's push and again for the accumulated
        // velocity, so several large pushes cannot add up past it. At ft 0.016 it is 0.46 radians
        // per frame.
        const float limit = 10.0f * ft + 0.3f;
        if (clamped) {
            dyaw = std::clamp(dyaw, -limit, limit);
            dpitch = std::clamp(dpitch, -limit, limit);
        }
        s.yaw_velocity += dyaw;
        s.pitch_velocity += dpitch;
        if (clamped) {
            s.yaw_velocity = std::clamp(s.yaw_velocity, -limit, limit);
            s.pitch_velocity = std::clamp(s.pitch_velocity, -limit, limit);
        }
    }
    s.yaw -= s.yaw_velocity;
    s.pitch -= s.pitch_velocity;
    s.pitch = std::clamp(s.pitch, pitch_down_limit, pitch_up_limit);
    // Yaw is brought back by a single turn, so 3.2 becomes about -3.08. That suffices as long as
    // one frame turns the view by less than a full circle.
    if (s.yaw > 3.1415927f) s.yaw -= 6.2831855f;
    if (s.yaw < -3.1415927f) s.yaw += 6.2831855f;

    Battle_screen_globals& g = mission.screen_globals;
    if (module_settings.can_adjust_camera_distance) {
        if (input_manager.key_down(key_numpad_minus)) g.zoom_distance += 2.1f * ft;
        if (input_manager.key_down(key_numpad_plus)) g.zoom_distance -= 2.1f * ft;
    }
    g.zoom_distance = std::clamp(g.zoom_distance, 0.7f, 1.6f);

    // Moving at 5.83 per second, the zoom takes about 0.17 s from none to full.
    const float step = 5.83f * ft;
    if (!module_settings.disable_zoom) {
        // A player who is dead or missing zooms back out even with the key held, because anything
        // but a permitted press takes the negative step.
        const bool may = s.edit_mode || (player && player->life_state == life_alive);
        s.zoom_level += down(gk_zoom) && may ? step : -step;
        s.zoom_level = std::clamp(s.zoom_level, 0.0f, 1.0f);
    } else if (s.zoom_level < g.scripted_zoom) {
        // The min here and the max in the other branch stop the zoom exactly on scripted_zoom, so
        // it does not swing around the target.
        s.zoom_level = std::min(s.zoom_level + step, g.scripted_zoom);
    } else {
        s.zoom_level = std::max(s.zoom_level - step, g.scripted_zoom);
    }
    // Zoom 0 gives 75 degrees, 0.5 gives 56 and 1 gives 37.
    s.field_of_view = 75.0f - 38.0f * s.zoom_level;
}

void handle_spectator_keys(Battle_screen& s, const Stick_keys& stick) {
    if (s.mouse_taken || s.spectator_mode == -1) return;
    int direction = 0;
    // Attack, next weapon and first person step forward, defend and next shield step back. The
    // backward test comes second, so it wins when both are pressed.
    if (pressed(gk_attack) || pressed(gk_next_weapon) || pressed(gk_first_person)) direction = 1;
    if (pressed(gk_defend) || pressed(gk_next_shield)) direction = -1;
    if (direction != 0) {
        // From mode 0 the first press just picks the nearest agent that can be watched; further
        // presses step from one to the next. The choice is left in requested_agent.
        if (s.spectator_mode == 0) {
            s.spectator_mode = 1;
            s.requested_agent = find_nearest_watchable_agent(s);
        } else {
            s.requested_agent = choose_spectated_agent(s, direction);
        }
        return;
    }
    // A movement key returns to mode 0 and lets go of the followed agent, but just when the
    // server's camera option is 0.
    if ((down(gk_forward) || down(gk_backward) || down(gk_left) || down(gk_right) || stick.any()) &&
        battle_screen_globals().server_camera_option == 0) {
        s.spectator_mode = 0;
        s.followed_agent = -1;
    }
}

void select_groups(Battle_screen& s, Mission& mission, std::int32_t& action) {
    int group = -1;
    // Later tests overwrite earlier ones, so with several keys in one frame the last match counts.
    // In a multiplayer mission just the first three numbered groups can be picked.
    if (pressed(gk_everyone)) group = 14;
    if (pressed(gk_everyone_around) && !mission.is_multiplayer) group = 13;
    // Groups 1-9 are codes 1-9 (the division they select counts from 0).
    for (int k = 0; k < 9; ++k)
        if (pressed(gk_group_first + k) && (k < 3 || !mission.is_multiplayer)) group = k + 1;
    if (pressed(gk_others)) group = 15;
    if (group < 0) return;
    // The group code fills bits 24 to 27: group 3 becomes 0x03000000, and the highest code, 15,
    // gives 0x0F000000, just below the kick bit.
    action |= static_cast<std::int32_t>(group) << 24;
    if (shift_down()) action |= act_add_to_selection;
    // A new selection also closes the open order menu and has the panel refreshed.
    s.order_menu = -1;
    s.selected_label = -1;
    s.order_refresh = 1;
}

void fill_movement(Battle_screen& s, Mission& mission, Agent& agent, const Stick_keys& stick,
                   std::int32_t& action, std::int32_t& moves) {
    if (input_manager.key_down(key_left_shift) &&
        (!mission.is_multiplayer || module_settings.multiplayer_walk_enabled))
        moves |= move_walk;
    const Agent* horse = mission.agent_at(agent.horse_id);
    // A rider waits on the horse's jump timer, a walker on his own. The timer reads below 0 while
    // the next jump is still barred.
    const qorTimer& jump = horse ? horse->jump_timer : agent.jump_timer;
    if (pressed(gk_jump) && jump.get_elapsed_time() >= 0.0f) action |= act_jump;
    const bool f = down(gk_forward) || stick.forward, b = down(gk_backward) || stick.backward;
    const bool l = down(gk_left) || stick.left, r = down(gk_right) || stick.right;
    const bool prompt_on = s.prompt_available && pressed(gk_action);
    // On foot the side keys go into the movement word as 0x4 and 0x8. The same values mean other
    // things in the action word, so the two words must not be mixed up.
    if (!horse) {
        if (f && !b) moves |= move_forward;
        if (b && !f) moves |= move_backward;
        if (r && !l) moves |= foot_right;
        if (l && !r) moves |= foot_left;
        // The mount bit alone does not say which horse, so the prompted one is handed over in
        // fight_target.
        if (prompt_on && s.prompt_kind == prompt_horse && mission.agent_at(s.prompt_target)) {
            action |= act_mount;
            agent.ai.fight_target = s.prompt_target;
        }
        // The edit mode toggle is excluded so that its key combination does not also make the
        // agent kick.
        if (pressed(gk_kick) && agent.can_kick() && !edit_mode_toggle_pressed()) action |= act_kick;
    } else {
        // The tap is set just in the frame the key goes down, while ride_forward below lasts as
        // long as the key or stick is held.
        if (pressed(gk_forward)) action |= act_forward_tap;
        if (f && !b) moves |= ride_forward;
        if (b && !f) moves |= ride_backward;
        if (r && !l) moves |= ride_right;
        if (l && !r) moves |= ride_left;
        if (prompt_on && s.prompt_kind == prompt_dismount) action |= act_dismount;
        if (ctrl_down() && input_manager.key_went_down(key_j)) action |= act_riding_special;
    }
}

void fill_weapons(Agent& agent, std::int32_t& action) {
    for (int slot = 0; slot < 4; ++slot)
        if (pressed(gk_equip_first + slot)) agent.toggle_wield_slot(slot);
    if (pressed(gk_next_weapon)) agent.wield_next_item(0);
    if (pressed(gk_next_shield)) agent.wield_next_item(1);
    if (pressed(gk_sheath)) {
        // Both hands are emptied with one press. The slot is set to -1 before the refresh, so that
        // the refresh finds the hand already empty.
        for (int hand = 0; hand < 2; ++hand) {
            if (agent.get_wielded_slot(hand) < 0) continue;
            agent.reset_wielded_item_mesh_animation();
            action |= act_sheath;
            agent.set_wielded_slot(hand, -1);
            agent.refresh_wielded_items();
        }
    }
    if (pressed(gk_ranged_as_melee)) action |= act_ranged_as_melee;
    if (module_settings.can_crouch && pressed(game_key_crouch)) action |= act_crouch;
}

// A use starts when the object is still in reach: its use time runs below 0 till it completes. A
// client's host runs the use: the client asks it to.
void start_player_use(Mission& mission, Agent& agent, int object) {
    if (current_network_role() == role_client) {
        program_context().client_link().send_use_mission_object(object, false);
        return;
    }
    // Reach is tested again because the prompt that offered the object may be out of date by now.
    if (!can_use_mission_object(agent, object)) return;
    const Mission_object_record& record = *mission.mission_objects.record_at(object);
    set_used_mission_object(agent, object);
    // An object without a valid prop kind keeps a use time of 0 and needs no waiting. A use time
    // of 2 starts the timer at -2, which reaches 0 after 2 seconds.
    float use_time = 0.0f;
    if (record.sub_kind_id >= 0 && record.sub_kind_id < scene_prop_kind_count)
        use_time = scene_prop_kinds[record.sub_kind_id].get_use_time(agent.use_time_multiplier);
    agent.use_timer.reset(-use_time);
}

} // namespace

bool edit_mode_toggle_pressed() {
    return config.enable_edit_mode && current_network_role() != role_client && ctrl_down() &&
           input_manager.key_went_down(key_e);
}

bool text_has_focus() {
    const qorWidget_base* focused = UI_manager.focused;
    return focused && (focused->get_widget_type() == 6 || focused->get_widget_type() == 7);
}

// Creates the box and caption on the first call and reuses them later, so the caption is set again
// each time for the current mode. Without a HUD root there is nothing to attach them to, and
// nothing happens.
void update_chat_input(Battle_screen& s) {
    if (!s.hud_root) return;
    if (!s.chat_box) {
        qorText_box_simple* box =
            add_text_box(*s.hud_root, "chat_line", qorString(""), 0.2f, 0.5f, 0.6f, 0.02f, 0);
        box->max_length = 256;
        s.chat_box = box;
        s.chat_caption = add_text_widget(*s.hud_root, "chat_caption", qorString(""), 0.2f, 0.53f, 0.02f);
        s.chat_caption->set_text_flags(512);
        s.chat_caption->set_color(0xFFFFFFFF);
    }
    const char* caption = s.chat_mode == 1   ? "ui_send_message_all"
                          : s.chat_mode == 2 ? "ui_send_message_team"
                                             : "ui_command_line";
    s.chat_caption->set_text(qorString(caption));
    s.chat_box->show();
    s.chat_caption->show();
    s.chat_box->take_focus();
    s.chat_box->set_text(s.chat_text);
}

// Works as a chain of early exits: edit keys, cheats, chat and a focused text box can each end the
// frame's input before the camera. Past the camera, edit mode and spectators leave too, and just a
// living player agent reaches the part that builds the two input words.
void handle_mission_input(Battle_screen& s, float dt) {
    if (!has_current_mission()) return;
    Mission& mission = current_mission();
    qorInput_manager& in = input_manager;
    // The attack-direction and defence work read the direction keys and the camera.
    mission.input_direction = mission.key_mode;
    mission.camera_frame = s.camera_frame;

    if (s.edit_mode && in.key_went_down(key_h)) {
        s.hide_highlights = !s.hide_highlights;
        return;
    }
    if (config.cheat_mode && !mission.is_multiplayer && handle_cheat_keys(mission)) return;
    const Stick_keys stick = read_stick();
    // While the mouse is taken, the wheel is marked as already held and so gives no presses here.
    // This is not undone at the end, since Consumed_keys_held restores just what it marked itself.
    if (s.mouse_taken)
        for (int code : {wheel_up, wheel_down})
            in.previous_key_state[code] = 1;
    // Has to be a named local that lives to the end of the function, so that the presses are put
    // back on every early return below. The cheat keys have been read before it.
    const Consumed_keys_held consumed;
    // A held edit tool key stops all further input, the camera included.
    if (s.edit_mode)
        for (int code : {key_g, key_letter_t, key_x, key_y, key_z, key_u, key_v})
            if (in.key_down(code)) return;
    if (handle_chat_line(s, mission)) return;
    if (text_has_focus()) return;

    // Opening the chat does not end this frame: the camera and agent still get their input, and
    // handle_chat_line takes over from the next call.
    if (!UI_manager.cursor_visible) {
        int mode = chat_closed;
        if (mission.is_multiplayer) {
            if (pressed(gk_chat_all)) mode = 1;
            if (pressed(gk_chat_team)) mode = 2;
        } else if (in.key_went_down(key_grave) && (ctrl_down() || shift_down())) {
            mode = chat_command_line;
        }
        if (mode != chat_closed) {
            s.chat_mode = mode;
            update_chat_input(s);
        }
    }
    if (ctrl_down() && in.key_went_down(key_o))
        UI_manager.cursor_mesh_hidden = !UI_manager.cursor_mesh_hidden;

    turn_camera(s, mission, dt);
    if (s.edit_mode) return;
    if (s.spectator_mode != -1 && !s.mouse_taken) {
        handle_spectator_keys(s, stick);
        return;
    }
    Agent* agent = mission.agent_at(mission.player_agent);
    if (!agent) return;
    // A one-time request, cleared as it is served. The agent is turned to its movement direction
    // and the camera takes over the resulting yaw, so the look vector set below agrees with it.
    if (mission.face_player_heading) {
        mission.face_player_heading = 0;
        agent->control.set_yaw(agent->movement_dirf);
        s.yaw = agent->control.look_dirf;
        s.pitch = 0.0f;
    }
    // While the control timer is below 0 the player has no control; the input words are not
    // rewritten.
    if (agent->control_timer.get_elapsed_time() < 0.0f) return;

    // Holding the key lets the camera circle without changing the agent's aim. On release the
    // saved angles must come back before the next block, which would otherwise aim the agent
    // wherever the camera had wandered.
    if (s.view_outfit && !down(gk_view_outfit)) {
        s.yaw = s.saved_yaw;
        s.pitch = s.saved_pitch;
        s.view_outfit = 0;
    }
    if (!down(gk_view_outfit)) {
        qorFrame look;
        look.rotate_about_z(s.yaw);
        look.rotate_about_x(s.pitch);
        agent->control.set_look_vector(look.y_axis);
        agent->control.look_dirf = s.yaw;
        s.saved_yaw = s.yaw;
        s.saved_pitch = s.pitch;
    } else {
        s.view_outfit = 1;
    }

    // The look direction above is updated for a dead agent too; movement and action words are not.
    if (agent->life_state != life_alive) return;
    std::int32_t action = 0, moves = 0;
    // Ctrl blocks the order and group keys, so its combinations do not also change the selection.
    if (!ctrl_down()) {
        handle_order_keys(s, mission, action);
        select_groups(s, mission, action);
    }
    fill_movement(s, mission, *agent, stick, action, moves);
    // With the cursor on screen, attack and defend presses belong to the interface and give the
    // agent no blow or block.
    if (!UI_manager.cursor_visible) {
        if (down(gk_attack)) moves |= attack_direction_to_input_flag(agent->choose_attack_direction(0));
        if (down(gk_defend))
            moves |= static_cast<std::int32_t>(agent->choose_defence_input(config.defend_direction_control));
    }
    Battle_screen_globals& g = mission.screen_globals;
    if (released(gk_action) && (agent->get_used_mission_object() >= 0 || g.use_requested)) {
        // The host would otherwise run a client's use to its end after the key came up.
        const int used = agent->get_used_mission_object() >= 0 ? agent->get_used_mission_object()
                         : s.prompt_kind == prompt_use         ? s.prompt_target
                                                               : -1;
        if (current_network_role() == role_client && used >= 0)
            program_context().client_link().send_use_mission_object(used, true);
        g.use_requested = 0;
        set_used_mission_object(*agent, -1);
        mission.use_progress = -1.0f;
    }
    if (down(gk_action) && s.prompt_available && s.prompt_kind == prompt_use &&
        mission.mission_objects.is_valid(s.prompt_target)) {
        moves |= move_use;
        // move_use is set in every frame the key is held, but use_requested lets the start happen
        // once per hold; releasing the key clears it.
        if (!g.use_requested) {
            g.use_requested = 1;
            start_player_use(mission, *agent, s.prompt_target);
        }
    }
    fill_weapons(*agent, action);
    // Both words are built from 0 each frame and replace the old ones whole, so a held key has to
    // set its bit again every time.
    agent->control.action_flags = action;
    agent->control.movement_flags = moves;
    // The meshes are refreshed after the switch, so that they are rebuilt for the new view.
    if (pressed(gk_first_person)) {
        mission.first_person_view = !mission.first_person_view;
        mission.refresh_player_agent_meshes();
    }
}
