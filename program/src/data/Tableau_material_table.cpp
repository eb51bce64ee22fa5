/*
 * Keeps the module's tableau records and the render-target materials made from them. A request
 * through get_tableau_instance first gives the unused instances of all tableaus back to the pool,
 * then finds the instance for the key or creates one. The instance lists hold plain pointers into
 * that pool, so clearing the table releases the instances before the records go. Reading replaces
 * the whole table and binds the engine codes last.
 */
#include "program/src/data/Tableau_material_table.h"

#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_record_io.h"
#include "program/src/data/Module_resources.h"
#include "program/src/shell/Config.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Render_to_texture.h"
#include "qor/render/qorMaterial.h"

namespace {

// Back to the pool: the material and its render target both become free for the next request (the
// target alone would leave the pool's material taken for ever).
void release_instance(qorMaterial* instance) {
    if (!instance) return;
    instance->rendered_texture_index = -1;
    instance->reserved_a = -1;
    instance->in_use = 0;
    module_release_render_target(instance->textures[0]);
}

} // namespace

void Tableau_material::clear_instances() {
    for (qorMaterial* instance : instances)
        release_instance(instance);
    instances.clear();
    material = nullptr;
}

// An instance already made for the key is returned at the size it was created with, even if
// texture_detail has changed since.
qorMaterial* Tableau_material::get_instance(int key) {
    for (qorMaterial* instance : instances)
        if (instance->reserved_a == key) return instance;
    int actual_width = 0, actual_height = 0;
    tableau_actual_size(static_cast<int>(width), static_cast<int>(height), config.texture_detail,
                        actual_width, actual_height);
    qorMaterial* instance = create_tableau_instance(actual_width, actual_height, material, index, key);
    instances.push_back(instance);
    return instance;
}

void Tableau_material::evict_unused() {
    std::size_t j = instances.size();
    // The instance moved in from the end has not been tested yet, so i stays put after a removal.
    // With use counts 0, 1, 0 the third replaces the first, is released too, and the second ends
    // up alone at index 0.
    for (std::size_t i = 0; i < j;) {
        if (instances[i]->reference_count <= 0) {
            release_instance(instances[i]);
            instances[i] = instances[--j];
        } else {
            ++i;
        }
    }
    instances.resize(j);
}

void evict_unused_tableau_instances() {
    for (Tableau_material& tableau : tableau_material_table.materials)
        tableau.evict_unused();
}

qorMaterial* get_tableau_instance(int tableau_index, int key) {
    if (tableau_index < 0 || tableau_index >= tableau_material_table.count) {
        show_warning("Tableau %d is outside the table of %d tableau materials.", tableau_index,
                     tableau_material_table.count);
        return nullptr;
    }
    // Eviction comes before the search, so an instance still at reference_count 0 by the next
    // request is released then, even when that request has the same key.
    evict_unused_tableau_instances();
    qorMaterial* instance =
        tableau_material_table.materials[static_cast<std::size_t>(tableau_index)].get_instance(key);
    instance->rendered_texture_index = tableau_index;
    return instance;
}

void Tableau_material::read(qorIO_Stream& stream) {
    clear_instances();
    stream.read_string(id);
    stream.read_uint(flags);
    qorString material_name;
    stream.read_string(material_name);
    stream.read_uint(width);
    stream.read_uint(height);
    for (float& v : rectangle) {
        stream.read_float(v);
        // The file gives thousandths: 1500 becomes 1.5.
        v *= 0.001f;
    }
    operations.load(stream, Record_name("Tableau material %s", id.c_str()));
    // Otherwise material stays null, as clear_instances left it.
    if (material_name.length() > 1 && material_name != "none")
        material = module_get_material(material_name.c_str());
}

void Tableau_material::destroy() {
    clear_instances();
    instances.shrink_to_fit();
    operations = Statement_block();
    id.clear();
}

void Tableau_material_table::read(qorIO_Stream& stream) {
    // id, flags, material, size, rectangle and an operation count.
    const std::uint32_t wanted = read_record_count(stream, 10, 40, "tableau materials");
    // Has to come before count is set, because it zeroes count.
    clear();
    materials.resize(wanted);
    count = static_cast<std::int32_t>(wanted);
    for (int i = 0; i < count; ++i) {
        materials[i].read(stream);
        materials[i].index = i;
    }
    // Binding looks the records up by id, so it waits until all of them are read.
    bind_engine_codes();
}

void Tableau_material_table::bind_engine_codes() {
    ::bind_engine_codes(
        engine_tableau_names, engine_tableau_code_count, engine_codes, count,
        [this](int i) -> const qorString& { return materials[i].id; },
        "WARNING: UNABLE TO MAP GAME TABLEAU CODE: ");
}

void Tableau_material_table::clear() {
    // The records hold only pointers; dropping them without destroy would leave the pool's
    // materials marked in use.
    for (Tableau_material& material : materials)
        material.destroy();
    materials.clear();
    pending.clear();
    count = 0;
}

void Tableau_material_table::destroy() {
    clear();
    materials.shrink_to_fit();
    pending.shrink_to_fit();
}
