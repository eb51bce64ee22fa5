/*
 * Loads, saves and edits the painted terrain block of a scene and turns it into the generator's
 * ground layers. Reading goes from the block header through each layer to its runs, with one
 * Block_reader checking the bytes left and keeping the first error; writing produces the same
 * layout. On the generator's side, the base layers are set up first, then weighted by slope, noise
 * and river, while painted layers go into the slots above them. Cell diagonals and triangle layers
 * follow from the strongest layer at each corner, so they need finished weights, and triangle
 * layers also need the diagonals.
 */
#include "qor/scene/Terrain_layers.h"

#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/core/qorMath.h"
#include "qor/core/qorNoise.h"
#include "qor/scene/Terrain_generator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

void reset_terrain_ground_specs() {
    for (Terrain_ground_spec& spec : terrain_ground_specs())
        spec = Terrain_ground_spec();
}

namespace {

constexpr const char* illegal_size_message = "Illegal terrain size in sco file";
// A layer's array has this full size whatever part of it the terrain uses, so a cell's place, x *
// terrain_block_side + y, does not depend on size_x or size_y.
constexpr int block_cells = terrain_block_side * terrain_block_side;

// Picks the run format: a layer with a spec index stores each painted cell as one byte, a layer
// with a negative spec as a whole 32-bit word.
bool byte_coded(std::int32_t ground_spec) {
    return ground_spec >= 0;
}

// Zero bits are also the float 0.0, so weights and heights share one empty value.
std::uint32_t empty_bits(std::int32_t ground_spec) {
    return ground_spec == leveling_ground_spec ? leveling_unpainted : 0u;
}

// Leveling ignores the top byte of the colour. For weights and heights a tiny value counts as
// empty, so 0.0005 is written as part of an empty run and comes back as 0.
bool is_empty(std::int32_t ground_spec, std::uint32_t bits) {
    if (ground_spec == leveling_ground_spec) return (bits & 0xFFFFFFu) == 0xFFFFFFu;
    const float v = std::bit_cast<float>(bits);
    return v > -0.001f && v < 0.001f;
}

// Reads that check the bytes left first, in the stream's buffer or, for a stream that reads straight
// from its file, in the file; a damaged block is reported as such instead of ending in the stream's
// end-of-file error, or in a stream of zero counts read at the end of a file.
class Block_reader {
  public:
    // The error buffer belongs to the caller and must start as an empty string, since its first
    // character is what failed() tests. The stream's type is looked up once here; it decides how
    // has() measures what is left.
    Block_reader(qorIO_Stream& stream, char* error, std::size_t error_size)
        : stream(stream), error(error), error_size(error_size) {
        if (dynamic_cast<qorInput_binary_file_stream_no_cache*>(&stream))
            source = Source::file;
        else if (dynamic_cast<qorIO_binary_stream*>(&stream))
            source = Source::buffer;
    }

    // Set for an oversized block, whose message the callers report on its own, without the scene
    // file's name.
    bool illegal_size = false;

    bool failed() const { return error[0] != '\0'; }

    // Keeps the first message, because later failures merely follow from it. The result is always
    // false, so a caller can report and leave in one return statement. A negative layer means the
    // block as a whole.
    bool fail(const char* what, int layer) {
        if (failed()) return false;
        if (layer < 0)
            std::snprintf(error, error_size, "%s", what);
        else
            std::snprintf(error, error_size, "layer %d: %s", layer, what);
        return false;
    }

    bool has(std::int64_t bytes) {
        std::int64_t left = 0;
        switch (source) {
        case Source::other:
            // The length of other streams is unknown, so the check lets them pass and leaves the
            // end of data to the stream.
            return true;
        case Source::buffer:
            left = static_cast<std::int64_t>(stream.buffer.length()) - stream.buffer.cursor;
            break;
        case Source::file: {
            if (!stream.file) return false;
            const long here = std::ftell(stream.file);
            const long size = file_length(stream.file);
            if (here < 0 || size < here) return false;
            left = size - here;
            break;
        }
        }
        // A negative request is refused as well, so a bad count cannot pass as a small one.
        return bytes >= 0 && left >= bytes;
    }

    bool int32(std::int32_t& out, int layer) {
        if (!has(4)) return fail("the block ends early", layer);
        stream.read_int(out);
        return true;
    }

