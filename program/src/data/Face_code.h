// Face codes: a character's face in 256 bits (hair, beard, face texture, colours, age and the
// face-key sliders), their decoding against a skin, encoding, the random blend between the two ends
// of a troop's range and the skin's constraints on face-key values.
#pragma once

#include "program/src/data/Skin.h"

#include <cstdint>

struct Face_code {
    std::uint64_t words[4] = {};
    bool operator==(const Face_code&) const = default;
};

struct Face_params {
    int hair = -1;  // -1 for none
    int beard = -1; // -1 for none
    int skin = 0;
    int hair_material = 0;
    int face_texture = 0;
    int skin_colour = 0;
    const Skin_table* skins = &skin_table;
    float keys[max_face_keys] = {}; // slider values 0..1
    float age = 0;
    float hair_colour = 0;

    // Fills the record from a code for the current skin; indices the skin lacks fall back to none
    // or 0, and keys past the skin's count keep their values.
    void decode(const Face_code& code);
    // Every key the mean of two draws of the shared generator, the hair colour one more draw, then
    // the current skin's key rules.
    void randomize();
    // A face between a and b drawn with the second random generator from seed.
    void blend_random(const Face_code& a, const Face_code& b, int seed);
    // Code a becomes a random face between a and b for the current skin: the indices and the two
    // fractions draw from the shared generator, the face-key sliders from the second one. A new
    // campaign gives troops with random faces theirs this way.
    void randomize_between_codes(Face_code& a, const Face_code& b);
};

// The code of a record whose indices are in range for its skin.
Face_code encode_face_key(const Face_params& params);

// A code as scripts hold it: 64 lowercase hexadecimal digits, word 0 first, each word most
// significant digit first. into must hold 65 characters.
constexpr int face_key_text_length = 64;
void face_key_to_text(const Face_code& code, char (&into)[face_key_text_length + 1]);
// Reads the four 16-character groups of a text in turn (upper- or lowercase digits); a group ends at
// its first non-digit or at the end of the text, and a group without digits is 0.
Face_code face_key_from_text(const char* text);
// ORs value (sign-extended) into the word at the shift, as it is: the field is not cleared and the
// value not masked, so a wide or negative value also sets bits above the field. A shift of 64 or
// more changes nothing.
void face_key_or_field(Face_code& code, int word, int shift, std::int32_t value);

// The record the model builder reads. Its indices are the current module's skins', so it is the
// module's data (Module_data.h) and made anew with them.
extern Face_params& current_face_params;

// Clamps the skin index into the table; seed -1 decodes a, any other seed blends a and b.
void get_face_params(int skin, int seed, const Face_code& a, const Face_code& b);

struct Face_keys {
    // Moves the key values into the skin's constraints, one pass over the list; fixed_key (-1 for
    // none) is never changed.
    static void compute_morph_weights(const Skin& skin, int fixed_key, float* keys);
};
