// The control clock: pending time applied lazily and moved between loops within the loop
// count, the loop state it reports, and the ease curves that shape its weight.
#include <gtest/gtest.h>

#include <cmath>

#include "rt/anim/tarvo_animation_control.h"

namespace {

// Fields not set here are zero, so no easing applies unless a test asks for it. With a duration of
// 1, each whole unit of clock is one loop.
animation_control Control(float clock, float pending, float speed, int32_t loop, int32_t loops)
{
    animation_control c = {};
    c.ControlFlags = ActiveFlag;
    c.LocalClock = clock;
    c.PendingDelta = pending;
    c.Speed = speed;
    c.LocalDuration = 1.0f;
    c.LoopIndex = loop;
    c.LoopCount = loops;
    c.ControlWeight = 1.0f;
    return c;
}

} // namespace

TEST(AnimationControl, PendingTimeMovesTheClockBetweenTheLoopsThereAre)
{
    struct Case
    {
        const char* What;
        float Clock, Pending, Speed;
        int32_t Loop, Loops;
        // ExpectedClock may lie outside the loop when there is no further loop to move into;
        // Clamped is the same time held between 0 and the duration.
        float ExpectedClock, Clamped;
        // Before and After are 1 where a neighbouring loop exists. A loop count of 0 means
        // endless, which has neighbours on both sides.
        int32_t ExpectedLoop, Before, After;
    };
    // Pending time is scaled by speed, then whole loops are moved into the index. In the first row
    // 0.5 + 0.5 * 2 = 1.5 becomes 0.5 in loop 1. With four loops, 7.5 can give up only three,
    // leaving 4.5 in loop 3. Going back from 0 by 1 lands on clock 1 of loop 1, the same moment as
    // clock 0 of loop 2.
    const Case cases[] = {
        {"endless, into the next loop", 0.5f, 0.5f, 2.0f, 0, 0, 0.5f, 0.5f, 1, 1, 1},
        {"one loop: runs past its end", 0.5f, 0.5f, 2.0f, 0, 1, 1.5f, 1.0f, 0, 0, 0},
        {"last of three: no renormalisation", 0.5f, 1.0f, 1.0f, 2, 3, 1.5f, 1.0f, 2, 1, 0},
        {"backwards into the loop before", 0.25f, 0.5f, -1.0f, 3, 0, 0.75f, 0.75f, 2, 1, 1},
        {"backwards before the first of three", 0.25f, 0.5f, -1.0f, 0, 3, -0.25f, 0.0f, 0, 0, 1},
        {"a whole loop back lands on the end of the one before", 0.0f, 1.0f, -1.0f, 3, 0, 1.0f, 1.0f, 1, 1,
         1},
        {"many loops at once: the last loop takes the rest", 0.0f, 7.5f, 1.0f, 0, 4, 4.5f, 1.0f, 3, 1, 0},
        {"nothing pending", 0.3f, 0.0f, 5.0f, 1, 0, 0.3f, 0.3f, 1, 1, 1},
        {"not a number pending", 0.3f, NAN, 5.0f, 1, 0, 0.3f, 0.3f, 1, 1, 1},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.What);
        animation_control c = Control(k.Clock, k.Pending, k.Speed, k.Loop, k.Loops);
        // This call applies the pending time and changes the control, so it must come before the
        // loop index and the pending time are checked.
        EXPECT_FLOAT_EQ(LocalClockOfControl(&c), k.ExpectedClock);
        EXPECT_EQ(c.LoopIndex, k.ExpectedLoop);
        // Only NaN differs from itself, so the second half excuses just the row whose pending time
        // is not a number.
        EXPECT_TRUE(c.PendingDelta == 0.0f || k.Pending != k.Pending);
        // The pending time is already used up, so asking again must not advance the clock a second
        // time.
        EXPECT_FLOAT_EQ(ClampedLocalClockOfControl(&c), k.Clamped);
        int32_t before = -1, after = -1;
        LoopStateOfControl(&c, &before, &after);
        EXPECT_EQ(before, k.Before);
        EXPECT_EQ(after, k.After);
        // With this flag both neighbours are reported absent, even in the endless rows.
        c.ControlFlags |= ClampLoopsFlag;
        LoopStateOfControl(&c, &before, &after);
        EXPECT_EQ(before + after, 0);
    }
}