    bool string(qorString& out, int layer) {
        if (!has(4)) return fail("the block ends early", layer);
        if (source == Source::buffer) {
            if (!has(4)) return fail("the block ends early", layer);
            std::uint32_t length = 0;
            // Looks at the length prefix without moving the cursor, because read_string reads the
            // prefix again itself.
            std::memcpy(&length, stream.buffer.c_str() + stream.buffer.cursor, sizeof length);
            // The sum is taken in 64 bits; in 32 bits a length close to the maximum would wrap
            // round to a small number and pass.
            if (!has(4 + static_cast<std::int64_t>(length))) return fail("the block ends early", layer);
        }
        stream.read_string(out);
        return true;
    }

    qorIO_Stream& stream;

  private:
    enum class Source { buffer, file, other };
    Source source = Source::other;
    char* error;
    std::size_t error_size;
};

// Decodes one layer's runs into data (already sized and filled with the empty value).
bool read_runs(Block_reader& in, std::int32_t ground_spec, std::uint32_t* data, int size_x, int size_y,
               int layer) {
    const std::int64_t cells = static_cast<std::int64_t>(size_x) * size_y;
    const std::uint32_t empty = empty_bits(ground_spec);
    const bool bytes = byte_coded(ground_spec);
    std::int64_t done = 0;
    // Runs alternate between empty and painted, starting with empty. Cells 0 0 0 5 5 0 are stored
    // as the counts 3, 2, 1, with the two painted values after the 2; a layer that starts painted
    // begins with the count 0.
    bool empty_run = true;
    bool first = true;
    // The stream runs along x first, the array along y first. With size_x = 5, index 7 is x = 2, y
    // = 1 and lands in data[2 * terrain_block_side + 1].
    auto store = [&](std::int64_t index, std::uint32_t bits) {
        const int y = static_cast<int>(index / size_x);
        const int x = static_cast<int>(index % size_x);
        data[x * terrain_block_side + y] = bits;
    };
    // One count is read even for a terrain without cells, as write_runs writes one. That count can
    // only be 0, so store never divides by a size_x of 0.
    while (first || done < cells) {
        first = false;
        std::int32_t count = 0;
        if (!in.int32(count, layer)) return false;
        if (count < 0) return in.fail("negative run length", layer);
        // Tested before anything is stored; this keeps each index inside size_x * size_y and so
        // inside the array.
        if (count > cells - done) return in.fail("a run longer than the cells left", layer);
        if (empty_run) {
            for (std::int64_t i = 0; i < count; ++i)
                store(done + i, empty);
        } else if (bytes) {
            // The whole run is checked at once, so the loop can read without testing each byte.
            if (!in.has(count)) return in.fail("the block ends early", layer);
            for (std::int64_t i = 0; i < count; ++i) {
                std::uint8_t b = 0;
                in.stream.read_char(b);
                // Brings the byte back to a weight from 0 to 1: 51 becomes 0.2 and 255 exactly 1.
                store(done + i, std::bit_cast<std::uint32_t>(static_cast<float>(b) / 255.0f));
            }
        } else {
            // The product is taken in 64 bits, as four times a large count would overflow an int.
            if (!in.has(4 * static_cast<std::int64_t>(count))) return in.fail("the block ends early", layer);
            for (std::int64_t i = 0; i < count; ++i) {
                std::uint32_t bits = 0;
                in.stream.read_uint(bits);
                // A NaN or infinite height or weight would poison normals, collision and the grid.
                if (ground_spec != leveling_ground_spec && !std::isfinite(std::bit_cast<float>(bits)))
                    bits = 0;
                store(done + i, bits);
            }
        }
        done += count;
        empty_run = !empty_run;
    }
    return true;
}

bool read_layer(Block_reader& in, Terrain_layer& layer, int index, int size_x, int size_y) {
    std::int32_t stored = 0;
    if (!in.int32(stored, index) || !in.string(layer.name, index)) return false;
    // The stored number holds unless a spec with the same name exists. The name decides, so paint
    // keeps its ground when the specs change places.
    layer.ground_spec = stored;
    // Stored blocks follow renumbered spec files: the last spec of that name gives the index.
    for (int s = 0; s < terrain_ground_spec_count; ++s)
        if (terrain_ground_specs()[s].name.length() > 0 && terrain_ground_specs()[s].name == layer.name)
            layer.ground_spec = s;
    std::int32_t has_data = 0;
    if (!in.int32(has_data, index)) return false;
    if (has_data == 0) {
        // A layer without data drops any array it had; value and get_colour then answer with the
        // empty value.
        layer.data.reset();
        return true;
    }
    layer.allocate();
    // allocate does nothing when an array already exists, and otherwise fills by the renumbered
    // spec. Filling again by the stored spec gives the runs a clean start in both cases.
    const std::uint32_t empty = empty_bits(stored);
    for (int i = 0; i < block_cells; ++i)
        layer.data[i] = empty;
    // The runs are coded as the writer saw the layer, by its stored spec.
    return read_runs(in, stored, layer.data.get(), size_x, size_y, index);
}

bool read_block(Block_reader& in, Terrain_layers& block) {
    std::int32_t count = 0;
    std::int32_t size_x = 0;
    std::int32_t size_y = 0;
    if (!in.int32(count, -1) || !in.int32(size_x, -1) || !in.int32(size_y, -1)) return false;
    if (count < 0) return in.fail("negative layer count", -1);
    if (count > terrain_block_layers) count = terrain_block_layers;
    // A larger size would index past the layer arrays, so it is refused before any layer is read.
    if (size_x > terrain_block_side || size_y > terrain_block_side) {
        in.illegal_size = true;
        return in.fail(illegal_size_message, -1);
    }
    if (size_x < 0 || size_y < 0) return in.fail("negative terrain size", -1);
    block.layer_count = count;
    block.size_x = size_x;
    block.size_y = size_y;
    // The last two layers are elevation and leveling: 13 layers put them at 11 and 12, the places
    // init_block uses. A count of 0 makes both negative, which apply_block_layer ignores.
    block.elevation_layer = count - 2;
    block.leveling_layer = count - 1;
    for (int i = 0; i < count; ++i)
        if (!read_layer(in, block.layers[i], i, size_x, size_y)) return false;
    return true;
}

void write_runs(qorIO_Stream& out, std::int32_t ground_spec, const std::uint32_t* data, int size_x,
                int size_y) {
    // The cells in stream order (rows outside), each with its emptiness, so runs are plain scans.
    const int cells = size_x * size_y;
    // Copied into stream order first, because the array lies column by column while the runs go
    // row by row.
    std::vector<std::uint32_t> order(static_cast<std::size_t>(cells));
    std::vector<std::uint8_t> empty(static_cast<std::size_t>(cells));
    for (int y = 0, i = 0; y < size_y; ++y)
        for (int x = 0; x < size_x; ++x, ++i) {
            order[i] = data[x * terrain_block_side + y];
            empty[i] = is_empty(ground_spec, order[i]);
        }
    const bool bytes = byte_coded(ground_spec);
    int done = 0;
    bool empty_run = true;
    // The loop body runs at least once, so an empty terrain still writes the one count that
    // read_runs expects.
    do {
        int end = done;
        // The run ends at the first cell of the other kind. When the first cell is painted, the
        // opening empty run has length 0, and that 0 must be written to keep the alternation in
        // step.
        while (end < cells && (empty[end] != 0) == empty_run)
            ++end;
        out.write_int(end - done);
        if (!empty_run)
            for (int i = done; i < end; ++i) {
                if (bytes) {
                    // Weights are rounded to steps of 1/255 and limited to a byte: 0.2 is written
                    // as 51, 1.5 as 255 and a negative weight as 0.
                    const std::int32_t b = round_to_int(std::bit_cast<float>(order[i]) * 255.0f);
                    out.write_uchar(static_cast<std::uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b));
                } else {
                    out.write_uint(order[i]);
                }
            }
        done = end;
        empty_run = !empty_run;
    } while (done < cells);
}

} // namespace

