// Orders change division records; the AI's order following acts on them.
#include "program/src/combat/Orders.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/combat/Team.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Script_variables.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorVector.h"
#include "qor/core/Safe_format.h"
#include "qor/core/qorError.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

#include <string>

namespace {

// Turns an agent's order bits into changes on the divisions it leads. update_agent_orders first
// handles the selection, which decides those divisions, and then the key, which issue_order passes
// through issue_agent_order to apply_order for each of them. The changed Division records are the
// shared state; members are told to decide again or get a new order timer. A client skips the
// selection, the order positions and the work on members. Order_message carries both selections
// and orders as text, shown locally and sent on by a host role.
constexpr const char* order_keys[order_code_count] = {
    "ui_hold_this_position_e_", "ui_follow_me_e_",          "ui_charge_e_",
    "ui_mount_horses_e_",       "ui_dismount_e_",           "ui_advance_e_",
    "ui_fall_back_e_",          "ui_stand_closer_e_",       "ui_spread_out_e_",
    "ui_use_blunt_weapons_e_",  "ui_use_any_weapon_e_",     "ui_stand_ground_e_",
    "ui_hold_fire_e_",          "ui_fire_at_will_e_",       "ui_retreat_e_",
    "ui_use_melee_weapons_e_",  "ui_use_ranged_weapons_e_", "ui_fire_at_my_command_e_",
    "ui_all_fire_now_e_",       "ui_form_1_row_e_",         "ui_form_2_row_e_",
    "ui_form_3_row_e_",         "ui_form_4_row_e_",         "ui_form_5_row_e_",
    "ui_row_1_fire_now_e_",     "ui_row_2_fire_now_e_",     "ui_row_3_fire_now_e_",
    "ui_row_4_fire_now_e_",     "ui_row_5_fire_now_e_",
};

constexpr float advance_distance = 7.0f;
constexpr int extra_division_member_limit = 20;
// Compared with a squared distance, so the radius is 5 and no square root is needed.
constexpr float gather_radius_squared = 25.0f;

int role() {
    return current_network_role();
}

bool is_client() {
    return role() == role_client;
}

bool multiplayer() {
    return has_current_battle() && current_battle().is_multiplayer;
}

qorString text(const char* key) {
    return language_string_table.get_text(key);
}

// The index is not checked, so it has to be a valid group. Without a current game the key counts
// from one: division 0 reads "ui_group_1".
qorString group_name(int division) {
    if (current_game) return current_game->group_names[division];
    const std::string key = "ui_group_" + std::to_string(division + 1);
    return text(key.c_str());
}

// The agents of a Team record's division, in id order.
template <class Visit> void for_division_members(int team_record, int division, Visit visit) {
    // Visits each matching record whatever its life state or controller, so the visitor has to
    // filter. A current battle is required.
    Battle_context& battle = current_battle();
    for (int id = battle.agents.first_used(); id < battle.agents.count; battle.agents.next_used(id)) {
        Agent& a = *battle.agents.record_at(id);
        if (a.get_team_record_index() == team_record && a.get_division() == division) visit(a);
    }
}

// Drops the stored order word and interval of the living AI members and marks their weapon choice
// as open, so that a new weapon or fire order is not held up by the old decision. The player's
// agent is left alone.
void redecide_ai(int team_record, int division) {
    if (is_client()) return;
    const int player = current_battle().player_agent;
    for_division_members(team_record, division, [player](Agent& a) {
        if (a.life_state != life_alive || a.controller != controller_ai || a.id == player) return;
        a.ai.order_word = 0;
        a.ai.order_interval = 0.0f;
        a.ai.rechoose_weapon = 1;
    });
}

// Restarts the timer and updates at once, so a change of rows or spacing does not wait for the
// next timed update.
void refresh_formation() {
    current_battle().formation_timer.reset(1.0f);
    program_context().battle_mission().update_formations();
}

const AI_mesh_face* face_at(const qorVector& point) {
    if (!has_current_battle() || !current_battle().scene) return nullptr;
    return current_battle().scene->find_ai_mesh_face(point);
}

} // namespace

