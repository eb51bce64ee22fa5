/*
 * Resolves the blow stored on an agent: the damage is scaled by the single-player difficulty
 * settings, mission scripts may replace it, and the victim's health is lowered. Sounds, damage
 * lines, the missile's end, death or knock-back, experience and casualty counts come after that,
 * because they use the final damage or the new health. A horse takes a shorter path and returns
 * before reactions, experience and casualties. The helpers share the current battle and game, the
 * player's config and the module settings. The public functions at the end also turn experience
 * into troop levels, and that part works outside a battle too.
 */
#include "program/src/combat/Receive_blows.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_scan_table.h"
#include "program/src/agents/Agent_sounds.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Battle_helpers.h"
#include "program/src/combat/Blood.h"
#include "program/src/combat/Blows.h"
#include "program/src/data/Game_session.h"
#include "program/src/services/Program_context.h"
#include "program/src/combat/Combat_messages.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Party.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/shell/Achievement_manager.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Sound_kind_table.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/App_globals.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorMath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr int ai_state_leaving_riderless = 14;
// Passed to die when there is no rider whose coarse cell could be handed on.
constexpr std::int32_t cells_none[3] = {-10000, -10000, -10000};
// Sums are formed in 64 bits and held to this value, so narrowing them back to 32 bits cannot
// overflow.
constexpr std::int32_t experience_cap = INT32_MAX - 1;

constexpr std::uint32_t colour_received = 0xffe0c0c0u;
constexpr std::uint32_t colour_delivered = 0xfffffefbu;
constexpr std::uint32_t colour_head_shot = 0xffffdd11u;
constexpr std::uint32_t colour_shot_difficulty = 0xffaaaaaau;
constexpr std::uint32_t colour_proficiency = 0xffffdf44u;
constexpr std::uint32_t colour_experience = 0xffffffffu;
constexpr std::uint32_t colour_level_up = 0x00fff000u;

// The position is the proficiency index. 0 to 2 are melee skills and 3 upwards are shooting ones,
// the boundary at which train_proficiency starts to weigh shot difficulty.
constexpr const char* proficiency_keys[troop_proficiency_count] = {
    "ui_one_handed_weapons", "ui_two_handed_weapons", "ui_polearms", "ui_archery",
    "ui_crossbows",          "ui_throwing",           "ui_firearms"};

// Gives null outside a battle, so callers need to test just the pointer. The id goes to agent_at
// unchecked.
Agent* agent_of(int id) {
    return has_current_battle() ? current_battle().agent_at(id) : nullptr;
}

// Reads the current battle without testing for one, so a battle must exist. add_troop_experience,
// which can run without one, makes its own test instead.
bool single_player() {
    return !current_battle().is_multiplayer && current_network_role() == role_single_player;
}

// The agent of a victim that counts as the player's party: a horse counts by its rider.
bool in_player_party(const Agent& victim) {
    // When no rider is found for a horse, person is null and the horse counts as nobody's.
    const Agent* person = victim.is_horse_agent() ? agent_of(victim.rider_id) : &victim;
    return person && current_game && person->party_no == current_game->main_party_id;
}

void make_leave(Agent& horse) {
    horse.is_retreating = 1;
    horse.ai.state = ai_state_leaving_riderless;
}

// The statistic's number doubles as the achievement's id. A negative stored value counts as zero,
// so the first count then writes 1. Because the test is >=, unlock is called again on later counts
// past the goal.
void count_achievement(int statistic, int unlock_at) {
    const int value = std::max(achievement_manager.get_stat(statistic), 0) + 1;
    achievement_manager.set_stat(statistic, value);
    if (value >= unlock_at) achievement_manager.unlock(statistic);
}

// The two tests add up to an index into four sounds: 1 for damage of 9 or more, 2 for 14 or more
// absorbed. A sharp blow with damage 12 and 20 absorbed gives 1 + 2 = 3, sound 120; damage 5 with
// 3 absorbed gives sound 117.
int hit_sound(float damage, int absorbed, bool blunt) {
    const int heavy = damage >= 9.0f ? 1 : 0;
    const int stopped = absorbed >= 14 ? 2 : 0;
    static constexpr int sharp[4] = {117, 118, 119, 120};
    static constexpr int dull[4] = {121, 122, 123, 124};
    return blunt ? dull[heavy + stopped] : sharp[heavy + stopped];
}

