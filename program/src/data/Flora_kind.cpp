/*
 * Reads the flora kind table and resolves each variant's mesh and collision body while loading, so
 * later code works from pointers instead of names. The table reader allocates the kinds and lets
 * each one read its own record, whose layout depends on the flags read near its start.
 * is_instanced then uses those flags and the resolved meshes to choose how a variation is drawn.
 */
#include "program/src/data/Flora_kind.h"

#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_record_io.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMeta_mesh.h"

void Flora_kind::read(qorIO_Stream& stream) {
    stream.read_string(name);
    qorRead_record::name_current(name.c_str());
    stream.read_uint64(flags);
    // Either flag widens the variant to four names, so both must be tested before any variant is
    // read.
    const bool four_names = (flags & (flora_flag_extra_names | flora_flag_named_parts)) != 0;
    const bool named_parts = (flags & flora_flag_named_parts) != 0;
    const std::uint32_t wanted = read_record_count(stream, four_names ? 4 : 2, four_names ? 16 : 8,
                                                   Record_name("variants of flora kind %s", name.c_str()));
    variants.reset();
    variant_count = static_cast<std::int32_t>(wanted);
    if (wanted > 0) variants = std::make_unique<Flora_variant[]>(wanted);
    for (int i = 0; i < variant_count; ++i) {
        Flora_variant& variant = variants[i];
        qorString names[4];
        stream.read_string(names[0]);
        stream.read_string(names[1]);
        if (four_names) {
            stream.read_string(names[2]);
            stream.read_string(names[3]);
        }
        // For names a, b, c, d the named-parts flag picks mesh d and body c. With only the
        // extra-names flag the pair stays a and b, and c and d are read just to keep the stream in
        // step.
        const qorString& mesh = named_parts ? names[3] : names[0];
        const qorString& body = named_parts ? names[2] : names[1];
        variant.mesh_name = names[0];
        variant.shown_mesh_name = mesh;
        variant.body_name = body;
        variant.box = Resource_box();
        variant.meta_mesh = module_get_meta_mesh(mesh.c_str(), variant.box);
        variant.body = nullptr;
        variant.shape = Body_shape();
        variant.body_box = Resource_box();
        // These two names mean no body, so the pointer stays null and the shape empty.
        if (body != "0" && body != "bo_SpeedTree") {
            variant.body = module_get_body(body.c_str());
            variant.shape = Body_shape(module_derive_body_shape(variant.body, variant.body_box));
        }
    }
    // Set before the flag test so that a kind without the two floats holds -1 in both.
    values[0] = -1.0f;
    values[1] = -1.0f;
    if (flags & flora_flag_two_floats) {
        stream.read_float(values[0]);
        stream.read_float(values[1]);
    }
}

void Flora_kind_table::read(qorIO_Stream& stream) {
    const std::uint32_t wanted = read_record_count(stream, 3, 16, "flora kinds");
    kinds.reset();
    count = 0;
    if (wanted == 0) return;
    kinds = std::make_unique<Flora_kind[]>(wanted);
    count = static_cast<std::int32_t>(wanted);
    for (int i = 0; i < count; ++i) {
        qorRead_record record(stream, "flora kind", i);
        kinds[i].read(stream);
    }
}

bool Flora_kind::is_instanced(int variation, int flag) const {
    if (flags & flora_flag_always_instanced) return true;
    if (flag == 0 && !effects_enabled) return false;
    // Either bit of the 0x600000 mask is enough. The count test keeps the index below inside the
    // array, since wrapping gives 0 for an empty kind; with three variants, variation -1 wraps to
    // 2.
    if (!(flags & flora_flags_instanced_by_lod) || variant_count <= 0) return false;
    const qorMeta_mesh* mesh = variants[wrap_flora_variation(variation, variant_count)].meta_mesh;
    return mesh && mesh->level_count >= 2;
}
