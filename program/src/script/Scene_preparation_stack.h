// Scenes that scripts are preparing, innermost on top: characters a script creates go into the top
// scene, dressed by its equipment choice.
#pragma once

#include <cstdint>
#include <vector>

class qorScene;

constexpr int equipment_choice_item_limit = 10;

// How the characters made in a scene are dressed: an equipment slot whose bit is set in the mask
// (bit i for slot i, bit 8 the horse) takes the first kind of the list that fits it instead of the
// troop's own item. The spawn's equipment chooser reads the three values.
struct Equipment_choice {
    std::int32_t mask = 0;
    std::int32_t count = 0; // kinds listed, at most equipment_choice_item_limit
    std::int32_t kinds[equipment_choice_item_limit] = {};
};

struct Scene_preparation {
    qorScene* scene = nullptr;
    // The preparer's own choice, read when a character is made: a block may change it as it runs.
    const Equipment_choice* equipment = nullptr;
};

struct Scene_preparation_stack {
    std::vector<Scene_preparation> entries;

    // The choice must outlive the entry.
    void push(qorScene& scene, const Equipment_choice& equipment) { entries.push_back({&scene, &equipment}); }
    void pop() {
        if (!entries.empty()) entries.pop_back();
    }
    // Null while no scene is being prepared.
    const Scene_preparation* top() const { return entries.empty() ? nullptr : &entries.back(); }
};

inline Scene_preparation_stack scene_preparation_stack;
