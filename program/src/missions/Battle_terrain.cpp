// The battle terrain variation. Every product and sum wraps as unsigned 32-bit words, so huge map
// positions or seeds give a defined code.
#include "program/src/missions/Battle_terrain.h"

#include "program/src/data/Flora_kind.h"
#include "program/src/data/Game.h"
#include "program/src/data/Ground_spec.h"
#include "program/src/data/Party.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorClock.h"
#include "qor/scene/Terrain_code.h"
#include "qor/scene/Terrain_flora.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps the low 23 bits, so seeds run from 0 to 8388607.
constexpr std::uint32_t seed_mask = 0x7FFFFF;
constexpr int terrain_plain = 3;
constexpr int terrain_river_crossing = 7;
constexpr int terrain_forest = 11;
constexpr int terrain_steppe_forest = 12;

// The variation's own copy of the second generator.
struct Second_generator {
    std::uint32_t state;
    std::uint32_t step() { return state = state * 31313759u + 485863250u; }
    // The remainder is at most 15816, so a draw is at least 0 and below 1. From state 0 the first
    // step gives 485863250, whose remainder 12461 makes about 0.788.
    float draw() { return static_cast<float>(step() % 15817u) / 15817.0f; }
};

std::uint32_t word(std::int32_t v) {
    return static_cast<std::uint32_t>(v);
}

// The negated comparison also catches NaN, which becomes 0. The upper bound is the largest float
// below 2^31, so the cast only sees values an int can hold.
std::int32_t to_map_integer(float v) {
    // Toward zero; a position past the integer range clamps instead of being undefined.
    if (!(v > -2147483520.0f)) return std::isnan(v) ? 0 : INT32_MIN;
    if (!(v < 2147483520.0f)) return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

} // namespace

Battle_terrain_inputs battle_terrain_inputs(const Game& game, std::int32_t mission_number, int network_role) {
    const Party& party = game.parties.get(game.main_party_id);
    Battle_terrain_inputs inputs;
    inputs.party_x = party.position[0];
    inputs.party_y = party.position[1];
    inputs.campaign_seed = static_cast<std::int32_t>(game.campaign_seed);
    inputs.variation = mission_number;
    inputs.multiplayer = network_role != 0;
    // Only the multiplayer branch of the variation reads this seed, so a single-player battle does
    // not ask the session for it.
    if (inputs.multiplayer)
        inputs.scene_seed = static_cast<std::uint32_t>(program_context().session().map_seed_word());
    return inputs;
}