void play_hit_sound(Agent& victim, const Blow& blow, const Item_kind* kind, float damage) {
    if (!kind) {
        victim.play_sound(true, 101, 101, 0.15f);
    } else if (kind->is_ranged_weapon()) {
        if (kind->get_type() == item_type_crossbow && module_settings.use_crossbow_as_firearm)
            victim.play_sound(true, 128, 129, 0.1f);
        else
            victim.play_sound(true, 100, 102, 0.1f);
    } else {
        // Either the kind's flag or the blow's own damage type selects the dull row, so a weapon
        // without the flag still sounds dull when it deals type 2.
        const bool blunt = (kind->flags & 0x20000u) != 0 || blow.damage_type == 2;
        const int sound = hit_sound(damage, blow.absorbed, blunt);
        victim.play_sound(true, sound, sound, 0.15f);
    }
}

// The first matching case wins, so a player who hurts himself reads it as damage received. A
// charge by the player's horse prints nothing when the damage rounds to 0, while the other lines
// do print a 0.
void show_damage_line(const Agent& victim, int attacker, float damage) {
    if (!config.verbose_damage || !single_player()) return;
    const Battle_context& battle = current_battle();
    const int player = battle.player_agent;
    const Agent* player_agent = agent_of(player);
    const int player_horse = player_agent ? player_agent->horse_id : -1;
    const int n = round_to_int(damage);
    if (player >= 0 && victim.id == player) {
        show_combat_message("ui_received_number_damage", {n}, colour_received);
    } else if (player_horse >= 0 && victim.id == player_horse) {
        show_combat_message("ui_horse_received_number_damage", {n}, colour_received);
    } else if (player >= 0 && attacker == player) {
        // A horse without a rider is reported with the plain wording, like a soldier.
        const bool ridden_horse = victim.is_horse_agent() && agent_of(victim.rider_id);
        show_combat_message(ridden_horse ? "ui_delivered_number_damage_to_horse"
                                         : "ui_delivered_number_damage",
                            {n}, colour_delivered);
    } else if (player_horse >= 0 && attacker == player_horse && n != 0) {
        show_combat_message("ui_horse_charged_for_number_damage", {n}, colour_delivered);
    }
}

// The end of the missile that struck: it stays in the victim or is taken away.
void end_missile(const Agent& victim, const Blow& blow, float damage) {
    // The caller must have checked that the blow has a missile. The health read below is the value
    // after the damage, so this has to run after set_health.
    Missile& missile = *blow.missile;
    const Item_kind* ammo = missile.ammo.get_kind();
    // True when 0x10000 is the sole bit set in the whole 64-bit capability field, which is
    // compared in two halves. Such ammunition does not stick.
    const bool bare_stone = ammo &&
                            static_cast<std::uint32_t>(ammo->capabilities & 0xffffffffu) == 0x10000u &&
                            (ammo->capabilities >> 32) == 0;
    // Damage of 7 or less does not stick. A hit on bone 9 needs more: 40 damage that leaves the
    // victim standing removes the missile, while 80 damage, or 40 that brings health under 1,
    // leaves it in.
    const bool sticks = !bare_stone && (current_battle().mission_flags & 1) == 0 && damage > 7.0f &&
                        (victim.hit_points < 1.0f || blow.bone != 9 || damage > 75.0f);
    if (sticks && missile.state == missile_flying)
        missile.stick_in_agent(victim.id, blow.bone, blow.position);
    else
        missile.remove();
}

void die(Agent& agent, int attacker, int kill_icon, const std::int32_t (&cells)[3]) {
    agent.die(attacker, kill_icon, cells, qorVector{});
}

void blood(Agent& agent, float damage) {
    agent.create_blood_effects(damage);
}

// Expects the health to be lowered already. Under 1 the horse dies, with its rider's cell passed
// along if it has one; otherwise it may rear. Blood is drawn on both paths.
void horse_takes_blow(Agent& horse, const Blow& blow, const Item_kind* kind, const Agent* attacker,
                      float damage) {
    const Agent* rider = agent_of(horse.rider_id);
    if (horse.hit_points < 1.0f) {
        die(horse, blow.attacker, 0, rider ? rider->coarse_cell : cells_none);
        blood(horse, damage);
        return;
    }
    if (module_settings.horses_rear_with_attack) {
        // Besides a blow flagged as couched on foot, a thrust of damage type 1 with a polearm
        // longer than 1.3 m can stop a horse.
        const bool long_pike = kind && kind->get_type() == item_type_polearm && kind->get_length_m() > 1.3f &&
                               blow.damage_type == 1 && blow.thrust;
        const qorVector forward = horse.movement_frame.y_axis;
        // The horse must be fast enough and the attacker on foot and ahead of it. With the horse
        // at y = 0 facing +y and the attacker at y = 2, the difference is -2 and the dot product
        // -2, which passes the -0.5 test. The last test wants a lower-body action under 74, so a
        // horse already rearing with 559 is not restarted.
        if ((long_pike || (blow.flags & blow_flag_couched_on_foot)) &&
            horse.speed[1] > module_settings.lance_pike_effect_speed && attacker &&
            attacker->horse_id == -1 &&
            dot_product(horse.position.subtract(attacker->position), forward) < -0.5f &&
            (horse.action_channels[lower_channel].action & 0xfff) < 74) {
            horse.play_step_sound(4, true);
            horse.set_action(lower_channel, 559); // act_horse_rear
        }
    }
    blood(horse, damage);
}

