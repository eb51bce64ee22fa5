/*
 * Converts faces between packed codes, their hexadecimal text and the Face_params used for
 * editing, and mixes two codes into a new face. Word 0 of a code holds seven six-bit fields; words
 * 1 and 2 hold the face keys at three bits each. Decoding checks the indices against the selected
 * skin, so the skin has to be set before decode, as get_face_params does. The blending methods
 * decode both codes, mix them field by field and respect which colours and hair textures a face
 * texture offers. compute_morph_weights then pulls keys back inside the skin's limits where it is
 * called.
 */
#include "program/src/data/Face_code.h"

#include "qor/core/qorClock.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int stored_keys = 43; // key 42 keeps one bit; later keys have no room

// Where key k lies: its word and the shift of its three bits (63 leaves room for one bit).
void key_place(int k, int& word, int& shift) {
    word = k < 21 ? 1 : 2;
    shift = 3 * (k < 21 ? k : k - 21);
}

// floor, plus 1 when the fraction is above one half
int round_half_down(float value) {
    const float f = std::floor(value);
    return static_cast<int>(f) + (value - f > 0.5f ? 1 : 0);
}

// Null when there is no skin table or the index is outside it; decode then treats each list of
// choices as empty.
const Skin* skin_of(const Face_params& params) {
    const Skin_table* table = params.skins;
    if (!table || params.skin < 0 || params.skin >= static_cast<int>(table->skins.size())) return nullptr;
    return &table->skins[static_cast<std::size_t>(params.skin)];
}

int face_key_count(const Skin* skin) {
    return skin ? std::min(static_cast<int>(skin->face_keys.size()), max_face_keys) : 0;
}

// Advances the global Random_seed_2, which blend_random sets from its seed; the unsigned
// arithmetic wraps at 32 bits.
std::uint32_t raw_draw() {
    Random_seed_2 = Random_seed_2 * 31313759u + 485863250u;
    return Random_seed_2;
}

// From 2 to 5 with u = 0.5 the step of 1.5 rounds to 1 and gives 3. With u between 0 and 1 the
// result stays between a and b, whichever is larger.
int interpolate(int a, int b, float u) {
    return a + round_half_down(static_cast<float>(b - a) * u);
}

} // namespace

void Face_params::decode(const Face_code& code) {
    const std::uint64_t w = code.words[0];
    const Skin* s = skin_of(*this);
    // Beard and hair are stored one higher, so a stored 0 means -1.
    beard = static_cast<int>(w & 0x3F) - 1;
    hair = static_cast<int>((w >> 6) & 0x3F) - 1;
    face_texture = static_cast<int>((w >> 12) & 0x3F);
    hair_material = static_cast<int>((w >> 18) & 0x3F);
    const int beard_count = s ? static_cast<int>(s->beard_meshes.size()) : 0;
    const int hair_count = s ? static_cast<int>(s->hair_meshes.size()) : 0;
    const int texture_count = s ? static_cast<int>(s->face_textures.size()) : 0;
    const int material_count = s ? static_cast<int>(s->hair_textures.size()) : 0;
    // An index the skin does not have falls back to -1 for beard and hair and to 0 for the
    // textures, so a code made for another skin still decodes.
    if (beard >= beard_count) beard = -1;
    if (hair >= hair_count) hair = -1;
    if (face_texture >= texture_count) face_texture = 0;
    if (hair_material >= material_count) hair_material = 0;
    hair_colour = static_cast<float>((w >> 24) & 0x3F) / 63.0f;
    age = static_cast<float>((w >> 30) & 0x3F) / 63.0f;
    skin_colour = static_cast<int>((w >> 36) & 0x3F);
    // Skin colours belong to the face texture, so this count must follow the correction of
    // face_texture above. Without textures the index 0 fails the comparison and nothing is looked
    // up.
    const int colours =
        face_texture < texture_count
            ? static_cast<int>(s->face_textures[static_cast<std::size_t>(face_texture)].skin_colours.size())
            : 0;
    if (skin_colour >= colours) skin_colour = 0;
    const int count = face_key_count(s);
    for (int k = 0; k < count; ++k) {
        int word = 0;
        int shift = 0;
        key_place(k, word, shift);
        // Testing k first avoids a shift of 64 or more, which key 43 would need (66). For key 42
        // only bit 63 is left, so it decodes to 0 or 1/7.
        const std::uint64_t field = k < stored_keys ? (code.words[word] >> shift) & 7 : 0;
        keys[k] = static_cast<float>(field) / 7.0f;
    }
}

