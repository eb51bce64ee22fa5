/*
 * Loads the sky table from its text stream and turns a sky's elevation and an hour into a light
 * direction. The table allocates one record per counted sky, and each record then reads its own
 * fields in file order.
 */
#include "program/src/data/Skybox.h"

#include "program/src/data/Module_file_counts.h"
#include "qor/core/qorIO_Stream.h"

#include <cmath>

void Skybox::read(qorIO_Stream& stream) {
    stream.read_string(mesh_name);
    stream.read_uint(flags);
    stream.read_float(heading);
    stream.read_float(value);
    stream.read_float(light_intensity);
    stream.read_string(postfx_name);
    for (float& c : color)
        stream.read_float(c);
    // Three floats sit between the two colours; they are read and dropped so that second_color
    // starts at the right number.
    float unused = 0;
    for (int k = 0; k < 3; ++k)
        stream.read_float(unused);
    for (float& c : second_color)
        stream.read_float(c);
    stream.read_float(last_value);
    stream.read_int(last_word);
}

void Skybox_table::read(qorIO_Stream& stream) {
    const std::uint32_t wanted = read_record_count(stream, 19, 72, "skyboxes");
    skyboxes.reset();
    count = 0;
    if (wanted == 0) return;
    skyboxes = std::make_unique<Skybox[]>(wanted);
    count = static_cast<std::int32_t>(wanted);
    for (int i = 0; i < count; ++i) {
        qorRead_record record(stream, "skybox", i);
        skyboxes[i].read(stream);
    }
}

// At 12 the angle a is 0, giving (0, -cos e, -sin e); at 18 it is -90 degrees, giving (-cos e, 0,
// -sin e). The hour leaves z alone.
qorVector Skybox::compute_sun_direction(float hour) const {
    constexpr float degrees = 0.017453292f;
    const float e = value * degrees;
    // (0, -1, 0) turned about x by the elevation (y toward z)...
    const float y = -std::cos(e), z = -std::sin(e);
    // ...then about z (x toward y) away from noon.
    const float a = -(hour - 12.0f) * 15.0f * degrees;
    return {-y * std::sin(a), y * std::cos(a), z, 0.0f};
}
