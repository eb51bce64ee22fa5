// The shared vertex and index buffers on the recording device: sizes, placement, uploads and failures.
#include "qor/core/qorError.h"
#include "qor/render/Render_hooks.h"
#include "tests/qor/render/render_device_support.h"

#include <cstring>
#include <limits>

using namespace platform;

namespace {

// Runs the shared buffers on a device that records its calls in a journal and answers from queues
// of results the tests fill. Each test starts with buffers of the default sizes and an empty
// journal, so creations and locks it finds there are its own. Meshes go in either one at a time
// through add_mesh_to_buffer or as a whole frame through frame().
class Shared_buffers_test : public Render_device_test {
  protected:
    void SetUp() override {
        Render_device_test::SetUp();
        init_device();
        create_shared_buffers(Buffer_sizes{});
        recorder.journal.clear();
    }
    // True only if the call succeeds and also leaves its out parameter true, so a test need not
    // tell the two kinds of failure apart.
    bool frame(const std::vector<qorMesh*>& meshes) {
        bool ok = true;
        const bool result = graphics_manager.prepare_frame_geometry(meshes, ok);
        return result && ok;
    }
    // Locks of the vertex buffers created since the journal was last emptied.
    std::vector<std::string> vertex_locks() const {
        std::vector<std::string> ids, out;
        // The id starts at position 14, right after "create_buffer ", and keeps its #:
        // "create_buffer #3 1249280 vertex static" gives "#3". Buffers created before the journal
        // was emptied are not found.
        for (const std::string& l : recorder.journal)
            if (l.rfind("create_buffer #", 0) == 0 && l.find(" vertex ") != std::string::npos)
                ids.push_back(l.substr(14, l.find(' ', 14) - 14));
        // The space after the id in the comparison keeps #3 from matching a lock of #31.
        for (const std::string& l : recorder.lines("lock "))
            for (const std::string& id : ids)
                if (l.rfind("lock " + id + " ", 0) == 0) out.push_back(l);
        return out;
    }
};

} // namespace

TEST_F(Shared_buffers_test, CapacitiesFollowTheRenderBufferSizeWithoutKeys) {
    const std::uint32_t statics[vertex_format_count] = {327680, 245760, 327680, 163840, 163840, 163840};
    for (int f = 0; f < vertex_format_count; ++f) {
        EXPECT_EQ(graphics_manager.static_capacity[f], statics[f]) << f;
        EXPECT_EQ(graphics_manager.dynamic_capacity[f], 131072u) << f;
    }
    // a = 15 x 65536 / 17 = 57825
    EXPECT_EQ(graphics_manager.index_buffers[0].capacity, 24u * 57825);
    // Both divisions drop their remainder: 57825 / 2 is 28912, so the dynamic index buffer holds 8
    // x 28912 = 231296 indices and the static one 24 x 57825 = 1387800.
    EXPECT_EQ(graphics_manager.index_buffers[1].capacity, 8u * (57825 / 2));
    EXPECT_EQ(graphics_manager.index_buffers[0].dynamic, 0);
    EXPECT_EQ(graphics_manager.index_buffers[1].dynamic, 1);
    EXPECT_EQ(graphics_manager.postfx_passes.size(), 13u);
    EXPECT_EQ(graphics_manager.postfx_passes.back(), postfx_final);
}

TEST_F(Shared_buffers_test, ModuleSizesAreCheckedAsSixtyFourBitValues) {
    Buffer_sizes sizes;
    sizes.regular_static = 200000;
    sizes.normal_map_static = 400000; // format 5 takes half
    sizes.regular_dynamic = 1000000;
    // A negative size is refused with one warning, and the format keeps its default of 131072.
    sizes.skinning_dynamic = -5;
    create_shared_buffers(sizes);
    EXPECT_EQ(graphics_manager.static_capacity[1], 200000u);
    EXPECT_EQ(graphics_manager.static_capacity[5], 200000u);
    EXPECT_EQ(graphics_manager.dynamic_capacity[1], 1000000u);
    EXPECT_EQ(graphics_manager.dynamic_capacity[3], 131072u);
    EXPECT_EQ(warnings_with("new_buffer_size_skinning_dynamic"), 1);
    EXPECT_EQ(warnings_with("new_buffer_size_regular_static"), 0);
    EXPECT_EQ(warnings_with("new_buffer_size_regular_dynamic"), 0);
}

