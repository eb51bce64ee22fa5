// The kill-feed icon a blow carries, death, the fall it plays, knock-downs and the kill feed.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/agents/Agent_proxy.h"
#include "program/src/agents/Agent_scan_table.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Battle_helpers.h"
#include "program/src/services/Program_context.h"
#include "program/src/combat/Agent_label.h"
#include "program/src/combat/Combat_messages.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Flag_bits.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Party.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Config.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorMath.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>
#include <string>

// Stores an index into kill_icon_tags in the blow. A missing item kind counts as a bare hand (2).
// Otherwise the item type chooses, refined by the damage type in bits 8-9 of swing_damage for one-
// and two-handed weapons, and by the bone for missiles.
void Agent::get_kill_icon(Blow& blow) const {
    const Item weapon{blow.weapon, blow.weapon_word};
    const Item_kind* kind = weapon.get_kind();
    int icon = -1;
    if (!kind) {
        icon = 2;
    } else {
        const int swing_type = (kind->swing_damage >> 8) & 3;
        const bool axe = (kind->flags & 0x4000000) != 0;
        // The head is bone 7 on a horse and bone 9 on other agents, so the same bone number means
        // different things by victim.
        const bool head = (is_horse_agent() && blow.bone == 7) || (!is_horse_agent() && blow.bone == 9);
        switch (kind->get_type()) {
        case item_type_one_handed:
            icon = swing_type == 0 ? (axe ? 14 : 12) : swing_type == 3 ? 12 : 16;
            break;
        case item_type_two_handed:
            icon = swing_type == 2 ? 19 : swing_type == 1 ? 18 : swing_type == 3 ? 13 : (axe ? 15 : 13);
            break;
        case item_type_polearm: {
            const Agent* a = has_current_battle() ? current_battle().agent_at(blow.attacker) : nullptr;
            // The couched lance icon needs an attacker still in the battle, couching and mounted
            // at this moment; otherwise a polearm shows the spear.
            icon = a && a->is_couching_lance() && a->horse_id >= 0 ? 1 : 17;
            break;
        }
        case item_type_bow:
            icon = head ? 0 : 4;
            break;
        case item_type_crossbow:
            icon = head ? 0 : 5;
            break;
        case item_type_thrown:
            if (head) {
                icon = 0;
            } else {
                switch (kind->capabilities & 0xff000) {
                case 0x30000:
                    icon = 6;
                    break;
                case 0x20000:
                    icon = 7;
                    break;
                case 0x40000:
                    icon = 8;
                    break;
                case 0x10000:
                    icon = 9;
                    break;
                default:
                    break;
                }
            }
            break;
        case item_type_pistol:
            icon = head ? 0 : 10;
            break;
        case item_type_musket:
            icon = head ? 0 : 11;
            break;
        default:
            break;
        }
        // A nonzero value in bits 24-26 replaces the icon with one of the custom tags: 3 gives 3 +
        // 19 = 22, ico_custom_3. A missile's headshot icon (0) is kept.
        if ((kind->flags & 0x7000000) && icon != 0) icon = static_cast<int>((kind->flags >> 24) & 7) + 19;
    }
    blow.kill_icon = icon == -1 ? 0 : icon;
}

