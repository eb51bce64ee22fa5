/*
 * Gathers a model's meshes from the manager's sorted list by their name endings, puts them into
 * levels of detail and passes drawing, animation, scaling and colour changes on to them.
 * create_meta_mesh fills the levels with the manager's own meshes or with copies, and
 * get_meta_mesh keeps one shared set for a name. In use, select_lod picks current_level, update
 * turns mission time into a vertex-animation time and moves the particle systems, and render draws
 * the picked level. Deletion follows the owned_by_pack flag of the mesh, so shared sets and sets
 * of copies are destroyed the same way.
 */
#include "qor/render/qorMeta_mesh.h"

#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_host.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {

// A mission clock far ahead of the start of a short repeating animation must not fire an event for
// every round it missed in one frame.
constexpr int max_rounds_per_update = 1000;

// The clock counts 100000 ticks to the second; the division is done in double and rounded to float
// at the end, so 250000 ticks give 2.5.
float mission_seconds() {
    return static_cast<float>(static_cast<double>(Clocks[mission_clock]) / 100000.0);
}

void fire_animation_event(int mission_object) {
    if (mission_object >= 0) render_host().meta_mesh_event(mission_object, meta_mesh_animation_event);
}

enum class Name_match { none, exact, variant, level };

// How a mesh name relates to a base name of length L: the base itself, base.lod<c> (any case of
// "lod", at least one character after it), or another base.<suffix>.
Name_match classify(const qorString& name, int base_length) {
    if (name.length() == base_length) return Name_match::exact;
    const char* text = name.c_str();
    // A longer word with the same start is another model: for base tree, tree2 has no dot at index
    // 4 and is left out.
    if (text[base_length] != '.') return Name_match::none;
    // With base tree (length 4), tree.lod2 has length 9, more than 8, and is a level; tree.lod has
    // length 8 and falls through to a variant.
    if (name.length() > base_length + 4 &&
        std::tolower(static_cast<unsigned char>(text[base_length + 1])) == 'l' &&
        std::tolower(static_cast<unsigned char>(text[base_length + 2])) == 'o' &&
        std::tolower(static_cast<unsigned char>(text[base_length + 3])) == 'd')
        return Name_match::level;
    return Name_match::variant;
}

// Walks the meshes that share the base name's first byte in the sorted list; the matches lie
// together, so the first miss after a match ends the walk.
template <class Visit> void walk_matches(qorResource_manager& manager, const char* base, Visit visit) {
    if (!manager.index_valid) manager.sort_meshes();
    const int base_length = static_cast<int>(std::strlen(base));
    const unsigned char first = static_cast<unsigned char>(base[0]);
    const int end = static_cast<int>(manager.sorted_meshes.size());
    bool seen = false;
    for (int i = manager.first_letter_index[first]; i < end; ++i) {
        qorMesh* mesh = manager.sorted_meshes[i];
        const char* text = mesh->name.c_str();
        if (static_cast<unsigned char>(text[0]) != first) break;
        const bool matches = text[1] == base[1] && mesh->name.starts_with(base);
        if (!matches) {
            if (seen) break;
            continue;
        }
        seen = true;
        const Name_match kind = classify(mesh->name, base_length);
        if (kind != Name_match::none) visit(mesh, kind, base_length);
    }
}

} // namespace

// ---- the meta mesh

qorMeta_mesh::~qorMeta_mesh() {
    destroy();
}

int qorMeta_mesh::add_mesh(int level, qorMesh* mesh) {
    // A level outside 0..4 stores nothing but still answers level + 1, so the result does not show
    // whether the mesh was taken; it then stays with the caller.
    if (level < 0 || level >= meta_mesh_levels) return level + 1;
    levels[level].push_back(mesh);
    if (level_count < level + 1) level_count = level + 1;
    return level + 1;
}

// Pack meshes are just dropped from the list. An unowned mesh must stand in one place only,
// because it is deleted wherever it is met, and entries must not be null.
void delete_unowned_meshes(std::vector<qorMesh*>& list) {
    for (qorMesh* mesh : list)
        if (!mesh->owned_by_pack) delete mesh;
    list.clear();
}

void qorMeta_mesh::clear() {
    for (std::vector<qorMesh*>& level : levels) {
        for (qorMesh* mesh : level)
            if (!mesh->owned_by_pack) {
                // Emptied first so the mesh destructor finds no material to let go of; destroy
                // deletes without this step, and there the destructor does let go.
                mesh->material = nullptr;
                delete mesh;
            }
        level.clear();
    }
}

