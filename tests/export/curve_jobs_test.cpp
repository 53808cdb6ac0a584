// The curve settings a fitting job takes from a bone's animation settings.
#include "export/tarvo_curve_jobs.h"

#include <gtest/gtest.h>

#include "export/shared/tarvo_requester.h"
#include "export/tarvo_fitting_workers.h"
#include "rt/anim/tarvo_bspline_solver.h"
#include "rt/anim/tarvo_curve_float.h"
#include "settings_fixture.h"

namespace {

// The tests address settings by these numbers, which must match the ids in the bone animation
// settings template.
enum : uint32_t
{
    AllowPositionJumpsSettingId = 114,
    AllowPositionCreasesSettingId = 115,
    QuantisedCurvesSettingId = 219,
    AggressiveSettingId = 227,
    SixteenBitOrientationsSettingId = 263,
    VectorToleranceSettingId = 222,
};

class CurveJobs : public testing::Test
{
protected:
    void SetUp() override
    {
        // The framework makes a new fixture for each test, so switches set on the item in one test
        // do not reach the next.
        item_ = context_.NewItem("Bone", nullptr, context_.Build(BuildBoneAnimationSettingsTemplate));
    }
    SettingsContext context_;
    settings_item* item_ = nullptr;
};

TEST_F(CurveJobs, EachBoneCurveTakesItsDimensionFlagsToleranceAndCandidates)
{
    const struct
    {
        int32_t Kind, Dimension, FitFlags, Candidates;
        float Tolerance;
        const TypeDefinition* Constant;
    } cases[] = {
        {FittingJobPosition, 3, 48, 6, 0.01f, D3Constant32fType},
        {FittingJobOrientation, 4, 49, 3, QuaternionToleranceForDegrees(0.1f), D4Constant32fType},
        {FittingJobScaleShear, 9, 48, 7, 0.001f, DaConstant32fType},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Kind);
        // The job starts zeroed, so a non-zero value expected below must have been put there by
        // SetBoneCurveJob.
        fitting_job job = {};
        SetBoneCurveJob(&job, item_, c.Kind);
        EXPECT_EQ(job.Kind, c.Kind);
        EXPECT_EQ(job.Dimension, c.Dimension);
        EXPECT_EQ(job.Compress, 1);
        EXPECT_EQ(job.FitFlags, c.FitFlags);
        EXPECT_EQ(job.Options.Degree, 2);
        EXPECT_EQ(job.Options.DetectFlatCurves, 1);
        EXPECT_EQ(job.Options.AcceptOverToleranceCandidates, 1);
        EXPECT_FLOAT_EQ(job.Options.Tolerance, c.Tolerance);
        EXPECT_EQ(job.Options.CandidateCount, c.Candidates);
        EXPECT_EQ(job.Options.CandidateEncodings[0], DaK32fC32fType);
        EXPECT_EQ(job.Options.ConstantEncoding, c.Constant);
        EXPECT_EQ(job.Options.IdentityEncoding, DaIdentityType);
        ASSERT_NE(job.Options.IdentityValue, nullptr);
        // The first number is enough to tell the identities apart: a 3 x 3 identity matrix begins
        // with 1, while a zero position and a quaternion with its real part last begin with 0.
        EXPECT_EQ(job.Options.IdentityValue[0], c.Kind == FittingJobScaleShear ? 1.0f : 0.0f);
        // The options are checked together with the job's own flags, so a combination that the
        // fitter's check turns down fails here, even where the single fields match.
        EXPECT_TRUE(CheckCurveFitOptions(&job.Options, uint32_t(job.FitFlags)));
    }
}

TEST_F(CurveJobs, SwitchesAddFitFlagsAndNarrowTheCandidates)
{
    SetItemSettingInt(item_, AllowPositionJumpsSettingId, 1);
    SetItemSettingInt(item_, AllowPositionCreasesSettingId, 1);
    SetItemSettingInt(item_, AggressiveSettingId, 1);
    SetItemSettingInt(item_, SixteenBitOrientationsSettingId, 0);
    fitting_job position = {}, orientation = {};
    SetBoneCurveJob(&position, item_, FittingJobPosition);
    SetBoneCurveJob(&orientation, item_, FittingJobOrientation);
    // The position job gains 2 and 4 from the two position switches and 64 from the aggressive
    // one, 118 in all. The orientation job gains the 64 alone, 113 in all, so the position
    // switches must not reach it.
    EXPECT_EQ(position.FitFlags, 48 | 2 | 4 | 64);
    EXPECT_EQ(orientation.FitFlags, 49 | 64);
    // Without sixteen-bit orientations one of the three default candidates drops out.
    EXPECT_EQ(orientation.Options.CandidateCount, 2);
    // The earlier switches stay set on the same item. Turning quantised curves off must outweigh
    // them and leave a single candidate for each kind.
    SetItemSettingInt(item_, QuantisedCurvesSettingId, 0);
    for (int32_t kind : {FittingJobPosition, FittingJobOrientation, FittingJobScaleShear})
    {
        fitting_job job = {};
        SetBoneCurveJob(&job, item_, kind);
        EXPECT_EQ(job.Options.CandidateCount, 1) << kind; // the float fit only
    }
}

TEST_F(CurveJobs, VectorCurvesChooseTheirCandidatesByDimensionAndHaveNoIdentity)
{
    // Set once on the item and expected in each job below, whatever its dimension.
    SetSettingFloat(FindItemSettingById(item_, VectorToleranceSettingId), 0.25f);
    // Dimension 3 appears twice on purpose: as a plain vector it gets 6 candidates and the
    // three-part constant, as a morph curve 3 candidates and the general constant. The dimension
    // alone therefore does not decide the choice.
    const struct
    {
        int32_t Dimension;
        bool Morph;
        int32_t Candidates;
        const TypeDefinition* Constant;
    } cases[] = {
        {3, false, 6, D3Constant32fType}, {4, false, 3, D4Constant32fType},  {9, false, 7, DaConstant32fType},
        {2, false, 3, DaConstant32fType}, {16, false, 3, DaConstant32fType}, {1, true, 3, DaConstant32fType},
        {3, true, 3, DaConstant32fType},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.Dimension << (c.Morph ? " morph" : ""));
        fitting_job job = {};
        SetVectorCurveJob(&job, item_, c.Dimension, c.Morph);
        EXPECT_EQ(job.Kind, FittingJobParameter);
        EXPECT_EQ(job.Dimension, c.Dimension);
        EXPECT_EQ(job.FitFlags, 48);
        EXPECT_FLOAT_EQ(job.Options.Tolerance, 0.25f);
        EXPECT_EQ(job.Options.CandidateCount, c.Candidates);
        EXPECT_EQ(job.Options.ConstantEncoding, c.Constant);
        EXPECT_EQ(job.Options.IdentityEncoding, nullptr);
        EXPECT_EQ(job.Options.IdentityValue, nullptr);
    }
}

} // namespace
