// Agents using scene props: the agent update's steps of a use and the tests they rest on; see
// Mission_object_use.cpp.
#pragma once

class Agent;
class Mission;
class qorBody_part;
class qorEntity;
struct qorVector;

// The trigger a usable prop holds: it runs when a use completes.
constexpr int event_use_completed = -44;

// Some living agent stands on a body of the mission object's entity.
bool is_mission_object_stood_on(const Mission& mission, int object);
// Along the segment: the nearest scene face, unless a mission object's body lies at most 0.25
// (squared distance) farther, which then wins (face null); answers the squared distance, 1e9 none.
float find_first_hit_on_segment(const Mission& mission, const qorVector& from, const qorVector& to,
                                const qorBody_part*& face, const qorEntity*& entity);
// A use ends (-48) and another starts (-47); a client only records the object.
void set_used_mission_object(Agent& agent, int object);
// Within 2.7 m of the head, shown, not stood on, and for the player's agent not behind a wall.
bool can_use_mission_object(const Agent& agent, int object);
// The prop kind hears -44 with the agent and the object.
void complete_mission_object_use(Agent& agent, int object);
