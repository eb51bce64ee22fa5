// The rules of the order following for the fighting states (4 melee, 5 shooting on foot, 6
// shooting from horseback, 7 riding at an enemy, 8 riding on after a pass); see Ai_engagement.cpp.
#pragma once

class Agent;

// What one order following carries between its state rule and its closing steps.
struct Engagement {
    bool rechoose = false;     // choose the fight target again at the end
    bool weapon_check = false; // check the weapon at the end
    int attacker = -1;         // the living agent that hit this one last, -1 none
};

void engage_in_melee(Agent& agent, Engagement& e);
void shoot_on_foot(Agent& agent, Engagement& e);
void shoot_from_horseback(Agent& agent, Engagement& e);
void ride_at_enemy(Agent& agent, Engagement& e);
void ride_on(Agent& agent, Engagement& e);
