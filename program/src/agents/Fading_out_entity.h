// A scene entity (a dead agent's body, a corpse) that fades out, or in, and is then let go.
#pragma once

#include "program/src/agents/Id_pool.h"
#include "qor/core/qorClock.h"

#include <cstdint>

class qorEntity;
class qorScene;

class Fading_out_entity : public Pooled_record {
  public:
    qorEntity* entity = nullptr;
    std::int32_t word = 0;
    qorTimer fade_timer{mission_clock};
    float fade_duration = 3.0f;
    std::uint8_t remove_when_done = 1;
    std::uint8_t fading_out = 1; // 1: opacity 1 to 0; 0: 0 to 1

    // The pool's reset: the fade starts now, removing and fading out.
    void reset() override {
        fade_timer.restart();
        remove_when_done = 1;
        fading_out = 1;
    }
    // Holds the entity; with clear_owner it no longer belongs to an agent.
    void take_entity(qorEntity* taken, bool clear_owner);
    // Sets the opacity for the time passed; once the fade is over the entity is removed from the
    // scene (or left at its end opacity) and forgotten, and the answer is true: the caller frees
    // the record.
    bool update(qorScene* scene);
    void remove_entity(qorScene* scene);
};