void Face_params::randomize() {
    for (float& key : keys) {
        // The mean of two draws favours middle values over extreme ones.
        const float first = random_float();
        key = (first + random_float()) * 0.5f;
    }
    hair_colour = random_float();
    // The -1 matches no key, so each key may be moved to satisfy the constraints.
    if (const Skin* s = skin_of(*this)) Face_keys::compute_morph_weights(*s, -1, keys);
}

// The reverse of decode. The word 0 fields are joined without masks, so each value must fit its
// six bits: beard and hair from -1 to 62, the other indices from 0 to 63. A negative field would
// set the bits of the fields above it.
Face_code encode_face_key(const Face_params& params) {
    Face_code code;
    code.words[0] = static_cast<std::uint64_t>(params.beard + 1) |
                    static_cast<std::uint64_t>(params.hair + 1) << 6 |
                    static_cast<std::uint64_t>(params.face_texture) << 12 |
                    static_cast<std::uint64_t>(params.hair_material) << 18 |
                    static_cast<std::uint64_t>(static_cast<int>(params.hair_colour * 63.0f)) << 24 |
                    static_cast<std::uint64_t>(static_cast<int>(params.age * 63.0f)) << 30 |
                    static_cast<std::uint64_t>(params.skin_colour) << 36;
    const int count = std::min(face_key_count(skin_of(params)), stored_keys);
    for (int k = 0; k < count; ++k) {
        int word = 0;
        int shift = 0;
        key_place(k, word, shift);
        // Keys are rounded to sevenths: 0.5 gives 3.5, is stored as 3 and decodes to about 0.43.
        code.words[word] |= static_cast<std::uint64_t>(round_half_down(params.keys[k] * 7.0f)) << shift;
    }
    return code;
}

void face_key_to_text(const Face_code& code, char (&into)[face_key_text_length + 1]) {
    static constexpr char digits[] = "0123456789abcdef";
    // Writes word 0 first and each word from its highest four bits down, the order
    // face_key_from_text reads.
    for (int w = 0; w < 4; ++w)
        for (int d = 0; d < 16; ++d)
            into[w * 16 + d] = digits[(code.words[w] >> (60 - 4 * d)) & 0xF];
    into[face_key_text_length] = '\0';
}

namespace {

// The value of each hexadecimal digit character, -1 for any other.
constexpr std::array<std::int8_t, 256> hex_digit_values = [] {
    std::array<std::int8_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                                                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                                             : -1);
    return table;
}();