namespace {

constexpr int act_fall_face_hold = 428;
constexpr int act_fall_chest_front = 429;
constexpr int act_fall_abdomen_hold_front = 430;
constexpr int act_fall_head_front = 431;
constexpr int act_fall_right_front = 432;
constexpr int act_fall_body_back = 433;
// The base of a run of codes: choose_fall_action adds random_int(3) to it, so the codes directly
// after it belong to rider falls too.
constexpr int act_fall_rider_right_forward = 434;
constexpr int act_rider_fall_right = 437;
constexpr int act_rider_fall_roll = 438;
constexpr int act_strike_fall_back_rise = 440;
constexpr int act_strike_fall_back_rise_upper = 441;
constexpr int act_horse_fall_right = 568;
constexpr int act_horse_fall_roll = 569;

constexpr int voice_die = 0;
constexpr int horse_modifier_lame = 30;
constexpr int horse_modifier_heavy_lame = 31; // counts as already crippled

// The order is fixed by the numbers get_kill_icon stores, which also travel in
// Agent_killed_message. Moving an entry changes what the kill feed draws.
constexpr const char* kill_icon_tags[27] = {
    " <img=ico_headshot> ", " <img=ico_couchedlance> ", " <img=ico_punch> ",       " <img=ico_horseimpact> ",
    " <img=ico_bow> ",      " <img=ico_crossbow> ",     " <img=ico_axethrow> ",    " <img=ico_knifethrow> ",
    " <img=ico_javelin> ",  " <img=ico_stonethrow> ",   " <img=ico_pistol> ",      " <img=ico_musket> ",
    " <img=ico_swordone> ", " <img=ico_swordtwo> ",     " <img=ico_axeone> ",      " <img=ico_axetwo> ",
    " <img=ico_blunt> ",    " <img=ico_spear> ",        " <img=ico_morningstar> ", " <img=ico_maul> ",
    " <img=ico_custom_1> ", " <img=ico_custom_2> ",     " <img=ico_custom_3> ",    " <img=ico_custom_4> ",
    " <img=ico_custom_5> ", " <img=ico_custom_6> ",     " <img=ico_custom_7> "};

Agent* battle_agent(int id) {
    return has_current_battle() ? current_battle().agent_at(id) : nullptr;
}

// The three parameters are shared state, so they are written before check_mission_triggers runs
// the event that may read them.
void fire_template_event(int event, int a, int b, int c) {
    trigger_parameters()[0] = a;
    trigger_parameters()[1] = b;
    trigger_parameters()[2] = c;
    check_mission_triggers(event);
}

// The delay before a fall may turn into a ragdoll: the last value of the action's first entry.
float fall_settle_time(const Agent& agent, int action, float fallback) {
    const Action_set* set = agent.action_set ? agent.action_set : &action_set;
    // The bounds check comes before the table access because callers may pass an action the
    // agent's own set does not have.
    if (action < 0 || action >= set->count) return fallback;
    const Animation_action& a = set->actions[action];
    if (a.sequence_count < 1) return fallback;
    const float value = a.sequences[0].value;
    // A value below 0.01, an infinity or a NaN gives the fallback; NaN passes the first comparison
    // and is caught by isfinite.
    return value < 0.01f || !std::isfinite(value) ? fallback : value;
}

void refresh_label(Agent& agent) {
    update_agent_label_visibility(agent);
}

// The name an agent has in the kill feed: its player's, its horse item's or its troop's.
std::string feed_name(const Agent& agent) {
    Session_service& session = program_context().session();
    if (const int slot = session.find_player_by_agent(agent.id); slot >= 0)
        if (std::string name = session.player_name(slot); !name.empty()) return name;
    if (agent.is_horse_agent()) {
        if (const Item_kind* kind = agent.horse_item.get_kind()) return kind->name.c_str();
    }
    if (const Troop* troop = agent_troop(agent)) return troop->get_name().c_str();
    return "unknown";
}

// Answers -1 when there is no local player or its agent is not in the battle; relation then turns
// that into 0.
int local_team() {
    const int own = program_context().session().local_player_slot();
    const int agent = own >= 0 ? program_context().session().player_agent(own) : -1;
    if (const Agent* a = battle_agent(agent)) return a->team;
    return -1;
}

// Only teams 0-7 reach the battle's callback. An id outside that range, or a battle without the
// callback, answers 0, so the -1 of a missing killer or local player is harmless here. The kill
// feed reads 1 as being on the same side.
int relation(int a, int b) {
    const Battle_context& battle = current_battle();
    if (a < 0 || b < 0 || a > 7 || b > 7 || !battle.team_relation) return 0;
    return battle.team_relation(battle, a, b);
}

void show_kill_feed(const Agent& victim, int attacker, int kill_icon) {
    const Agent* killer = battle_agent(attacker);
    std::string line;
    // The killer's name is left out when there is no killer or the victim killed itself, so the
    // line starts with the icon.
    if (killer && killer != &victim) line = feed_name(*killer);
    // The clamp keeps the index inside the 27 tags, as the icon may have come from another
    // machine's message.
    line += kill_icon_tags[std::clamp(kill_icon, 0, 26)];
    line += feed_name(victim);
    const int ta = killer ? killer->team : -1;
    const int tl = local_team();
    const bool suicide = !killer || killer == &victim;
    // A kill inside one side counts as a team kill only while the battle lets allies hurt each
    // other. A known team also means killer is not null, which the name lookups below rely on.
    const bool team_kill = ta >= 0 && relation(victim.team, ta) == 1 && !current_battle().ally_damage_blocked;
    const int own_slot = program_context().session().local_player_slot();
    const int own_agent = own_slot >= 0 ? program_context().session().player_agent(own_slot) : -1;
    std::uint32_t colour;
    // The colour is seen from the local player: this branch is for a killer who is the player's
    // own agent or on its side, the other for the rest. The same event swaps colours between them:
    // a plain kill is 0xff33dd11 here and 0xffff4422 there.
    if ((killer && killer->id == own_agent) || relation(tl, ta) == 1) {
        if (suicide)
            colour = 0xffff4422u;
        else if (ta < 0)
            colour = 0xff33dd11u;
        else if (team_kill) {
            show_combat_message("ui_value_killed_teammate", {feed_name(*killer).c_str()}, 0xff881100u);
            colour = 0xff881100u;
        } else
            colour = 0xff33dd11u;
    } else {
        if (suicide)
            colour = 0xff33dd11u;
        else if (ta < 0)
            colour = 0xffff4422u;
        else if (team_kill) {
            show_combat_message("ui_value_killed_teammate", {feed_name(*killer).c_str()}, 0xff33dd11u);
            colour = 0xff33dd11u;
        } else
            colour = 0xffff4422u;
    }
    UI_manager.display_message(qorString(line.c_str()), colour);
}

// The campaign's wear of the player's horse when it falls under the player.
void wear_player_horse(const Agent& horse) {
    Battle_context& battle = current_battle();
    const Agent* rider = battle_agent(horse.rider_id);
    const Item_kind* kind = horse.horse_item.get_kind();
    if (battle.is_multiplayer || current_network_role() != role_single_player || !current_game || !rider ||
        rider->id != battle.player_agent || horse.id != battle.player_horse || !kind ||
        (kind->flags & 0x1000) || !current_battle().template_has_flag_2())
        return;
    // Checks that the player troop has a record before its number is used as an index below.
    if (!current_game->troop_record(current_game->player_troop)) return;
    Item& owned = current_game->troops[current_game->player_troop].equipment[8];
    const int modifier = owned.get_modifier();
    // Wear goes in two stages with a 20% chance each: a horse that is not yet lame may become
    // lame, and one that already is may be lost at a later fall.
    if (owned.kind < 0 || (modifier != horse_modifier_lame && modifier != horse_modifier_heavy_lame)) {
        if (random_float() < 0.2f) {
            show_combat_message("ui_horse_crippled", {}, 0xffeebbbbu);
            // Keeps the item as it was before set_modifier changes the troop's entry, since the
            // replacement call needs the old item beside the new one.
            const Item old = owned;
            if (owned.kind >= 0) owned.set_modifier(horse_modifier_lame);
            program_context().battle_mission().replace_player_item(old,
                                                                   old.with_modifier(horse_modifier_lame));
        }
    } else if (random_float() < 0.2f) {
        show_combat_message("ui_horse_fell_dead", {}, 0xffeebbbbu);
        // The horse leaves the mirrored items too, which go back to the troop after the battle.
        program_context().battle_mission().replace_player_item(owned, Item{});
        owned = Item{};
    }
}

// The horse's share of die(): the horse falls, its rider is thrown off and the links between them
// are cut. kind 1 is a fall at speed, which rolls; other kinds drop to the side. impulse and cells
// are used only on a client, where they come from the host's message.
void horse_dies(Agent& horse, int attacker, int kind, const std::int32_t (&cells)[3],
                const qorVector& impulse, bool client) {
    horse.hit_points = 0.0f;
    horse.life_state = life_killed;
    // The scan table holds its own copy of some agent fields, so this call follows each change of
    // life_state or crouch_mode in this code.
    note_agent_scan_fields(horse);
    horse.body_state = body_state_out;
    horse.body_state_timer.restart();
    refresh_label(horse);
    wear_player_horse(horse);
    const bool fast = kind == 1;
    horse.set_action(0, fast ? act_horse_fall_roll : act_horse_fall_right);
    horse.play_step_sound(4, true);
    if (fast) horse.control_timer.reset(-2.4f);
    // The rider is looked up once here, while horse.rider_id still names it; the steps below use
    // this pointer.
    Agent* rider = battle_agent(horse.rider_id);
    if (rider) {
        if (client) rider->impulse_direction = fast ? impulse : qorVector{};
        rider->set_action(0, fast ? act_rider_fall_roll : act_rider_fall_right);
        rider->free_velocity = qorVector{};
        rider->control_timer.reset(-2.4f);
        rider->pushed_by = -1;
        rider->motion_flags &= ~1;
    }
    // A rolling fall waits a fixed 1 second before the ragdoll; a sideways fall waits for the
    // action's own settle time. Timers are started below zero to give the delay.
    horse.ragdoll_timer.reset(-(fast ? 1.0f : fall_settle_time(horse, act_horse_fall_right, 1.0f)));
    if (rider) {
        rider->get_off_guard.arm_once(2.0f);
        if (client) {
            // A client takes the rider's cell from the host's message, and does not fire event
            // -56, which belongs to the side that decides the death.
            std::copy(cells, cells + 3, rider->coarse_cell);
        } else {
            fire_template_event(-56, rider->id, horse.id, 0);
        }
        // The rider is unlinked only after event -56, so its triggers still find rider and horse
        // together. On foot it then needs a physics proxy of its own.
        rider->horse_id = -1;
        if (!rider->character_proxy) create_physics_proxy(*rider);
    }
    fire_template_event(-26, horse.id, attacker, 0);
    horse.rider_id = -1;
}

} // namespace

