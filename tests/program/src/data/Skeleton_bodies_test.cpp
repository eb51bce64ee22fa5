// Data/skeleton_bodies.xml: bone limits and capsules, copied into the skeleton models; the question
// asked while no file can be loaded.
#include "Record_test_support.h"
#include "program/src/data/Skeleton_bodies.h"
#include "qor/render/qorResource_manager.h"

namespace {

// The third bone has no partner in a model of two bones, and the second skeleton has no model at
// all. The three bodies are collision-only, ragdoll-only and one whose flag is written out as "0",
// which has to count as not set.
const char* const document = R"(<?xml version="1.0"?>
<root>
  <Skeletons>
    <skeleton name="skel_human">
      <Bones>
        <bone name="abdomen" bone_mass="5" bone_twist_limit_min="0.4">
          <Bodies>
            <body radius="0.2" pos_x="1" pos2_z="2" for_collision_only="1"/>
            <body for_ragdoll_only="1"/>
            <body for_ragdoll_only="0"/>
          </Bodies>
        </bone>
        <bone name="thigh" socket_dir_x="0" plane_dir_y="3" bone_twist_limit_min="0.1" bone_twist_limit_max="0.3"/>
        <bone name="extra"/>
      </Bones>
    </skeleton>
    <skeleton name="skel_missing"/>
  </Skeletons>
</root>
)";

class Skeleton_bodies : public Data_test {
  protected:
    void SetUp() override {
        Data_test::SetUp();
        // The resource manager and the skeleton records are global, so models registered by one
        // test would be found by name in the next if they were not cleared.
        resource_manager.clear();
    }
    void TearDown() override {
        skeleton_bodies.clear();
        resource_manager.clear();
        Data_test::TearDown();
    }
};

TEST_F(Skeleton_bodies, BonesTakeDefaultsAttributesAndDerivedLimits) {
    std::vector<Skeleton_body_record> records;
    ASSERT_TRUE(parse_skeleton_bodies(document, records));
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(records[0].bones.size(), 3u);
    const qorBone_physics& abdomen = records[0].bones[0].physics;
    EXPECT_FLOAT_EQ(abdomen.mass, 5.0f);
    // With a single limit given, the range is mirrored around zero: 0.4 becomes -0.4 to 0.4. The
    // thigh gives both ends, so its 0.1 and 0.3 are kept as they stand.
    EXPECT_FLOAT_EQ(abdomen.twist_limits[0], -0.4f);
    EXPECT_FLOAT_EQ(abdomen.twist_limits[1], 0.4f);
    EXPECT_FLOAT_EQ(abdomen.cone_limits[0], -0.01f);
    EXPECT_FLOAT_EQ(abdomen.socket_direction.y, 1.0f) << "a zero socket direction becomes (0, 1, 0)";
    EXPECT_FLOAT_EQ(abdomen.plane_direction.x, 1.0f);
    ASSERT_EQ(abdomen.bodies.size(), 3u);
    EXPECT_FLOAT_EQ(abdomen.bodies[0].radius, 0.2f);
    EXPECT_FLOAT_EQ(abdomen.bodies[0].points[1].z, 2.0f);
    EXPECT_FLOAT_EQ(abdomen.bodies[1].radius, 0.05f);
    // At this stage the ragdoll list still holds all three bodies, the collision-only one
    // included. It is narrowed to {1, 2} when the bones are copied into a model.
    EXPECT_EQ(abdomen.ragdoll_bodies.size(), 3u);
    EXPECT_EQ(abdomen.collision_bodies, (std::vector<std::int32_t>{0, 2}));

    const qorBone_physics& thigh = records[0].bones[1].physics;
    EXPECT_FLOAT_EQ(thigh.twist_limits[0], 0.1f);
    EXPECT_FLOAT_EQ(thigh.twist_limits[1], 0.3f);
    // The thigh gives y = 3 and no x. A missing x counts as 0, so (0, 3, 0) shortens to (0, 1, 0).
    // The abdomen's x of 1 is therefore a replacement for an all-zero direction; as a default for
    // x alone it would give about 0.95 here.
    EXPECT_FLOAT_EQ(thigh.plane_direction.y, 1.0f) << "normalised";
    EXPECT_FALSE(parse_skeleton_bodies("<root><unclosed></root>", records));
}

