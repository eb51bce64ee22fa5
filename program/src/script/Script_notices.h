// What script rows tell the player: language texts used as formats, and the money and game time texts.
// The engine sounds that go with them play through the module's sound table (play_unplaced_engine_sound).
#pragma once

#include "qor/core/Safe_format.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <initializer_list>

constexpr std::uint32_t notice_default_colour = 0xFFFFFFFF;

// The language text of key formatted with the arguments (a conversion without a fitting argument
// prints as it stands), at most 511 characters.
qorString notice_text(const char* key, std::initializer_list<Format_arg> args);
// notice_text queued for the next frame's message log.
void queue_notice(const char* key, std::initializer_list<Format_arg> args,
                  std::uint32_t colour = notice_default_colour);
// notice_text on the message log now.
void display_notice(const char* key, std::initializer_list<Format_arg> args,
                    std::uint32_t colour = notice_default_colour);
// The text of an amount of money: game script 20's result string when it answers, else
// "ui_value_denars" with the number.
qorString get_money_text(std::int64_t value);
// Whole hours on the campaign timer (0 without a game).
std::int64_t campaign_hours();
// Game script 19 with (hours / 24, hours); its result string, emptied before the call.
qorString get_date_text(std::int64_t hours);
// get_date_text of the campaign timer's whole hours.
qorString get_game_time_text();
