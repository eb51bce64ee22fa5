// Scene queries on a battle-sized scene: 10,000 bodies (spheres, capsules, six-face boxes and large
// ground faces) over 400 m x 400 m, with the grid a mission makes for it (cells of about 3 m).
// Figures: ground-height queries, 4 m box queries and 50 m lines of sight per second.
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorScene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// The side of the square scene in metres, starting at 0. The grid, the bodies and the query points
// all derive from it, so changing it also changes the density of bodies.
constexpr float extent = 400.0f;
constexpr int body_count = 10000;

// A generator of our own, so that the figures do not depend on the engine's shared one.
struct Lcg {
    std::uint32_t state;
    float next(float lo, float hi) {
        // The product wraps modulo 2^32, as unsigned arithmetic does. The upper 24 bits, which a
        // float holds exactly, are divided by 2^24 to give a fraction from 0 to just under 1: an
        // upper part of 8388608 with bounds 10 and 30 gives 20.
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
    }
};

qorVector v(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

qorQuad* face(const qorVector& a, const qorVector& b, const qorVector& c, const qorVector& d) {
    return new qorQuad(a, b, c, d);
}

// A box of six faces, outward normals, on the ground at (x, y).
qorComposite_body* box(float x, float y, float half) {
    auto* body = new qorComposite_body;
    const float h = 2.0f * half;
    // Corners 0 to 3 go round the base and corner i + 4 lies above corner i. Each face below lists
    // its corners counter-clockwise as seen from outside, and a changed order would turn its
    // normal inwards.
    const qorVector p[8] = {v(x - half, y - half, 0), v(x + half, y - half, 0), v(x + half, y + half, 0),
                            v(x - half, y + half, 0), v(x - half, y - half, h), v(x + half, y - half, h),
                            v(x + half, y + half, h), v(x - half, y + half, h)};
    body->add_part(face(p[4], p[5], p[6], p[7])); // top
    body->add_part(face(p[3], p[2], p[1], p[0])); // bottom
    body->add_part(face(p[0], p[1], p[5], p[4]));
    body->add_part(face(p[1], p[2], p[6], p[5]));
    body->add_part(face(p[2], p[3], p[7], p[6]));
    body->add_part(face(p[3], p[0], p[4], p[7]));
    body->transform(qorFrame{});
    return body;
}

std::unique_ptr<qorScene> make_scene() {
    // For 400 m, log2(133.3) is 7.06, rounded down to 7: 128 cells a side, each 3.125 m wide.
    const int exponent = static_cast<int>(std::floor(std::log2(extent / 3.0f)));
    auto scene = std::make_unique<qorScene>(0.0f, 0.0f, extent, extent, exponent, exponent, 2);
    // A fixed seed gives the same scene on every run, so figures from two runs can be compared. A
    // draw added or removed below shifts all the bodies after it.
    Lcg rng{20240601u};
    for (int i = 0; i < body_count; ++i) {
        const float x = rng.next(0.0f, extent);
        const float y = rng.next(0.0f, extent);
        qorBody_part* part = nullptr;
        // Out of every 20 bodies one is a ground face, five are boxes, seven capsules and seven
        // spheres, which makes 500, 2500, 3500 and 3500 in all.
        switch (i % 20) {
        case 0: { // a large ground face, gently sloped
            const float s = rng.next(10.0f, 30.0f);
            const float z = rng.next(0.0f, 2.0f);
            // The face rises 0.5 m along x and is level along y, so its four corners stay in one
            // plane. It can reach up to 30 m past the edge of the scene.
            part = face(v(x, y, z), v(x + s, y, z + 0.5f), v(x + s, y + s, z + 0.5f), v(x, y + s, z));
            part->transform(qorFrame{});
            break;
        }
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            part = box(x, y, rng.next(0.3f, 2.0f));
            break;
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12: {
            auto* c = new qorCapsule;
            // The lower end is as high as the radius, so the capsule just touches the ground at
            // height 0. The upper end is shifted by up to 1 m on each axis, so most capsules lean.
            c->set_segment(v(x, y, 0.3f), v(x + rng.next(-1, 1), y + rng.next(-1, 1), 1.6f), 0.3f);
            part = c;
            break;
        }
        default:
            part = new qorSphere(v(x, y, rng.next(0.0f, 3.0f)), rng.next(0.2f, 1.0f));
            break;
        }
        scene->register_body(part, qorFrame{}, false);
    }
    return scene;
}

// Built on the first call and then shared by the benchmarks, each of which calls it before its
// loop, so the building is not timed. A query that changed the scene would affect the benchmarks
// that run later.
qorScene& scene() {
    static std::unique_ptr<qorScene> s = make_scene();
    return *s;
}

// Uses its own generator and seed, so the points stay the same when the making of the scene
// changes.
std::vector<qorVector> points(int n, float z_lo, float z_hi) {
    Lcg rng{7u};
    std::vector<qorVector> out(static_cast<std::size_t>(n));
    for (qorVector& p : out)
        p = v(rng.next(0, extent), rng.next(0, extent), rng.next(z_lo, z_hi));
    return out;
}

void BM_ground_height(benchmark::State& state) {
    qorScene& s = scene();
    const std::vector<qorVector> at = points(4096, 0.0f, 4.0f);
    std::size_t i = 0;
    for (auto _ : state) {
        float height;
        qorBody_part* face = nullptr;
        // The mask works as a modulo because there are 4096 points, a power of two: i = 4096 comes
        // back to point 0. The count and the mask have to change together.
        s.get_ground_height(at[i++ & 4095], height, &face);
        benchmark::DoNotOptimize(height);
        benchmark::DoNotOptimize(face);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ground_height);

void BM_box_query_4m(benchmark::State& state) {
    qorScene& s = scene();
    const std::vector<qorVector> at = points(4096, 0.0f, 1.0f);
    std::vector<qorBody_part*> found;
    std::size_t i = 0;
    std::size_t total = 0;
    for (auto _ : state) {
        const qorVector& c = at[i++ & 4095];
        s.collect_bodies_in_area(v(c.x - 2, c.y - 2, c.z - 2), v(c.x + 2, c.y + 2, c.z + 2), 0, found);
        total += found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["parts_per_query"] = static_cast<double>(total) / static_cast<double>(state.iterations());
    // How many filed entries the query walks, on average over the sample boxes.
    std::size_t walked = 0;
    // Runs after the timed loop and covers each sample box once. A part filed in several cells
    // counts once for each of them. With 3.125 m cells a 4 m box touches two or three cells each
    // way, so four to nine cells away from the edges.
    for (const qorVector& c : at) {
        const Grid_cell_index lo = s.get_cell(v(c.x - 2, c.y - 2, 0));
        const Grid_cell_index hi = s.get_cell(v(c.x + 2, c.y + 2, 0));
        for (int col = lo.column; col <= hi.column; ++col)
            for (int row = lo.row; row <= hi.row; ++row)
                walked += s.cell_at(col, row).sorted_parts.size();
    }
    state.counters["entries_walked"] = static_cast<double>(walked) / static_cast<double>(at.size());
}
BENCHMARK(BM_box_query_4m);

void BM_line_of_sight_50m(benchmark::State& state) {
    qorScene& s = scene();
    const std::vector<qorVector> from = points(4096, 1.0f, 2.0f);
    Lcg rng{99u};
    std::vector<qorVector> to(from.size());
    for (std::size_t k = 0; k < from.size(); ++k) {
        const float angle = rng.next(0.0f, 6.2831853f);
        // The 50 m are measured on the plan, and the two heights differ by at most 1 m. Points
        // near the edge may get an end outside the scene: from x = 390 at angle 0 the line ends at
        // x = 440.
        to[k] =
            v(from[k].x + 50.0f * std::cos(angle), from[k].y + 50.0f * std::sin(angle), rng.next(1.0f, 2.0f));
    }
    std::size_t i = 0;
    std::int64_t clear = 0;
    for (auto _ : state) {
        const std::size_t k = i++ & 4095;
        // Adds one for each clear line. The sum is reported after the loop, which also keeps the
        // compiler from dropping the calls.
        clear += s.is_line_clear(from[k], to[k], 1000.0f, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["clear_share"] = static_cast<double>(clear) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_line_of_sight_50m);

} // namespace
