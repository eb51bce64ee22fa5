// Arbitrary bytes as skins.txt after its header, against a few resources: the reader must end bad
// input with its own errors, and the face codes of whatever skins it accepts decode into the skin's
// ranges and constraints that stay inside the key array.
#include "fuzz/fuzz_support.h"

#include "platform/window/Message_box.h"
#include "program/src/data/Face_code.h"
#include "program/src/data/Skin.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorSkeleton_model.h"

#include <cstddef>
#include <cstdint>

namespace {

// Several entries end just where a mesh name would follow, so they stand for the start of a
// message, not its whole text. A new error in the reader needs an entry here before the harness
// takes it as a normal end of bad input.
const char* const accepted[] = {
    "Unexpected End of File while reading file",
    "Invalid count",
    "Invalid version",
    "skins.txt: Unable to find face mesh: ",
    "Unable to find beard mesh: ",
};

// The name is set before registration because register_resource gets only the resource and the
// pack's name.
template <class T> T* add(const char* name) {
    T* resource = resource_manager.allocate_block<T>(1);
    resource->name = name;
    resource_manager.register_resource(resource, "fuzz", 0);
    return resource;
}

void add_resources() {
    add<qorMaterial>("default");
    add<qorSkeleton_model>("skel");
    for (const char* name : {"battle_track", "head", "beard"}) {
        qorMesh* mesh = add<qorMesh>(name);
        mesh->owned_by_pack = 1;
        mesh->add_rectangle({0, 0, 0, 0}, 1, 1, 0, 1, 1, 1, 0xFFFFFFFF);
        // Only "head" begins with 'h', so it alone gets face keys: two, at times 0 and 10, each a
        // copy of the rectangle's positions. The rectangle must be added first, or the keys would
        // hold no positions.
        if (name[0] == 'h') {
            mesh->anim_keys.times = {0, 10};
            mesh->anim_keys.keys.resize(2);
            for (qorVertex_anim_key& key : mesh->anim_keys.keys)
                for (const qorMesh_position& p : mesh->positions)
                    key.positions.push_back(p.base);
        }
    }
}

platform::Recording_message_box_backend boxes;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Runs for the first input only; the resources then serve all later inputs.
    static const bool installed = [] {
        accept_fatal_errors(accepted);
        platform::set_message_box_backend(&boxes);
        add_resources();
        return true;
    }();
    (void)installed;
    // Eight bytes feed the face code, so nine is the least that leaves any text for the reader.
    if (size < 9 || size > (1u << 16)) return 0;
    Face_code code;
    // Each word takes two bytes, four apart: data[0] = 0x12 and data[4] = 0x34 leave 0x1234 in the
    // low 16 bits of word 0.
    for (int i = 0; i < 8; ++i)
        code.words[i % 4] = code.words[i % 4] << 8 | data[i];
    qorIO_text_stream input;
    input.buffer.append_bytes(data + 8, static_cast<int>(size - 8));
    input.buffer.rewind();
    input.file_name = "skins.txt";
    boxes.requests.clear();
    try {
        load_skins(input);
    } catch (const Fuzz_input_rejected&) {
        return 0;
    }
    for (int s = 0; s < skin_table.count; ++s) {
        const Skin& skin = skin_table.skins[static_cast<std::size_t>(s)];
        FUZZ_CHECK(skin.face_keys.size() <= static_cast<std::size_t>(max_face_keys));
        FUZZ_CHECK(skin.hair_meshes.size() <= static_cast<std::size_t>(max_hair_meshes));
        for (const Morph_constraint& c : skin.constraints)
            FUZZ_CHECK(c.count >= 0 && c.count <= max_constraint_pairs);
        // The bytes of the face code also choose the second argument: an odd data[0] gives -1, an
        // even one gives data[1], 0 to 255. The result lands in current_face_params, so it is
        // checked before the next skin's call.
        get_face_params(s, data[0] & 1 ? -1 : data[1], code, Face_code{});
        const Face_params& p = current_face_params;
        // -1 is valid, and the only value that passes when the list is empty. The size is cast to
        // int because -1 compared with an unsigned size would turn into a huge number.
        FUZZ_CHECK(p.hair >= -1 && p.hair < static_cast<int>(skin.hair_meshes.size()));
        FUZZ_CHECK(p.beard >= -1 && p.beard < static_cast<int>(skin.beard_meshes.size()));
        // A NaN key fails too, since both comparisons are false for it.
        for (float key : p.keys)
            FUZZ_CHECK(key >= 0.0f && key <= 1.0f);
    }
    return 0;
}