// ---- Terrain_layer

float Terrain_layer::value(int x, int y) const {
    return data ? std::bit_cast<float>(data[x * terrain_block_side + y]) : 0.0f;
}

void Terrain_layer::set_value(int x, int y, float v) {
    if (!data) {
        // Writing the empty value to a layer without an array changes nothing, so no memory is
        // taken for it.
        if (v == 0.0f) return;
        allocate();
    }
    data[x * terrain_block_side + y] = std::bit_cast<std::uint32_t>(v);
}

std::uint32_t Terrain_layer::get_colour(int x, int y) const {
    // Without an array the layer reads as unpainted, the same value allocate would fill in for
    // leveling.
    return data ? data[x * terrain_block_side + y] : leveling_unpainted;
}

void Terrain_layer::set_colour(int x, int y, std::uint32_t colour) {
    if (!data) {
        if (colour == leveling_unpainted) return;
        allocate();
    }
    data[x * terrain_block_side + y] = colour;
}

void Terrain_layer::allocate() {
    // Existing cells are kept. A new array is filled with the empty value of the current
    // ground_spec, so the spec should be set before the first write.
    if (data) return;
    data = std::make_unique<std::uint32_t[]>(block_cells);
    const std::uint32_t empty = empty_bits(ground_spec);
    for (int i = 0; i < block_cells; ++i)
        data[i] = empty;
}

