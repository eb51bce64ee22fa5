// The agent's character proxy: its capsule, its collision layer and which contact points the
// proxy may use (soldiers climb low steps, agents never push each other through the proxy).
#pragma once

#include "qor/scene/qorCharacter_proxy.h"

class Agent;
class MyAgentPointCollector;

// Whether the proxy of the agent keeps a contact point.
bool agent_keeps_contact(const Agent& agent, const qorProxy_contact& contact);

// Offers the points to the agent's filter and stores the kept ones in one of its collectors.
class Agent_proxy_collector : public qorProxy_collector {
  public:
    Agent_proxy_collector(Agent& agent, MyAgentPointCollector& store) : agent_(agent), store_(store) {}
    bool add_point(const qorProxy_contact& contact) override;

  private:
    Agent& agent_;
    MyAgentPointCollector& store_;
};

// The layer table: horse 11 + F, human on foot 2 + F, riding 10 (F: on the AI's side).
int agent_collision_layer(const Agent& agent);
bool agent_is_ai_side(const Agent& agent);
// Builds the proxy in the physics world, or a kinematic proxy without one.
void create_physics_proxy(Agent& agent);
