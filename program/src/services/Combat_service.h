// What the agents ask of the combat rules above them: the armour step of a blow an agent keeps and the
// banner label over an agent. The combat library answers; without it a blow lands whole and no label
// changes.
#pragma once

class Agent;
struct Blow;

class Combat_service {
  public:
    virtual ~Combat_service() = default;
    // Turns a blow's raw damage into damage through the victim's armour (fills damage and absorbed);
    // false without an armour step, and the blow lands whole.
    virtual bool apply_armour(Agent& victim, Blow& blow) = 0;
    // The banner label over the agent: its visibility, colours and height (each frame, and after the
    // agent got on or off a horse).
    virtual void update_agent_label(Agent& agent) = 0;
};
