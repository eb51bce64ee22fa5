// The campaign frame: real time turned into campaign hours by the time mode and the rest, the
// campaign clock advanced, triggers and routines run, every party and map event ticked.
#include "platform/window/Key_codes.h"
#include "program/src/campaign/Campaign_steps.h"
#include "program/src/campaign/Map_mesh.h"
#include "program/src/campaign/Map_view.h"

#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Frame_state.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Module_settings.h"
#include "qor/render/Render_hooks.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

#include <cmath>

namespace {

constexpr int trigger_campaign_step = 1;
constexpr int trigger_fast_step = 65537;
constexpr int key_reveal_map = key_letter_t;
constexpr int food_slot = 9;
// A module's time multiplier or rest speed may ask for days in one frame, but the calendar runs at most
// one daily routine a frame and a party's tick takes its whole step at once: no frame passes more than
// a day, so no day goes without its routine and no party leaps over the map.
constexpr float max_hours_a_frame = 24.0f;
constexpr std::uint32_t hunger_colour = 0xFFDD4444;

bool ctrl_held() {
    return input_manager.key_down(key_left_ctrl) || input_manager.key_down(key_right_ctrl);
}

// The module's campaign hours a real second; a value no clock can run on reads 0.15, said once.
float time_multiplier() {
    float& value = module_settings.time_multiplier;
    if (!std::isfinite(value) || value < 0.0f) {
        log_warning("time_multiplier %g cannot run the campaign clock; 0.15 is used",
                    static_cast<double>(value));
        value = 0.15f;
    }
    return value;
}

// Whether the main party makes time run in time mode 1: it moved, it has a goal it has not reached
// (a party that stands cannot move while time stands, so its first step needs time to run), or it
// follows a party that walks on.
bool main_party_travels(const Game& game) {
    if (!game.parties.is_valid_id(game.main_party_id)) return false;
    const Party& main = game.parties.get(game.main_party_id);
    if (main.position[0] != game.main_party_previous_position[0] ||
        main.position[1] != game.main_party_previous_position[1])
        return true;
    if (main.behaviour != behaviour_follow) return main.move_mode != 0;
    if (!game.parties.is_valid_id(main.behaviour_target)) return false;
    const Party& followed = game.parties.get(main.behaviour_target);
    return followed.is_updatable() && !(followed.flags & party_flag_half_transparent) &&
           followed.behaviour != behaviour_inside;
}

float campaign_hours_of_frame(Game& game, float dt, int& trigger_id) {
    trigger_id = trigger_campaign_step;
    if (game.timed_notice.active || game.rest_hours > 0.0f) {
        const float k = game.rest_speed > 0 ? static_cast<float>(game.rest_speed) : 10.0f;
        const float hours = std::min(time_multiplier() * dt * k, max_hours_a_frame);
        game.rest_hours -= hours;
        trigger_id = trigger_fast_step;
        return hours;
    }
    switch (game.time_mode) {
    case 2:
        return std::min(time_multiplier() * dt * (ctrl_held() ? 10.0f : 1.0f), max_hours_a_frame);
    case 1:
        return main_party_travels(game) ? std::min(time_multiplier() * dt, max_hours_a_frame) : 0.0f;
    default:
        return 0.0f;
    }
}

void post_hunger_notice(Game& game) {
    if (module_settings.disable_food_slot || !game.troops || game.player_troop < 0 ||
        game.player_troop >= game.troop_count)
        return;
    if (game.troops[game.player_troop].equipment[food_slot].kind >= 0) return;
    if (!(game.hunger_timer.get_elapsed_time() > 1.0f)) return;
    game.hunger_timer.reset(-2.0f);
    UI_manager.queue_message(language_string_table.get_text("ui_party_has_nothing_to_eat"), hunger_colour);
}

void run_calendar(Game& game) {
    const double hours = static_cast<double>(Clocks[campaign_clock] - game.campaign_timer.start) /
                         static_cast<double>(ticks_per_unit);
    const std::int32_t hour = static_cast<std::int32_t>(std::max(hours, 0.0));
    if (hour > game.elapsed_hours) {
        game.hourly_routine();
        game.elapsed_hours = hour;
    }
    if (hour / 24 > game.elapsed_days) {
        game.daily_training();
        game.elapsed_days = hour / 24;
    }
    game.elapsed_weeks = std::max(game.elapsed_weeks, hour / 168);
    game.elapsed_months = std::max(game.elapsed_months, hour / 720);
    game.elapsed_years = std::max(game.elapsed_years, hour / 8640);
}

void age_tracks(Game& game) {
    const int limit = game.map_revealed ? 100 : 10;
    if (game.campaign_dt > 1e-8f) {
        game.update_tracks(game.campaign_dt);
        if (++game.tracks_frame_counter > limit) game.tracks_frame_counter = 0;
        if (game.tracks_frame_counter == limit) {
            rebuild_tracks_mesh(game);
            game.tracks_rebuilt = 1;
        } else {
            game.tracks_rebuilt = 0;
        }
    } else if (!game.tracks_rebuilt) {
        rebuild_tracks_mesh(game);
        game.tracks_rebuilt = 1;
    }
}

} // namespace

void Game::update_campaign_map(float dt) {
    if (map_frozen) {
        campaign_dt = 0.0f;
        return;
    }
    int trigger_id = trigger_campaign_step;
    campaign_dt = campaign_hours_of_frame(*this, dt, trigger_id);
    const std::int64_t ticks = std::llround(static_cast<double>(campaign_dt) * ticks_per_unit);
    Clocks[campaign_clock] += ticks;
    campaign_step_ticks = ticks;
    if (parties.is_valid_id(main_party_id)) {
        const Party& main = parties.get(main_party_id);
        main_party_previous_position[0] = main.position[0];
        main_party_previous_position[1] = main.position[1];
    }

    // A mission a trigger starts reads its third parameter from here: no entry of an earlier script stays.
    screen_mission_value = 0;
    simple_triggers.fire(trigger_id);
    triggers.check_all(trigger_id);
    post_hunger_notice(*this);
    if (parties.is_valid_id(main_party_id)) parties.get(main_party_id).changed = 1;
    run_calendar(*this);
    age_tracks(*this);
    update_party_visibility(campaign_dt);

    int leaving = -1;
    for (int id = parties.first_valid_id(); id != parties.next_id; parties.next_valid_id(id)) {
        Party& party = parties.get(id);
        party.update(*this, campaign_dt);
        if (party.behaviour == behaviour_inside && (party.flags & party_flag_remove_inside)) leaving = id;
    }
    if (leaving >= 0) remove_party(leaving);
    for (int slot = 0; slot < map_events.slot_count; ++slot) {
        Map_event& event = map_events.record_of_slot(slot);
        if (event.in_use) event.update(*this);
    }
    if (map_scene) map_scene->update_entities(dt);
    if (config.cheat_mode && input_manager.key_went_down(key_reveal_map) &&
        input_manager.key_down(key_left_ctrl))
        map_revealed = map_revealed ? 0 : 1;
    update_map_light(*this, frame_time);
    update_map_water(*this, frame_time);
    if (timed_notice.active && timed_notice.timer.get_elapsed_time() >= 0.0f) {
        timed_notice.active = 0;
        if (parties.is_valid_id(main_party_id)) parties.get(main_party_id).flags &= ~party_flag_disabled;
        timed_notice.title.clear();
        timed_notice.text = timed_notice.pending_text;
        timed_notice.show_now = 1;
    }
}