// The budget is counted in bytes and used up in turn. The regular vertices take 200000 x 40 =
// 8000000 of 268435456 bytes; the rest holds 3829933 vertices of 68 bytes and leaves 12 bytes, too
// few for a single 92-byte vertex.
TEST_F(Shared_buffers_test, ModuleSizesTogetherStayWithin256MiB) {
    constexpr std::int64_t budget = std::int64_t{256} << 20;
    Buffer_sizes sizes;
    sizes.regular_static = 200000;                                    // 40-byte vertices
    // Multiplying this count by 68 would overflow 64 bits, so the limit cannot be checked with a
    // plain product.
    sizes.skinning_static = std::numeric_limits<std::int64_t>::max(); // 68-byte vertices: the rest
    sizes.normal_map_skinning_static = 1000;                          // nothing is left for it
    create_shared_buffers(sizes);
    EXPECT_EQ(graphics_manager.static_capacity[1], 200000u);
    EXPECT_EQ(graphics_manager.static_capacity[3], static_cast<std::uint32_t>((budget - 200000 * 40) / 68));
    // A format that finds no room falls back to its default instead of getting an empty buffer,
    // whereas the one before it was cut to what remained. Both cases warn.
    EXPECT_EQ(graphics_manager.static_capacity[4], 163840u) << "the default";
    EXPECT_EQ(warnings_with("new_buffer_size_skinning_static"), 1);
    EXPECT_EQ(warnings_with("new_buffer_size_normal_map_skinning_static"), 1);
    EXPECT_EQ(warnings_with("new_buffer_size_regular_static"), 0);
    EXPECT_EQ(warnings_with("past 256 MiB"), 2);
}

// Sizes and offsets must agree, because uploads write vertices at these strides. In format 4 the
// blend indices start at 76 and take the last 16 of its 92 bytes. In format 1 the second colour
// moves the texture coordinates to 32, against 28 in format 4.
TEST_F(Shared_buffers_test, FormatsHaveTheirSizesAndLayouts) {
    const int sizes[vertex_format_count] = {36, 40, 64, 68, 92, 64};
    for (int f = 0; f < vertex_format_count; ++f) {
        EXPECT_EQ(vertex_formats[f].vertex_size, sizes[f]);
        EXPECT_EQ(vertex_size_of(vertex_formats[f].format_word), sizes[f]);
    }
    const auto skinned = vertex_elements_of(vertex_formats[4].format_word);
    ASSERT_EQ(skinned.size(), 8u);
    EXPECT_EQ(skinned[3].offset, 28); // texture coordinates
    EXPECT_EQ(skinned[4].offset, 36); // tangent
    EXPECT_EQ(skinned[6].offset, 60); // blend weights
    EXPECT_EQ(skinned[7].offset, 76); // blend indices
    const auto regular = vertex_elements_of(vertex_formats[1].format_word);
    EXPECT_EQ(regular[3].usage_index, 1); // the second colour
    EXPECT_EQ(regular[4].offset, 32);
    // With effects: formats 1-4 and the two instanced declarations, and the default one.
    EXPECT_NE(graphics_manager.declarations[4], nullptr);
    EXPECT_EQ(graphics_manager.declarations[0], nullptr);
    EXPECT_NE(graphics_manager.instanced_declarations[2], nullptr);
    EXPECT_EQ(graphics_manager.instanced_declarations[2]->elements().back().usage_index, 4);
    EXPECT_NE(graphics_manager.default_declaration, nullptr);
}

TEST_F(Shared_buffers_test, AFailedDeclarationIsFatal) {
    // Queues one failure for the next declaration the device is asked to create.
    recorder.layout_results.push_back(Gfx_status::failed);
    EXPECT_EQ(fatal_text([] { create_shared_buffers(Buffer_sizes{}); }),
              "Unable to create vertex declaration.");
}