// Follows merge links to the division at the end of the chain: with 2 linked to 1 and 1 to 0,
// division 2 gives 0. The step limit ends the walk even if links form a ring.
Division& head_division(Team& team, Division& start) {
    Division* d = &start;
    for (std::size_t steps = 0; steps < team.divisions.size(); ++steps) {
        Division* next = team.division_at(d->merge_link);
        if (!next) break;
        d = next;
    }
    return *d;
}

namespace {

// Shifts the order position by 7 along the head division's direction and turns the order into a
// hold. With the position at (10, 20) and direction (0, 1), advancing gives (10, 27) and falling
// back (10, 13).
void move_order_position(Team& team, Division& division, int code) {
    Division& head = head_division(team, division);
    // A charging division has no current place to step back from, so its saved position is
    // restored first, provided that it lies on the AI mesh.
    if (code == order_code_fall_back && division.movement_order == order_charge) {
        if (const AI_mesh_face* face = face_at(division.saved_position))
            division.set_order_position(division.saved_position, face, division.goal_vector);
    }
    // A division that is already charging ignores an advance and keeps charging.
    if (code == order_code_advance && division.movement_order == order_charge) return;
    qorVector target;
    const qorVector& dir = head.order_direction;
    if (code == order_code_advance) {
        // An advance starts from the head division's position, so merged divisions move together;
        // falling back starts from the division's own position.
        target = {head.order_position.x + advance_distance * dir.x,
                  head.order_position.y + advance_distance * dir.y,
                  head.order_position.z + advance_distance * dir.z, 0.0f};
    } else {
        target = {division.order_position.x - advance_distance * dir.x,
                  division.order_position.y - advance_distance * dir.y,
                  division.order_position.z - advance_distance * dir.z, 0.0f};
    }
    const AI_mesh_face* face = face_at(target);
    // A target off the AI mesh drops the step, and the movement order stays as it was.
    if (!face) return;
    division.set_order_position(target, face, qorVector{});
    division.movement_order = order_hold;
}

int selection_slot(const Agent& agent) {
    return program_context().session().find_player_by_agent(agent.id);
}

// Searches only the divisions after the default ones and returns -1 if the agent leads none of
// them.
int led_extra_division(const Team& team, int agent) {
    for (int d = default_division_count; d < static_cast<int>(team.divisions.size()); ++d)
        if (team.divisions[d].leader == agent) return d;
    return -1;
}

// The first empty extra division, else a new one.
int free_extra_division(Team& team) {
    const int size = static_cast<int>(team.divisions.size());
    for (int d = default_division_count; d < size; ++d)
        if (team.divisions[d].member_count == 0) return d;
    team.divisions.emplace_back();
    team.divisions.back().reset();
    // The size was read before the division was added, so it is the index of the new one.
    return size;
}

// Single player's balance: move when the gathering division is the smaller, counting the leaders'
// strength as a few members.
bool should_change_division(const Division& from, const Division& to) {
    const float weight_from = static_cast<float>(from.member_count);
    const float weight_to = static_cast<float>(to.member_count) + 1.0f;
    // The one added for the leader keeps agents from swapping back and forth: from 6 to 4 gives
    // 5/6 and the agent moves, from 5 to 4 gives 5/5 and it stays. An empty source division never
    // qualifies.
    return weight_from > 0.0f && weight_to / weight_from < 1.0f;
}

// Pulls living AI agents of the leader's team record within 5 units into its extra division. They
// are taken in id order, so when the limit of 20 is reached the lower ids have won.
void gather_around(Agent& leader, Team& team, int extra) {
    Battle_context& battle = current_battle();
    const int record = leader.get_team_record_index();
    for (int id = battle.agents.first_used(); id < battle.agents.count; battle.agents.next_used(id)) {
        Agent& a = *battle.agents.record_at(id);
        if (a.controller != controller_ai || a.life_state != life_alive ||
            a.get_team_record_index() != record)
            continue;
        const float dx = a.position.x - leader.position.x;
        const float dy = a.position.y - leader.position.y;
        const float dz = a.position.z - leader.position.z;
        if (dx * dx + dy * dy + dz * dz >= gather_radius_squared) continue;
        const int from = a.get_division();
        if (from == extra) continue;
        if (team.divisions[extra].member_count >= extra_division_member_limit) break;
        const Division* old = team.division_at(from);
        // Members of a default or unknown division join at once. Those in another extra division
        // join if its leader is gone; otherwise their division_timer must have reached zero and
        // the balance must favour the move.
        bool join = from < default_division_count || !old;
        if (!join && !battle.agent_at(old->leader)) join = true;
        if (!join && a.division_timer.get_elapsed_time() >= 0.0f)
            join = should_change_division(*old, team.divisions[extra]);
        if (join) a.set_division(extra);
    }
}

// Commands 1 to 12 pick one division, or only 1 to 3 in multiplayer, while 13 to 15 are special
// cases. An unsupported command returns without a message. With keep set, the single and extra
// selections are added to what the agent already leads.
void select_divisions(Agent& agent, Team& team, int command, bool keep) {
    const int id = agent.id;
    if (command == 15) {
        // Inverts the selection: an agent leading 0 and 2 out of four divisions it should lead
        // ends with 1 and 3. If it led all four, the first pass releases them and takes none, so
        // the second pass takes all four back.
        bool took = false;
        for (int d = 0; d < default_division_count && d < static_cast<int>(team.divisions.size()); ++d) {
            if (team.divisions[d].leader == id) {
                team.set_division_leader(d, -1);
            } else if (team.divisions[d].should_lead(id)) {
                team.set_division_leader(d, id);
                took = true;
            }
        }
        if (!took)
            for (int d = 0; d < default_division_count && d < static_cast<int>(team.divisions.size()); ++d)
                if (team.divisions[d].should_lead(id)) team.set_division_leader(d, id);
    } else if (command == 14) {
        team.assign_division_leaders(id, keep);
    } else if (command == 13) {
        if (multiplayer()) return;
        // The division it leads is found before the release, which would otherwise always lose it.
        int extra = led_extra_division(team, id);
        if (!keep) team.release_agent(id);
        if (extra < 0) extra = free_extra_division(team);
        team.set_division_leader(extra, id);
        gather_around(agent, team, extra);
    } else if (command >= 1 && command <= (multiplayer() ? 3 : 12)) {
        if (!keep) team.release_agent(id);
        // Extra divisions 9-11 exist only after command 13 made them: nothing to lead otherwise.
        if (Division* d = team.division_at(command - 1); d && d->should_lead(id))
            team.set_division_leader(command - 1, id);
    } else {
        return;
    }
    const int slot = selection_slot(agent);
    const bool player = has_current_battle() && current_battle().player_agent == id;
    // Only the local player's selection, or in multiplayer that of a player in a slot above 0, is
    // announced; selections by other agents stay silent.
    if (!player && !(multiplayer() && slot > 0)) return;
    Order_message message;
    message.set(slot, id, 0);
    team.report_divisions_led_by(id, message);
    message.announce();
}

} // namespace

