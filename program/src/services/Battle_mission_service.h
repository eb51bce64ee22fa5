// What the agents and the combat rules ask of the mission that runs their battle (and of its battle
// screen): once a blow, a death, a decision or a mount, never once an agent each frame; and the agents'
// character builder asks the spawn's equipment chooser. The missions library answers; without a mission
// nothing is made, moved or told, and no equipment is chosen.
#pragma once

class Agent;
class qorParticle_system;
struct Equipment_choice;
struct Item;
struct qorFrame;
struct qorVector;

class Battle_mission_service {
  public:
    virtual ~Battle_mission_service() = default;
    // The player's mirrored items take the new item in place of the old: the campaign's wear of
    // shields and horses (a new modifier), a horse that fell dead (an empty item).
    virtual void replace_player_item(const Item& old_item, const Item& new_item) = 0;
    // The mission's copy of the player troop's equipment entry of a slot (0-9); null without a mission.
    virtual Item* player_equipment_copy(int slot) = 0;
    // AI teams may charge on their own: the template has flag 0x2, the mission's charge switch is on
    // and a team hostile to the given one (0-7) still has agents.
    virtual bool auto_charge_allowed(int team) = 0;
    // The battle camera forgets its smoothing (the local player's agent got on or off a horse).
    virtual void clear_camera_smoothing() = 0;
    // Places the members of every division after a spacing or row order.
    virtual void update_formations() = 0;
    // The mission takes an agent out of the battle (a body handed over long enough), telling the
    // clients when asked.
    virtual void remove_agent(int agent, bool tell_clients) = 0;
    // Adds delta to the member count of a division of a Team record (ignored outside its divisions).
    virtual void change_division_members(int team_record, int division, int delta) = 0;
    // A mission object of meta type 9 showing an item (a broken shield) at a frame for the given
    // lifetime in seconds, its body pushed by an impulse at a point.
    virtual void spawn_item_object(int item_kind, int modifier, const qorFrame& frame, float lifetime,
                                   const qorVector& impulse, const qorVector& at) = 0;
    // The mission takes over a dead agent's body (the body fade-out step: snap set).
    virtual void add_corpse(Agent& agent, bool snap, bool force) = 0;
    // A particle system of the kind in the battle's scene at the frame with the count; null when none
    // is made.
    virtual qorParticle_system* create_particle_emitter(int kind, const qorFrame& frame, int count) = 0;
    // A settled body drops what it holds in its hands.
    virtual void drop_wielded_items(Agent& agent) = 0;
    // An arrow, bolt or thrown weapon left in the ground becomes an item one can pick up there.
    virtual void spawn_stuck_missile_item(const Item& item, const qorFrame& frame) = 0;
    // Mission objects in use (asked only for an agent that uses one): whether the agent can still use
    // the object (within reach, shown, not stood on, for the player not behind a wall); the agent stops
    // using its object, or starts using another (-1 none): the prop kinds hear the use end and start,
    // and the agent's field is set (the caller sets it without a mission); a use completes: the prop
    // kind hears its trigger with the agent and the object.
    virtual bool can_use_mission_object(Agent& agent, int object) = 0;
    virtual void set_used_mission_object(Agent& agent, int object) = 0;
    virtual void complete_mission_object_use(Agent& agent, int object) = 0;
    // The mission rebuilds the player's agent's meshes (a wielded item or the weapon mode changed).
    virtual void refresh_player_agent_meshes() = 0;
    // The ten items the spawn's equipment chooser gives a troop for an equipment choice (a character
    // shown outside a battle); false when there is no chooser, and the troop wears its own equipment.
    virtual bool choose_equipment(int troop, const Equipment_choice& choice, Item (&out)[10]) = 0;
};