void Terrain_layer::read(qorIO_Stream& stream, int size_x, int size_y) {
    char error[256] = "";
    Block_reader in(stream, error, sizeof error);
    // The sizes come from the caller here, not from the stream, so they get the check that
    // read_block makes for a whole block.
    if (size_x < 0 || size_y < 0 || size_x > terrain_block_side || size_y > terrain_block_side)
        fatal_error("%s", illegal_size_message);
    if (!read_layer(in, *this, 0, size_x, size_y))
        fatal_error("Malformed terrain block in scene file %s, %s", stream.file_name.c_str(), error);
}

void Terrain_layer::write(qorIO_Stream& stream, int size_x, int size_y) const {
    // Spec, name, data flag, then runs: read_layer expects exactly this order. The runs are coded
    // by the same spec that is written first.
    stream.write_int(ground_spec);
    stream.write_string(name);
    stream.write_int(data ? 1 : 0);
    if (data) write_runs(stream, ground_spec, data.get(), size_x, size_y);
}

// ---- Terrain_layers

void Terrain_layers::clear() {
    // Names and sizes stay; only the cell arrays, the specs and the layer count are reset.
    for (Terrain_layer& layer : layers) {
        layer.data.reset();
        layer.ground_spec = -1;
    }
    layer_count = 0;
}

void Terrain_layers::read(qorIO_Stream& stream) {
    char error[256] = "";
    Block_reader in(stream, error, sizeof error);
    // Reads directly into this object, so a failure may leave it half filled; that is acceptable
    // because both failure paths below are fatal.
    if (read_block(in, *this)) return;
    if (in.illegal_size) fatal_error("%s", illegal_size_message);
    fatal_error("Malformed terrain block in scene file %s, %s", stream.file_name.c_str(), error);
}

bool Terrain_layers::read_checked(qorIO_Stream& stream, qorString& error) {
    char message[256] = "";
    Block_reader in(stream, message, sizeof message);
    // Reads into a temporary block, so a damaged stream leaves this one exactly as it was.
    Terrain_layers read;
    if (!read_block(in, read)) {
        if (in.illegal_size) {
            error = illegal_size_message;
            return false;
        }
        char text[400];
        std::snprintf(text, sizeof text, "Malformed terrain block in scene file %s, %s",
                      stream.file_name.c_str(), message);
        error = text;
        return false;
    }
    layer_count = read.layer_count;
    elevation_layer = read.elevation_layer;
    leveling_layer = read.leveling_layer;
    size_x = read.size_x;
    size_y = read.size_y;
    for (int i = 0; i < terrain_block_layers; ++i) {
        // Layers beyond the loaded count keep their old name, spec and cells; layer_count marks
        // them as not in use. The arrays are moved, not copied.
        if (i < read.layer_count) {
            layers[i].name = read.layers[i].name;
            layers[i].ground_spec = read.layers[i].ground_spec;
            layers[i].data = std::move(read.layers[i].data);
        }
    }
    return true;
}

bool Terrain_layers::write(qorIO_Stream& stream) const {
    // A block the reader would refuse is not written at all.
    if (layer_count < 0 || layer_count > terrain_block_layers || size_x < 0 || size_x > terrain_block_side ||
        size_y < 0 || size_y > terrain_block_side)
        return false;
    stream.write_int(layer_count);
    stream.write_int(size_x);
    stream.write_int(size_y);
    for (int i = 0; i < layer_count; ++i)
        layers[i].write(stream, size_x, size_y);
    return true;
}