void qorMeta_mesh::destroy() {
    for (std::vector<qorMesh*>& level : levels)
        delete_unowned_meshes(level);
    name.clear();
}

void qorMeta_mesh::set_skinned_drawing(bool skinned) {
    for (std::vector<qorMesh*>& level : levels)
        for (qorMesh* mesh : level)
            mesh->skinned_drawing = skinned ? 1 : 0;
}

// Joins the boxes the meshes already hold, without looking at vertices or applying a frame, so
// those boxes must be up to date. With nothing to join the box becomes zero; otherwise the sphere
// is worked out from the finished box.
void qorMeta_mesh::compute_bounding_box() {
    bounding_box.reset();
    for (const std::vector<qorMesh*>& level : levels)
        for (const qorMesh* mesh : level) {
            bounding_box.extend(mesh->bounding_box.min);
            bounding_box.extend(mesh->bounding_box.max);
        }
    if (bounding_box.is_empty())
        bounding_box.set_zero();
    else
        bounding_box.update_sphere();
}

// select_lod takes a forced level without checking it, so the range test here is what keeps a
// level past the filled ones from being drawn.
void qorMeta_mesh::render(Render_context& context, const qorFrame& parent_frame) {
    if (!(context.render_mask & visibility_mask) || current_level >= level_count || current_level < 0) return;
    const qorFrame placed = parent_frame.transform_frame(frame);
    for (qorMesh* mesh : levels[current_level])
        mesh->render(context, placed);
}

const std::vector<qorMesh*>& qorMeta_mesh::update(int owner_mission_object, Bounding_box& bounds,
                                                  const qorFrame& parent_frame, float dt) {
    if (anim_mode > meta_anim_off) {
        const float now = mission_seconds();
        float elapsed = now - anim_start_time;
        if (anim_mode == meta_anim_repeat && anim_duration > 0.0f) {
            int rounds = 0;
            // Each missed round moves the start on by one duration and fires its own event: with
            // duration 2, start 10 and now 15, the start becomes 12, then 14, two events fire and
            // elapsed is 1.
            while (elapsed >= anim_duration && rounds < max_rounds_per_update) {
                anim_start_time += anim_duration;
                elapsed = now - anim_start_time;
                fire_animation_event(owner_mission_object);
                ++rounds;
            }
            // Still behind after the round limit: the remaining whole rounds are skipped without
            // events and only the part of a round is kept.
            if (elapsed >= anim_duration) {
                anim_start_time = now - std::fmod(elapsed, anim_duration);
                elapsed = now - anim_start_time;
            }
        }
        float value;
        // An animation of no duration ends at once, at its end value.
        if (anim_duration <= 0.0f || elapsed >= anim_duration) {
            value = anim_end_value;
            anim_mode = meta_anim_off;
            // The mode is already off here, so an event handler that starts a new animation on
            // this set does not have its mode overwritten.
            fire_animation_event(owner_mission_object);
        } else if (elapsed == 0.0f)
            value = anim_start_value;
        else
            value = ((anim_duration - elapsed) * anim_start_value + elapsed * anim_end_value) / anim_duration;
        // Between the ends the value is linear: start 0, end 100, duration 2 and elapsed 1 give (1
        // * 0 + 1 * 100) / 2 = 50. Levels not being drawn get it too, so a change of level does
        // not make the animation jump.
        for (std::vector<qorMesh*>& level : levels)
            for (qorMesh* mesh : level)
                mesh->set_vertex_anim_time(value);
    }
    static const std::vector<qorMesh*> none;
    if (current_level < 0 || current_level >= meta_mesh_levels) return none;
    // The systems emit where the meshes are drawn.
    const qorFrame placed = parent_frame.transform_frame(frame);
    for (qorMesh* mesh : levels[current_level])
        if (mesh) mesh->update_particle_systems(bounds, placed, dt);
    return levels[current_level];
}

void qorMeta_mesh::set_animation(int mode, float start_value, float end_value, float duration) {
    if (duration < 0.0f) return;
    anim_mode = mode;
    anim_start_value = start_value < 0.0f ? 0.0f : start_value;
    anim_end_value = end_value < 0.0f ? 0.0f : end_value;
    anim_duration = duration;
    anim_start_time = mission_seconds();
}