// Null marks a code outside the table, and the message checks use this as their test for a valid
// order. The key table is indexed by code, so its entries must stay in code order.
const char* order_text_key(int code) {
    return code >= 0 && code < order_code_count ? order_keys[code] : nullptr;
}

// Returns the order code for a key, or -1 when the key has no order in the current mode. Some keys
// work only with advanced formations, and hold fire on 0x08 only without them.
int order_code_from_key(int key, bool advanced) {
    switch (key) {
    case 0x01:
        return 0;
    case 0x02:
        return 1;
    case 0x03:
        return 2;
    case 0x04:
        return 11;
    case 0x05:
        return 14;
    case 0x06:
        return 3;
    case 0x07:
        return 4;
    case 0x08:
        return advanced ? -1 : 12;
    case 0x09:
        return 13;
    case 0x0a:
        return 5;
    case 0x0b:
        return 6;
    case 0x0c:
        return 7;
    case 0x0d:
        return 8;
    case 0x0e:
        return 9;
    case 0x0f:
        return 10;
    case 0x10:
        return advanced ? 15 : -1;
    case 0x11:
        return advanced ? 16 : -1;
    case 0x12:
        return advanced ? 17 : -1;
    case 0x13:
        return advanced ? 18 : -1;
    case 0x17:
    case 0x18:
    case 0x19:
    case 0x1a:
    case 0x1b:
        // The five row keys run in step with the codes from 19 up: 0x19 gives 21, the order to
        // form three rows.
        return advanced ? key - 0x17 + 19 : -1;
    default:
        return -1;
    }
}

