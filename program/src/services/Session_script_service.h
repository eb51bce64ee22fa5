// The multiplayer session's answers to the scripts, what only they ask of it: the local player's face
// keys, a player's script slots, the session's texts and the next mission. The multiplayer library answers;
// without a session there are no keys or texts and a next mission goes nowhere.
#pragma once

#include <cstdint>
#include <string>

class Slot_array;

class Session_script_service {
  public:
    virtual ~Session_script_service() = default;
    // The local player's four face keys; false when the session has no local player.
    virtual bool local_player_face_keys(std::uint64_t (&keys)[4]) = 0;
    // The script slots a player slot keeps, in a battle or not, until the slot is freed; null for a slot
    // outside the session's range (the slot statements check that the player is active first).
    virtual Slot_array* player_slots(int slot) = 0;
    // The password joining players must give (empty for none; never to be logged), the server name and
    // the welcome text.
    virtual std::string server_password() = 0;
    virtual std::string server_name() = 0;
    virtual std::string welcome_text() = 0;
    // A script's next mission (scene and template checked): the session's set-up words, its pending
    // flag raised and, on a server, its seed drawn.
    virtual void set_next_mission(int mission_template, int scene, std::int32_t value) = 0;
};
