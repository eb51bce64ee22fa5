// The difficulty rating the options make and the running average the campaign keeps of it.
#include "program/src/data/Game.h"
#include "program/src/shell/Config.h"

#include <cmath>

int Game::difficulty_rating() const {
    // Every step rounds to single precision.
    const float s = save_anytime != 0 ? 0.75f : 1.0f;
    float r = ((config.battle_size - 0.5f) * 0.15f + 1.0f) * s;
    r = r * (1.0f - 0.09f * static_cast<float>(config.reduce_combat_ai));
    r = r * (1.0f - 0.15f * static_cast<float>(config.reduce_campaign_ai));
    r = r * (1.0f + 0.15f * static_cast<float>(config.combat_difficulty - 2));
    r = r * (1.0f + 0.2f * static_cast<float>(config.friend_combat_difficulty - 2));
    if (config.defend_direction_control == 1) r = r * 1.2f;
    r = r * (0.95f + 0.05f * static_cast<float>(config.lance_control));
    r = r * (0.9f + 0.05f * static_cast<float>(config.combat_speed));
    const float percent = r * 100.01f;
    return std::isfinite(percent) ? static_cast<int>(std::fmax(std::fmin(percent, 2.0e9f), -2.0e9f)) : 0;
}

// The weight is the campaign hour the average reaches: the rating of the options now counts for the
// hours since the last update. A weight or average a save brought that is not a usable number starts
// the average afresh.
void Game::update_difficulty_average() {
    const float rating = static_cast<float>(difficulty_rating());
    const float hours = campaign_timer.get_elapsed_time();
    float& average = campaign_values.difficulty_average;
    float& weight = campaign_values.difficulty_weight;
    if (!std::isfinite(average) || !std::isfinite(weight) || weight < 0.0f || weight > hours) {
        average = rating;
        weight = hours > 0.0f ? hours : 0.0f;
        return;
    }
    const float span = hours - weight;
    if (weight <= 0.0f) {
        average = rating;
    } else if (span > 0.0f) {
        average = (average * weight + rating * span) / hours;
    }
    weight = std::fmax(hours, weight);
}