// 65535 vertices are the most a mesh may have; one more stops with a message naming the mesh and
// its material.
TEST_F(Shared_buffers_test, AMeshOfMoreThan65535VerticesIsFatal) {
    Test_mesh fits(65535, 1, false, "fits");
    bool out_fits = true;
    EXPECT_EQ(graphics_manager.add_mesh_to_buffer(fits.mesh, out_fits), 0);
    EXPECT_TRUE(out_fits);
    Test_mesh big(65536, 2, false, "big");
    EXPECT_EQ(fatal_text([&] { graphics_manager.add_mesh_to_buffer(big.mesh, out_fits); }),
              "Too many vertices(65536) for one mesh, split the mesh \"big\" (material: \"test_material\")");
}

// The mesh must be smaller than the dynamic buffer, not merely equal to it: 1000 vertices in a
// buffer of 1000 are already refused. The message names the module key that sets this buffer's
// size.
TEST_F(Shared_buffers_test, AMeshLargerThanItsBufferIsFatal) {
    graphics_manager.dynamic_capacity[3] = 1000;
    Test_mesh mesh(1000, 3, true, "flag");
    bool out_fits = true;
    EXPECT_EQ(fatal_text([&] { graphics_manager.add_mesh_to_buffer(mesh.mesh, out_fits); }),
              "Cannot fit the mesh \"flag\" (material: \"test_material\") to dynamic buffer, increase the "
              "buffer_size_skinning_dynamic on module/game_variables.txt (required_size: 1000, vdt: 3, "
              "buffer_size: 1000)");
}

TEST_F(Shared_buffers_test, AFullSmallBufferGrowsAndThePlacementStartsAgain) {
    graphics_manager.static_capacity[1] = 20000;
    Test_mesh first(15000, 1, false, "first");
    Test_mesh second(6000, 1, false, "second");
    bool out_fits = true;
    ASSERT_EQ(graphics_manager.add_mesh_to_buffer(first.mesh, out_fits), 0);
    // 15000 + 6000 = 21000 vertices exceed the 20000. The call still returns buffer 0, but
    // out_fits turns false: the buffer was made anew, so the placements have to be done again.
    EXPECT_EQ(graphics_manager.add_mesh_to_buffer(second.mesh, out_fits), 0);
    EXPECT_FALSE(out_fits);
    EXPECT_EQ(graphics_manager.vertex_buffers[1][0]->capacity, 31232u);
    const std::string created = recorder.lines("create_buffer #").back();
    EXPECT_NE(created.find(" 1249280 vertex static"), std::string::npos) << created; // 31232 x 40 bytes
    // A frame with both places them into the grown buffer.
    graphics_manager.static_capacity[1] = 20000;
    EXPECT_TRUE(frame({&first.mesh, &second.mesh}));
    EXPECT_EQ(graphics_manager.vertex_buffers[1].size(), 1u);
    EXPECT_EQ(first.mesh.draw_state.base_vertex, 0);
    // Both meshes share one buffer, the second starting right behind the first's 15000 vertices,
    // though together they exceed the capacity set above.
    EXPECT_EQ(second.mesh.draw_state.base_vertex, 15000);
}

TEST_F(Shared_buffers_test, AStaticMeshDrawnTwiceIsUploadedOnce) {
    Test_mesh mesh(300, 1, false);
    Test_mesh other(30, 1, false, "other");
    ASSERT_TRUE(frame({&mesh.mesh}));
    // The second frame adds no lock, as the static mesh's data is still in the buffers.
    ASSERT_TRUE(frame({&mesh.mesh}));
    EXPECT_EQ(vertex_locks().size(), 1u);
    EXPECT_EQ(recorder.lines("lock #").size(), 2u); // one vertex and one index upload
    // A new mesh appends behind it without waiting for the GPU.
    recorder.journal.clear();
    ASSERT_TRUE(frame({&mesh.mesh, &other.mesh}));
    const auto locks = recorder.lines("lock #");
    ASSERT_EQ(locks.size(), 2u);
    // The numbers are byte offset and length. An index takes 2 bytes, so 30 new indices behind 300
    // are 60 bytes at 600; a vertex takes 40, which gives 1200 bytes at 12000. Indices are
    // uploaded before vertices. The no_overwrite flag promises that data already in use is left
    // alone.
    EXPECT_NE(locks[0].find(" 600 60 no_overwrite"), std::string::npos) << locks[0]; // 300 indices
    EXPECT_NE(locks[1].find(" 12000 1200 no_overwrite"), std::string::npos) << locks[1];
    EXPECT_EQ(other.mesh.draw_state.base_vertex, 300);
    EXPECT_EQ(other.mesh.draw_state.start_index, 300);
}

