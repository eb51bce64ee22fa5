#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorScene.h"

#include <gtest/gtest.h>

namespace {

// A face over [x0, x0 + 10] x [y0, y0 + 10] rising by rise along y.
qorQuad* slope(float x0, float y0, float rise) {
    auto* q = new qorQuad({x0, y0, 0.0f, 0.0f}, {x0 + 10.0f, y0, 0.0f, 0.0f},
                          {x0 + 10.0f, y0 + 10.0f, rise, 0.0f}, {x0, y0 + 10.0f, rise, 0.0f});
    q->transform(qorFrame{});
    return q;
}

} // namespace

TEST(Fallback_ground_face, FirstUpwardFaceInGridOrderElseTheMostUpwardElseNone) {
    {
        qorScene scene{0.0f, 0.0f, 100.0f, 100.0f, 2, 2, 2};
        EXPECT_EQ(scene.find_fallback_ground_face(), nullptr);
    }
    {
        // Steep walls only (normal z about 0.03 and 0.1): the less steep one.
        qorScene scene{0.0f, 0.0f, 100.0f, 100.0f, 2, 2, 2};
        qorQuad* steeper = slope(5.0f, 5.0f, 300.0f);
        qorQuad* less_steep = slope(60.0f, 60.0f, 100.0f);
        scene.add_body_part(steeper);
        scene.add_body_part(less_steep);
        ASSERT_LT(less_steep->normal.z, 0.35f);
        EXPECT_EQ(scene.find_fallback_ground_face(), less_steep);
    }
    {
        // A composite in the first cells holds a face upward enough; a flatter face lies later.
        qorScene scene{0.0f, 0.0f, 100.0f, 100.0f, 2, 2, 2};
        auto* composite = new qorComposite_body;
        qorQuad* inside = slope(5.0f, 5.0f, 20.0f); // normal z about 0.45
        composite->add_part(slope(5.0f, 5.0f, 300.0f));
        composite->add_part(inside);
        composite->update_bounds();
        scene.add_body_part(composite);
        scene.add_body_part(slope(60.0f, 60.0f, 0.0f));
        EXPECT_EQ(scene.find_fallback_ground_face(), inside);
    }
}