// Also empties the entry list, so it has to be called before any entry is added.
void Order_message::set(int sender_slot, int ordering_agent, int message_kind) {
    sender = sender_slot;
    agent = ordering_agent;
    kind = message_kind;
    entry_count = 0;
}

// Appends one entry, or returns false when the list is full. For kind 1 the first entry is the
// order code rather than a division.
bool Order_message::add_division(int entry) {
    if (entry_count < 0 || entry_count >= order_message_entry_limit) return false;
    entries[entry_count++] = entry;
    return true;
}

// Names the entries from first onward: -1 is everyone, 0 to 8 a group, and anything higher the
// agents around the leader. An empty string means that nobody is addressed.
qorString Order_message::compose_addressees(int first) const {
    qorString names[order_message_entry_limit];
    int n = 0;
    const int count = entry_count < order_message_entry_limit ? entry_count : order_message_entry_limit;
    for (int i = first < 0 ? 0 : first; i < count; ++i) {
        const int e = entries[i];
        if (e == -1)
            names[n++] = text("ui_everyone");
        else if (e > 8)
            names[n++] = text("ui_everyone_around_me");
        else if (e >= 0)
            names[n++] = group_name(e);
    }
    if (n == 0) return qorString();
    qorString list = names[0];
    const qorString comma = text("ui_str_comma_str");
    const qorString and_word = text("ui_str_and_str");
    for (int i = 1; i < n; ++i)
        list = safe_format(i == n - 1 ? and_word.c_str() : comma.c_str(), {list, names[i]});
    return list;
}

// An empty string means there is nothing to say: an unknown kind, an order without a valid code,
// or no addressees. announce then neither shows nor sends the message.
qorString Order_message::compose_text() const {
    qorString line;
    if (kind == 0) {
        const qorString list = compose_addressees(0);
        if (list.length() == 0) return list;
        line = safe_format(text("ui_str_hear_me").c_str(), {list});
    } else if (kind == 1) {
        if (entry_count < 1 || !order_text_key(entries[0])) return qorString();
        const qorString list = compose_addressees(1);
        if (list.length() == 0) return list;
        line = safe_format(text(order_text_key(entries[0])).c_str(), {list});
    } else {
        return qorString();
    }
    if (multiplayer() && sender >= 0) {
        const std::string name = program_context().session().player_name(sender);
        if (!name.empty()) line = safe_format("[%s]: %s", {name.c_str(), line});
    }
    return line;
}

// A client shows each message it gets, while other roles show only those of their own player's
// agent. A host role also sends on those whose sender slot is above 0.
void Order_message::announce() const {
    const qorString line = compose_text();
    if (line.length() == 0) return;
    const bool player = has_current_battle() && current_battle().player_agent == agent;
    if (UI_manager.ui_enabled && (is_client() || player))
        UI_manager.display_message(line, kind <= 1 ? order_line_colour : 0xffffffffu);
    if (is_host_role(role()) && sender > 0)
        program_context().host_messages().send_order_announcement(sender, *this);
}

