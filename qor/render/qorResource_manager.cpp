/*
 * Registers resources by type, finds them again by name and frees them all together. Ownership and
 * look-up are separate: allocate_block keeps the memory, while register_resource only files raw
 * pointers in the per-type lists that the look-ups search. Meshes also have a sorted index, which
 * each mesh registration invalidates and sort_meshes rebuilds; until then they are searched one by
 * one. Most misses are answered with a substitute after a warning, and the substitutes are
 * remembered in the cache. Since lists, cache and loader requests all hold plain pointers, clear
 * has to empty every one of them when it frees the blocks.
 */
#include "qor/render/qorResource_manager.h"

#include "platform/system/Work_progress.h"
#include "qor/core/qorError.h"
#include "qor/render/qorBody.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/render/qorTexture.h"

#include <algorithm>
#include <cstring>

qorResource_manager resource_manager;

qorResource::~qorResource() = default;

bool resource_name_less(const qorResource* a, const qorResource* b) {
    // strcmp compares as unsigned bytes, and a name's terminator sorts below every other byte.
    return std::strcmp(a->name.c_str(), b->name.c_str()) < 0;
}

qorResource_manager::qorResource_manager() = default;

// The loader thread is ended and waited for first, because clear frees the textures that its
// requests point at.
qorResource_manager::~qorResource_manager() {
    stop_texture_loader_thread();
    clear();
}

namespace {

// The first resource of the list with exactly that name.
template <class T> T* find_named(const std::vector<T*>& list, const char* name) {
    // Linear search in registration order, so of two resources with the same name the earlier one
    // is found and hides the later.
    for (T* r : list)
        if (r->name == name) return r;
    return nullptr;
}

// A name registered before is reported for each earlier resource that has it (in edit mode; the new
// one is added all the same).
template <class T>
void warn_reregistered(const std::vector<T*>& list, const qorResource* resource, const char* kind) {
    for (T* r : list)
        if (r->name == resource->name)
            post_warning_line("attempt to reregister %s %s->new %s will be ignored", kind,
                              resource->name.c_str(), kind);
}

// What a miss answers: the first of the list. With nothing to answer the program cannot go on.
template <class T> T* stand_in(const std::vector<T*>& list, const char* name, const char* kind) {
    // This check has to come before front(), which is undefined on an empty list.
    if (list.empty()) fatal_error("Unable to find %s %s: no %s is loaded", kind, name, kind);
    return list.front();
}

template <class T> T* add_to(std::vector<T*>& list, qorResource* resource, const char* kind, bool warn) {
    // The comparison runs before push_back; afterwards the resource would match itself and always
    // be reported.
    if (warn) warn_reregistered(list, resource, kind);
    // The cast is unchecked: the caller picks T from get_type, so a class must return the type
    // value that belongs to it.
    T* typed = static_cast<T*>(resource);
    list.push_back(typed);
    return typed;
}

} // namespace

// The old value is handed out and the counter moves on: at 999 it answers 999 and holds 1000, then
// answers 1000 and goes back to 1. After 1000 registrations of one kind ids repeat, so an id alone
// does not identify a resource for good.
std::int32_t qorResource_manager::take_id(std::int32_t& counter) {
    const std::int32_t id = counter;
    counter = counter >= 1000 ? 1 : counter + 1;
    return id;
}

// Files a resource that the caller has already allocated and named; ownership does not pass here.
// The name must be set before the call, since the duplicate and length checks read it.
void qorResource_manager::register_resource(qorResource* resource, const char* pack_name, int from_module) {
    // A null pack name is filed as the empty name, so pack_index is valid for every registered
    // resource.
    const char* pack = pack_name ? pack_name : "";
    std::size_t pack_position = 0;
    while (pack_position < pack_names.size() && !(pack_names[pack_position] == pack))
        ++pack_position;
    // For a new pack the search ended at size(), which is exactly the position emplace_back fills;
    // a known pack reuses its earlier position.
    if (pack_position == pack_names.size()) pack_names.emplace_back(pack);
    resource->pack_index = static_cast<std::int32_t>(pack_position);
    resource->from_module = from_module;

    // Texture, shader and material names are only compared when they are not empty.
    const bool named_in_edit_mode = edit_mode && !resource->name.is_empty();
    switch (resource->get_type()) {
    case resource_type_mesh:
        if (edit_mode) warn_reregistered(meshes, resource, "mesh");
        if (resource->name.length() < 2)
            fatal_error("Mesh names should have at least 2 characters: rename \"%s\", in file \"%s\"",
                        resource->name.c_str(), pack);
        // Duplicates were already reported above, ahead of the length check, so add_to is told not
        // to warn a second time.
        add_to(meshes, resource, "mesh", false);
        // The sorted list lacks the new mesh now; find_mesh goes through meshes instead until
        // sort_meshes runs.
        index_valid = false;
        break;
    case resource_type_texture:
        add_to(textures, resource, "texture", named_in_edit_mode)->id = take_id(next_texture_id);
        break;
    case resource_type_shader:
        add_to(shaders, resource, "shader", named_in_edit_mode)->id = take_id(next_shader_id);
        break;
    case resource_type_material:
        add_to(materials, resource, "material", named_in_edit_mode)->id = take_id(next_material_id);
        break;
    case resource_type_body:
        add_to(bodies, resource, "body", edit_mode);
        break;
    case resource_type_skeleton_model:
        add_to(skeleton_models, resource, "skeleton model", edit_mode);
        break;
    case resource_type_skeleton_anim:
        add_to(skeleton_anims, resource, "skeleton anim", edit_mode);
        break;
    default:
        fatal_error("Unrecognized resource type.");
    }
    current_pack.push_back(resource);
}

