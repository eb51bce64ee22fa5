#include "program/src/data/Tableau_material_table.h"

#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_record_io.h"
#include "program/src/data/Module_resources.h"
#include "qor/core/qorIO_Stream.h"

void Tableau_material::clear_instances() {
    for (qorTexture* instance : instances)
        module_release_render_target(instance);
    instances.clear();
    material = nullptr;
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
        v *= 0.001f;
    }
    operations.load(stream, Record_name("Tableau material %s", id.c_str()));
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
    clear();
    materials.resize(wanted);
    count = static_cast<std::int32_t>(wanted);
    for (int i = 0; i < count; ++i) {
        materials[i].read(stream);
        materials[i].index = i;
    }
    bind_engine_codes();
}

void Tableau_material_table::bind_engine_codes() {
    ::bind_engine_codes(
        engine_tableau_names, engine_tableau_code_count, engine_codes, count,
        [this](int i) -> const qorString& { return materials[i].id; },
        "WARNING: UNABLE TO MAP GAME TABLEAU CODE: ");
}

void Tableau_material_table::clear() {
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
