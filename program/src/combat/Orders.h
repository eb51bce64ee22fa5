// Player orders: the order keys of the controls, what each order does to the divisions an agent
// leads, and the line that tells the battle about a selection or an order.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>

class Agent;
struct Division;
struct Team;

constexpr int order_code_hold_position = 0;
constexpr int order_code_follow_me = 1;
constexpr int order_code_charge = 2;
constexpr int order_code_mount = 3;
constexpr int order_code_dismount = 4;
constexpr int order_code_advance = 5;
constexpr int order_code_fall_back = 6;
constexpr int order_code_stand_closer = 7;
constexpr int order_code_spread_out = 8;
constexpr int order_code_blunt_weapons = 9;
constexpr int order_code_any_weapon = 10;
constexpr int order_code_stand_ground = 11;
constexpr int order_code_hold_fire = 12;
constexpr int order_code_fire_at_will = 13;
constexpr int order_code_retreat = 14;
constexpr int order_code_melee_weapons = 15;
constexpr int order_code_ranged_weapons = 16;
constexpr int order_code_fire_at_my_command = 17;
constexpr int order_code_all_fire_now = 18;
constexpr int order_code_form_1_row = 19;
constexpr int order_code_row_1_fire_now = 24;
constexpr int order_code_count = 29;

// Bits of an agent's action word that input and the network fill for orders.
constexpr std::uint32_t order_keep_selection_bit = 0x800000u;
constexpr int order_selection_shift = 24; // 4 bits
constexpr int order_key_shift = 12;       // 8 bits

constexpr int order_message_entry_limit = 32;
constexpr std::uint32_t order_line_colour = 0xffddee88u;

// The text key of an order code; null outside 0-28.
const char* order_text_key(int code);
// The order code of an order key of the controls (0 none); -1 when the key gives no order in this mode.
int order_code_from_key(int key, bool advanced);

struct Order_message {
    std::int32_t sender = -1; // player slot
    std::int32_t agent = -1;  // the ordering agent
    std::int32_t kind = 0;    // 0 a selection, 1 an order, 2 and more other announcements
    std::int32_t entries[order_message_entry_limit] = {};
    std::int32_t entry_count = 0;

    void set(int sender_slot, int ordering_agent, int message_kind);
    // False once the message is full.
    bool add_division(int entry);
    // "Everyone", "everyone around me" or group names of the entries from first on, joined.
    qorString compose_addressees(int first) const;
    // Empty when there is nobody to address.
    qorString compose_text() const;
    // Shows the line and tells the ordering player; nothing without a text.
    void announce() const;
    // A message as a peer sent it: kinds, counts, orders and entries are checked; false drops it.
    bool is_acceptable() const;
};

// A client's handling of a host's announcement: shown when acceptable; false drops it.
bool receive_order_announcement(const Order_message& message);

// What the input layer or the network asked of an agent this frame: selections, then order keys.
void update_agent_orders(Agent& agent);
// The order to every division the agent leads, announced, then the mission template's triggers of
// event -71 with (code, agent).
void issue_order(Agent& agent, int code);
void issue_agent_order(int agent, int code);
// Fatal "Invalid order." for a code outside 0-28.
void apply_order(int team_record, int division, int code);
// division -1: every division the agent leads.
void announce_agent_order(int team_record, int division, int agent, int code);

// Weapon usage (0 melee, 1 ranged, 2 blunt, 3 any) and fire control (0 at will, 1 hold, 2 on command).
void set_division_weapon_usage(int team_record, int division, int usage);
void set_division_fire_control(int team_record, int division, int control);

// Follows merge links to the division whose formation this one joins; a loop stops where it closes.
Division& head_division(Team& team, Division& start);