namespace {

void init_block(Terrain_layers& block, int count_x, int count_y, bool editing) {
    block.clear();
    // Paint sits on vertices, and a row of count_x cells has count_x + 1 of them.
    block.size_x = count_x + 1;
    block.size_y = count_y + 1;
    if (block.size_x > terrain_block_side || block.size_y > terrain_block_side)
        fatal_error("Illegal terrain size");
    block.layer_count = terrain_block_layers;
    for (int i = 0; i < 11; ++i) {
        Terrain_layer& layer = block.layers[i];
        if (editing) {
            // When editing, paint layer i simply stands for spec i; otherwise the eleven paint
            // layers have no ground.
            layer.ground_spec = i;
            layer.name = terrain_ground_specs()[i].name;
        } else {
            layer.ground_spec = -1;
            layer.name = "none";
        }
    }
    block.elevation_layer = 11;
    block.leveling_layer = 12;
    block.layers[11].ground_spec = elevation_ground_spec;
    block.layers[11].name = "ground_elevation";
    block.layers[12].ground_spec = leveling_ground_spec;
    block.layers[12].name = "ground_leveling";
    // Specs and names are filled in, but with a count of 0 a written block holds just its header
    // and no layers.
    if (!editing) block.layer_count = 0;
}

} // namespace

void Terrain_layers::init_default(int count_x, int count_y) {
    init_block(*this, count_x, count_y, false);
}

void Terrain_layers::init_default_for_editing(int count_x, int count_y) {
    init_block(*this, count_x, count_y, true);
}

// ---- the generator's layer steps

void Terrain_generator::set_layer_ground_spec(int slot, int spec) {
    Ground_layer& layer = layers[slot];
    layer.ground_spec = spec;
    // An index outside the table is recorded, but material, scale and flags keep their former
    // values. A negative spec is enough to switch a slot off, since build_ground_meshes skips it.
    if (spec < 0 || spec >= terrain_ground_spec_count) return;
    const Terrain_ground_spec& g = terrain_ground_specs()[spec];
    layer.material = g.material;
    layer.uv_scale = g.uv_scale;
    layer.spec_flags = g.flags;
}

void Terrain_generator::setup_base_layers() {
    for (Ground_layer& layer : layers)
        layer.ground_spec = -1;
    // The random draws in this method are part of the sequence: adding or removing one shifts the
    // values that later draws receive.
    set_layer_ground_spec(0, random_int(2));
    random_draw(); // its value is not used
    // Measured as 1 - normal.z, so 0.19 is a slope of about 36 degrees, and the 0.26 used below
    // about 42 degrees. Steeper ground begins to lose the main layer.
    slope_threshold = 0.19f;
    int main = 5;
    int secondary = 2;
    // Names the spec that supplies the ground colour and detail material. At -1 the main spec
    // gives the colour and there is no detail material, so layers 1 and 2 are drawn as separate
    // meshes.
    int colour = -1;
    switch (code.region_type()) {
    case 2:
        main = 5, secondary = 3, colour = 3;
        random_draw();
        break;
    case 3:
        main = 5, secondary = 2, colour = 2;
        break;
    case 4:
    case 12:
        // With no secondary spec, slot 2 keeps -1 and compute_layer_weights leaves out the noise.
        main = 4, secondary = -1;
        break;
    case 5:
    case 13:
        main = 6, secondary = -1;
        slope_threshold = 0.26f;
        break;
    case 10:
        main = 7, secondary = 3;
        break;
    case 11:
        main = 7, secondary = 2, colour = 7;
        break;
    default:
        break;
    }
    set_layer_ground_spec(1, main);
    if (secondary >= 0) set_layer_ground_spec(2, secondary);
    set_layer_ground_spec(3, 8);
    layers[1].detail_material = colour >= 0 ? terrain_ground_specs()[colour].detail_material : nullptr;
    const float* c = terrain_ground_specs()[colour >= 0 ? colour : main].colour;
    ground_colour.set(c[0], c[1], c[2]);
}

