// Riders and horses: a rider is placed on its horse every frame, keeps a lance-couching readiness
// and turns its upper body within limits set by its riding posture and, during attacks on
// horseback, away from the horse's head; a client links and unlinks riders from a message.
#pragma once

class Agent;

// Whichever of a and b lies nearer to angle on the circle; a when equally near.
float nearer_angle(float angle, float a, float b);
bool is_couched_lance_action(int code);
// The twist limits of a riding posture (0-15).
void riding_posture_limits(int posture, float& min, float& max);

void place_rider_on_horse(Agent& rider);
void update_couch_readiness(Agent& rider, float dt);
void update_riding_posture(Agent& rider, float dt);
void update_rider_steering(Agent& rider, float dt);
// The client handler of the rider-link message: h is -1 or a horse agent in use; anything else is
// dropped with a warning. Answers whether it was applied.
bool set_horse(Agent& rider, int h, const int cells[3]);
// The current battle's mission template trigger for a rider getting on (-55) or off (-56) its horse,
// with the rider and the horse as its parameters.
void fire_rider_trigger(int event, int rider, int horse);