TEST_F(Shared_buffers_test, UploadsConvertTheVertexElementsInOrder) {
    Test_mesh mesh(3, 1, true);
    mesh.mesh.vertices[1].current_normal = qorVector{0.0f, 0.0f, 1.0f, 0.0f};
    mesh.mesh.vertices[1].colour = 0x80FF2010;
    mesh.mesh.vertices[1].base_colour = 0x11223344;
    mesh.mesh.vertices[1].u = 0.25f;
    mesh.mesh.vertices[1].v = 0.75f;
    ASSERT_TRUE(frame({&mesh.mesh}));
    const std::vector<std::uint8_t> bytes =
        recorder.buffer_bytes(graphics_manager.vertex_buffers[1][0]->buffer.get());
    // Vertex 1 starts after one 40-byte vertex. Within it the position is at 0, the normal at 12,
    // the two colours at 24 and 28 and the texture coordinates at 32.
    const std::uint8_t* v = bytes.data() + 40;
    float f[3];
    std::memcpy(f, v, 12);
    EXPECT_EQ(f[2], 3.0f);
    std::memcpy(f, v + 12, 12);
    EXPECT_EQ(f[2], 1.0f);
    // Colours are stored with the lowest byte first, so 0x80FF2010 becomes 10 20 FF 80, and the
    // base colour follows the vertex colour.
    EXPECT_EQ(std::vector<std::uint8_t>(v + 24, v + 32),
              (std::vector<std::uint8_t>{0x10, 0x20, 0xFF, 0x80, 0x44, 0x33, 0x22, 0x11}));
    float uv[2];
    std::memcpy(uv, v + 32, 8);
    EXPECT_EQ(uv[0], 0.25f);
    EXPECT_EQ(uv[1], 0.25f); // 1 - v
}

// Unlike static meshes, the same two meshes are uploaded again in the second frame. Placement
// starts from 0 each time, so their offsets stay the same.
TEST_F(Shared_buffers_test, DynamicBuffersAreRefilledWithDiscardEveryFrame) {
    Test_mesh a(30, 2, true, "a");
    Test_mesh b(60, 2, true, "b");
    for (int i = 0; i < 2; ++i) {
        recorder.journal.clear();
        ASSERT_TRUE(frame({&a.mesh, &b.mesh}));
        // The dynamic index buffer and the vertex buffer, both whole and with discard.
        const auto locks = recorder.lines("lock #");
        ASSERT_EQ(locks.size(), 2u);
        for (const std::string& l : locks) {
            // Position 5 is the # of the buffer's id, so the next space ends the id and the byte
            // offset follows it. An offset of 0 means the lock starts at the beginning of the
            // buffer.
            EXPECT_EQ(l.substr(l.find(' ', 5) + 1, 2), "0 ") << l;
            EXPECT_EQ(l.substr(l.size() - 8), " discard") << l;
        }
        EXPECT_EQ(a.mesh.draw_state.base_vertex, 0);
        EXPECT_EQ(b.mesh.draw_state.base_vertex, 30);
        EXPECT_EQ(b.mesh.draw_state.start_index, 30);
    }
}