int Terrain_generator::dominant_layer(const Terrain_vertex& v) {
    // Searches from the top slot down, so a high layer at 0.5 beats a lower one at 1.0, which it
    // partly covers. Slot 0 is the answer when no other exceeds 0.4.
    for (int k = terrain_layer_slots - 1; k >= 1; --k)
        if (v.layer_weights[k] > 0.4f) return k;
    return 0;
}

void Terrain_generator::compute_layer_weights() {
    const bool secondary = layers[2].ground_spec >= 0;
    for (int y = 0; y <= count_y; ++y)
        for (int x = 0; x <= count_x; ++x) {
            Terrain_vertex& v = vertex(x, y);
            // Full weight up to the threshold, then a fall to 0 over the next 1/12. With a
            // threshold of 0.19 and normal.z = 0.75, (0.25 - 0.19) * 12 = 0.72 and the weight is
            // 0.28. The normals must be current.
            const float w1 = 1.0f - clamp_float(((1.0f - v.normal.z) - slope_threshold) * 12.0f, 0.0f, 1.0f);
            v.layer_weights[1] = w1;
            if (secondary) {
                // The noise is taken at the grid indices, so its pattern follows the cells and not
                // the world position.
                const qorVector at{static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f};
                const qorVector n = turbulence_3d(15.0f, 0.6f, 3, false, at);
                const float q = clamp_float((n.x + n.y + n.z) * 4.5f + 0.7f, 0.0f, 1.0f);
                v.layer_weights[2] = q * w1;
                // Where the secondary layer has full noise, the main one is dropped. The weight
                // above uses the local w1, so the secondary layer still thins out on slopes and
                // lets slot 0 show there.
                if (q > 0.99f) v.layer_weights[1] = 0.0f;
            }
            // Slot 3 lies above the other base layers, and a weight of 1 hides them completely
            // below height 0.
            if (place_river && v.position.z < 0.0f) v.layer_weights[3] = 1.0f;
        }
}

namespace {

// Every used vertex's dominant layer, [y][x]: each vertex is a corner of four cells.
std::vector<std::uint8_t> dominant_layers(const Terrain_generator& g) {
    const auto row = static_cast<std::size_t>(g.count_x + 1);
    std::vector<std::uint8_t> out(row * static_cast<std::size_t>(g.count_y + 1));
    for (int y = 0; y <= g.count_y; ++y)
        for (int x = 0; x <= g.count_x; ++x)
            out[static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(Terrain_generator::dominant_layer(g.vertex(x, y)));
    return out;
}

} // namespace

void Terrain_generator::choose_cell_diagonals() {
    const std::vector<std::uint8_t> dominant = dominant_layers(*this);
    const auto row = static_cast<std::size_t>(count_x + 1);
    for (int y = 0; y < count_y; ++y)
        for (int x = 0; x < count_x; ++x) {
            const Terrain_vertex* c[4] = {&vertex(x, y), &vertex(x + 1, y), &vertex(x + 1, y + 1),
                                          &vertex(x, y + 1)};
            const std::size_t at = static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x);
            const int d[4] = {dominant[at], dominant[at + 1], dominant[at + row + 1], dominant[at + row]};
            // A corner is odd when its layer differs from both neighbours on the ring; (i + 3) % 4
            // is the one before it.
            auto odd = [&](int i) { return d[i] != d[(i + 1) % 4] && d[i] != d[(i + 3) % 4]; };
            int k = -1;
            for (int i = 0; i < 3; ++i)
                if (odd(i)) k = i;
            Terrain_cell& cl = cell(x, y);
            // The cut must leave the odd corner alone in its own triangle. Diagonal 1 separates c1
            // and c3, diagonal 0 separates c0 and c2, so layers 1 1 1 2 give diagonal 1.
            if (odd(3)) {
                cl.diagonal = 1;
            } else if (k < 0) {
                const qorVector& p0 = c[0]->position;
                const qorVector side =
                    cross_product(c[1]->position.subtract(p0), c[3]->position.subtract(p0));
                // With no odd corner the shape decides: the cut joins the lower pair of opposite
                // corners. Heights 0 0 1 0 put c2 above the plane of the others, so c1 and c3 are
                // joined and the middle lies at 0, not 0.5. A flat cell gets 1.
                cl.diagonal = dot_product(side, c[2]->position.subtract(p0)) > 0.0f ? 0 : 1;
            } else {
                cl.diagonal = k == 1 ? 1 : 0;
            }
        }
}