TEST_F(Skeleton_bodies, ModelsReceiveTheCommonBonesAndTheirTwoLists) {
    ASSERT_TRUE(parse_skeleton_bodies(document, skeleton_bodies));
    qorSkeleton_model* model = resource_manager.allocate_block<qorSkeleton_model>(1);
    model->name = "skel_human";
    // Two bones against three in the record, so just the first two are copied. The model's bones
    // have no names yet and receive them from the record, which means they are paired by position.
    model->bones.resize(2);
    model->bone_count = 2;
    // Registration has to come first, because fix_skeleton_models looks the models up by name
    // among the registered resources.
    resource_manager.register_resource(model, "test_pack", 0);
    fix_skeleton_models();
    const qorBone_physics& abdomen = model->bones[0].physics;
    EXPECT_EQ(model->bones[0].name, "abdomen");
    EXPECT_EQ(abdomen.collision_bodies, (std::vector<std::int32_t>{0, 2}))
        << "collision-only and plain bodies";
    EXPECT_EQ(abdomen.ragdoll_bodies, (std::vector<std::int32_t>{1, 2})) << "ragdoll-only and plain bodies";
    EXPECT_EQ(model->bones[1].name, "thigh");
    EXPECT_NE(log_text().find("Fixing skeletons: Unable to find skeleton model:skel_missing"),
              std::string::npos);
}

TEST_F(Skeleton_bodies, ModuleFileFirstThenTheProgramsThenTheQuestion) {
    // The module has no file of its own yet, so the program's is used. Once the module's exists it
    // takes precedence, and its records replace the earlier ones instead of being added to them.
    write("Data/skeleton_bodies.xml", "<root><Skeletons><s name=\"program\"/></Skeletons></root>");
    load_skeleton_bodies("Modules/M/", "Data/skeleton_bodies.xml");
    ASSERT_EQ(skeleton_bodies.size(), 1u);
    EXPECT_EQ(skeleton_bodies[0].name, "program");
    write("Modules/M/Data/skeleton_bodies.xml", "<root><Skeletons><s name=\"module\"/></Skeletons></root>");
    load_skeleton_bodies("Modules/M/", "Data/skeleton_bodies.xml");
    EXPECT_EQ(skeleton_bodies[0].name, "module");
    EXPECT_TRUE(boxes.questions.empty());
}

TEST_F(Skeleton_bodies, WithoutAFileRetryAsksAgainAndCancelEndsTheProgram) {
    // Two scripted retries lead to three questions: the first one and one more after each failed
    // retry. The third has no scripted answer left and ends the loop.
    boxes.answers = {platform::Box_answer::retry, platform::Box_answer::retry};
    EXPECT_EQ(fatal_message([] { load_skeleton_bodies("Modules/M/", "Data/skeleton_bodies.xml"); }),
              "Exiting...");
    ASSERT_EQ(boxes.questions.size(), 3u);
    EXPECT_EQ(boxes.questions[0].caption, "skeleton_bodies.xml");
    EXPECT_EQ(boxes.questions[0].text, "Unable To Load Skeleton Body File!");

    // A file that appears while the question is open is loaded after Retry.
    struct Fixing_backend : platform::Recording_message_box_backend {
        std::string path;
        platform::Box_answer ask_retry_cancel(const platform::Message_box_request& request) override {
            questions.push_back(request);
            // Writes the file before answering, so the retry that follows finds it and no second
            // question is asked.
            write_file(path, "<root><Skeletons><s name=\"late\"/></Skeletons></root>");
            return platform::Box_answer::retry;
        }
    } fixing;
    fixing.path = folder + "/Data/skeleton_bodies.xml";
    platform::set_message_box_backend(&fixing);
    load_skeleton_bodies("Modules/M/", "Data/skeleton_bodies.xml");
    // Put back before the assertions, because a failed ASSERT returns at once and the global
    // setting would keep pointing at a local object that is gone.
    platform::set_message_box_backend(&boxes);
    EXPECT_EQ(fixing.questions.size(), 1u);
    ASSERT_EQ(skeleton_bodies.size(), 1u);
    EXPECT_EQ(skeleton_bodies[0].name, "late");
}

} // namespace