void count_kill_achievements(const Agent& victim, const Agent& person, const Item_kind* kind) {
    Agent* player = agent_of(current_battle().player_agent);
    // The person is the rider when a horse struck, so trampling counts for the player as well.
    // Allies are left out. The call comes before die, so it does not distinguish a kill from a
    // knock-out.
    if (!player || person.id != player->id || victim.is_ally_of(*player)) return;
    // Stays -1 without a weapon kind, which skips the weapon-specific counts but not the general
    // ones.
    const int index = kind ? kind->get_weapon_proficiency(person.get_wielded_item(1).kind != -1) : -1;
    count_achievement(14, 500);
    if (player->skin_no != 0 && victim.skin_no == 0) count_achievement(2, 50);
    if (index == 5) count_achievement(3, 75);
    const int right_slot = player->wielded_item[0];
    if (right_slot >= 0 && right_slot < agent_weapon_slots &&
        player->item_alternative_usages[right_slot] != 0)
        count_achievement(12, 10);
    if ((index == 3 || index == 4) && player->horse_id != -1) count_achievement(5, 75);
}

// Counts the running ragdolls over the whole battle on each call, so a limit of 0 means there is
// no free place.
bool ragdoll_free() {
    int active = 0;
    const Battle_context& battle = current_battle();
    for (int id = 0; id < battle.agents.count; ++id)
        if (const Agent* a = battle.agent_at(id); a && a->ragdoll_active) ++active;
    return active < config.ragdoll_limit;
}

// Stores the bone and direction of a lethal shot on the victim, provided that all the conditions
// hold; otherwise the victim's fields stay as they were. The caller runs it before die.
void keep_killing_shot(Agent& victim, const Blow& blow, const Item_kind* kind, float damage) {
    const int bone = blow.bone;
    const bool excluded = bone == 3 || bone == 6 || bone == 12 || bone == 13 || bone == 17 || bone == 18;
    // The shot must come from a weapon that needs loading, do more than 10 damage and not fall
    // steeply: a direction with z at -0.2 or lower is turned away, as are the listed bones.
    if (!config.realistic_headshots || !victim.is_human() || !kind || !kind->needs_loading() ||
        damage <= 10.0f || blow.missile_direction.z <= -0.2f || excluded)
        return;
    // On foot the shot must run roughly along the victim's facing. For unit vectors, a shot from
    // the front or back gives 1 and passes, one square from the side gives 0 and does not. Riders
    // skip this test.
    if (victim.horse_id == -1 && std::fabs(dot_product(victim.movement_dir, blow.missile_direction)) <= 0.5f)
        return;
    if (!ragdoll_free()) return;
    victim.death_shot_bone = bone;
    victim.death_shot_direction = blow.missile_direction;
}

// The knock-back of a blow on a soldier on foot: where it pushes and which reactions play.
struct Reaction {
    // -1 means that no action is set for that part of the body.
    int full_body = -1;
    int upper_body = -1;
    bool pushed = false;
    // Read by the caller when pushed is true, and meaningless otherwise.
    qorVector push;
};

