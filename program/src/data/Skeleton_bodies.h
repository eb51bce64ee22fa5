// The physical description of each skeleton's bones (Data/skeleton_bodies.xml): mass, joint limits
// and the capsules that stand for a bone in collisions and ragdolls, copied into the skeleton
// models once they are loaded.
#pragma once

#include "qor/core/qorString.h"
#include "qor/render/qorSkeleton_model.h"

#include <vector>

struct Skeleton_bone_body_record {
    qorString name;
    qorBone_physics physics;
};

struct Skeleton_body_record {
    qorString name;
    std::vector<Skeleton_bone_body_record> bones;
};

// The module's data (Module_data.h): made anew with another module.
extern std::vector<Skeleton_body_record>& skeleton_bodies;

// Parses a document's text into records; false when it is not well-formed XML.
bool parse_skeleton_bodies(const char* xml, std::vector<Skeleton_body_record>& out);

// Loads module_folder + file_name, else file_name of the program folder. While neither loads, the
// box "Unable To Load Skeleton Body File!" asks Retry or Cancel; Cancel is fatal "Exiting...".
void load_skeleton_bodies(const char* module_folder, const char* file_name);

// Copies every record into the skeleton model of its name, over the bones both have.
void fix_skeleton_models();