float qorMeta_mesh::get_animation_progress() const {
    if (anim_mode < 1 || anim_duration <= 0.0f) return 1.0f;
    float elapsed = mission_seconds() - anim_start_time;
    // Whole rounds are taken off here as well, because update may not have moved the start yet:
    // duration 4 and elapsed 10 leave 10 - 2 * 4 = 2, a progress of 0.5.
    if (anim_mode == meta_anim_repeat) elapsed -= std::floor(elapsed / anim_duration) * anim_duration;
    const float progress = elapsed / anim_duration;
    return progress > 1.0f ? 1.0f : progress;
}

float qorMeta_mesh::get_vertex_animation_time() const {
    if (level_count <= 0 || levels[0].empty()) return 0.0f;
    return levels[0].front()->anim_time;
}

void qorMeta_mesh::select_lod(float value) {
    if (forced_level >= 0) {
        current_level = forced_level;
        return;
    }
    int level = 0;
    // Climbs one level at a time and stops at the first threshold the value is not under, so the
    // thresholds must fall from level to level. With three levels, k = 3 fails the count test and
    // level 2 is the furthest choice.
    for (int k = 1; k < meta_mesh_levels; ++k) {
        if (!(value < lod_thresholds[k] && level_count > k)) break;
        level = k;
    }
    current_level = level;
}

// ---- the manager's meta meshes

qorMeta_mesh* qorResource_manager::create_meta_mesh(const char* base_name, bool shared) {
    auto* meta = new qorMeta_mesh;
    meta->name = base_name;
    if (std::strlen(base_name) < 2) {
        show_warning("Incorrect mesh prefix for meta mesh copy: %s (ref:%d)", base_name, shared ? 1 : 0);
        return meta;
    }
    // Shared puts the manager's own mesh in the set, so an edit through the set changes that mesh;
    // otherwise each place gets a copy of its own.
    auto place = [&](qorMesh* mesh) { return shared ? mesh : qorMesh::create_copy(*mesh); };
    walk_matches(*this, base_name, [&](qorMesh* mesh, Name_match kind, int base_length) {
        int level = 0;
        if (kind == Name_match::level) {
            // The byte after .lod picks the level: tree.lod3 goes to level 3, while tree.lod0,
            // tree.lod9, the bare tree and variants such as tree.leaf stay at 0.
            const char c = mesh->name.c_str()[base_length + 4];
            if (c >= '1' && c <= '4') level = c - '0';
        }
        meta->add_mesh(level, place(mesh));
    });
    // A missing level draws the one below it.
    for (int level = 1; level <= meta->level_count - 2; ++level)
        if (meta->levels[level].empty())
            for (qorMesh* mesh : meta->levels[level - 1])
                meta->levels[level].push_back(place(mesh));
    meta->compute_bounding_box();
    return meta;
}

// The manager keeps and deletes these sets, so callers must not. A name that matched nothing is
// kept too, and is not looked up again until clear_meta_meshes.
qorMeta_mesh* qorResource_manager::get_meta_mesh(const char* base_name) {
    for (qorMeta_mesh* meta : meta_meshes)
        if (meta->name == base_name) return meta;
    qorMeta_mesh* meta = create_meta_mesh(base_name, true);
    meta->name = base_name;
    meta_meshes.push_back(meta);
    return meta;
}

std::vector<qorMesh*> qorResource_manager::find_mesh_variants(const char* base_name) {
    std::vector<qorMesh*> found;
    if (std::strlen(base_name) < 2) {
        show_warning("Incorrect base name: %s", base_name);
        return found;
    }
    walk_matches(*this, base_name, [&](qorMesh* mesh, Name_match kind, int) {
        if (kind != Name_match::level) found.push_back(mesh);
    });
    return found;
}

std::vector<qorMesh*> qorResource_manager::find_lod_meshes(const char* base_name) {
    std::vector<qorMesh*> found;
    if (std::strlen(base_name) < 2) {
        show_warning("Incorrect base name: %s", base_name);
        return found;
    }
    walk_matches(*this, base_name, [&](qorMesh* mesh, Name_match kind, int) {
        if (kind != Name_match::variant) found.push_back(mesh);
    });
    return found;
}

void qorResource_manager::clear_meta_meshes() {
    for (qorMeta_mesh* meta : meta_meshes)
        delete meta;
    meta_meshes.clear();
}

