// What the sound manager asks of the program around it, and the one-shots of agents, missiles and
// scripts through the module's sound table.
#pragma once

#include <cstdint>

struct qorVector;

class Sound_service {
  public:
    virtual ~Sound_service() = default;
    virtual void sleep_ms(int ms) = 0;    // the sound manager's thread waits
    virtual void focus_main_window() = 0; // between the sound system's first two set-up attempts
    // Agents' and missiles' one-shots through the module's sound table: an engine code, which the table
    // maps, or a module sound with the troop's sample tag. channel_out, when given, receives the channel
    // (-1 when nothing plays).
    virtual void play_engine_sound(int code, const qorVector& where, float pitch,
                                   std::int32_t* channel_out) = 0;
    virtual void play_module_sound(int sound, const qorVector& where, float pitch, std::int32_t* channel_out,
                                   int tag) = 0;
    // An engine sound code through the module's sound table without a position (script rows' and
    // screens' notices: money, quests, slaughter).
    virtual void play_unplaced_engine_sound(int code) = 0;
};