// Returns the manager to its empty starting state, after which every pointer it handed out is
// dangling. module_folder and edit_mode keep their values.
void qorResource_manager::clear() {
    clear_meta_meshes();
    for (qorMesh* mesh : meshes)
        mesh->material = nullptr;
    // Requests point at textures: they go before the textures do.
    {
        std::lock_guard<std::recursive_mutex> queue_guard(queue_lock);
        ondemand_queue.clear();
    }
    {
        std::lock_guard<std::mutex> ready_guard(ready_lock);
        ready_list.clear();
    }
    // A pack at a time, in the order they came: freeing a large module is long under the sanitizers,
    // and each pack freed is progress.
    for (std::unique_ptr<qorResource_block>& block : allocations) {
        // Blocks go in allocation order, whatever their type, so a material can be freed before a
        // mesh that used it; the mesh pointers to materials were therefore nulled above.
        block.reset();
        platform::note_work_progress();
    }
    allocations.clear();
    meshes.clear();
    sorted_meshes.clear();
    std::fill(std::begin(first_letter_index), std::end(first_letter_index), 0);
    // An empty sorted list with an all-zero index is consistent: every search starts with low and
    // high both 0 and finds nothing.
    index_valid = true;
    textures.clear();
    render_targets.clear();
    shaders.clear();
    render_target_materials.clear();
    materials.clear();
    bodies.clear();
    skeleton_models.clear();
    skeleton_anims.clear();
    techniques.clear();
    current_pack.clear();
    pack_names.clear();
    ondemand_loaded.clear();
    std::fill(std::begin(cache), std::end(cache), nullptr);
    missing_cursor_ = nullptr;
    next_texture_id = 1;
    next_material_id = 1;
    next_shader_id = 1;
}

// Call it after registering meshes to make find_mesh use binary search again. std::sort gives
// equal names no fixed order, so among duplicates the one found may differ from the first
// registered.
void qorResource_manager::sort_meshes() {
    sorted_meshes = meshes;
    std::sort(sorted_meshes.begin(), sorted_meshes.end(),
              [](const qorMesh* a, const qorMesh* b) { return resource_name_less(a, b); });
    // Each entry becomes the number of names whose first byte is below c, and position only moves
    // forward, so one pass fills the table. With "apple", "axe" and "cart", the entry for 'a' is
    // 0, for 'b' and 'c' 2, and for 'd' 3.
    std::size_t position = 0;
    for (int c = 0; c < 256; ++c) {
        while (position < sorted_meshes.size() &&
               static_cast<unsigned char>(sorted_meshes[position]->name.c_str()[0]) < c)
            ++position;
        first_letter_index[c] = static_cast<std::int32_t>(position);
    }
    index_valid = true;
}

