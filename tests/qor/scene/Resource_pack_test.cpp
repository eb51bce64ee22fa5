/*
 * Writes, reads and converts resource packs and checks what arrives in the resource manager. A
 * pack is a run of sections, each with a kind word, a record count and the records, closed by the
 * word end; the binary form may open with a version header, the text form has none. Helpers build
 * resources or raw records, a stream or file carries them, and the tests look the results up by
 * name. The manager is one shared object, so a test that reads a second pack over the same names
 * clears it first. Other tests feed damaged packs and compare the fatal message, or let file ages
 * decide which form is loaded.
 */
#include "qor/core/Engine_log.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorBody.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/render/qorTexture.h"
#include "qor/scene/qorBody_part.h"
#include "tests/qor/scene/pack_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

namespace {

// w is 0, as for a direction; expect_vec below does not compare w, so a test that cares about it
// checks it separately.
qorVector v(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

void expect_vec(const qorVector& a, float x, float y, float z) {
    EXPECT_NEAR(a.x, x, 1e-5f);
    EXPECT_NEAR(a.y, y, 1e-5f);
    EXPECT_NEAR(a.z, z, 1e-5f);
}

// Takes a block of one from the manager and names it; keep() registers it afterwards, once the
// fields are filled in.
template <class T> T* registered(const char* name) {
    T* r = resource_manager.allocate_block<T>(1);
    r->name = name;
    return r;
}

void keep(qorResource* r) {
    resource_manager.register_resource(r, "made_in_test", 0);
}

// One resource of every kind, registered as the current pack.
void build_every_kind() {
    qorTexture* texture = registered<qorTexture>("grass.dds");
    texture->flags = 0x100001;
    keep(texture);

    qorShader* shader = registered<qorShader>("skin_shader");
    // The top bit is set, which makes the stored number negative; the byte comparison at the end
    // of the round trip shows whether it survives.
    shader->flags = static_cast<std::int32_t>(0xA0000000);
    shader->requirement_flags = 0x1000;
    shader->technique_name = "skin_diffuse";
    shader->alternative_count = 2;
    shader->alternatives[0] = "def_shader";
    shader->alternatives[1] = "def_shader";
    shader->stage_count = 1;
    shader->stages[0] = {0, 4, 2, 0x100, 0};
    keep(shader);

    qorMaterial* material = registered<qorMaterial>("grass_mat");
    material->flags = 0x80000;
    material->shader_name = "skin_shader";
    material->textures[0] = texture;
    material->specular_power = 8.0f;
    material->specular_red = 0.5f;
    keep(material);

    qorMesh* mesh = registered<qorMesh>("grass_tuft");
    mesh->add_rectangle(v(0, 0, 0), 2, 1, 0, 1, 1, 1, 0xFF336699);
    mesh->set_material(material);
    // Bone 2 holds vertex 0 with weight 0.75 and vertex 3 with weight 1. After reading, bone_count
    // is expected to be the highest bone index plus one, 2 + 1 = 3, and the record to be turned
    // into weights per vertex.
    mesh->skin_records = {{2, {{0, 0.75f}, {3, 1.0f}}}};
    qorVertex_anim_key key;
    key.positions = {v(0, 0, 1), v(2, 0, 1), v(2, 1, 1), v(0, 1, 1)};
    key.normals = {v(0, 0, 1)};
    mesh->anim_keys.times = {0, 50};
    mesh->anim_keys.keys = {key, key};
    // Tangents are computed before the write because the version 1 record carries them; the read
    // then gives (1, 0, 0) for vertex 1.
    mesh->compute_normals_and_tangents();
    keep(mesh);

    qorBody* body = registered<qorBody>("tuft_body");
    auto* composite = new qorComposite_body;
    composite->add_part(new qorSphere(v(0, 0, 1), 0.5f));
    composite->add_part(new qorCapsule(0.25f, v(0, 0, 0), v(0, 0, 2)));
    // A composite makes the reader build nested parts: the sphere and the capsule are records
    // inside the top part.
    body->top_part = composite;
    keep(body);

    qorSkeleton_model* skeleton = registered<qorSkeleton_model>("skel_test");
    skeleton->bones.resize(2);
    skeleton->bones[0].name = "root";
    skeleton->bones[1].name = "tip";
    skeleton->bones[1].parent = 0;
    skeleton->bones[1].flags = 3;
    skeleton->bones[1].local_frame.o = {0, 0, 1, 1};
    skeleton->bones[1].local_frame.rotate_about_x(0.5f);
    // Runs after parents and local frames are set, because the model frames are composed from
    // them.
    skeleton->finish_bones();
    keep(skeleton);

    qorSkeleton_anim* anim = registered<qorSkeleton_anim>("sway");
    anim->flags = 0x10000;
    anim->channels.resize(2);
    anim->channels[0].translation_flag = 1;
    anim->channels[0].translations.times = {0, 20};
    anim->channels[0].translations.values = {v(0, 0, 0), v(0, 0, 0.5f)};
    anim->channels[1].rotations.times = {0, 20};
    // Values are w, x, y, z in memory. The dot product with the first key is 0.9, so the reader
    // has no sign to turn and the values come back unchanged.
    anim->channels[1].rotations.values = {{1, 0, 0, 0}, {0.9f, 0.1f, 0.2f, 0.3f}};
    anim->root_translations.times = {5};
    anim->root_translations.values = {v(1, 2, 3)};
    keep(anim);
}

// A version-0 mesh record (two coordinate pairs, no tangents): a triangle.
void write_v0_triangle(qorIO_Stream& s, const char* name) {
    // Flags 0x30000 are written, yet in a version 0 record two coordinate pairs and no tangents
    // follow.
    s.write_c_string(name).write_uint(0x30000).write_c_string("default");
    s.write_uint(3);
    for (const qorVector& p : {v(0, 0, 0), v(1, 0, 0), v(0, 1, 0)})
        s.write_float(p.x).write_float(p.y).write_float(p.z);
    // Two empty lists, skin records and animation keys; their counts must be present even when
    // they hold nothing.
    s.write_uint(0).write_uint(0);
    s.write_uint(3);
    for (std::uint32_t i = 0; i < 3; ++i) {
        s.write_uint(i).write_int(-1).write_float(0).write_float(0).write_float(1);
        s.write_float(i == 1 ? 1.0f : 0.0f).write_float(i == 2 ? 0.0f : 1.0f);
        // The second pair is 7, 7 so that keeping the wrong pair would show at once in u and v.
        s.write_float(7).write_float(7);
    }
    s.write_uint(1).write_uint(0).write_uint(1).write_uint(2);
}

// Ages are set by hand because files written moments apart could carry equal times, and the choice
// between text and binary depends on which is newer.
void set_age(const std::string& path, int seconds_ago) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                               std::chrono::seconds(seconds_ago));
}

