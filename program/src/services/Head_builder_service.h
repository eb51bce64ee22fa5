// What the game data asks of the agents' head builder above it as the skins come and go. The agents
// library answers (program/src/app/Program_hooks.cpp installs its provider).
#pragma once

class Head_builder_service {
  public:
    virtual ~Head_builder_service() = default;
    // After skins.txt is read, the face generator's head of skin 0 with the generator's slider values;
    // before the skins are emptied, every head built from the old ones let go of.
    virtual void build_generator_head() = 0;
    virtual void release_heads() = 0;
};
