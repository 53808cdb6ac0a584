// The helper object the library defines: its boxes, its viewport calls and its creation.
#include <gtest/gtest.h>

#include "export/max/tarvo_max_object.h"
#include "standin/standin_scene.h"
#include "standin/standin_viewport.h"

namespace {

// Puts one helper object on a node at (10, 20, 30), three different offsets so that a swapped or
// dropped axis shows. The scene takes the object over through its node: nothing here deletes it,
// and TearDown only resets the scene. The recording viewport keeps what the object's calls pass to
// it.
class HelperObjectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        standin::ResetScene();
        object_ = new tarvo_max_object;
        node_ = GetCOREInterface()->CreateObjectNode(object_);
        Matrix3 at;
        at.SetTrans(Point3(10, 20, 30));
        node_->SetNodeTM(0, at);
    }
    void TearDown() override { standin::ResetScene(); }
    tarvo_max_object* object_ = nullptr;
    INode* node_ = nullptr;
    standin::RecordingViewport viewport_;
};

TEST_F(HelperObjectTest, IsACubeOfEightyUnitsAroundTheNode)
{
    Box3 local, world;
    object_->GetLocalBoundBox(0, node_, &viewport_, local);
    object_->GetWorldBoundBox(0, node_, &viewport_, world);
    EXPECT_EQ(local.Min(), Point3(-40, -40, -40));
    EXPECT_EQ(local.Max(), Point3(40, 40, 40));
    // The world box is the local one moved by the node's position: -40 + 10 = -30 on x, and 40 +
    // 30 = 70 on z.
    EXPECT_EQ(world.Min(), Point3(-30, -20, -10));
    EXPECT_EQ(world.Max(), Point3(50, 60, 70));
    MSTR name;
    object_->InitNodeName(name);
    EXPECT_TRUE(name == MSTR(_M("Tarvo")));
    // Saved scenes identify an object's class by these two identifiers, so changing either would
    // cut existing scenes off from it.
    EXPECT_TRUE(object_->ClassID() == Class_ID(0x3A22708B, 0x2DB14ACC));
    EXPECT_EQ(object_->SuperClassID(), SClass_ID(0x50));
}

TEST_F(HelperObjectTest, HitTestsAFourPixelRegionAtTheNodeAndDrawsNothing)
{
    IPoint2 mouse{5, 7};
    // Both answers are tried to show that HitTest passes on what the viewport reports instead of a
    // fixed result.
    for (int answer : {0, 1})
    {
        viewport_.hit_answer = answer;
        EXPECT_EQ(object_->HitTest(0, node_, 0, 0, 0, &mouse, &viewport_), answer);
        EXPECT_EQ(viewport_.region.epsilon, 4);
        EXPECT_EQ(viewport_.region.center.x, 5);
        // The region follows the mouse, but the transform is the node's, so the hit is tested
        // where the node stands.
        EXPECT_EQ(viewport_.transform.GetTrans(), Point3(10, 20, 30));
    }
    object_->SetExtendedDisplay(6);
    EXPECT_EQ(object_->ExtendedDisplayFlags, 6);
}

// Selection wins over freezing, as in the host's own viewports.
TEST_F(HelperObjectTest, DisplaysInTheColourOfItsSelectionAndFreezeState)
{
    // The last row settles the priority: with both flags set, the selection colour is expected.
    // One node runs through all rows, so both flags are set anew each time.
    const struct
    {
        bool Selected, Frozen;
        int Kind;
    } cases[] = {{false, false, UI_COLOR_WIREFRAME},
                 {false, true, UI_COLOR_FREEZE},
                 {true, false, UI_COLOR_SELECTION},
                 {true, true, UI_COLOR_SELECTION}};
    for (const auto& c : cases)
    {
        standin::SetSelected(node_, c.Selected);
        node_->SetNodeProperty(NODE_FREEZE, c.Frozen);
        EXPECT_EQ(object_->Display(0, node_, &viewport_, 0), 0);
        EXPECT_EQ(Point3(viewport_.color), Point3(GetUIColor(c.Kind))) << c.Selected << c.Frozen;
        EXPECT_EQ(viewport_.transform.GetTrans(), Point3(10, 20, 30));
    }
}

TEST_F(HelperObjectTest, CreationEndsAtTheFirstPointPlacedOnTheSnappedPoint)
{
    CreateMouseCallBack* callback = object_->GetCreateMouseCallBack();
    // Repeated calls must hand out the same callback object.
    ASSERT_EQ(callback, object_->GetCreateMouseCallBack());
    Matrix3 placed;
    // The point index decides when creation ends: a MOUSE_POINT with index 0 continues and one
    // with index 1 stops. An abort is passed on as CREATE_ABORT, and a double click changes
    // nothing.
    const struct
    {
        int Message, Point, Result;
    } steps[] = {{MOUSE_FREEMOVE, 0, CREATE_CONTINUE}, {MOUSE_POINT, 0, CREATE_CONTINUE},
                 {MOUSE_MOVE, 1, CREATE_CONTINUE},     {MOUSE_POINT, 1, CREATE_STOP},
                 {MOUSE_ABORT, 0, CREATE_ABORT},       {MOUSE_DBLCLICK, 0, CREATE_CONTINUE}};
    for (const auto& step : steps)
        EXPECT_EQ(callback->proc(&viewport_, step.Message, step.Point, 0, IPoint2{3, 4}, placed), step.Result)
            << step.Message << " " << step.Point;
    // All six messages together leave a single preview, and the table holds a single free move.
    EXPECT_EQ(viewport_.previews, 1);
    // The cursor at (3, 4) lands on the plane at height 0, and the position is still there after
    // the abort and the double click.
    EXPECT_EQ(placed.GetTrans(), Point3(3, 4, 0));
}

} // namespace