// The same content as binary_pack() without the header, so a file converted from this text can be
// compared with that function's bytes.
std::string text_pack(const char* texture) {
    return std::string("texture 1 ") + texture + " 4 end ";
}

std::string binary_pack(const char* texture) {
    qorIO_binary_stream s;
    s.write_c_string("rfver ").write_uint(1);
    s.write_c_string("texture").write_uint(1).write_c_string(texture).write_uint(4);
    s.write_c_string("end");
    // The length is passed because the buffer holds zero bytes inside its integers, where a plain
    // C string would stop.
    return std::string(s.buffer.c_str(), static_cast<std::size_t>(s.buffer.length()));
}

const char* first_texture() {
    return resource_manager.textures.empty() ? "" : resource_manager.textures[0]->name.c_str();
}

} // namespace

TEST_F(Pack_test, EveryRecordKindSurvivesAWriteAndARead) {
    add_defaults();
    build_every_kind();
    qorIO_binary_stream first;
    resource_manager.write_resource_pack(first);

    resource_manager.clear();
    // The manager was just emptied, so the defaults go back in before anything is read.
    add_defaults();
    first.rewind();
    first.file_name = "CommonRes/every.brf";
    resource_manager.read_resource_pack(first, "CommonRes/every.brf", true);
    ASSERT_EQ(resource_manager.current_pack.size(), 7u);

    // Sections come in writer order: texture first, then shader, material, mesh, body, skeleton, animation.
    const int order[] = {2, 4, 3, 1, 6, 7, 8};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(resource_manager.current_pack[i]->get_type(), order[i]);
    EXPECT_EQ(resource_manager.current_pack[0]->from_module, 1);

    const qorShader* shader = resource_manager.get_shader("skin_shader", true);
    EXPECT_EQ(shader->alternative_count, 2);
    EXPECT_EQ(shader->stages[0].texcoord_mode, 0x100);
    const qorMaterial* material = resource_manager.get_material("grass_mat");
    EXPECT_EQ(material->textures[0], resource_manager.get_texture("grass", true));
    EXPECT_EQ(material->specular_power, 8.0f);

    qorMesh* mesh = resource_manager.find_mesh("grass_tuft");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->owned_by_pack, 1);
    EXPECT_EQ(mesh->material, material);
    // One mesh uses the material, so reading must have counted it exactly once.
    EXPECT_EQ(material->reference_count, 1);
    EXPECT_EQ(mesh->flags & 0x30000u, 0x30000u); // single coordinates, and tangents with effects
    EXPECT_EQ(mesh->bone_count, 3);
    ASSERT_EQ(mesh->vertices.size(), 4u);
    EXPECT_EQ(mesh->vertices[2].colour, 0xFF336699u);
    EXPECT_EQ(mesh->vertices[2].base_colour, 0xFF336699u);
    EXPECT_FLOAT_EQ(mesh->vertices[1].u, 1.0f);
    expect_vec(mesh->vertices[1].tangent, 1, 0, 0);
    EXPECT_EQ(mesh->skin_weights.size(), 4u); // skin records: weights built
    EXPECT_FLOAT_EQ(mesh->skin_weights[3].weights[0], 1.0f);
    EXPECT_EQ(mesh->skin_weights[3].bones[0], 2);
    EXPECT_EQ(mesh->anim_keys.times[1], 50);
    EXPECT_FLOAT_EQ(mesh->bounding_box.max.x, 2.0f);

    const qorBody* body = resource_manager.get_body("tuft_body");
    ASSERT_NE(body->top_part, nullptr);
    EXPECT_EQ(body->top_part->get_type(), body_part_composite);
    EXPECT_EQ(static_cast<qorComposite_body*>(body->top_part)->num_parts, 2);

    const qorSkeleton_model* skeleton = resource_manager.get_skeleton_model("skel_test");
    ASSERT_EQ(skeleton->bone_count, 2);
    EXPECT_EQ(skeleton->bones[1].flags, 3);
    EXPECT_EQ(skeleton->bones[1].name, "tip");
    const qorSkeleton_anim* anim = resource_manager.get_skeleton_anim("sway");
    EXPECT_EQ(anim->flags, 0x10000);
    EXPECT_EQ(anim->channels[0].translation_flag, 1);
    EXPECT_FLOAT_EQ(anim->channels[1].rotations.values[1].w, 0.9f);
    EXPECT_FLOAT_EQ(anim->root_translations.values[0].y, 2.0f);

    // Written again, the same bytes come out.
    qorIO_binary_stream second;
    // Comparing bytes covers written fields not looked at above: one lost or altered by the read
    // would change the second pack.
    resource_manager.write_resource_pack(second);
    EXPECT_EQ(bytes_of(second), bytes_of(first));
}

