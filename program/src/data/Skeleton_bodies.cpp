/*
 * Reads the physical data of skeleton bones from XML into records and copies it onto the loaded
 * skeleton models. load_skeleton_bodies fills the shared skeleton_bodies table through
 * read_document, which descends from skeletons to bones to bodies; parse_skeleton_bodies takes the
 * same path for text in memory and a vector of the caller's. fix_skeleton_models then reads the
 * table, so it has to run after the load and once the models are in the resource manager.
 */
#include "program/src/data/Skeleton_bodies.h"

#include "platform/system/Path_resolver.h"
#include "platform/window/Message_box.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/render/qorResource_manager.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// A missing attribute keeps the value it had.
void read_attribute(const TiXmlElement& element, const char* name, float& value) {
    // The query writes to a local double, so text that is not a number leaves value alone just as
    // a missing attribute does.
    double number = 0;
    if (element.QueryDoubleAttribute(name, &number) == TIXML_SUCCESS) value = static_cast<float>(number);
}

// Three outcomes: a missing or non-numeric attribute leaves the bit as it was, zero clears it and
// any other number sets it.
void read_flag(const TiXmlElement& element, const char* name, std::uint32_t bit, std::uint32_t& flags) {
    double number = 0;
    if (element.QueryDoubleAttribute(name, &number) != TIXML_SUCCESS) return;
    if (number != 0)
        flags |= bit;
    else
        flags &= ~bit;
}

// Normalised, or the fallback when shorter than 0.01.
void normalise_or(qorVector& v, float x, float y, float z) {
    // The length test also keeps a zero vector from being divided by zero.
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length < 0.01f)
        v.set(x, y, z);
    else
        v.set(v.x / length, v.y / length, v.z / length);
}

void read_body(const TiXmlElement& element, qorBone_body& body) {
    read_attribute(element, "radius", body.radius);
    read_attribute(element, "pos_x", body.points[0].x);
    read_attribute(element, "pos_y", body.points[0].y);
    read_attribute(element, "pos_z", body.points[0].z);
    read_attribute(element, "pos2_x", body.points[1].x);
    read_attribute(element, "pos2_y", body.points[1].y);
    read_attribute(element, "pos2_z", body.points[1].z);
    read_flag(element, "for_ragdoll_only", bone_body_ragdoll_only, body.flags);
    read_flag(element, "for_collision_only", bone_body_collision_only, body.flags);
}

void read_bone(const TiXmlElement& element, Skeleton_bone_body_record& bone) {
    if (const char* name = element.Attribute("name")) bone.name = name;
    qorBone_physics& p = bone.physics;
    read_attribute(element, "bone_mass", p.mass);
    read_attribute(element, "bone_cone_min", p.cone_limits[0]);
    read_attribute(element, "bone_cone_max", p.cone_limits[1]);
    read_attribute(element, "bone_twist_limit_min", p.twist_limits[0]);
    read_attribute(element, "bone_twist_limit_max", p.twist_limits[1]);
    read_attribute(element, "socket_dir_x", p.socket_direction.x);
    read_attribute(element, "socket_dir_y", p.socket_direction.y);
    read_attribute(element, "socket_dir_z", p.socket_direction.z);
    read_attribute(element, "rotate_side", p.rotations[0]);
    read_attribute(element, "rotate_forward", p.rotations[1]);
    read_attribute(element, "rotate_up", p.rotations[2]);
    read_attribute(element, "bone_plane_min", p.plane_limits[0]);
    read_attribute(element, "bone_plane_max", p.plane_limits[1]);
    read_attribute(element, "plane_dir_x", p.plane_direction.x);
    read_attribute(element, "plane_dir_y", p.plane_direction.y);
    read_attribute(element, "plane_dir_z", p.plane_direction.z);
    // Both directions are normalised only after their three components are read, because the file
    // may give some components and leave the others at their earlier values.
    normalise_or(p.socket_direction, 0, 1, 0);
    normalise_or(p.plane_direction, 1, 0, 0);
    // An upper limit of exactly -1 means that only the first value counts, even when the file
    // itself says -1. With 0.5 and -1 the limits become -0.5 and 0.5.
    if (p.twist_limits[1] == -1.0f) {
        // A single twist value is a symmetric limit.
        p.twist_limits[1] = p.twist_limits[0];
        // Negated last, since the line above still needs the value as it was read.
        p.twist_limits[0] = -p.twist_limits[0];
    }
    if (const TiXmlElement* bodies = element.FirstChildElement("Bodies")) {
        // Every child element counts as a body whatever its tag. The order in the file gives the
        // index that the two lists below store.
        for (const TiXmlElement* b = bodies->FirstChildElement(); b; b = b->NextSiblingElement())
            read_body(*b, p.bodies.emplace_back());
    }
    // These lists hold indices into bodies, so they are rebuilt whenever the bodies change.
    // fix_skeleton_models makes them again from the flags for the model's own copy.
    p.ragdoll_bodies.clear();
    p.collision_bodies.clear();
    for (std::size_t i = 0; i < p.bodies.size(); ++i) {
        p.ragdoll_bodies.push_back(static_cast<std::int32_t>(i));
        if (!(p.bodies[i].flags & bone_body_ragdoll_only))
            p.collision_bodies.push_back(static_cast<std::int32_t>(i));
    }
}