void Terrain_generator::assign_triangle_layers() {
    static const int looks[2][2][3] = {{{1, 3, 0}, {1, 2, 3}}, {{0, 1, 2}, {0, 2, 3}}};
    const std::vector<std::uint8_t> dominant = dominant_layers(*this);
    const auto row = static_cast<std::size_t>(count_x + 1);
    for (int y = 0; y < count_y; ++y)
        for (int x = 0; x < count_x; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x);
            const int d[4] = {dominant[at], dominant[at + 1], dominant[at + row + 1], dominant[at + row]};
            Terrain_cell& cl = cell(x, y);
            for (int t = 0; t < 2; ++t) {
                const int* k = looks[cl.diagonal ? 1 : 0][t];
                // The first corner with a layer above 0 names the triangle, so the corner order
                // matters: layers 0 3 5 give 3, and 0 0 0 give 0.
                cl.triangle_layers[t] = d[k[0]] >= 1 ? d[k[0]] : d[k[1]] >= 1 ? d[k[1]] : d[k[2]];
            }
        }
}

void Terrain_generator::apply_block_layer(const Terrain_layers& block, int index) {
    if (index < 0 || index >= terrain_block_layers) return;
    const Terrain_layer& layer = block.layers[index];
    const bool has_data = layer.data != nullptr;
    if (layer.ground_spec == elevation_ground_spec) {
        for (int y = 0; y <= count_y; ++y)
            for (int x = 0; x <= count_x; ++x) {
                Terrain_vertex& v = vertex(x, y);
                v.elevation = has_data ? layer.value(x, y) : 0.0f;
                // Always built up from base_height, so applying a block twice does not raise the
                // ground twice. The normals are not touched here and still belong to the old
                // height.
                v.position.z = v.base_height + v.elevation;
            }
        return;
    }
    if (layer.ground_spec == leveling_ground_spec) {
        for (int y = 0; y <= count_y; ++y)
            for (int x = 0; x <= count_x; ++x)
                vertex(x, y).leveling = has_data ? layer.bits(x, y) : leveling_unpainted;
        return;
    }
    // The first four slots belong to setup_base_layers, so paint layer 0 goes to slot 4 and lies
    // above the generated ground.
    const int slot = 4 + index;
    if (slot >= terrain_layer_slots) {
        post_warning_line("Terrain paint layer \"%s\" at block position %d has no ground layer slot; skipped",
                          layer.name.c_str(), index);
        return;
    }
    for (int y = 0; y <= count_y; ++y)
        for (int x = 0; x <= count_x; ++x)
            vertex(x, y).layer_weights[slot] = has_data ? layer.value(x, y) : 0.0f;
    set_layer_ground_spec(slot, layer.ground_spec);
}

void Terrain_generator::compute_cell_coverage() {
    compute_cell_coverage_in(0, 0, count_x, count_y);
}

void Terrain_generator::compute_cell_coverage_in(int x0, int y0, int x1, int y1) {
    // The upper limits are exclusive, and the range is cut to the ground, so a caller may pass a
    // rectangle that reaches past the border.
    for (int y = std::max(y0, 0); y < std::min(y1, count_y); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, count_x); ++x) {
            Terrain_cell& cl = cell(x, y);
            // Coverage is summed below, so old values must go first.
            for (float& c : cl.coverage)
                c = 0.0f;
            const Terrain_vertex* c[4] = {&vertex(x, y), &vertex(x + 1, y), &vertex(x + 1, y + 1),
                                          &vertex(x, y + 1)};
            for (const Terrain_vertex* corner : c) {
                float remaining = 1.0f;
                for (int l = terrain_layer_slots - 1; l >= 0; --l) {
                    const float w = corner->layer_weights[l];
                    // Each corner gives a quarter of what can be seen there. A top layer of weight
                    // 0.5 adds 0.125 and a full layer beneath it the other 0.125; with weights
                    // from 0 to 1 a cell's sum stays within 1.
                    cl.coverage[l] += remaining * w * 0.25f;
                    remaining -= remaining * w;
                }
            }
        }
}