TEST_F(Pack_test, BinaryPackWithoutHeaderReadsAsVersionZero) {
    add_defaults();
    qorIO_binary_stream s;
    // The first word is a section name rather than the header, which makes this version 0.
    s.write_c_string("texture").write_uint(1).write_c_string("dirt").write_uint(0x10000004);
    s.write_c_string("mesh").write_uint(1);
    write_v0_triangle(s, "flat");
    s.write_c_string("skeleton").write_uint(0); // an empty section makes nothing
    s.write_c_string("end");
    s.rewind();
    const std::size_t blocks = resource_manager.allocations.size();
    resource_manager.read_resource_pack(s, "CommonRes/old.brf", false);
    EXPECT_EQ(resource_manager.allocations.size(), blocks + 2);
    EXPECT_EQ(resource_manager.get_texture("dirt", false)->flags, 4u); // the on-demand bit is run-time state
    const qorMesh* mesh = resource_manager.find_mesh("flat");
    ASSERT_EQ(mesh->vertices.size(), 3u);
    // Two coordinate pairs, the first kept; no tangents in the file, so they were computed.
    EXPECT_FLOAT_EQ(mesh->vertices[1].u, 1.0f);
    EXPECT_FLOAT_EQ(mesh->vertices[1].v, 1.0f);
    EXPECT_FLOAT_EQ(mesh->vertices[2].v, 0.0f);
    // Checks a computed tangent without fixing its direction: unit length and at right angles to
    // the normal.
    EXPECT_NEAR(mesh->vertices[0].tangent.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(dot_product(mesh->vertices[0].tangent, mesh->vertices[0].normal), 0.0f, 1e-5f);
    EXPECT_EQ(mesh->vertices[0].colour, 0xFFFFFFFFu);
}

TEST_F(Pack_test, QuaternionsAndTheFlagsWordOfAnimations) {
    qorIO_binary_stream s;
    s.write_c_string("rfver ").write_uint(1).write_c_string("skeleton_anim").write_uint(2);
    // Flags word first: each channel carries its translation flag.
    s.write_c_string("walk").write_uint(0x10000).write_uint(1).write_uint(1);
    // One translation key at time 0, then three rotation keys at 0, 10 and 20 and no root
    // translations.
    s.write_uint(1).write_uint(0).write_float(1).write_float(2).write_float(3);
    s.write_uint(3);
    s.write_uint(0).write_float(0.1f).write_float(0.2f).write_float(0.3f).write_float(0.9f);
    // The first key with its signs turned, thus the same rotation. The dot product is -(0.01 +
    // 0.04 + 0.09 + 0.81) = -0.95, so the reader negates it and w becomes 0.9 again.
    s.write_uint(10).write_float(-0.1f).write_float(-0.2f).write_float(-0.3f).write_float(-0.9f);
    s.write_uint(20).write_float(0.5f).write_float(0).write_float(0).write_float(0.5f);
    s.write_uint(0);
    // A first word below 0x10000 is the channel count.
    s.write_c_string("idle").write_uint(1);
    // A record without a flags word has neither a translation flag nor translation keys here, so
    // the channel goes straight to its rotation count.
    s.write_uint(1).write_uint(0).write_float(0).write_float(0).write_float(0).write_float(1);
    s.write_uint(0);
    s.write_c_string("end");
    s.rewind();
    resource_manager.read_resource_pack(s, "CommonRes/anims.brf", false);

    const qorSkeleton_anim* walk = resource_manager.get_skeleton_anim("walk");
    EXPECT_EQ(walk->flags, 0x10000);
    ASSERT_EQ(walk->channels.size(), 1u);
    EXPECT_EQ(walk->channels[0].translation_flag, 1);
    EXPECT_FLOAT_EQ(walk->channels[0].translations.values[0].z, 3.0f);
    const auto& keys = walk->channels[0].rotations.values;
    // File x, y, z, w; memory w, x, y, z; the second key is turned into the first one's hemisphere.
    EXPECT_FLOAT_EQ(keys[0].w, 0.9f);
    EXPECT_FLOAT_EQ(keys[0].x, 0.1f);
    EXPECT_FLOAT_EQ(keys[1].w, 0.9f);
    EXPECT_FLOAT_EQ(keys[1].z, 0.3f);
    // The dot product with the corrected second key is 0.9 * 0.5 + 0.1 * 0.5 = 0.5. Against the
    // value in the file it would be -0.5 and this key would be flipped, so a key must be compared
    // after the one before it has been turned.
    EXPECT_FLOAT_EQ(keys[2].w, 0.5f); // dot with the previous is positive: kept
    const qorSkeleton_anim* idle = resource_manager.get_skeleton_anim("idle");
    EXPECT_EQ(idle->flags, 0);
    EXPECT_EQ(idle->channels[0].translation_flag, 0);
    EXPECT_FLOAT_EQ(idle->channels[0].rotations.values[0].w, 1.0f);

    // Written back: flags word only when there are flags, quaternions in file order again.
    qorIO_binary_stream out;
    resource_manager.write_resource_pack(out);
    // The channel count 1 follows the name directly, with no flags word in front. The length 8 is
    // given because the literal contains zero bytes.
    EXPECT_NE(bytes_of(out).find(std::string("idle\x01\0\0\0", 8)), std::string::npos);
}

TEST_F(Pack_test, SkeletonBonesAndMasks) {
    // Both skeletons have the same bones and differ in name, so the different masks below must
    // come from the name.
    for (const char* name : {"skel_horse", "skel_human"}) {
        qorSkeleton_model* model = registered<qorSkeleton_model>(name);
        model->bones.resize(3);
        model->bones[0].local_frame.o = {0, 0, 1, 1};
        model->bones[1].parent = 0;
        model->bones[1].local_frame.rotate_about_z(1.5707964f);
        model->bones[1].local_frame.o = {1, 0, 0, 1};
        model->bones[2].parent = 1;
        model->bones[2].local_frame.o = {2, 0, 0, 1};
        keep(model);
    }
    qorIO_binary_stream s;
    // finish_bones() was not called here, so the frames and masks checked below have to be worked
    // out by the reader.
    resource_manager.write_resource_pack(s);
    resource_manager.clear();
    s.rewind();
    resource_manager.read_resource_pack(s, "CommonRes/skeletons.brf", false);
    const qorSkeleton_model* horse = resource_manager.get_skeleton_model("skel_horse");
    EXPECT_EQ(horse->bone_masks[0], 0x0FFFFF0Fu);
    EXPECT_EQ(horse->bone_masks[1], 0x0FFFFFFFu);
    EXPECT_EQ(horse->bone_masks[2], 0x0FFFFFFFu);
    const qorSkeleton_model* human = resource_manager.get_skeleton_model("skel_human");
    EXPECT_EQ(human->bone_masks[0], 0x7Fu);
    EXPECT_EQ(human->bone_masks[1], 0x000F83FFu);
    EXPECT_EQ(human->bone_masks[2], 0x000FBFFFu);
    // Model frames compose down the chain; positions keep w 0.
    expect_vec(human->bones[2].model_frame.o, 1, 2, 1);
    // Bone 1 sits at (0, 0, 1) + (1, 0, 0) = (1, 0, 1) and is turned 90 degrees about z. That
    // turns bone 2's offset (2, 0, 0) into (0, 2, 0), which gives (1, 2, 1).
    expect_vec(human->bone_positions[2], 1, 2, 1);
    EXPECT_EQ(human->bone_positions[2].w, 0.0f);
    expect_vec(human->bones[2].model_frame.x_axis, 0, 1, 0);
}

TEST_F(Pack_test, FormatErrorsAreFatal) {
    add_defaults();
    // Writes the version 1 header, lets the caller add the broken part, rewinds and returns the
    // text of the fatal error.
    auto read_binary = [](const std::function<void(qorIO_Stream&)>& write) {
        qorIO_binary_stream s;
        s.write_c_string("rfver ").write_uint(1);
        write(s);
        s.rewind();
        s.file_name = "CommonRes/bad.brf";
        return fatal_text([&] { resource_manager.read_resource_pack(s, "CommonRes/bad.brf", false); });
    };
    EXPECT_EQ(read_binary([](qorIO_Stream& s) { s.write_c_string("meshes").write_uint(0); }),
              "Unrecognized resource type meshes in resource pack CommonRes/bad.brf");
    // A damaged header: the word shows as printable text, whatever its bytes, and long ones are cut.
    EXPECT_EQ(read_binary([](qorIO_Stream& s) { s.write_c_string("\xFF\xFF\xFF\x7Fr\n").write_uint(0); }),
              "Unrecognized resource type \\xFF\\xFF\\xFF\\x7Fr\\x0A in resource pack CommonRes/bad.brf");
    EXPECT_EQ(
        read_binary([](qorIO_Stream& s) { s.write_c_string(std::string(300, 'q').c_str()).write_uint(0); }),
        "Unrecognized resource type " + std::string(64, 'q') + "... in resource pack CommonRes/bad.brf");
    EXPECT_EQ(read_binary([](qorIO_Stream& s) {
                  s.write_c_string("mesh").write_uint(1).write_c_string("rig").write_uint(0).write_c_string(
                      "default");
                  s.write_uint(1).write_float(0).write_float(0).write_float(0);
                  // Bone index 32 would need 33 bones, one more than the limit of 32.
                  s.write_uint(1).write_uint(32).write_uint(1).write_uint(0).write_float(1);
              }),
              "Too many bones in mesh rig");
    EXPECT_EQ(
        read_binary([](qorIO_Stream& s) {
            s.write_c_string("body").write_uint(1).write_c_string("crate").write_c_string("cube").write_uint(
                0);
        }),
        "unrecognized body part cube \n");
    EXPECT_EQ(
        read_binary([](qorIO_Stream& s) {
            s.write_c_string("mesh").write_uint(1);
            // The version 0 bytes are read as version 1, so the reader falls out of step; 16777215
            // is 0xFFFFFF, three bytes of the colour word and a zero byte taken for a position.
            write_v0_triangle(s, "broken");
        }),
        // Version 1 without the tangent flag: the record is cut short of the layout it claims.
        "Malformed resource pack \"CommonRes/bad.brf\": mesh \"broken\": vertex position 16777215 is out of "
        "range (count 3)");
    // The count is checked against what the file holds, so a damaged number is reported before a
    // million records are attempted.
    EXPECT_EQ(
        read_binary([](qorIO_Stream& s) { s.write_c_string("texture").write_uint(1000000); }),
        "Malformed resource pack \"CommonRes/bad.brf\": section \"texture\": record count 1000000 is more "
        "than the file holds");
    EXPECT_EQ(read_binary([](qorIO_Stream& s) {
                  s.write_c_string("skeleton").write_uint(1).write_c_string("skel_big").write_uint(33);
                  // Padding, so that 33 bones pass the check against the file size and the limit
                  // on bones is what stops the read.
                  for (int i = 0; i < 40; ++i)
                      s.write_uint(0);
              }),
              "Malformed resource pack \"CommonRes/bad.brf\": skeleton \"skel_big\": 33 bones (at most 32)");
    EXPECT_EQ(
        read_binary([](qorIO_Stream& s) {
            s.write_c_string("skeleton").write_uint(1).write_c_string("skel_loop").write_uint(2);
            // Bone 0 is a valid root: parent -1, written as 0xFFFFFFFF, then its name, one more
            // word and the twelve floats of its frame.
            s.write_uint(0xFFFFFFFF).write_c_string("a").write_int(0);
            for (int i = 0; i < 12; ++i)
                s.write_float(0);
            // Names itself as its parent. Frames are composed down the chain, so a parent has to
            // come earlier in the list.
            s.write_uint(1).write_c_string("b");
        }),
        "Malformed resource pack \"CommonRes/bad.brf\": skeleton \"skel_loop\": bone 1 has parent 1, which "
        "does not come before it");
    // Emptied first so that the search below cannot match a line left by an earlier error.
    Engine_log.clear();
    EXPECT_EQ(read_binary([](qorIO_Stream& s) {
                  // The flags that belong after the name are absent. The position is 4 + 6 for the
                  // header word, 4 for the version, 4 + 7 for the section word, 4 for the count
                  // and 4 + 8 for the name, 41 bytes together.
                  s.write_c_string("texture").write_uint(1).write_c_string("abcdefgh");
              }),
              "Unexpected End of File while reading file: CommonRes/bad.brf");
    // The log names the record the file ended in (the header, the section word, its count, the name).
    EXPECT_NE(std::string(Engine_log.buffer.c_str())
                  .find("While reading texture 0 \"abcdefgh\" of CommonRes/bad.brf: byte 41"),
              std::string::npos)
        << Engine_log.buffer.c_str();
    Engine_log.clear();

    // A text pack has no header: "rfver" is just an unknown word there.
    qorIO_text_stream text;
    text.write_c_string("rfver").write_uint(1).write_c_string("end");
    text.rewind();
    EXPECT_EQ(fatal_text([&] { resource_manager.read_resource_pack(text, "CommonRes/t.brf", false); }),
              "Unrecognized resource type rfver in resource pack CommonRes/t.brf");
}

TEST_F(Pack_test, MeshWithThirtyTwoBonesIsTheLimit) {
    add_defaults();
    qorIO_binary_stream s;
    s.write_c_string("rfver ").write_uint(1).write_c_string("mesh").write_uint(1);
    s.write_c_string("rig").write_uint(0x20000).write_c_string("default");
    s.write_uint(1).write_float(0).write_float(0).write_float(0);
    // One skin record for bone 31, the highest index allowed, which gives a bone count of 31 + 1 =
    // 32.
    s.write_uint(1).write_uint(31).write_uint(1).write_uint(0).write_float(1);
    s.write_uint(0).write_uint(0).write_uint(0).write_c_string("end");
    s.rewind();
    resource_manager.read_resource_pack(s, "CommonRes/rig.brf", false);
    EXPECT_EQ(resource_manager.find_mesh("rig")->bone_count, 32);
}

TEST_F(Pack_test, EditModeReadsANewerTextPackAndRewritesTheBinary) {
    add_defaults();
    write_file("CommonRes/a.brf", binary_pack("from_brf"));
    write_file("CommonRes/a.trf", text_pack("from_trf"));
    set_age("CommonRes/a.brf", 100);
    set_age("CommonRes/a.trf", 10);

    // With the binary 100 seconds old, the text counts as newer at 10 and older at 200. Outside
    // edit mode the text is ignored even when newer. The last case must stay last: it rewrites the
    // binary file, whose age and content the earlier ones depend on.
    struct Case {
        int edit_mode;
        int trf_age;
        const char* expected;
    } cases[] = {{0, 10, "from_brf"}, {1, 200, "from_brf"}, {1, 10, "from_trf"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit_mode * 1000 + c.trf_age);
        resource_manager.clear();
        add_defaults();
        resource_manager.edit_mode = c.edit_mode;
        set_age("CommonRes/a.trf", c.trf_age);
        resource_manager.load_resource_file("a", false);
        EXPECT_STREQ(first_texture(), c.expected);
    }
    // The binary form was rewritten from the text: version 1, and now the newer of the two.
    EXPECT_EQ(read_file("CommonRes/a.brf"), binary_pack("from_trf"));
    // The resources are filed under the binary name although the text was read.
    EXPECT_EQ(resource_manager.textures[0]->pack_index, 2);
    EXPECT_EQ(resource_manager.pack_names[2], "CommonRes/a.brf");
    EXPECT_TRUE(boxes_shown().empty());

    // Without a binary form at all, the text is read and the binary made; a comma only warns.
    resource_manager.clear();
    add_defaults();
    write_file("Modules/m/Resource/b.trf", "texture 1 wood,oak 4 end ");
    resource_manager.module_folder = "Modules/m/";
    resource_manager.load_resource_file("b", true);
    EXPECT_STREQ(first_texture(), "wood,oak");
    EXPECT_EQ(resource_manager.textures[0]->from_module, 1);
    EXPECT_EQ(boxes_shown(),
              (std::vector<std::string>{"make sure trf files exported without comma(,); use point(.) "
                                        "floating point seperator "}));
    EXPECT_EQ(read_file("Modules/m/Resource/b.brf"), binary_pack("wood,oak"));

    // Outside edit mode the binary form must exist.
    resource_manager.edit_mode = 0;
    // With false the manager looks in CommonRes, where no b.brf has been written; the one made
    // above lies in the module's folder.
    EXPECT_EQ(fatal_text([] { resource_manager.load_resource_file("b", false); }),
              "Unable to open file: CommonRes/b.brf\n");
}

TEST_F(Pack_test, TextPackMeshBecomesVersionOneBinary) {
    add_defaults();
    // A text pack holds the version-0 layout; the binary form written from it is version 1.
    qorIO_text_stream text;
    text.write_c_string("mesh").write_uint(1);
    write_v0_triangle(text, "leaf");
    text.write_c_string("end");
    write_file("CommonRes/leaf.trf", bytes_of(text));
    resource_manager.edit_mode = 1;
    resource_manager.load_resource_file("leaf", false);
    const std::string written = read_file("CommonRes/leaf.brf");
    // Strings are stored as a four-byte length and then the characters, so the file starts with 6
    // and the header word with its trailing space.
    ASSERT_EQ(written.substr(0, 10), std::string("\x06\0\0\0rfver ", 10));

    resource_manager.clear();
    add_defaults();
    resource_manager.edit_mode = 0;
    effects_enabled = false; // tangents now come only from the file
    resource_manager.load_resource_file("leaf", false);
    const qorMesh* mesh = resource_manager.find_mesh("leaf");
    EXPECT_EQ(mesh->flags & 0x30000u, 0x30000u);
    EXPECT_FLOAT_EQ(mesh->vertices[1].u, 1.0f);
    // Unit length although tangents are not computed now, so the conversion must have stored them
    // in the binary form.
    EXPECT_NEAR(mesh->vertices[1].tangent.length(), 1.0f, 1e-5f);
}