// Empties out first, so a well-formed document without a Skeletons element under its root gives an
// empty list rather than keeping old records.
void read_document(const TiXmlDocument& document, std::vector<Skeleton_body_record>& out) {
    out.clear();
    const TiXmlElement* root = document.RootElement();
    const TiXmlElement* skeletons = root ? root->FirstChildElement("Skeletons") : nullptr;
    if (!skeletons) return;
    for (const TiXmlElement* s = skeletons->FirstChildElement(); s; s = s->NextSiblingElement()) {
        Skeleton_body_record& record = out.emplace_back();
        if (const char* name = s->Attribute("name")) record.name = name;
        const TiXmlElement* bones = s->FirstChildElement("Bones");
        // A skeleton without a Bones element keeps its named record with no bones, and
        // fix_skeleton_models then changes nothing in its model.
        if (!bones) continue;
        for (const TiXmlElement* b = bones->FirstChildElement(); b; b = b->NextSiblingElement())
            read_bone(*b, record.bones.emplace_back());
    }
}

bool load_document(TiXmlDocument& document, const std::string& path) {
    return document.LoadFile(platform::resolve_path(path).c_str());
}

} // namespace

// Null text is parsed as empty, which TinyXML reports as an error. On false, out is untouched,
// because it is cleared only in read_document.
bool parse_skeleton_bodies(const char* xml, std::vector<Skeleton_body_record>& out) {
    TiXmlDocument document;
    document.Parse(xml ? xml : "");
    if (document.Error()) return false;
    read_document(document, out);
    return true;
}

void load_skeleton_bodies(const char* module_folder, const char* file_name) {
    TiXmlDocument document;
    for (;;) {
        // The second path is fixed and does not depend on file_name. It is tried only when the
        // module's own file fails to load, and a retry starts again with the module's file.
        if (load_document(document, std::string(module_folder ? module_folder : "") + file_name) ||
            load_document(document, "Data/skeleton_bodies.xml"))
            break;
        if (platform::ask_retry_cancel("skeleton_bodies.xml", "Unable To Load Skeleton Body File!",
                                       platform::Box_icon::error) != platform::Box_answer::retry)
            fatal_error("Exiting...");
    }
    read_document(document, skeleton_bodies);
}

void fix_skeleton_models() {
    for (const Skeleton_body_record& record : skeleton_bodies) {
        qorSkeleton_model* model = nullptr;
        // The search does not stop at the first match, so of several models with the same name the
        // last one gets the data.
        for (qorSkeleton_model* candidate : resource_manager.skeleton_models)
            if (candidate && candidate->name == record.name) model = candidate;
        if (!model) {
            const std::string line =
                std::string("Fixing skeletons: Unable to find skeleton model:") + record.name.c_str() + "\n";
            Engine_log.write_c_string(line.c_str());
            continue;
        }
        // bone_count may differ from the size of the vector, so the smaller one is used, with a
        // negative count taken as zero.
        const std::size_t model_bones =
            std::min(model->bones.size(), static_cast<std::size_t>(std::max(model->bone_count, 0)));
        const std::size_t common = std::min(record.bones.size(), model_bones);
        // Bones are paired by position, not by name, and the model's bone takes the record's name.
        // With 20 recorded bones and 18 in the model, the first 18 are copied and the last two
        // ignored.
        for (std::size_t i = 0; i < common; ++i) {
            qorBone_record& bone = model->bones[i];
            bone.name = record.bones[i].name;
            qorBone_physics& p = bone.physics;
            p = record.bones[i].physics;
            p.ragdoll_bodies.clear();
            p.collision_bodies.clear();
            for (std::size_t b = 0; b < p.bodies.size(); ++b) {
                const std::int32_t index = static_cast<std::int32_t>(b);
                // A body with neither flag goes into both lists, one with a single flag into the
                // list it names, and one with both flags into neither.
                if (!(p.bodies[b].flags & bone_body_collision_only)) p.ragdoll_bodies.push_back(index);
                if (!(p.bodies[b].flags & bone_body_ragdoll_only)) p.collision_bodies.push_back(index);
            }
        }
    }
}