// Chooses reaction and push without touching the victim. The random u is the same draw that
// receive_blows used to decide whether the victim holds, so the two outcomes are linked.
Reaction react_on_foot(Agent& victim, const Blow& blow, const Item_kind* kind, bool interrupts, float u) {
    Reaction r;
    const float raw = blow.raw_damage;
    const int type = kind ? kind->get_type() : 0;
    const std::uint32_t second = kind ? static_cast<std::uint32_t>(kind->flags >> 32) : 0u;
    const bool polearm = type == item_type_polearm;
    // Shots, polearms lacking the 0x40 bit and forced knock-backs are settled here. Other blows,
    // including those without a weapon, go on to the part below.
    if ((kind && (kind->is_ranged_weapon() || (polearm && (second & 0x40u) == 0))) || blow.knock_back) {
        // This branch reacts to nothing that fails to interrupt. The part below does fill in a
        // reaction, but the caller then ignores it.
        if (!interrupts) return r;
        // The chance depends on the weapon type. With u = 0.35 and raw damage 20 a thrown weapon
        // pushes, but a bow does not, since it needs u under 0.3 and raw damage over 25.
        r.pushed = blow.knock_back || (polearm && u < 0.5f && raw > 15.0f) ||
                   (type == item_type_thrown && u < 0.4f && raw > 15.0f) ||
                   ((type == item_type_bow || type == item_type_crossbow) && u < 0.3f && raw > 25.0f);
        if (r.pushed) {
            r.full_body = victim.choose_hit_reaction_action(2);
            r.push = blow.push_direction.scaled(u * 0.2f + 2.1f);
        } else {
            r.full_body = victim.choose_hit_reaction_action(1);
        }
        return r;
    }
    const float weight = kind ? kind->weight : 1.0f;
    // A couched blow over 10 raw damage knocks down outright, a type 2 blow by chance. Raw damage
    // 30 with weight 3 gives 5 * 0.015 * 0.99, about 0.074; the limits cap it at 0.3, and at 20
    // raw damage or less it is zero or negative. A weapon must also carry the 0x40 bit, and a
    // victim already playing 440 is not knocked down afresh.
    const bool knock_down = (((blow.flags & blow_flag_couched) && raw > 10.0f) ||
                             (blow.damage_type == 2 && u < std::min((raw - 20.0f) * 0.5f, 10.0f) * 0.015f *
                                                               std::min(weight * 0.33f, 2.0f))) &&
                            (blow.flags & blow_flag_crushed_through) == 0 &&
                            (!kind || (second & 0x40u) != 0) &&
                            victim.action_channels[lower_channel].action != 440;
    if (knock_down) {
        r.full_body = 440; // act_strike_fall_back_rise
        r.upper_body = 441;
        r.pushed = true;
        // Pushes the victim backwards from its own facing; a couched blow adds its own direction
        // on top.
        r.push = victim.movement_dir.scaled(-0.6f);
        if (blow.flags & blow_flag_couched) r.push = r.push.add(blow.push_direction.scaled(u * 0.4f + 1.5f));
        return r;
    }
    r.upper_body = victim.choose_hit_reaction_action(1);
    // Here the push grows with the raw damage: raw 20 and u2 = 0.4 give 1.0 * 50 * 0.02 = 1.0
    // along the blow, plus a random sideways part of at most a quarter unit for draws in 0..1.
    if ((blow.flags & blow_flag_couched) || (raw > 15.0f && u < 0.3f)) {
        const float u1 = random_float();
        const float u2 = random_float();
        r.pushed = true;
        r.push = victim.movement_frame.x_axis.scaled((u1 - 0.5f) * 0.5f)
                     .add(blow.push_direction.scaled((u2 + 0.6f) * (raw + 30.0f) * 0.02f));
    }
    return r;
}

void apply_push(Agent& victim, const Agent* attacker, qorVector push) {
    // Refuses a new push while the timer reset below is still negative and bit 0 of the motion
    // flags is clear. Without this, quick blows would add up their velocities.
    if ((victim.motion_flags & 1) == 0 && victim.control_timer.get_elapsed_time() < 0.0f) return;
    victim.crouch_mode = 0;
    note_agent_scan_fields(victim);
    victim.motion_flags &= ~1;
    victim.control_timer.reset(-0.6f);
    victim.pushed_by = attacker ? attacker->id : -1;
    // A horse's push is replaced by one along z alone. This stands before both uses, so the local
    // velocity and the message to the player agree.
    if (attacker && attacker->is_horse_agent()) push = {0.0f, 0.0f, 1.0f, 0.0f};
    victim.free_velocity.add_in_place(push);
    // The host tells the player who controls the agent about the push. Agents run by the AI have
    // no one to tell.
    if (is_host_role(current_network_role()) && victim.controller != controller_ai) {
        Session_service& session = program_context().session();
        Host_message_service& host = program_context().host_messages();
        const int slot = session.find_player_by_agent(victim.id);
        if (slot >= 0) host.send_knock_back(slot, victim.id, push);
    }
}

