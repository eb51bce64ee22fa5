/*
 * Reads the particle system kinds in the fixed order of the file's fields, then ties the engine's
 * particle codes to them. Each kind resolves its mesh while it is read; the codes wait until the
 * whole table is there.
 */
#include "program/src/data/Particle_system_table.h"

#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_resources.h"
#include "qor/core/qorIO_Stream.h"

void Particle_system_kind::read(qorIO_Stream& stream) {
    stream.read_string(id);
    // Named as soon as the id is known, so that an error in a later field can point to this
    // record.
    qorRead_record::name_current(id.c_str());
    stream.read_uint(flags);
    stream.read_string(mesh_name);
    for (float* value :
         {&emission_rate, &life, &damping, &gravity_strength, &turbulence_size, &turbulence_strength})
        stream.read_float(*value);
    // Each channel has two keys, and each key gives its time before its value.
    for (auto& channel : channels)
        for (Particle_channel_key& key : channel) {
            stream.read_float(key.time);
            stream.read_float(key.value);
        }
    for (float& v : emitter_box)
        stream.read_float(v);
    for (float& v : emitter_velocity)
        stream.read_float(v);
    stream.read_float(emitter_spread);
    float degrees = 0;
    stream.read_float(degrees);
    // The factor is pi / 180: 90 degrees become about 1.5708 radians.
    rotation_speed = degrees * 0.017453292f;
    stream.read_float(rotation_damping);
    mesh = module_get_mesh(mesh_name.c_str());
}

void Particle_system_table::read(qorIO_Stream& stream) {
    // id, flags, mesh and 33 numbers.
    const std::uint32_t wanted = read_record_count(stream, 36, 140, "particle systems");
    // The old table goes first and count is raised only after the allocation, so count does not
    // exceed the entries held. A file with no kinds leaves kinds null.
    kinds.reset();
    count = 0;
    if (wanted > 0) kinds = std::make_unique<Particle_system_kind[]>(wanted);
    count = static_cast<std::int32_t>(wanted);
    for (int i = 0; i < count; ++i) {
        qorRead_record record(stream, "particle system", i);
        kinds[i].read(stream);
    }
    // Codes are matched by id, so every kind must have been read.
    bind_engine_codes();
}

void Particle_system_table::bind_engine_codes() {
    ::bind_engine_codes(
        engine_particle_system_names, engine_particle_code_count, engine_codes, count,
        [this](int i) -> const qorString& { return kinds[i].id; },
        "WARNING: UNABLE TO MAP Particle System CODE: ");
}