qorMesh* qorResource_manager::find_mesh(const char* name) {
    if (!index_valid) return find_named(meshes, name);
    // The cast keeps bytes above 127 from becoming negative subscripts, and matches the unsigned
    // order that strcmp sorted by.
    const auto c = static_cast<unsigned char>(name[0]);
    int low = first_letter_index[c];
    // The next letter's entry ends the range, exclusively; 255 has no next entry, so the list's
    // size is used. With the names "apple", "axe" and "cart", "axe" searches positions 0 to 1,
    // while "bow" gets 2 and 2 and fails without a comparison.
    int high = c == 255 ? static_cast<int>(sorted_meshes.size()) : first_letter_index[c + 1];
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const int order = std::strcmp(sorted_meshes[middle]->name.c_str(), name);
        if (order == 0) return sorted_meshes[middle];
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

qorMesh* qorResource_manager::get_mesh(const char* name) {
    if (qorMesh* mesh = find_mesh(name)) return mesh;
    post_warning_line("get_object failed for mesh: %s", name);
    qorMesh* fallback = get_fallback_mesh();
    if (!fallback)
        fatal_error("Unable to find mesh %s: the fall-back mesh battle_track is missing too", name);
    return fallback;
}

qorMesh* qorResource_manager::get_fallback_mesh() {
    // Only a hit is kept: a null result leaves the slot empty, and the next call searches again.
    if (!cache[cached_fallback_mesh]) cache[cached_fallback_mesh] = find_mesh("battle_track");
    return static_cast<qorMesh*>(cache[cached_fallback_mesh]);
}

qorTexture* qorResource_manager::find_texture_exact(const char* name) const {
    return find_named(textures, name);
}

// The suffixes are tried in order, so "wall" prefers "wall.dds" over a texture named plainly
// "wall". A name that already has its extension is found by the empty suffix. With report off a
// miss answers null, without a warning.
qorTexture* qorResource_manager::get_texture(const char* name, bool report) {
    static const char* const suffixes[] = {".dds", "", ".jpg", ".tga"};
    for (const char* suffix : suffixes) {
        qorString candidate(name);
        candidate.append_c_string(suffix);
        if (qorTexture* texture = find_texture_exact(candidate.c_str())) return texture;
    }
    if (!report) return nullptr;
    show_warning("get_object failed for texture: %s", name);
    return get_fallback_texture();
}

qorTexture* qorResource_manager::get_fallback_texture() {
    if (cache[cached_cursor_texture]) return static_cast<qorTexture*>(cache[cached_cursor_texture]);
    // Report must stay off here: with it on, a miss would call this function again.
    qorTexture* cursor = get_texture("cursor", false);
    if (!cursor) {
        // Without "cursor" the fall-back is an empty texture of our own: asking for "cursor" again
        // would warn and fall back for ever.
        if (!missing_cursor_) {
            // This texture is owned by the block but not registered, so name look-ups do not find
            // it and it takes no id. Its own pointer lets it be reused if the cache slot is
            // emptied.
            missing_cursor_ = allocate_block<qorTexture>(1);
            missing_cursor_->name = "cursor";
        }
        cursor = missing_cursor_;
    }
    cache[cached_cursor_texture] = cursor;
    return cursor;
}

qorMaterial* qorResource_manager::get_material(const char* name) {
    if (qorMaterial* material = find_named(materials, name)) return material;
    post_warning_line("WARNING: Unable to find material %s", name);
    // A miss on any other name goes through get_default_material, which calls back here with
    // "default". The comparison stops the recursion there: if "default" is missing too, the first
    // material is answered, and get_default_material caches it.
    if (!materials.empty() && std::strcmp(name, "default") != 0) return get_default_material();
    if (!materials.empty()) show_warning("default material could not be found!");
    return stand_in(materials, name, "material");
}

qorMaterial* qorResource_manager::get_default_material() {
    if (!cache[cached_default_material]) cache[cached_default_material] = get_material("default");
    return static_cast<qorMaterial*>(cache[cached_default_material]);
}

qorMaterial* qorResource_manager::get_ui_font_material() {
    // If "ui_font" is missing, the substitute is cached in its place and stays the answer until
    // the slot is emptied, even if "ui_font" is registered later.
    if (!cache[cached_ui_font_material]) cache[cached_ui_font_material] = get_material("ui_font");
    return static_cast<qorMaterial*>(cache[cached_ui_font_material]);
}

// Has no substitute: unless fatal is set, a miss answers null and the caller must check for it.
qorShader* qorResource_manager::get_shader(const char* name, bool fatal) {
    qorShader* shader = find_named(shaders, name);
    if (!shader && fatal) fatal_error("get_shader failed for: %s", name);
    return shader;
}

qorBody* qorResource_manager::get_body(const char* name) {
    if (qorBody* body = find_named(bodies, name)) return body;
    post_warning_line("get_object failed for body: %s", name);
    return stand_in(bodies, name, "body");
}

qorSkeleton_model* qorResource_manager::get_skeleton_model(const char* name) {
    if (qorSkeleton_model* model = find_named(skeleton_models, name)) return model;
    show_warning("get_object failed for skeleton model: %s", name);
    return stand_in(skeleton_models, name, "skeleton model");
}

qorSkeleton_anim* qorResource_manager::get_skeleton_anim(const char* name) {
    if (qorSkeleton_anim* anim = find_named(skeleton_anims, name)) return anim;
    post_warning_line("get_skeleton_anim failed for: %s", name);
    return stand_in(skeleton_anims, name, "skeleton anim");
}

qorHLSLTechnique* qorResource_manager::find_technique(const char* name) {
    return find_named(techniques, name);
}

qorHLSLTechnique* qorResource_manager::get_technique(const char* name) {
    if (qorHLSLTechnique* technique = find_technique(name)) return technique;
    // A miss creates an empty technique with just its name, so later calls with that name get the
    // same object. It bypasses register_resource and keeps pack_index -1.
    qorHLSLTechnique* technique = allocate_block<qorHLSLTechnique>(1);
    technique->name = name;
    techniques.push_back(technique);
    return technique;
}

qorMaterial* qorResource_manager::get_dynamic_material(const char* name, const char* shader_name,
                                                       std::int32_t flags) {
    // An existing material of that name is returned as it is; shader_name and flags count only
    // when it is first created.
    if (qorMaterial* material = find_named(materials, name)) return material;
    qorMaterial* material = allocate_block<qorMaterial>(1);
    material->name = name;
    material->flags = flags;
    material->shader_name = shader_name;
    material->specular_red = material->specular_green = material->specular_blue = 1.0f;
    material->specular_power = 1.0f;
    material->shader = resolve_shader(shader_name);
    // Registration comes last, once name and shader are set; it also assigns the id and adds the
    // material to current_pack.
    register_resource(material, "dynamic_material", 0);
    return material;
}
