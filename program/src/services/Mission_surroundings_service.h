// What a running mission's scene set-up asks of what surrounds it: the campaign map and game around it
// and the battle screen's entities. Asked by program/src/missions; the program's provider answers from
// the map and the screens. (What it asks of the multiplayer session is the session's parts:
// Session_service, Host_message_service, Client_link_service.)
#pragma once

class Mission;
struct Terrain_code;

class Mission_surroundings_service {
  public:
    virtual ~Mission_surroundings_service() = default;
    // The scene set-up's steps that the campaign map decides.
    // The 16 terrain weights of the party's surroundings on the campaign map.
    virtual void compute_terrain_weights(int party, float (&weights)[16]) = 0;
    // The site's terrain code varied from the campaign map (and a multiplayer map's seed); may change
    // the terrain.
    virtual void vary_terrain_code(Mission& mission, Terrain_code& code, float (&weights)[16],
                                   int& terrain) = 0;
    // Precipitation, sun flare, edit cursor and overlays, crosshairs and arrows: the battle screen's
    // entities, which a run without the program's screens goes without.
    virtual void create_auxiliary_entities(Mission& mission) = 0;
};
