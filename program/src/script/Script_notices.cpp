/*
 * Builds the texts that scripts show to the player. queue_notice and display_notice both format
 * through notice_text and differ in which UI_manager call takes the result. Money and date texts
 * come from game scripts that answer through the shared script_result_string, so that string is
 * emptied before each call and read straight after it.
 */
#include "program/src/script/Script_notices.h"

#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/data/Script_variables.h"
#include "qor/core/Game_script_codes.h"
#include "qor/ui/qorUI_manager.h"

qorString notice_text(const char* key, std::initializer_list<Format_arg> args) {
    const qorString format = language_string_table.get_text(key);
    return safe_format(format.c_str(), args);
}

void queue_notice(const char* key, std::initializer_list<Format_arg> args, std::uint32_t colour) {
    UI_manager.queue_message(notice_text(key, args), colour);
}

void display_notice(const char* key, std::initializer_list<Format_arg> args, std::uint32_t colour) {
    UI_manager.display_message(notice_text(key, args), colour);
}

qorString get_money_text(std::int64_t value) {
    // Without this, a script that answers but sets no string would return text left by an earlier
    // one.
    script_result_string() = qorString();
    if (call_game_script_2(script_game_get_money_text, static_cast<std::int32_t>(value), 0))
        return script_result_string();
    return notice_text("ui_value_denars", {static_cast<long long>(value)});
}

std::int64_t campaign_hours() {
    return current_game ? static_cast<std::int64_t>(current_game->campaign_timer.get_elapsed_time()) : 0;
}

qorString get_date_text(std::int64_t hours) {
    script_result_string() = qorString();
    // The second argument is the total hours, not the hour of the day: 50 hours passes 2 and 50.
    // The script's answer is not tested, so one that sets nothing gives an empty text.
    call_game_script_2(script_game_get_date_text, static_cast<std::int32_t>(hours / 24),
                       static_cast<std::int32_t>(hours));
    return script_result_string();
}

qorString get_game_time_text() {
    return get_date_text(campaign_hours());
}