// The worth of the victim is cut to a tenth when mission flag 1 is set: a level 10 victim gives 40
// points, or 4 with the flag. Nothing is given when less than one whole point is left.
void grant_experience(const Agent& victim, Agent& person, const Troop& troop) {
    const Troop* victim_troop = agent_troop(victim);
    float x = static_cast<float>(victim_troop ? xp_for_defeat(*victim_troop) : 0);
    if (current_battle().mission_flags & 1) x *= 0.1f;
    const int whole = static_cast<int>(x);
    if (whole <= 0) return;
    // A hero's points go to the troop at once and may raise its level in mid-battle. Other
    // soldiers collect theirs on the agent, in regular_xp.
    if (troop.is_hero()) {
        const bool player = person.troop_no == current_game->player_troop;
        const float factor =
            player ? module_settings.player_xp_multiplier : module_settings.hero_xp_multiplier;
        add_troop_experience(*current_game, person.troop_no,
                             static_cast<int>(static_cast<float>(whole) * factor));
    } else {
        const std::int64_t sum =
            static_cast<std::int64_t>(person.regular_xp) +
            static_cast<std::int64_t>(static_cast<float>(whole) * module_settings.regulars_xp_multiplier);
        person.regular_xp = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, 0, experience_cap));
    }
}

// Multiplies a factor for the target's crossing speed by one for distance, and holds the result to
// 1..12. A still target 16 units away gives 1 * 1.5 = 1.5; crossing at 4 units it gives 2 * 1.5 =
// 3.
float shot_difficulty(const Agent& victim, const Agent& attacker) {
    qorVector p = victim.position.subtract(attacker.position);
    qorVector v = agent_velocity(victim.id).subtract(agent_velocity(attacker.id));
    // Both lengths must be taken before normalize. The cross product of the unit vectors then
    // gives the sine of the angle between them, and times the speed that is the sideways speed.
    const float distance = p.length();
    const float speed = v.length();
    p.normalize();
    v.normalize();
    const float across = cross_product(v, p).length();
    return std::clamp(((across * speed + 4.0f) * 0.25f) * ((distance + 4.0f) * 0.25f * 0.3f), 1.0f, 12.0f);
}

// Indexes the troop table directly, so the attacker's troop number must be valid; the caller has
// already found a hero troop for it.
void train_proficiency(const Agent& victim, const Agent& attacker, const Blow& blow, const Item_kind& kind,
                       float damage) {
    Troop& troop = current_game->troops[attacker.troop_no];
    const int index = kind.get_weapon_proficiency(attacker.get_wielded_item(1).kind != -1);
    if (index < 0 || index >= troop_proficiency_count) return;
    const int old = static_cast<int>(troop.proficiencies[index]);
    const Troop* victim_troop = agent_troop(victim);
    // A level 10 victim and 20 damage give 20 * 0.05 * 20 = 20. A shot of difficulty 1.5 makes
    // that 30, and the final 0.02 leaves 0.6 to add.
    float gain = static_cast<float>((victim_troop ? victim_troop->level : 0) + 10) * 0.05f * damage;
    if (current_battle().mission_flags & 1) gain *= 0.33f;
    if (index >= 3) {
        const float s = shot_difficulty(victim, attacker);
        if (attacker.id == current_battle().player_agent && config.verbose_shot_difficulty &&
            single_player()) {
            // The bonus for bone 9 raises the displayed number and the achievement tests below,
            // while the gain uses the plain difficulty.
            const float shown = blow.bone == 9 ? s * 1.2f : s;
            show_combat_message("ui_shot_difficulty", {static_cast<double>(shown)}, colour_shot_difficulty);
            if (index != 5 && shown >= 10.0f) achievement_manager.unlock(9);
            if (index == 5 && shown >= 5.0f) achievement_manager.unlock(10);
            if (index == 4 && shown >= 6.0f) achievement_manager.unlock(11);
        }
        gain *= s;
    }
    troop.add_proficiency(index, gain * 0.02f);
    const int now = static_cast<int>(troop.proficiencies[index]);
    // Both values were cut to whole numbers, so a gain such as 50.2 to 50.8 passes without a
    // message. Troops other than number 0 train silently.
    if (attacker.troop_no != 0 || now <= old) return;
    char name[128] = "";
    get_weapon_proficiency_name(index, name, static_cast<int>(sizeof(name)));
    if (now - old == 1)
        show_combat_message("ui_you_have_improved_your_proficiency_in_value_to_number", {name, now},
                            colour_proficiency);
    else
        show_combat_message("ui_your_proficiency_in_value_has_improved_by_number_to_number",
                            {name, now - old, now}, colour_proficiency);
}