TEST(AnimationControl, LoopsOfNoLengthOrHugeClocksNeverFault)
{
    // A loop of no length keeps its clock; a clock of very many loops is held to the loop
    // index range instead of overflowing it.
    animation_control none = Control(0.5f, 1.0f, 1.0f, 0, 0);
    none.LocalDuration = 0.0f;
    EXPECT_FLOAT_EQ(LocalClockOfControl(&none), 1.5f);
    EXPECT_EQ(none.LoopIndex, 0);
    // A negative duration is treated like zero: the clock goes from 1.5 to -1.5 and the loop index
    // stays put.
    none.LocalDuration = -1.0f;
    none.PendingDelta = -3.0f;
    LocalClockOfControl(&none);
    EXPECT_EQ(none.LoopIndex, 0);

    // Starting at loop 5, and at -5 below, means the limit must hold for the sum of the old index
    // and the loops moved, not just for the loops moved.
    animation_control huge = Control(0.0f, 1e30f, 1.0f, 5, 0);
    LocalClockOfControl(&huge);
    EXPECT_EQ(huge.LoopIndex, INT32_MAX);
    animation_control backwards = Control(0.0f, 1e30f, -1.0f, -5, 0);
    LocalClockOfControl(&backwards);
    EXPECT_EQ(backwards.LoopIndex, INT32_MIN);
}

TEST(AnimationControl, EaseCurvesShapeTheWeight)
{
    // The first value is the weight at the start of the range and the last the weight at its end;
    // outside the range the nearer one holds.
    const float smooth[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_FLOAT_EQ(EvaluateEaseCurve(0.0f, 0.0f, 1.0f, smooth), 0.0f);
    EXPECT_FLOAT_EQ(EvaluateEaseCurve(0.0f, 0.5f, 1.0f, smooth), 0.5f);
    EXPECT_FLOAT_EQ(EvaluateEaseCurve(0.0f, 1.0f, 1.0f, smooth), 1.0f);
    EXPECT_FLOAT_EQ(EvaluateEaseCurve(0.0f, 9.0f, 1.0f, smooth), 1.0f);
    // Start and end coincide, so there is no length to divide by: at that time the end value
    // applies, and before it the start value.
    EXPECT_FLOAT_EQ(EvaluateEaseCurve(2.0f, 2.0f, 2.0f, smooth), 1.0f) << "a range of no length";
    EXPECT_FLOAT_EQ(EvaluateEaseCurve(2.0f, 1.9f, 2.0f, smooth), 0.0f);

    struct Case
    {
        const char* What;
        uint32_t Flags;
        float Clock, InStart, InEnd, OutStart, OutEnd;
        // Shapes are stored as bytes, with 255 standing for a weight of 1.
        uint8_t In[4], Out[4];
        float Weight, Expected;
    };
    // Between an ease-out ending at 1 and an ease-in starting at 2, clock 1.5 lies halfway from
    // 153/255 = 0.6 to 51/255 = 0.2, which gives 0.4. Where the ranges overlap, the ease that
    // starts first counts alone until it ends; the two are not multiplied.
    const Case cases[] = {
        {"ease-in halfway", ActiveFlag | EaseInFlag, 0.5f, 0, 1, 0, 0, {0, 0, 255, 255}, {}, 1.0f, 0.5f},
        {"inactive", EaseInFlag, 0.5f, 0, 1, 0, 0, {0, 0, 255, 255}, {}, 3.0f, 0.0f},
        {"weight times the ease",
         ActiveFlag | EaseInFlag,
         2.0f,
         0,
         1,
         0,
         0,
         {0, 0, 255, 255},
         {},
         0.25f,
         0.25f},
        {"ease-out, then ease-in: between them a straight line",
         ActiveFlag | EaseInFlag | EaseOutFlag,
         1.5f,
         2,
         3,
         0,
         1,
         {51, 0, 0, 255},
         {255, 255, 0, 153},
         1.0f,
         0.4f},
        {"ease-out, then ease-in: after both",
         ActiveFlag | EaseInFlag | EaseOutFlag,
         4.0f,
         2,
         3,
         0,
         1,
         {51, 0, 0, 255},
         {255, 255, 0, 153},
         1.0f,
         1.0f},
        {"ease-in then ease-out: in its range the ease-in alone",
         ActiveFlag | EaseInFlag | EaseOutFlag,
         0.5f,
         0,
         1,
         0.25f,
         2,
         {0, 0, 255, 255},
         {255, 255, 0, 0},
         1.0f,
         0.5f},
        {"ease-in then ease-out: after the ease-in the ease-out",
         ActiveFlag | EaseInFlag | EaseOutFlag,
         2.0f,
         0,
         1,
         0.25f,
         2,
         {0, 0, 255, 255},
         {255, 255, 0, 0},
         1.0f,
         0.0f},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.What);
        animation_control c = Control(0.0f, 0.0f, 1.0f, 0, 0);
        c.ControlFlags = k.Flags;
        // Easing follows the global clock. The local clock stays at 0 in every row, so reading it
        // by mistake would change the results.
        c.GlobalClock = k.Clock;
        c.EaseInStart = k.InStart;
        c.EaseInEnd = k.InEnd;
        c.EaseOutStart = k.OutStart;
        c.EaseOutEnd = k.OutEnd;
        for (int i = 0; i < 4; ++i)
        {
            c.EaseInShape[i] = k.In[i];
            c.EaseOutShape[i] = k.Out[i];
        }
        c.ControlWeight = k.Weight;
        EXPECT_NEAR(EffectiveWeightOfControl(&c), k.Expected, 1e-6f);
    }
}