void qorMeta_mesh::set_vertex_anim_time(float time) {
    // Without this, the next update would write the driver's time over the one set here.
    anim_mode = meta_anim_off;
    for (const std::vector<qorMesh*>& level : levels)
        set_mesh_list_vertex_anim_time(level, time);
}

void qorMeta_mesh::set_source_vertex_anim_time(float time) {
    for (const std::vector<qorMesh*>& level : levels)
        set_mesh_list_source_vertex_anim_time(level, time);
}

// The start time is copied with the mode, so a running animation goes on in the copy from the same
// point. A mesh standing in two levels becomes two separate copies.
qorMeta_mesh* clone_meta_mesh(const qorMeta_mesh& source) {
    auto* copy = new qorMeta_mesh;
    copy->anim_start_value = source.anim_start_value;
    copy->anim_end_value = source.anim_end_value;
    copy->anim_duration = source.anim_duration;
    copy->anim_mode = source.anim_mode;
    copy->anim_start_time = source.anim_start_time;
    copy->bounding_box = source.bounding_box;
    for (int level = 0; level < meta_mesh_levels; ++level) {
        copy->levels[level].reserve(source.levels[level].size());
        for (const qorMesh* mesh : source.levels[level])
            if (mesh) copy->levels[level].push_back(qorMesh::create_copy(*mesh));
    }
    copy->level_count = source.level_count;
    copy->current_level = source.current_level;
    copy->forced_level = source.forced_level;
    copy->frame = source.frame;
    copy->visibility_mask = source.visibility_mask;
    copy->name = source.name;
    return copy;
}

void set_meta_mesh_vertex_colors(qorMeta_mesh& meta_mesh, std::uint32_t colour) {
    for (const std::vector<qorMesh*>& level : meta_mesh.levels)
        for (qorMesh* mesh : level)
            if (mesh) mesh->set_vertex_colors(colour);
}

namespace {

// Each distinct mesh of the levels once: a level made from the one below holds the same meshes when
// they are shared, and those must not be changed twice.
template <class Change> void change_each_mesh_once(qorMeta_mesh& meta_mesh, Change change) {
    std::vector<qorMesh*> done;
    for (const std::vector<qorMesh*>& level : meta_mesh.levels)
        for (qorMesh* mesh : level) {
            if (!mesh || std::find(done.begin(), done.end(), mesh) != done.end()) continue;
            done.push_back(mesh);
            change(*mesh);
        }
}

} // namespace

// A shared mesh standing in levels 1 and 2 would grow fourfold under factor 2 if both places were
// scaled.
void qorMeta_mesh::scale_uniformly(float factor) {
    change_each_mesh_once(*this, [factor](qorMesh& mesh) { mesh.scale_uniformly(factor); });
}

void scale_lod_meshes(qorMeta_mesh& meta_mesh, const qorVector& factors) {
    change_each_mesh_once(meta_mesh, [&factors](qorMesh& mesh) { mesh.scale(factors, false, 1.0f); });
}

void transform_meta_mesh(qorMeta_mesh& meta_mesh, const qorFrame& frame) {
    for (const std::vector<qorMesh*>& level : meta_mesh.levels)
        transform_mesh_list(level, frame);
}

void set_mesh_list_color(const std::vector<qorMesh*>& list, std::uint32_t colour) {
    for (qorMesh* mesh : list)
        if (mesh) mesh->set_color(colour);
}

void merge_mesh_list_color(const std::vector<qorMesh*>& list, std::uint32_t word) {
    for (qorMesh* mesh : list)
        if (mesh) mesh->merge_color(word);
}

void set_mesh_list_vertex_anim_time(const std::vector<qorMesh*>& list, float time) {
    for (qorMesh* mesh : list)
        if (mesh) mesh->set_vertex_anim_time(time);
}

void set_mesh_list_source_vertex_anim_time(const std::vector<qorMesh*>& list, float time) {
    for (qorMesh* mesh : list)
        if (mesh && mesh->source) mesh->source->set_vertex_anim_time(time);
}

void transform_mesh_list(const std::vector<qorMesh*>& list, const qorFrame& frame) {
    // The new frame goes on the left, as the parent frame does in render, so it acts on top of the
    // mesh's own frame.
    for (qorMesh* mesh : list)
        if (mesh) mesh->mesh_frame = frame.transform_frame(mesh->mesh_frame);
}
