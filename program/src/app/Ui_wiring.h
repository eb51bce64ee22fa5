// Hands the shell's frame and render steps the UI manager, and the UI what it reaches above itself.
#pragma once

#include "program/src/services/Ui_service.h"

#include <memory>

// The program's UI manager and game windows. Each method sits with the wiring of what it reaches: the
// UI manager's here, the windows' in Screen_wiring.cpp, the presentations' in Presentation_wiring.cpp,
// the font's in Game_application.cpp.
class Program_ui_service : public Ui_service {
  public:
    void show_item_information(int item_kind, int modifier, float x, float y, int panel, int slot,
                               int percentage) override;
    int mission_presentation_shown(int presentation) override;
    bool order_panel_shown() override;
    bool question_window_on_top() override;
    void show_message_box(const qorString& text, const qorString& title) override;
    void ask_question(const qorString& text, const qorString& yes, const qorString& no, int* answer) override;
    void open_group_window(int troop) override;
    void module_loaded() override;
    void loaded_frame() override;
    int current_window() override;
    const qorCamera* battle_camera() override;
};

void install_ui_hooks();
// Puts the program's UI provider on the program context (the UI, screen and presentation wiring each
// do, so that any of them alone reaches its own methods).
void install_ui_provider();
