// Scenes that scripts are preparing, innermost on top: characters a script creates go into the top
// scene, dressed by its three equipment-choice values.
#pragma once

#include <vector>

class qorScene;

struct Scene_preparation {
    qorScene* scene = nullptr;
    int equipment_choices[3] = {};
};

struct Scene_preparation_stack {
    std::vector<Scene_preparation> entries;

    void push(qorScene& scene, const int (&choices)[3]) {
        Scene_preparation entry;
        entry.scene = &scene;
        for (int i = 0; i < 3; ++i)
            entry.equipment_choices[i] = choices[i];
        entries.push_back(entry);
    }
    void pop() {
        if (!entries.empty()) entries.pop_back();
    }
    // Null while no scene is being prepared.
    const Scene_preparation* top() const { return entries.empty() ? nullptr : &entries.back(); }
};

inline Scene_preparation_stack scene_preparation_stack;
