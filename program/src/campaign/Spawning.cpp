// New parties from templates and around troops, and the random points they are placed at.
#include "program/src/campaign/Map_mesh.h"
#include "program/src/campaign/Map_view.h"

#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Troop.h"
#include "qor/core/qorError.h"

#include <cmath>

namespace {

// Creates parties from templates or around a single troop, and draws random points for placing
// them. The spawn functions build on each other: the nearby variant draws a point and the troop
// variant picks a fixed template, and both pass through spawn_party_from_template. The two point
// searches share random_candidate, which they call until a point passes their own test or the
// tries run out. The functions that place parties use the drawn point without asking whether the
// search succeeded.
constexpr int troop_party_template = 3;

// A radius a circle can be drawn with; anything else keeps the start point.
bool usable_radius(float radius) {
    return std::isfinite(radius) && radius >= 0.0f;
}

// One step back of the generator: a point of the square around (x, y); out takes it when it lies in
// the circle.
bool random_candidate(float x, float y, float radius, float (&out)[2]) {
    float u = 0.0f, v = 0.0f;
    random_float_pair_stepped_back(u, v);
    // The draws are mapped from 0..1 to -radius..radius. With radius 10, u = 0.75 gives dx = 5,
    // while u = v = 0.95 gives (9, 9), about 12.7 from the centre, and is refused.
    const float dx = radius * (2.0f * u - 1.0f);
    const float dy = radius * (2.0f * v - 1.0f);
    if (std::sqrt(dx * dx + dy * dy) > radius) return false;
    out[0] = x + dx;
    out[1] = y + dy;
    return true;
}

} // namespace

int Game::spawn_party_from_template(float x, float y, int template_index) {
    // The index is tested before create_party, so a bad template leaves no half-made party behind.
    // Callers must expect -1.
    if (template_index < 0 || template_index >= party_template_count) {
        log_warning("Party template %d does not exist", template_index);
        return -1;
    }
    const Party_template& source = party_templates[template_index];
    const int id = create_party();
    Party& party = parties.get(id);
    party.party_template = template_index;
    party.position[0] = x;
    party.position[1] = y;
    const float angle = random_float() * 6.2831855f;
    party.direction[0] = std::cos(angle);
    party.direction[1] = std::sin(angle);
    const char* translation = find_translation(source.id.c_str());
    party.name = translation ? translation : source.name.c_str();
    party.name_set = 1;
    party.string_id = source.id;
    // The template keeps its flags in one 64-bit value, which is split into the low and high
    // halves here.
    party.flags = static_cast<std::uint32_t>(source.flags);
    party.flags2 = static_cast<std::uint32_t>(source.flags >> 32);
    party.template_value = static_cast<std::int32_t>(source.party_word);
    party.faction = static_cast<std::int32_t>(source.faction);
    party.ai_bits = static_cast<std::int32_t>(source.ai_weights);
    // The spawn point becomes default_point, and stays so even if the party is moved later.
    party.default_behaviour = 2;
    party.default_point[0] = x;
    party.default_point[1] = y;
    add_template_troops(id, template_index, false);
    // Without a map scene there is nothing to attach the entity to, so only the record is made.
    if (map_scene) create_party_entity(*this, id);
    ++party_templates[template_index].created_count;
    return id;
}

int Game::spawn_troop_party(int troop, float x, float y) {
    const int id = spawn_party_from_template(x, y, troop_party_template);
    if (id < 0) return id;
    Party& party = parties.get(id);
    // An unknown troop keeps the template's name and faction.
    if (const Troop* record = troop_record(troop)) {
        party.name = record->get_name();
        party.faction = record->faction;
    }
    party.name_set = 1;
    party.add_troops(*this, troop, 1, 0, 0, false);
    return id;
}

int Game::spawn_party_near(float x, float y, int template_index, float radius) {
    float point[2];
    random_point_in_region(x, y, radius, point);
    return spawn_party_from_template(point[0], point[1], template_index);
}

bool Game::place_party_near(float x, float y, int party, float radius) {
    float point[2];
    random_point_in_region(x, y, radius, point);
    // The point is drawn before the id is checked, so even a bad id advances the random generator.
    if (!parties.is_valid_id(party)) return false;
    Party& record = parties.get(party);
    record.position[0] = point[0];
    record.position[1] = point[1];
    std::string error;
    // The new position is already written when place_on_map runs, and a failure is logged without
    // restoring the old one.
    if (record.place_on_map(error)) return true;
    log_warning("%s", error.c_str());
    return false;
}

// The point must be connected to the face under the start. On a false return out holds the start,
// or the last point drawn inside the circle.
bool Game::random_point_in_region(float x, float y, float radius, float (&out)[2]) const {
    out[0] = x;
    out[1] = y;
    const int start = find_map_face(x, y);
    if (start < 0 || !usable_radius(radius)) return false;
    for (int attempt = 0; attempt < 5000; ++attempt) {
        if (!random_candidate(x, y, radius, out)) continue;
        const int face = find_map_face(out[0], out[1]);
        if (face >= 0 && map_mesh.faces_connected(start, face, false)) return true;
    }
    return false;
}

// Unlike random_point_in_region, this needs no face under the start and no connection to it, only
// the right terrain. Bridges count for both land and water.
bool Game::random_point_on_terrain(float x, float y, float radius, float (&out)[2], bool water) const {
    out[0] = x;
    out[1] = y;
    if (!usable_radius(radius)) return false;
    for (int attempt = 0; attempt < 50000; ++attempt) {
        if (!random_candidate(x, y, radius, out)) continue;
        const int face = find_map_face(out[0], out[1]);
        if (face < 0) continue;
        const int t = map_mesh.faces[static_cast<std::size_t>(face)].terrain;
        if (water ? is_water_or_bridge(t) : is_land_or_bridge(t)) return true;
    }
    return false;
}
