#include "program/src/agents/Missile.h"

Missile::Missile() {
    Missile::reset();
}

void Missile::reset() {
    entity = nullptr;
    predicted = 0;
    state = missile_flying;
    removal_countdown = 0;
    stuck_object = -1;
    stuck_agent = -1;
    stuck_bone = -1;
}
