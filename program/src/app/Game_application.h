// The program's application object: the frame with the game's frame, render step, messages and shutdown.
#pragma once

#include "program/src/shell/CMyD3DApplication.h"

class Game_application : public CMyD3DApplication {
  public:
    qorResult frame_move() override;
    qorResult render() override;
    qorResult final_cleanup() override;
    std::intptr_t msg_proc(const Window_message_data& message) override;
};

// The one application object, made before main.
extern Game_application game_application;