// Changes the code and also the caller's weights and terrain. Each draw advances one shared state,
// so adding, removing or reordering a draw changes everything derived after it. Equal inputs give
// an equal code.
void vary_battle_terrain_code(Terrain_code& code, float (&w)[terrain_weight_count], int& terrain,
                              const Battle_terrain_inputs& in) {
    Second_generator gen{0};
    if (!in.multiplayer) {
        const std::uint32_t x = word(to_map_integer(in.party_x));
        const std::uint32_t y = word(to_map_integer(in.party_y));
        // Only the remainder counts, so variations 0 and 3 give the same terrain at the same
        // place.
        const std::uint32_t r = word(in.variation % 3);
        const std::uint32_t g = word(in.campaign_seed);
        code.set_terrain_seed((8971u * y + r + 6923u * g + 17u * x) & seed_mask);
        code.set_flora_seed((5793u * y + r + 3917u * g + 19u * x) & seed_mask);
        code.set_river_seed((6601u * y + r + 7791u * g + 31u * x) & seed_mask);
        gen.state = r + 19131u * g + 177u * y + 23u * x;
        // Only the stored region type is clamped; terrain keeps its value for the choices below.
        // The multiplayer branch leaves the code's region type as it came in.
        code.set_region_type(std::clamp(terrain, 0, 15));
    } else {
        gen.state = in.scene_seed;
        code.set_terrain_seed(gen.step() & seed_mask);
        code.set_flora_seed(gen.step() & seed_mask);
        code.set_river_seed(gen.step() & seed_mask);
        std::fill(std::begin(w), std::end(w), 0.0f);
        const float u = gen.draw();
        // Squaring leans toward low weights: a draw of 0.5 gives 10, not 20, and 40 is never
        // reached.
        w[1] = 40.0f * u * u;
        const float u5 = gen.draw();
        const float u6 = gen.draw();
        w[11] = 30.0f * u5 * u6;
        terrain = terrain_plain;
    }

    // River: a crossing always has one, otherwise wet ground or chance on plains and in forests.
    const float a = gen.draw();
    bool river = false;
    if (terrain == terrain_river_crossing) {
        river = true;
        // From here a crossing is treated as plain, and the caller sees plain too, though the
        // region type was stored before this change.
        terrain = terrain_plain;
    } else {
        river = w[8] > 27.0f || ((terrain == terrain_plain || terrain == terrain_forest) && a < 0.15f);
    }
    code.set_place_river(river);
    code.set_shade_occluded(false);

    // With a draw of 0.5 and w[1] at 10 this is 0.4. A second draw of 0.5 raises it to 0.7 with a
    // river or lowers it to 0.1 in a forest. Low draws in a forest can go below 0, hence the
    // clamp.
    float v = 0.3f * gen.draw() + 0.15f + 0.01f * w[1];
    if (river) {
        v += 0.1f * gen.draw() + 0.25f;
    } else if (terrain == terrain_forest || terrain == terrain_steppe_forest) {
        v -= 0.2f * gen.draw() + 0.25f;
    } else if (w[1] > 30.0f) {
        v += 0.2f;
    }
    code.set_valley(std::clamp(v, 0.0f, 1.0f));

    // Gives 12 to 31. Forests do not use it, but the draw still moves the sequence on.
    const int base = static_cast<int>(20.0f * gen.draw() + 12.0f);
    const float e = gen.draw();
    int rugged = 0;
    if (terrain == terrain_forest) {
        rugged = static_cast<int>(std::floor(30.0f * e)) + 30;
    } else if (terrain == terrain_steppe_forest) {
        rugged = static_cast<int>(std::floor(25.0f * e)) + 25;
    } else {
        // With e at 0.5 and w[1] at 20, t is 8.1 and adds 8 to base; 8.5 would also add 8, and 8.6
        // would add 9. The cap of 1000 keeps a huge weight from overflowing the cast, and the
        // limit of 65 below still applies.
        const float t = (e + 0.4f) * 0.45f * w[1];
        const float whole = std::floor(t);
        // Half rounds down.
        rugged = base + (whole < 1000.0f ? static_cast<int>(whole) : 1000) + (t - whole > 0.5f ? 1 : 0);
    }
    code.set_ruggedness(std::min(rugged, 65));

    float h = 15.0f * gen.draw() + 10.0f;
    // A draw of 0.5 gives 17.5; weights of 10 in w[1], 20 in w[11] and 0 in w[12] add 17, making
    // 34.5. A river then lowers that to 20.7.
    h += std::clamp(0.35f * w[11] + w[1] + 0.35f * w[12], 0.0f, 50.0f);
    if (river) h *= 0.6f;
    code.set_hill_height(h);

    code.set_vegetation(0.2f * gen.draw() + 0.8f);
    // Must follow the last draw: the shared seed takes over the state this variation ended with.
    Random_seed_2 = gen.state;
}

void copy_module_ground_specs(Terrain_tables& tables) {
    // One index walks both tables, so their sizes must match.
    static_assert(ground_spec_count == terrain_ground_spec_count);
    for (int i = 0; i < ground_spec_count; ++i) {
        const Ground_spec& from = ground_specs[i];
        Terrain_ground_spec& to = tables.ground_specs[i];
        to.name = from.name;
        to.flags = from.flags;
        to.material = from.material;
        to.detail_material = from.second_material;
        to.uv_scale = from.value;
        for (int c = 0; c < 3; ++c)
            to.colour[c] = from.color[c];
    }
}

void copy_module_flora_kinds(Terrain_tables& tables) {
    // Cleared first, so a module without flora kinds leaves the table empty and the resize below
    // starts from fresh entries.
    tables.flora_kinds.clear();
    if (!flora_kind_table.kinds) return;
    tables.flora_kinds.resize(static_cast<std::size_t>(flora_kind_table.count));
    for (int i = 0; i < flora_kind_table.count; ++i) {
        const Flora_kind& from = flora_kind_table.kinds[i];
        Terrain_flora_kind& to = tables.flora_kinds[static_cast<std::size_t>(i)];
        to.name = from.name;
        to.flags = from.flags;
        // A null variant list counts as empty, whatever its stored count, so the loop below never
        // reads through it.
        to.variant_count = from.variants ? from.variant_count : 0;
        to.noise_period = from.values[0];
        to.noise_threshold = from.values[1];
        // A negative count sizes the list to 0, and the loop below does not run.
        to.variants.resize(static_cast<std::size_t>(std::max(to.variant_count, 0)));
        for (int v = 0; v < to.variant_count; ++v) {
            const Flora_variant& fv = from.variants[v];
            Terrain_flora_variant& tv = to.variants[static_cast<std::size_t>(v)];
            tv.meta_mesh = fv.meta_mesh;
            tv.body = fv.body;
            // An empty box is not copied; the variant keeps the box it was constructed with.
            if (!fv.box.is_empty()) {
                tv.box_min = {fv.box.min[0], fv.box.min[1], fv.box.min[2], 0.0f};
                tv.box_max = {fv.box.max[0], fv.box.max[1], fv.box.max[2], 0.0f};
            }
        }
    }
}