// Checks a received message before its entries are used. For kind 1 the first entry must be a
// valid order code and is skipped in the division check; a full list is still accepted.
bool Order_message::is_acceptable() const {
    if (entry_count < 0 || entry_count > order_message_entry_limit || kind < 0) return false;
    if (kind == 1 && (entry_count < 1 || !order_text_key(entries[0]))) return false;
    const int first = kind == 1 ? 1 : 0;
    for (int i = first; i < entry_count; ++i)
        if (entries[i] < -1) return false;
    return true;
}

bool receive_order_announcement(const Order_message& message) {
    if (!message.is_acceptable()) return false;
    message.announce();
    return true;
}

void update_agent_orders(Agent& agent) {
    Team* team = team_of(agent);
    if (!team) return;
    // Order bits come with the one-shot requests; the held-key word has attack and defence bits there.
    const std::uint32_t word = static_cast<std::uint32_t>(agent.control.action_flags);
    const int selection = static_cast<int>((word >> order_selection_shift) & 0xfu);
    // The selection comes before the key, so a word that holds both gives the order to the newly
    // chosen divisions. Clients skip this part but still pass the key on.
    if (selection != 0 && !is_client())
        select_divisions(agent, *team, selection, (word & order_keep_selection_bit) != 0);
    const int key = static_cast<int>((word >> order_key_shift) & 0xffu);
    if (key == 0) return;
    const int code = order_code_from_key(key, advanced_formations());
    if (code >= 0) issue_order(agent, code);
}

void issue_order(Agent& agent, int code) {
    issue_agent_order(agent.id, code);
    // The parameters are written just before the triggers are checked, so the scripts find the
    // order code in the first and the agent in the second.
    trigger_parameters()[0] = code;
    trigger_parameters()[1] = agent.id;
    check_mission_triggers(-71);
}

// Gives the order to each division the agent leads. If it leads none, the announcement finds no
// addressees and stays silent.
void issue_agent_order(int agent, int code) {
    const Agent* a = has_current_battle() ? current_battle().agent_at(agent) : nullptr;
    if (!a) return;
    Team* team = team_of(*a);
    if (!team) return;
    const int record = a->get_team_record_index();
    for (int d = 0; d < static_cast<int>(team->divisions.size()); ++d)
        if (team->divisions[d].leader == agent) apply_order(record, d, code);
    if (!is_client()) announce_agent_order(record, -1, agent, code);
}

// An invalid code is fatal, while a missing team or division is ignored. Clients change the plain
// fields of the division but leave positions and member timers alone.
void apply_order(int team_record, int division, int code) {
    if (code < 0 || code >= order_code_count) fatal_error("Invalid order.");
    Team* team = battle_team(team_record);
    Division* d = team ? team->division_at(division) : nullptr;
    if (!d) return;
    const bool client = is_client();
    switch (code) {
    case order_code_hold_position:
        if (!client) {
            // The division holds where its leader stands, on a copy of the position snapped to the
            // ground. Without a leader it keeps its earlier order position and only the movement
            // order changes.
            if (const Agent* leader = current_battle().agent_at(d->leader)) {
                qorVector at = leader->position;
                snap_to_battle_ground(at);
                d->set_order_position(at, leader->ai_mesh_face, qorVector{});
            }
            d->movement_order = order_hold;
        }
        break;
    case order_code_follow_me:
        d->movement_order = order_follow;
        break;
    case order_code_charge:
        d->movement_order = order_charge;
        break;
    case order_code_mount:
        d->riding_order = 1;
        break;
    case order_code_dismount:
        d->riding_order = 2;
        break;
    case order_code_advance:
    case order_code_fall_back:
        if (!client) move_order_position(*team, *d, code);
        break;
    case order_code_stand_closer:
    case order_code_spread_out:
        d->change_spacing(code == order_code_stand_closer ? -1 : 1);
        refresh_formation();
        break;
    case order_code_stand_ground:
        d->movement_order = order_stand_ground;
        break;
    case order_code_retreat:
        d->movement_order = order_retreat;
        break;
    case order_code_blunt_weapons:
    case order_code_any_weapon: {
        const int usage = code == order_code_blunt_weapons ? 2 : 3;
        // Repeating the order in force does nothing, which spares the members a needless new
        // decision.
        if (d->weapon_order != usage) set_division_weapon_usage(team_record, division, usage);
        break;
    }
    case order_code_melee_weapons:
        set_division_weapon_usage(team_record, division, 0);
        break;
    case order_code_ranged_weapons:
        set_division_weapon_usage(team_record, division, 1);
        break;
    case order_code_hold_fire:
        set_division_fire_control(team_record, division, 1);
        break;
    case order_code_fire_at_will:
        set_division_fire_control(team_record, division, 0);
        break;
    case order_code_fire_at_my_command:
        set_division_fire_control(team_record, division, 2);
        break;
    case order_code_all_fire_now:
        // The timer marks the moment to fire, and control 1 then puts the division on hold fire,
        // so the order does not turn into firing at will.
        d->fire_now_timer.restart();
        set_division_fire_control(team_record, division, 1);
        break;
    default:
        if (code >= order_code_form_1_row && code < order_code_row_1_fire_now) {
            // Codes 19 to 23 set one to five rows, so 21 gives 3. The codes from 24 pick a row
            // timer counted from zero: 26 restarts timer 2, for the third row.
            d->rows = code - order_code_form_1_row + 1;
            refresh_formation();
        } else {
            d->row_fire_now_timers[code - order_code_row_1_fire_now].restart();
            set_division_fire_control(team_record, division, 1);
        }
        break;
    }
    if (client) return;
    for_division_members(team_record, division, [](Agent& a) {
        a.ai.order_timer.restart();
        // A random part in the interval keeps members from acting on the order in step. It also
        // replaces the zero interval that redecide_ai may have set during this same call.
        a.ai.order_interval = 1.0f + random_float();
    });
}

