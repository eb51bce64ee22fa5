// The action prompt: what the player looks at and may act on; see Action_prompt.cpp.
#pragma once

#include <cstdint>

class Agent;
class Mission;
class qorScene;
struct Battle_screen;
struct qorVector;

// Runs while the player's agent lives, several times a second: the prompt's kind, target and
// availability into the screen, the two tooltip lines, and the order flag where the look meets the
// ground.
void update_action_prompt(Battle_screen& screen);
// The troop whose inventory a chest prompt opens: the object's variation indexes the scene's chest
// troops; -1 for a plain baggage prompt (no such chest).
int chest_troop_of(const Mission& mission, int object);
// Whether the player may act on the prompt from where it stands (distance: the prompt distance).
bool prompt_is_available(const Mission& mission, const Agent& player, int kind, int target, float distance);
// The distance from `from` to the nearest scene face a capsule of the radius from `from` to `to`
// touches (parts whose flags meet the mask are passed over); with facing_only only faces whose normal
// points along the segment count, and facing_dot takes that one's dot product. -1 when none.
float nearest_face_contact(const qorScene& scene, const qorVector& from, const qorVector& to, float radius,
                           std::uint32_t mask, bool facing_only, float* facing_dot);