// Picks the fall from the victim's facing, the attacker's position and stored_blow, so the blow
// must be stored before die() runs. The result is partly random, which is why the host sends the
// chosen code and clients play that instead of choosing again.
int Agent::choose_fall_action(int attacker) const {
    if (horse_id >= 0) return act_fall_rider_right_forward + random_int(3);
    const Agent* a = battle_agent(attacker);
    const qorVector from = a ? a->position : qorVector{};
    const qorVector to_attacker = from.subtract(position);
    // An attacker behind or exactly to the side gives a dot product of 0 or less, and the body
    // falls by the back action whatever bone was hit.
    if (!(dot_product(movement_dir, to_attacker) > 0.0f)) return act_fall_body_back;
    const Blow& blow = stored_blow;
    const bool missile = blow.from_missile != 0;
    // A missile to bone 9 takes this fall every time and a melee blow about 70% of the time; the
    // rest reach act_fall_head_front two lines down.
    if (blow.bone == 9 && (missile || random_float() < 0.7f)) return act_fall_face_hold;
    if (blow.bone == 0 || blow.bone == 7) return act_fall_abdomen_hold_front;
    if (blow.bone == 9) return act_fall_head_front;
    if (!missile && dot_product(blow.direction, movement_frame.x_axis) > 0.3f) return act_fall_right_front;
    return act_fall_chest_front;
}

