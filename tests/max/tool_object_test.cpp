#include "max_scene_fixture.h"

#include "export/shared/winxx/tarvo_window_utils.h"
#include "rt/math/tarvo_math.h"
#include "tests/rt/log_capture.h"

#include <cmath>

TEST_F(MaxSceneTest, UnitsAxesRevisionAndSceneFile)
{
    Walk();
    struct unit_case
    {
        // The expected figure is the named unit's count per metre divided by Count: a master unit
        // of 2 metres gives 1 / 2 = 0.5.
        double Count;
        int Code;
        float UnitsPerMeter;
    } cases[] = {{1, UNIT_CENTIMETERS, 100.0f}, {1, UNIT_INCHES, 39.370079f}, {2, UNIT_METERS, 0.5f}};
    for (const unit_case& c : cases)
    {
        SetMasterScale(c.Count, c.Code);
        float units = 0, right[3], up[3], back[3];
        ToolGetUnitsAndAxes(Tool, &units, right, up, back);
        EXPECT_NEAR(units, c.UnitsPerMeter, 1e-4f);
        EXPECT_EQ(up[2], 1.0f);
        EXPECT_EQ(back[1], -1.0f);
        EXPECT_EQ(right[0], 1.0f);
    }
    uint32_t major = 0, minor = 1, pointerSize = 0;
    ToolGetArtToolRevision(Tool, &major, &minor, &pointerSize);
    // Any value but 9 has 1998 taken off, so 2010 is expected as 12.
    EXPECT_EQ(major, TARVO_MAX_VERSION == 9 ? 9u : uint32_t(TARVO_MAX_VERSION - 1998));
    EXPECT_EQ(minor, 0u);
    EXPECT_EQ(pointerSize, uint32_t(sizeof(void*) * 8));
    EXPECT_STREQ(ToolGetArtToolName(Tool, Strings), "3D Studio MAX");
    EXPECT_STREQ(ToolGetSceneFileName(Tool, Strings), "");
    standin::SetSceneFilePath(_M("c:\\scenes\\hero.max"));
    EXPECT_STREQ(ToolGetSceneFileName(Tool, Strings), "c:\\scenes\\hero.max");
    GetCOREInterface()->SetAnimRange(Interval(320, 960));
    ToolSetTimeToSceneStart(Tool);
    EXPECT_EQ(Tool->CurrentTime, 320);
}

TEST_F(MaxSceneTest, ColourHooksStayWithTheHostAfterTheToolObject)
{
    // Starting from the default makes the inequality below show that the hook was replaced during
    // this test, whatever an earlier one left there.
    SystemColorHook = DefaultSystemColor;
    Walk();
    Release();
    EXPECT_NE(SystemColorHook, &DefaultSystemColor);
    EXPECT_EQ(SystemColorHook(15), GetColorManager()->GetCustomColor(15));
    EXPECT_EQ(SystemColorBrushHook(15), GetColorManager()->GetCustomBrush(15));
}

TEST_F(MaxSceneTest, HostMatricesDecomposeIntoProperRotations)
{
    struct matrix_case
    {
        Point3 Euler;
        // The last case has one negative factor, so its matrix mirrors. A unit quaternion cannot
        // mirror, so the sign has to end up in the scale-shear.
        Point3 Scale;
    } cases[] = {{{0.3f, -0.2f, 1.1f}, {1, 1, 1}},
                 {{0.5f, 0.1f, -0.7f}, {2, 0.5f, 3}},
                 {{0.2f, 0.4f, 0.6f}, {-1, 1, 1}}};
    for (const matrix_case& c : cases)
    {
        Matrix3 host = standin::MakeTransform(Point3(1, 2, 3), c.Euler, c.Scale);
        float position[3], orientation[4], scaleShear[9];
        DecomposeHostMatrix(host, position, orientation, scaleShear);
        EXPECT_FLOAT_EQ(position[0], 1);
        EXPECT_FLOAT_EQ(position[2], 3);
        float length = std::sqrt(orientation[0] * orientation[0] + orientation[1] * orientation[1] +
                                 orientation[2] * orientation[2] + orientation[3] * orientation[3]);
        EXPECT_NEAR(length, 1.0f, 1e-6f);
        // Rotation times scale-shear gives back the host's axes as columns.
        float rotation[9], product[9];
        Matrix3x3FromQuaternion(rotation, orientation);
        MultiplyMatrix3x3(product, rotation, scaleShear);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                EXPECT_NEAR(product[row * 3 + column], host.GetRow(column)[row], 1e-4f);
    }
}