// A negative division announces the order for all divisions the agent leads, and one above 8 is
// announced as everyone.
void announce_agent_order(int team_record, int division, int agent, int code) {
    const Agent* a = has_current_battle() ? current_battle().agent_at(agent) : nullptr;
    if (!a) return;
    const int slot = program_context().session().find_player_by_agent(agent);
    const bool active = slot >= 0 && program_context().session().is_player_active(slot);
    Order_message message;
    // Without an active player the sender is -1, which leaves out the name prefix and keeps a host
    // from sending the line.
    message.set(active ? slot : -1, agent, 1);
    // The code has to go in first, since compose_text reads entry 0 as the order and the rest as
    // addressees.
    message.add_division(code);
    if (division < 0) {
        if (Team* team = battle_team(team_record)) team->report_divisions_led_by(agent, message);
    } else {
        message.add_division(division > 8 ? -1 : division);
    }
    message.announce();
}

// Accepts 0 for melee, 1 for ranged, 2 for blunt and 3 for any weapon; other values are ignored.
void set_division_weapon_usage(int team_record, int division, int usage) {
    Team* team = battle_team(team_record);
    Division* d = team ? team->division_at(division) : nullptr;
    if (!d || usage < 0 || usage > 3) return;
    d->weapon_order = usage;
    redecide_ai(team_record, division);
}

// Control 0 is fire at will, 1 hold fire and 2 fire at command. Without advanced formations the
// value is stored as it is and the AI decides again; with them only fire at will or not is kept,
// so 1 and 2 both store 0.
void set_division_fire_control(int team_record, int division, int control) {
    Team* team = battle_team(team_record);
    Division* d = team ? team->division_at(division) : nullptr;
    if (!d || control < 0 || control > 2) return;
    if (!advanced_formations()) {
        d->hold_fire = control;
        redecide_ai(team_record, division);
        return;
    }
    d->fire_at_will = control == 0 ? 1 : 0;
    if (control != 1 || is_client()) return;
    for_division_members(team_record, division, [](Agent& a) {
        // Each living human member gets its own random start value, so that the attack timers do
        // not run together.
        if (a.life_state == life_alive && a.is_human()) a.ai.attack_timer.reset(0.3f - random_float());
    });
}