// True while the lower channel still plays the knock-down on foot. A rider only gets a hit
// reaction from knock_down and so does not count.
bool Agent::knocked_down() const {
    return action_channels[lower_channel].action == act_strike_fall_back_rise;
}

// Used by die() in place of death when knock_down_only is set. A human on foot falls and is pushed
// back against its facing, a rider stays in the saddle, and both return to base_hit_points. Other
// agents are left as they are. Answers the whole hit points.
int Agent::knock_down(int attacker) {
    if (!is_human()) return hit_points_int;
    crouch_mode = 0;
    note_agent_scan_fields(*this);
    if (horse_id < 0) {
        set_action(0, act_strike_fall_back_rise);
        set_action(1, act_strike_fall_back_rise_upper);
        motion_flags &= ~1;
        control_timer.reset(-0.6f);
        pushed_by = -1;
        free_velocity.add_in_place(movement_dir.scaled(-0.6f));
    } else {
        set_action(1, choose_hit_reaction_action(0));
    }
    fire_template_event(-27, id, attacker, 0);
    hit_points = base_hit_points;
    // Rounds up, so 54.2 becomes 55 and a small positive remainder never shows as 0.
    hit_points_int = ceil_to_int(hit_points);
    return hit_points_int;
}

// Decides the death on the host or in single player, or replays it on a client from the received
// message. Horses branch off to horse_dies and return early; humans go on to the choice between
// killed and unconscious, the fall, the voice and a possible ragdoll push.
void Agent::die(int attacker, int kill_icon, const std::int32_t (&cells)[3], const qorVector& impulse,
                const Agent_killed_message* received) {
    Battle_context& battle = current_battle();
    // A kill by a ridden horse is credited to its rider. This comes first so that the knock-down,
    // the message, the events and the kill feed all name the same attacker.
    if (const Agent* a = battle_agent(attacker); a && a->is_horse_agent() && battle_agent(a->rider_id))
        attacker = a->rider_id;
    if (knock_down_only) {
        knock_down(attacker);
        return;
    }
    program_context().battle_mission().set_used_mission_object(*this, -1);
    used_mission_object = -1;
    use_timer.restart();
    if (id == battle.player_agent && battle.use_progress > 0.0f) battle.use_progress = -1.0f;
    is_retreating = 0;

    const int role = current_network_role();
    // A client without a message decides the death itself, as a single-player game does.
    const bool client = role == role_client && received;
    int kind;
    int fall = -1;
    qorVector push = impulse;
    if (client) {
        kind = received->kind;
        // A host's code outside the action set plays no fall (the peer's word is not trusted).
        const Action_set* set = action_set ? action_set : &::action_set;
        fall = received->fall_action >= 0 && received->fall_action < set->count ? received->fall_action : -1;
        push = {received->impulse[0], received->impulse[1], received->impulse[2], 0.0f};
    } else if (is_human()) {
        kind = 2;
        fall = choose_fall_action(attacker);
    } else {
        // For a horse, kind tells a fall at speed: 4.0 gives 1, while 3.5 and below give 0. Humans
        // get 2, or 3 when a ragdoll shot goes with the message.
        kind = speed[1] > 3.5f ? 1 : 0;
    }
    if (is_host_role(role)) {
        Agent_killed_message m;
        m.victim = id;
        m.attacker = attacker;
        m.kill_icon = kill_icon;
        // Limits each axis of the sent impulse to 50 either way, so 72 goes out as 50.
        push = {std::clamp(push.x, -50.0f, 50.0f), std::clamp(push.y, -50.0f, 50.0f),
                std::clamp(push.z, -50.0f, 50.0f), 0.0f};
        if (kind == 2 && death_shot_bone >= 0 && module_settings.sync_ragdoll_effects) kind = 3;
        m.kind = kind;
        m.impulse[0] = push.x;
        m.impulse[1] = push.y;
        m.impulse[2] = push.z;
        m.fall_action = fall;
        m.shot_bone = death_shot_bone;
        m.shot_direction[0] = death_shot_direction.x;
        m.shot_direction[1] = death_shot_direction.y;
        m.shot_direction[2] = death_shot_direction.z;
        // The message is filled before horse_dies runs, because that clears rider_id and this flag
        // would then always be 0.
        m.horse_has_rider = is_horse_agent() && battle_agent(rider_id) ? 1 : 0;
        std::copy(cells, cells + 3, m.cells);
        program_context().host_messages().send_agent_killed(m);
    }
    if (is_horse_agent()) {
        horse_dies(*this, attacker, kind, cells, push, client);
    }
    // Horses that belonged to the dead agent lose their owner, so no horse keeps an id that stands
    // for a dead one.
    for (int i = 0; i < battle.agents.count; ++i)
        if (Agent* owned = battle.agent_at(i); owned && owned->horse_owner_id == id)
            owned->horse_owner_id = -1;
    // Stands before the return for horses, so their deaths are listed too.
    if (battle.is_multiplayer && config.verbose_casualties) show_kill_feed(*this, attacker, kill_icon);
    if (is_horse_agent()) return;

    float survival = 0.0f;
    const Agent* player = battle_agent(battle.player_agent);
    // Only allies of the player gain from first aid: level 5 gives 0.25 + 5 * 0.04 = 0.45. For
    // others the chance stays 0.
    if (player && player->is_ally_of(*this) && current_game &&
        current_game->parties.is_valid_id(current_game->main_party_id))
        survival = 0.25f + 0.04f * static_cast<float>(current_game->parties.get(current_game->main_party_id)
                                                          .get_skill_level(*current_game, skill_first_aid));
    const Troop* troop = agent_troop(*this);
    // The mission flag spares everyone, even troops marked to always die. Without it that mark
    // comes first, then damage type 2, a missing troop or a hero spares the victim, and the
    // survival roll is the last resort.
    bool unconscious = (battle.mission_flags & 1) != 0;
    if (!unconscious && !(troop && (troop->flags & troop_flag_always_dies))) {
        unconscious =
            stored_blow.damage_type == 2 || !troop || troop->is_hero() || random_float() <= survival;
    }
    life_state = unconscious ? life_unconscious : life_killed;
    note_agent_scan_fields(*this);
    // Fired after life_state is set, so triggers see the outcome; the third parameter is 1 for
    // unconscious and 0 for killed.
    fire_template_event(-26, id, attacker, unconscious ? 1 : 0);

    hit_points = 0.0f;
    hit_points_int = 0;
    body_state = body_state_out;
    body_state_timer.restart();
    // The skeleton freezes when the body settles: frozen now, the fall would never play.
    death_horse = horse_id;
    ragdoll_timer.reset(-(fall >= 0 ? fall_settle_time(*this, fall, 0.5f) : 0.5f));
    refresh_label(*this);
    // The horse loses the rider's last commands, which it would otherwise go on obeying, and is
    // marked as retreating. The rider's horse_id is not cleared here, unlike when the horse dies.
    if (Agent* horse = battle_agent(horse_id)) {
        horse->control.action_flags = 0;
        horse->control.movement_flags = 0;
        horse->ai.state = 0;
        horse->ai.decision_interval = 10.0f;
        horse->ai.decision_timer.restart();
        horse->is_retreating = 1;
        horse->body_state_timer.restart();
    }
    // A silent blow suppresses the cry where the death is decided; a client replaying a message
    // plays it regardless of its own stored blow.
    if (client || !(stored_blow.flags & blow_flag_silent)) play_skin_voice(is_host_role(role), voice_die);
    crouch_mode = 0;
    note_agent_scan_fields(*this);
    if (fall >= 0) set_action(0, fall);
    refresh_label(*this);
    death_timer.restart();

    const int shot_bone = client ? received->shot_bone : death_shot_bone;
    // The push needs a recorded bone, room under the configured ragdoll limit and a skeleton to
    // act on. Without them the body keeps the fall action and the delay set above.
    if (shot_bone >= 0 && physics_manager().ragdoll_count < config.ragdoll_limit &&
        agent_body_skeleton(*this)) {
        qorVector d = client ? qorVector{received->shot_direction[0], received->shot_direction[1],
                                         received->shot_direction[2], 0.0f}
                             : death_shot_direction;
        d.w = 0.0f;
        d.normalize();
        // Tilts the push upwards and bounds it, so a shot from above does not drive the body into
        // the ground: -0.5 becomes -0.1, and 0.4 becomes 0.5.
        d.z = std::clamp(d.z + 0.2f, -0.1f, 0.5f);
        // A victim running into the shot, faster than 1 and more than half opposed to it, is
        // pushed 1.5 times as hard.
        if (speed[1] > 1.0f && dot_product(movement_dir, d) < -0.5f) d = d.scaled(1.5f);
        impulse_bone = shot_bone;
        impulse_direction = d;
        impulse_countdown = 0.0f;
        // Replaces the settle delay set earlier, so the ragdoll takes over almost at once; this
        // must stay after that reset.
        ragdoll_timer.reset(-0.001f);
        death_shot_bone = -1;
    }
}
