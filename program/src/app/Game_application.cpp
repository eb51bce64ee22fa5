#include "program/src/app/Game_application.h"

#include "program/src/shell/Main_loop.h"

qorResult Game_application::frame_move() {
    return game_frame_move(*this);
}

qorResult Game_application::render() {
    return game_render(*this);
}

qorResult Game_application::final_cleanup() {
    shutdown_game();
    return result_ok;
}

std::intptr_t Game_application::msg_proc(const Window_message_data& message) {
    game_msg_proc(*this, message);
    return CMyD3DApplication::msg_proc(message);
}