// One word of a key text: its group's digits up to the first character that is not one.
std::uint64_t face_key_word_from_text(const char* text, int word) {
    // Groups start at fixed offsets of 16 characters and are read right-aligned, so a first group
    // of "1f" gives 0x1f. A prefix such as "0x" is not skipped; the group would end at the 'x'.
    if (!text || word < 0 || word > 3) return 0;
    const int first = word * 16;
    // Looks for the terminator before the group starts, so a short text is not read past its end.
    // With 20 digits, word 1 gets the last four and words 2 and 3 are 0.
    for (int i = 0; i < first; ++i)
        if (text[i] == '\0') return 0;
    std::uint64_t value = 0;
    for (int i = first; i < first + 16; ++i) {
        const int digit = hex_digit_values[static_cast<unsigned char>(text[i])];
        if (digit < 0) break; // the end of the text too
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

} // namespace

Face_code face_key_from_text(const char* text) {
    Face_code code;
    for (int w = 0; w < 4; ++w)
        code.words[w] = face_key_word_from_text(text, w);
    return code;
}

// Only adds bits: 5 put over a field holding 2 leaves 7, so the field should be clear beforehand.
// The value is sign-extended, so -1 sets each bit from shift upwards.
void face_key_or_field(Face_code& code, int word, int shift, std::int32_t value) {
    if (word < 0 || word > 3 || shift < 0 || shift >= 64) return;
    code.words[word] |= static_cast<std::uint64_t>(static_cast<std::int64_t>(value)) << shift;
}

void Face_params::blend_random(const Face_code& a_code, const Face_code& b_code, int seed) {
    // The same step as raw_draw, applied to the seed. The draws below are taken in a fixed order;
    // moving one changes the face a given seed produces.
    Random_seed_2 = static_cast<std::uint32_t>(seed) * 31313759u + 485863250u;
    decode(a_code);
    // Keeps the first face while this object is decoded again for the second. Below, a member read
    // on the right of its own assignment is still the second face's value.
    const Face_params a = *this;
    decode(b_code);
    const Skin* s = skin_of(*this);

    beard = interpolate(a.beard, beard, random_float_second_generator());
    hair = interpolate(a.hair, hair, random_float_second_generator());

    bool compatible = true;
    if (s) {
        // Compares neighbouring textures from a's up to b's. decode has kept both indices in
        // range, so t + 1 exists; when a's index is not below b's, nothing is compared and
        // compatible stays true.
        for (int t = a.face_texture; t < face_texture; ++t) {
            if (s->face_textures[static_cast<std::size_t>(t)].skin_colours !=
                s->face_textures[static_cast<std::size_t>(t) + 1].skin_colours) {
                compatible = false;
                break;
            }
        }
    }
    face_texture = interpolate(a.face_texture, face_texture, random_float_second_generator());
    const Face_texture* texture =
        s && face_texture >= 0 && face_texture < static_cast<int>(s->face_textures.size())
            ? &s->face_textures[static_cast<std::size_t>(face_texture)]
            : nullptr;

    // A texture that lists hair textures limits the choice to that list; otherwise the material is
    // blended between the two faces.
    if (!texture || texture->hair_textures.empty())
        hair_material = interpolate(a.hair_material, hair_material, random_float_second_generator());
    else
        hair_material = texture->hair_textures[raw_draw() % texture->hair_textures.size()];

    if (compatible) {
        skin_colour = interpolate(a.skin_colour, skin_colour, random_float_second_generator());
    } else {
        const std::size_t n = texture ? texture->skin_colours.size() : 0;
        // Drawn before n is tested, so the generator advances once here even when there is no
        // colour to choose.
        const std::uint32_t draw = raw_draw();
        skin_colour = n > 0 ? static_cast<int>(draw % n) : 0;
    }

    age = a.age + (age - a.age) * random_float_second_generator();
    hair_colour = a.hair_colour + (hair_colour - a.hair_colour) * random_float_second_generator();
    for (int k = 0; k < max_face_keys; ++k) {
        const float first = random_float_second_generator();
        const float u = (first + random_float_second_generator()) / 2.0f;
        keys[k] = a.keys[k] + (keys[k] - a.keys[k]) * u;
    }
    // Blended keys can break the skin's constraints, so they are corrected last.
    if (s) Face_keys::compute_morph_weights(*s, -1, keys);
}

// a_code is both the first face and the place of the result. Most choices use the general random
// functions, but the keys use the second generator, which is not seeded here.
void Face_params::randomize_between_codes(Face_code& a_code, const Face_code& b_code) {
    decode(a_code);
    const Face_params a = *this;
    decode(b_code);
    const Skin* s = skin_of(*this);
    const auto between = [](int from, int to) { return interpolate(from, to, random_float()); };

    hair = between(a.hair, hair);
    beard = between(a.beard, beard);

    // The face textures from a's to b's must all offer the same hair textures and skin colours for a
    // texture in between to suit the colour and hair a and b chose.
    bool compatible = true;
    if (s) {
        const int last = static_cast<int>(s->face_textures.size()) - 1;
        for (int t = a.face_texture; t < face_texture && t < last; ++t) {
            const Face_texture& here = s->face_textures[static_cast<std::size_t>(t)];
            const Face_texture& next = s->face_textures[static_cast<std::size_t>(t) + 1];
            if (here.hair_textures != next.hair_textures || here.skin_colours != next.skin_colours) {
                compatible = false;
                break;
            }
        }
    }
    // When the textures differ in what they offer, a's texture is kept, and the hair texture and
    // skin colour are then picked from that texture's own lists.
    face_texture = compatible ? between(a.face_texture, face_texture) : a.face_texture;
    const Face_texture* texture =
        s && face_texture >= 0 && face_texture < static_cast<int>(s->face_textures.size())
            ? &s->face_textures[static_cast<std::size_t>(face_texture)]
            : nullptr;

    // With no list to pick from, the blend runs towards -1 and can end below 0, which is why
    // hair_material is raised to 0 before encoding.
    const std::size_t hair_choices = texture ? texture->hair_textures.size() : 0;
    if (hair_choices == 0)
        hair_material = between(a.hair_material, -1);
    else if (hair_choices == 1)
        hair_material = texture->hair_textures[0];
    else
        hair_material = texture->hair_textures[static_cast<std::size_t>(random_draw()) % hair_choices];

    if (compatible)
        skin_colour = between(a.skin_colour, skin_colour);
    else
        skin_colour = random_int(texture ? static_cast<int>(texture->skin_colours.size()) : 0);

    hair_colour = a.hair_colour + (hair_colour - a.hair_colour) * random_float();
    age = a.age + (age - a.age) * random_float();
    for (int k = 0; k < max_face_keys; ++k) {
        const float first = random_float_second_generator();
        const float w = (first + random_float_second_generator()) / 2.0f;
        keys[k] = a.keys[k] + (keys[k] - a.keys[k]) * w;
    }
    // A hair texture index below 0 has no place in the code's six bits.
    hair_material = std::max(hair_material, 0);
    a_code = encode_face_key(*this);
}

void get_face_params(int skin, int seed, const Face_code& a, const Face_code& b) {
    const int count =
        static_cast<int>(current_face_params.skins ? current_face_params.skins->skins.size() : 0);
    // The inner max keeps the upper bound at 0 when there are no skins, as clamp needs bounds in
    // order.
    current_face_params.skin = std::clamp(skin, 0, std::max(count - 1, 0));
    // A seed of -1 shows face a exactly and leaves b unused.
    if (seed == -1)
        current_face_params.decode(a);
    else
        current_face_params.blend_random(a, b, seed);
}

// A constraint with sign -1 wants the weighted sum at or above its bound, sign 1 at or below it;
// any other sign is never enforced. Keys 0.8 and 0.6 with coefficients 1, bound 1 and sign 1 sum
// to 1.4, so each moves by -0.2 to 0.6 and 0.4.
void Face_keys::compute_morph_weights(const Skin& skin, int fixed_key, float* keys) {
    for (const Morph_constraint& constraint : skin.constraints) {
        const int n = std::clamp(constraint.count, 0, max_constraint_pairs);
        // The round limit ends the work even when the movable keys cannot meet the bound.
        for (int round = 0; round < 31; ++round) {
            float sum = 0;
            int movable = 0;
            for (int i = 0; i < n; ++i) {
                const int key = constraint.keys[i];
                if (key < 0 || key >= max_face_keys) continue;
                // The fixed key counts towards the sum but is not moved, so the others make up the
                // whole difference.
                sum += keys[key] * constraint.coefficients[i];
                if (key != fixed_key) ++movable;
            }
            const bool broken = (constraint.sign == -1 && sum < constraint.bound) ||
                                (constraint.sign == 1 && sum > constraint.bound);
            if (!broken) break;
            const float share = (constraint.bound - sum) / static_cast<float>(std::max(movable, 1));
            for (int i = 0; i < n; ++i) {
                const int key = constraint.keys[i];
                if (key < 0 || key >= max_face_keys || key == fixed_key || constraint.coefficients[i] == 0.0f)
                    continue;
                // Dividing by the coefficient makes each key shift the sum by its share. A key
                // stopped at 0 or 1 contributes less, and the next round spreads what is left: 0.9
                // and 0.1 with an upper bound of 0.4 become 0.6 and 0, then 0.5 and 0.
                keys[key] = std::clamp(keys[key] + share / constraint.coefficients[i], 0.0f, 1.0f);
            }
        }
    }
}