// A frame that cannot lock is given up after 91 tries with 90 waits between them and counts as one
// failure. A hundred such frames are only skipped, which makes 9000 waits; the 101st is fatal.
// Each skipped frame logs one line chosen by its status, so the first logs the memory message and
// the other 99 the general one.
TEST_F(Shared_buffers_test, LockFailuresSkipFramesAndBecomeFatalAfterAHundred) {
    Test_mesh mesh(30, 1, false);
    // Each frame tries the static index buffer 91 times.
    for (int i = 0; i < 101 * 91; ++i)
        recorder.lock_results.push_back(i < 91 ? Gfx_status::out_of_memory : Gfx_status::failed);
    for (int f = 0; f < 100; ++f)
        ASSERT_FALSE(frame({&mesh.mesh}));
    EXPECT_EQ(log_count("HERR_BUFFER_LOCK_FAILED_NO_MEMORY!\n"), 1);
    EXPECT_EQ(log_count("HERR_BUFFER_LOCK_FAILED!\n"), 99);
    EXPECT_EQ(buffer_waits.count, 100 * 90);
    EXPECT_EQ(fatal_text([&] { frame({&mesh.mesh}); }), "Unable lock graphics buffer!");
}

// Three rounds of 60 failed frames make 180, well past the hundred that are tolerated. Had the 51
// good frames between them not cleared the count, the second round would end in the fatal error.
TEST_F(Shared_buffers_test, FiftySuccessesForgiveEarlierLockFailures) {
    // The mesh is dynamic so that every good frame locks the buffers again; a static one would be
    // uploaded once and then need no lock.
    Test_mesh mesh(30, 1, true);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 60 * 91; ++i)
            recorder.lock_results.push_back(Gfx_status::failed);
        for (int f = 0; f < 60; ++f)
            ASSERT_FALSE(frame({&mesh.mesh}));
        for (int f = 0; f < 51; ++f)
            ASSERT_TRUE(frame({&mesh.mesh}));
    }
    EXPECT_EQ(graphics_manager.lock_failures, 0);
}

// Vertex buffer creation first retries at the same size, waiting 100 ms after each failure, and
// shrinks only later. Ninety failures in a row are fatal, for vertex and index buffers alike.
TEST_F(Shared_buffers_test, BufferCreationRetriesAndShrinks) {
    for (int i = 0; i < 25; ++i)
        recorder.buffer_results.push_back(Gfx_status::out_of_video_memory);
    Test_mesh mesh(100, 3, false);
    bool out_fits = true;
    graphics_manager.add_mesh_to_buffer(mesh.mesh, out_fits);
    // From the 21st failure on, each retry asks for 95 % of the last size.
    std::uint32_t expected = 163840;
    // Failures 21 to 25 shrink the size five times: 163840, 155648, 147865, 140471, 133447,
    // 126774. The fraction is dropped at each step, so the loop has to do the same; a single
    // multiplication by 0.95 to the fifth could differ.
    for (int i = 0; i < 5; ++i)
        expected = static_cast<std::uint32_t>(static_cast<double>(expected) * 0.95);
    EXPECT_EQ(graphics_manager.vertex_buffers[3][0]->capacity, expected);
    EXPECT_EQ(buffer_waits.count, 25);
    EXPECT_EQ(buffer_waits.milliseconds, 2500);

    for (int i = 0; i < 90; ++i)
        recorder.buffer_results.push_back(Gfx_status::out_of_video_memory);
    Test_mesh next(100, 4, false);
    EXPECT_EQ(fatal_text([&] { graphics_manager.add_mesh_to_buffer(next.mesh, out_fits); }),
              "Out of video memory; Unable to create vertex buffer.");
    // Empties the queue so that no result left from the vertex buffer reaches the index buffer.
    recorder.buffer_results.clear();
    for (int i = 0; i < 90; ++i)
        recorder.buffer_results.push_back(Gfx_status::failed);
    // The message speaks of video memory even though the status here is the general failure.
    EXPECT_EQ(fatal_text([] { graphics_manager.index_buffers[0].create_index_buffer(); }),
              "Out of video memory; Unable to create index buffer.");
}

// Index buffers shrink from the first failure on, where vertex buffers hold their size for twenty.
// 1000 becomes 750, then 562.5, which is cut to 562.
TEST_F(Shared_buffers_test, IndexBufferCreationShrinksByAQuarterPerFailure) {
    recorder.buffer_results = {Gfx_status::failed, Gfx_status::failed};
    shared_buffer& b = graphics_manager.index_buffers[1];
    b.capacity = 1000;
    ASSERT_TRUE(b.create_index_buffer());
    EXPECT_EQ(b.capacity, 562u); // 1000 x 0.75 x 0.75
}

