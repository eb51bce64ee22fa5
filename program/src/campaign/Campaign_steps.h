// The steps of the campaign frame that other parts of the program provide. An empty entry is a step
// that does nothing.
#pragma once

#include <cstdint>

class Game;
struct Party;

struct Campaign_steps {
    // The hunter met its prey: a battle on the map, or the player's encounter.
    void (*start_or_join_battle)(Game& game, int attacker, int defender);
    void (*hourly_routine)(Game& game);
    void (*daily_training)(Game& game);
    // Ages the tracks and spots those the player sees.
    void (*update_tracks)(Game& game, float hours);
    void (*rebuild_tracks_mesh)(Game& game);
    void (*update_party_visibility)(Game& game, float hours);
    void (*update_map_light)(Game& game);
    void (*update_map_water)(Game& game);
    // The party's label made anew after its troops changed.
    void (*refresh_party_label)(Game& game, Party& party);
    // The party's icon, label and entity after its tick; moved tells whether it walked this tick.
    void (*present_party)(Game& game, Party& party, bool moved);
    // The icon meshes made anew (a party that boarded a ship).
    void (*rebuild_party_icons)(Game& game, Party& party);
};

extern Campaign_steps campaign_steps;

// Outside the hours 4 to 20 of the campaign day: parties walk slower and see half as far.
bool is_campaign_night();
