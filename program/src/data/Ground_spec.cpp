/*
 * Fills the fixed ground table from a stream, one record after another; the order of the reads is
 * the file format.
 */
#include "program/src/data/Ground_spec.h"

#include "program/src/data/Module_resources.h"
#include "qor/core/qorIO_Stream.h"

void Ground_spec::read(qorIO_Stream& stream) {
    stream.read_string(name);
    stream.read_uint(flags);
    qorString material_name;
    stream.read_string(material_name);
    material = module_get_material(material_name.c_str());
    stream.read_float(value);
    stream.read_string(material_name);
    // "none" is caught before the lookup, so it is not taken for a material's name.
    second_material = material_name == "none" ? nullptr : module_get_material(material_name.c_str());
    // Without the flag the record has no colour to read; the default is assigned again so that a
    // second read does not keep an older colour.
    if (flags & ground_flag_color) {
        for (float& c : color)
            stream.read_float(c);
    } else {
        color[0] = 0.61f;
        color[1] = 0.72f;
        color[2] = 0.15f;
    }
}

void read_ground_specs(qorIO_Stream& stream) {
    for (Ground_spec& spec : ground_specs)
        spec.read(stream);
}