TEST_F(Shared_buffers_test, BitsPerPixelOfFormats) {
    // DXT1 packs 4 x 4 pixels into 8 bytes, which is 4 bits a pixel.
    EXPECT_EQ(format_bits_per_pixel(tf_dxt1), 4);
    EXPECT_EQ(format_bits_per_pixel(tf_a16b16g16r16f), 64);
    EXPECT_EQ(format_bits_per_pixel(tf_d24s8), 32);
    EXPECT_EQ(format_bits_per_pixel(tf_r16f), 16);
    // Checked before the unknown format is asked for, so it shows that the known ones log nothing.
    EXPECT_EQ(log_count("Unexpected format"), 0);
    // An unknown format is no error: it counts as 32 bits and leaves a line in the log.
    EXPECT_EQ(format_bits_per_pixel(12345), 32);
    EXPECT_EQ(log_count("\nUnexpected format!:12345"), 1);
}

TEST_F(Shared_buffers_test, RestoringTheDeviceObjectsRemakesBuffersAndStartsAGeneration) {
    Test_mesh mesh(30, 1, false);
    ASSERT_TRUE(frame({&mesh.mesh}));
    // Any value other than -1 will do here, to show that invalidating forgets the binding.
    graphics_manager.bindings[0] = 5;
    renderer_invalidate_device_objects();
    EXPECT_EQ(graphics_manager.bindings[0], -1);
    // Only the device's buffer is dropped; the shared_buffer entry stays in its list, ready to be
    // given a new one.
    EXPECT_EQ(graphics_manager.vertex_buffers[1][0]->buffer, nullptr);
    const std::uint32_t generation = graphics_manager.device_generation;
    render_options.render_thread = 1;
    recorder.journal.clear();
    renderer_restore_device_objects();
    EXPECT_EQ(recorder.lines("rs lighting 0").size(), 1u);
    EXPECT_EQ(recorder.lines("rs cull 2").size(), 1u);
    EXPECT_EQ(graphics_manager.device_generation, generation + 1);
    // The countdown starts at 3 with a render thread and at 2 without one.
    EXPECT_EQ(graphics_manager.postfx_countdown, 3);
    render_options.render_thread = 0;
    renderer_restore_device_objects();
    EXPECT_EQ(graphics_manager.postfx_countdown, 2);
    // The contents went with the old buffers: the mesh is uploaded again.
    recorder.journal.clear();
    ASSERT_TRUE(frame({&mesh.mesh}));
    // One index and one vertex upload, as for a mesh that was never placed.
    EXPECT_EQ(recorder.lines("lock #").size(), 2u);
}

TEST_F(Shared_buffers_test, AFullIndexBufferGrowsAndTheFrameStillUploadsItsFaces) {
    graphics_manager.index_buffers[1].capacity = 60;
    // Changing the capacity alone leaves the old buffer in place, so it is created again at the
    // new size.
    graphics_manager.index_buffers[1].create_index_buffer();
    Test_mesh a(60, 1, true, "a");
    Test_mesh b(30, 1, true, "b");
    // a fills all 60 places and b needs 30 more, so the buffer has to grow in the middle of the
    // frame. The frame must still succeed, with the faces written to the new buffer.
    ASSERT_TRUE(frame({&a.mesh, &b.mesh}));
    EXPECT_EQ(graphics_manager.index_buffers[1].capacity, 96u); // 90 + 32, to a multiple of 32
    EXPECT_EQ(buffer_waits.count, 1);
    EXPECT_EQ(b.mesh.draw_state.start_index, 60);
    const auto bytes =
        platform::Recording_render_device::buffer_bytes(graphics_manager.index_buffers[1].buffer.get());
    // 90 indices of 2 bytes each make 180 bytes, and b's begin at index 60, which is byte 120.
    ASSERT_GE(bytes.size(), 180u);
    // The stored indices count from the mesh's own first vertex: b's start at 0 and not at 60, and
    // its base vertex makes up the difference when it is drawn.
    EXPECT_EQ(bytes[120], 0); // b's first index
    EXPECT_EQ(bytes[122], 1);
}