// The team is tested first, so a teammate gets the team colours even if he also counts as an ally.
// Without a player agent the last colour applies.
std::uint32_t casualty_colour(const Agent& victim, bool killed) {
    const Agent* player = agent_of(current_battle().player_agent);
    if (player && victim.team == player->team) return killed ? 0xffcc4411u : 0xffcc9911u;
    if (player && victim.is_ally_of(*player)) return killed ? 0xffce1180u : 0xffb26fddu;
    return 0xff44ddaau;
}

void count_casualty(const Agent& victim, Agent* attacker, const Agent* person, const Troop* troop,
                    bool killed) {
    const int player = current_battle().player_agent;
    const Agent* player_agent = agent_of(player);
    // The attacker itself must be the player, so a victim trampled by his horse raises the horse's
    // own count and not these totals. An allied victim is counted in both the general and the ally
    // total.
    if (attacker && player >= 0 && attacker->id == player && current_game) {
        const bool ally = player_agent && victim.is_ally_of(*player_agent);
        if (killed) {
            ++current_game->player_kills;
            if (ally) ++current_game->player_ally_kills;
        } else {
            ++current_game->player_knockouts;
            if (ally) ++current_game->player_ally_knockouts;
        }
    }
    if (attacker) ++(killed ? attacker->kill_count : attacker->knockout_count);
    // The tallies above are done before this return, so hiding the messages does not change them.
    if (!config.verbose_casualties || !single_player()) return;
    const Troop* victim_troop = agent_troop(victim);
    const qorString victim_name = victim_troop ? victim_troop->get_name() : qorString();
    const std::uint32_t colour = casualty_colour(victim, killed);
    if (killed) {
        // The troop is null when nobody stands behind the blow, for example with a riderless
        // horse; the victim is then said to have just fallen.
        if (troop)
            show_combat_message("ui_value_killed_by_value", {victim_name, troop->get_name()}, colour);
        else
            show_combat_message("ui_value_fell_dead", {victim_name}, colour);
    } else if (troop && person != &victim) {
        // Someone who knocked himself out is reported as fallen, not as his own victim.
        show_combat_message("ui_value_knocked_unconscious_by_value", {victim_name, troop->get_name()},
                            colour);
    } else {
        show_combat_message("ui_value_fell_unconscious", {victim_name}, colour);
    }
}

} // namespace

// Grows with the square of level + 10, and the fraction is dropped: level 5 gives 225 * 0.1 =
// 22.5, so 22.
int xp_for_defeat(const Troop& troop) {
    const float l = static_cast<float>(troop.level + 10);
    return static_cast<int>(l * l * 0.1f);
}

// Leaves the buffer untouched when the index or buffer is unusable, so callers should start it
// with an empty string, as train_proficiency does.
void get_weapon_proficiency_name(int index, char* buffer, int size) {
    if (index < 0 || index >= troop_proficiency_count || !buffer || size <= 0) return;
    const qorString text = language_string_table.get_text(proficiency_keys[index]);
    std::strncpy(buffer, text.c_str(), static_cast<std::size_t>(size) - 1);
    // strncpy writes no terminator when the text fills the space, so the last byte is set here.
    buffer[size - 1] = '\0';
}

// Compare the result with a squared limit: 4.0 stands for 2 units.
float squared_distance(const qorVector& a, const qorVector& b) {
    return a.subtract(b).length_squared();
}

// Ignores a troop outside the table. One call adds at most 29999 points, and a negative amount
// becomes 0, so experience cannot be taken away here.
void add_troop_experience(Game& game, int troop, int points) {
    if (troop < 0 || troop >= game.troop_count) return;
    points = std::clamp(points, 0, 29999);
    const bool single = !has_current_battle() || !current_battle().is_multiplayer;
    if (troop == game.player_troop && points > 0 && game.started && config.verbose_experience && single)
        show_combat_message("ui_you_got_number_experience", {points}, colour_experience);
    Troop& t = game.troops[troop];
    t.experience = static_cast<std::int32_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(t.experience) + points, experience_cap));
    // The table's last entry is where level 62 would end; a troop stays at 62.
    while (t.level >= 0 && t.level < troop_max_level && t.experience >= troop_level_experience[t.level + 1]) {
        // The loop pays out once per level gained, so a large award that crosses two thresholds
        // gives 20 weapon points and two rounds of messages. The level is raised before the script
        // call, which therefore sees the new one.
        t.weapon_points += 10;
        t.skill_points += 1;
        t.attribute_points += 1;
        ++t.level;
        call_game_script_2(script_game_troop_level_up, troop, 0);
        if (troop == game.player_troop) {
            play_engine_sound(1, qorVector{}, 1.0f, nullptr);
            show_combat_message("ui_you_have_advanced_to_level_number", {t.level}, colour_level_up);
            continue;
        }
        // Other troops are announced just when they are in the main party. The break keeps a troop
        // that fills several stacks from being announced twice for one level.
        const Party& party = game.parties.get(game.main_party_id);
        for (int s = 0; s < party.stack_count; ++s)
            if (party.stacks[static_cast<std::size_t>(s)].troop == troop) {
                show_combat_message("ui_value_has_advanced_to_level_number", {t.get_name(), t.level},
                                    colour_level_up);
                break;
            }
    }
}

