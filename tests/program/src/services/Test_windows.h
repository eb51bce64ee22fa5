// The window stack and the campaign map as a test gives them: the game window on top (-1: none), the
// battle screen's camera and the map's scene (null: none), whether the battle screen shows messages;
// every other method answers as the null providers do.
#pragma once

#include "program/src/services/Null_providers.h"

class Test_window_stack : public Null_game_window_service {
  public:
    int top = -1;
    const qorCamera* camera = nullptr;
    bool shows_messages = false;
    int current_window() override { return top; }
    bool battle_shows_messages() override { return shows_messages; }
    const qorCamera* battle_camera() override { return camera; }
};

class Test_campaign_map : public Null_campaign_service {
  public:
    qorScene* scene = nullptr;
    qorScene* map_scene() override { return scene; }
};

// The test program's one of a kind, put on the program context as it is handed out. Once the context
// has left it (the services' reset, another provider), it comes back empty.
template <class Test_provider, class Service>
Test_provider& handed_out(Test_provider& provider, Service& (Program_context::*installed)() const,
                          void (Program_context::*install)(Service&)) {
    Program_context& context = program_context();
    if (&(context.*installed)() != &provider) {
        provider = Test_provider{};
        (context.*install)(provider);
    }
    return provider;
}

inline Test_window_stack& test_windows() {
    static Test_window_stack windows;
    return handed_out(windows, &Program_context::game_windows, &Program_context::set_game_windows);
}

inline Test_campaign_map& test_campaign_map() {
    static Test_campaign_map map;
    return handed_out(map, &Program_context::campaign, &Program_context::set_campaign);
}

// No window stack and no campaign map on the program context, as before a test gave them.
inline void clear_test_windows() {
    static Null_game_window_service no_windows;
    static Null_campaign_service no_map;
    program_context().set_game_windows(no_windows);
    program_context().set_campaign(no_map);
}