// Expects to be called for a living victim and does nothing unless a blow is waiting. The steps
// depend on their order: difficulty, then scripts, then health, then what follows from it.
void receive_blows(Agent& victim) {
    if (victim.life_state != life_alive || !victim.has_stored_blow || !has_current_battle()) return;
    Battle_context& battle = current_battle();
    // Works on a copy and clears the mark before scripts run, so a blow stored meanwhile neither
    // alters this one nor gets lost.
    const Blow blow = victim.stored_blow;
    victim.has_stored_blow = 0;
    float damage = blow.damage;
    Agent* attacker = agent_of(blow.attacker);
    const int a = attacker ? attacker->id : -1;
    Item weapon;
    weapon.kind = blow.weapon;
    const Item_kind* kind = weapon.get_kind();

    // The attacker is the body that struck, the person is the one who gets the credit: the rider
    // when a horse struck, null when that horse has none.
    Agent* person = nullptr;
    if (attacker) {
        if (!attacker->is_horse_agent()) {
            victim.ai.last_attacker = a;
            person = attacker;
        } else {
            person = agent_of(attacker->rider_id);
        }
        // A person striking a riderless horse drives it off, and with the module setting also
        // other riderless horses less than 2 units away.
        if (!attacker->is_horse_agent() && victim.is_horse_agent() && !agent_of(victim.rider_id)) {
            make_leave(victim);
            if (module_settings.horses_try_running_away)
                for (int id = 0; id < battle.agents.count; ++id) {
                    Agent* other = battle.agent_at(id);
                    if (other && other->is_horse_agent() && !agent_of(other->rider_id) &&
                        squared_distance(other->position, victim.position) < 4.0f)
                        make_leave(*other);
                }
        }
    }
    const Troop* troop = person ? agent_troop(*person) : nullptr;
    const bool single = single_player();
    const int player = battle.player_agent;

    const bool head = victim.is_horse_agent() ? blow.bone == 7 : blow.bone == 9;
    if (head && kind && kind->is_ranged_weapon() && a >= 0 && a == player && config.verbose_damage && single)
        show_combat_message("ui_head_shot", {}, colour_head_shot);

    // For 40 damage, the player or his mount takes 20 at difficulty 1 and 10 at 0; others in his
    // party take 30 or 20 by the friend setting. The else keeps the player, who belongs to the
    // party too, from being scaled twice.
    if (single) {
        const Agent* rider = agent_of(victim.rider_id);
        if ((player >= 0 && victim.id == player) || (rider && rider->id == player)) {
            if (config.combat_difficulty == 1)
                damage *= 0.5f;
            else if (config.combat_difficulty == 0)
                damage *= 0.25f;
        } else if (config.friend_combat_difficulty != 2 && in_player_party(victim)) {
            if (config.friend_combat_difficulty == 1)
                damage *= 0.75f;
            else if (config.friend_combat_difficulty == 0)
                damage *= 0.5f;
        }
    }

    // Scripts receive whole numbers, so 12.7 damage reaches them as 12. These slots, the position
    // and the register must be filled before the triggers run.
    trigger_parameters()[0] = victim.id;
    trigger_parameters()[1] = a;
    trigger_parameters()[2] = static_cast<std::int64_t>(damage);
    // Builds a frame at the point of impact with y along the blow. The blow may slope, so y and z
    // need not be at right angles until orthonormalize.
    qorFrame& place = position_registers()[0];
    place.o = blow.position;
    place.o.w = 1.0f;
    place.y_axis = blow.direction;
    place.z_axis = {0.0f, 0.0f, 1.0f, 0.0f};
    place.x_axis = cross_product(place.y_axis, place.z_axis);
    place.orthonormalize();
    game_session().registers[0] = blow.weapon;
    // -1 marks that no script has answered. A result of 0 or more replaces the damage, so 0
    // cancels it, and without an answer the fraction is kept.
    script_result() = -1;
    check_mission_triggers(-28);
    if (script_result() >= 0) damage = static_cast<float>(script_result());

    if (config.enable_gamepad_vibration && input_manager.gamepad && input_manager.gamepad_answered &&
        player >= 0 && victim.id == player) {
        const int speed = static_cast<int>(damage * 450.0f + 20000.0f);
        input_manager.gamepad->vibrate(speed, speed, 0.5f);
    }

    victim.set_health(victim.hit_points - damage);

    if (blow.missile && round_to_int(damage) > 0 && a >= 0) {
        Session_service& session = program_context().session();
        Host_message_service& host = program_context().host_messages();
        const int slot = session.find_player_by_agent(a);
        if (slot >= 0) host.send_arrow_hit_sound(slot);
    }
    show_damage_line(victim, a, damage);
    if ((blow.flags & blow_flag_silent) == 0) play_hit_sound(victim, blow, kind, damage);
    if (blow.missile) end_missile(victim, blow, damage);
    if (damage > 1.0f && (battle.mission_flags & 0x100) == 0)
        show_hit_effect(victim.id, a, blow.position, blow.push_direction, damage, blow.damage_type);

    if (victim.is_horse_agent()) {
        horse_takes_blow(victim, blow, kind, attacker, damage);
        return;
    }

    bool interrupts = false;
    Reaction reaction;
    if (victim.hit_points < 1.0f) {
        if (single && person) count_kill_achievements(victim, *person, kind);
        if (single && person && agent_of(player) && person->party_no == agent_of(player)->party_no)
            count_achievement(15, 5000);
        // Has to come before die, because ragdoll_free counts the ragdolls that are running at
        // that moment.
        keep_killing_shot(victim, blow, kind, damage);
        die(victim, a, blow.kill_icon, cells_none);
    } else {
        const float threshold = single ? module_settings.damage_interrupt_attack_threshold
                                       : module_settings.damage_interrupt_attack_threshold_mp;
        const float u = random_float();
        const Troop* victim_troop = agent_troop(victim);
        const float strength = static_cast<float>(victim_troop ? victim_troop->attributes[0] : 0);
        // A victim holds when the damage is under the threshold, or when armour left less than 1
        // and strength outweighs the raw blow: strength 15 and u = 0.5 give 1.5 * 0.2 * 30 = 9,
        // enough against raw damage below 9. Blows from horses, without an attacker or marked
        // always_interrupts get through regardless.
        const bool holds = victim_troop && attacker && !attacker->is_horse_agent() &&
                           !blow.always_interrupts &&
                           (damage < threshold ||
                            (damage < 1.0f && (u + 1.0f) * 0.2f * (strength + 15.0f) > blow.raw_damage));
        interrupts = !holds;
        if (victim.horse_id == -1) {
            reaction = react_on_foot(victim, blow, kind, interrupts, u);
            if (reaction.pushed && interrupts && !victim.no_push) apply_push(victim, attacker, reaction.push);
        } else {
            reaction.upper_body = victim.choose_hit_reaction_action(0);
        }
    }

    // Taken from the life state that die has set, not from the health.
    const bool defeated = victim.life_state == life_killed || victim.life_state == life_unconscious;
    if (troop && person && victim.is_enemy_of(*person) && damage > 0.01f && defeated && current_game)
        grant_experience(victim, *person, *troop);
    // Training needs a damaging hit with a weapon on an enemy, not a defeat, and looks at the
    // attacker itself instead of a rider.
    if (attacker && current_game && damage > 0.01f && kind && victim.is_enemy_of(*attacker)) {
        const Troop* own = agent_troop(*attacker);
        if (own && own->is_hero()) train_proficiency(victim, *attacker, blow, *kind, damage);
    }

    blood(victim, damage);
    if (victim.life_state == life_killed) {
        count_casualty(victim, attacker, person, troop, true);
    } else if (victim.life_state == life_unconscious) {
        count_casualty(victim, attacker, person, troop, false);
    } else if (interrupts) {
        if ((blow.flags & blow_flag_silent) == 0) victim.play_skin_voice(true, 1);
        // A crouching victim plays the reaction on the upper channel. apply_push has already ended
        // the crouch of a victim it pushed, so that one plays it on the lower channel.
        if (reaction.full_body != -1)
            victim.set_action(victim.crouch_mode ? upper_channel : lower_channel, reaction.full_body);
        if (reaction.upper_body != -1) victim.set_action(upper_channel, reaction.upper_body);
    }
}
