/*
 * Fills fitting jobs from the curve settings of a settings item and chooses which encodings the
 * fitter may try for each sort of curve. Both entry points fix the kind, dimension and candidate
 * list, then SetCurveSettings reads the shared settings and those named by the curve's own id
 * table. Bone jobs add their identity afterwards, because SetCurveSettings clears it. The job only
 * points at the candidate lists and identity values, which are constants that last as long as the
 * program.
 */
#include "export/tarvo_curve_jobs.h"

#include "export/tarvo_fitting_workers.h"
#include "export/tarvo_settings_item.h"
#include "rt/anim/tarvo_bspline_solver.h"
#include "rt/anim/tarvo_curve_diagonal.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_curve_line.h"
#include "rt/anim/tarvo_curve_quantised.h"
#include "rt/anim/tarvo_curve_quaternion.h"

namespace {

// These numbers are the keys for looking values up in the settings item, so they must stay equal
// to the ids used there.
enum : uint32_t
{
    CompressSettingId = 52,
    ReduceCurvesSettingId = 68,
    QuantisedCurvesSettingId = 219,
    QuantiseOnMissSettingId = 220,
    AggressiveSettingId = 227,
    SixteenBitOrientationsSettingId = 263,
};

// Separate bits, joined with "or": an orientation curve with jumps and knot reduction gets 1 | 2 |
// 64 | 48 = 115.
enum : int32_t
{
    FitOrientations = 1,
    FitJumps = 2,
    FitCreases = 4,
    FitAlways = 16 | 32,
    FitKnotReduction = 64,
};

// Where one curve's settings lie: degree, tolerances and the switches for jumps and creases.
struct curve_setting_ids
{
    uint32_t Degree;
    uint32_t Tolerance;
    uint32_t JumpTolerance;
    uint32_t CreaseTolerance;
    uint32_t AllowJumps;
    uint32_t AllowCreases;
    // When true, all three tolerances are read as degrees and converted to quaternion tolerances.
    bool AnglesInDegrees;
};

// The values follow the field order: here degree is setting 53, the tolerances are 149, 152 and
// 153, and the switches are 114 and 115.
constexpr curve_setting_ids PositionSettings = {53, 149, 152, 153, 114, 115, false};
constexpr curve_setting_ids OrientationSettings = {56, 150, 154, 155, 117, 118, true};
constexpr curve_setting_ids ScaleShearSettings = {59, 151, 156, 157, 120, 121, false};
constexpr curve_setting_ids VectorSettings = {221, 222, 223, 224, 225, 226, false};

const TypeDefinition* const ThreeDimensionCandidates[] = {DaK32fC32fType, D3I1K8uC8uType, D3I1K16uC16uType,
                                                          D3K8uC8uType,   D3K16uC16uType, D3I1K32fC32fType};
// The order counts, because a shorter count drops entries from the end: a count of 2 leaves out
// D4nK16uC15uType.
const TypeDefinition* const OrientationCandidates[] = {DaK32fC32fType, D4nK8uC7uType, D4nK16uC15uType};
const TypeDefinition* const NineDimensionCandidates[] = {DaK32fC32fType,  D9I1K8uC8uType, D9I3K8uC8uType,
                                                         DaK8uC8uType,    DaK16uC16uType, D9I1K16uC16uType,
                                                         D9I3K16uC16uType};
const TypeDefinition* const AnyDimensionCandidates[] = {DaK32fC32fType, DaK8uC8uType, DaK16uC16uType};

constexpr float NoPosition[3] = {0, 0, 0};
// The quaternion without rotation, with its real part last.
constexpr float NoTurn[4] = {0, 0, 0, 1};
constexpr float NoScaleShear[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct candidate_list
{
    const TypeDefinition* const* Encodings;
    int32_t Count;
    const TypeDefinition* Constant;
};

// N is deduced from the array, so the count follows when an encoding is added to a list.
template <int32_t N>
constexpr candidate_list Candidates(const TypeDefinition* const (&encodings)[N],
                                    const TypeDefinition* constant)
{
    return {encodings, N, constant};
}

float ReadTolerance(const settings_item* item, uint32_t id, bool degrees)
{
    const float value = GetItemSettingFloat(item, id);
    return degrees ? QuaternionToleranceForDegrees(value) : value;
}

// What every curve of the pass shares, then the curve's own settings. Without quantised
// curves only the float candidate, the first of every list, is tried.
void SetCurveSettings(fitting_job* job, const settings_item* item, const curve_setting_ids& ids,
                      const candidate_list& candidates, int32_t fitFlags)
{
    job->Compress = GetItemSettingBool(item, CompressSettingId) ? 1 : 0;
    fitFlags |= FitAlways;
    if (GetItemSettingBool(item, ids.AllowJumps))
        fitFlags |= FitJumps;
    if (GetItemSettingBool(item, ids.AllowCreases))
        fitFlags |= FitCreases;
    if (GetItemSettingBool(item, AggressiveSettingId))
        fitFlags |= FitKnotReduction;
    job->FitFlags = fitFlags;
    curve_fit_options& options = job->Options;
    options.Degree = GetItemSettingInt(item, ids.Degree);
    options.DetectFlatCurves = GetItemSettingBool(item, ReduceCurvesSettingId) ? 1 : 0;
    options.AcceptOverToleranceCandidates = GetItemSettingBool(item, QuantiseOnMissSettingId) ? 1 : 0;
    options.Tolerance = ReadTolerance(item, ids.Tolerance, ids.AnglesInDegrees);
    options.JumpTolerance = ReadTolerance(item, ids.JumpTolerance, ids.AnglesInDegrees);
    options.CreaseTolerance = ReadTolerance(item, ids.CreaseTolerance, ids.AnglesInDegrees);
    options.CandidateEncodings = candidates.Encodings;
    options.CandidateCount = GetItemSettingBool(item, QuantisedCurvesSettingId) ? candidates.Count : 1;
    options.ConstantEncoding = candidates.Constant;
    // Clearing both leaves vector jobs without an identity, and keeps a reused job from carrying
    // over that of an earlier bone curve.
    options.IdentityEncoding = nullptr;
    options.IdentityValue = nullptr;
}

} // namespace

void SetBoneCurveJob(fitting_job* job, const settings_item* item, int32_t kind)
{
    job->Kind = kind;
    if (kind == FittingJobOrientation)
    {
        job->Dimension = 4;
        candidate_list candidates = Candidates(OrientationCandidates, D4Constant32fType);
        // Without the sixteen-bit setting the float and eight-bit encodings remain.
        if (!GetItemSettingBool(item, SixteenBitOrientationsSettingId))
            candidates.Count = 2;
        SetCurveSettings(job, item, OrientationSettings, candidates, FitOrientations);
        // This has to come after SetCurveSettings, which sets the pointer to null.
        job->Options.IdentityValue = NoTurn;
    }
    else if (kind == FittingJobPosition)
    {
        job->Dimension = 3;
        SetCurveSettings(job, item, PositionSettings, Candidates(ThreeDimensionCandidates, D3Constant32fType),
                         0);
        job->Options.IdentityValue = NoPosition;
    }
    else
    {
        // Any kind other than orientation and position is set up as scale and shear, nine values
        // in a 3 by 3 matrix.
        job->Dimension = 9;
        SetCurveSettings(job, item, ScaleShearSettings,
                         Candidates(NineDimensionCandidates, DaConstant32fType), 0);
        job->Options.IdentityValue = NoScaleShear;
    }
    job->Options.IdentityEncoding = DaIdentityType;
}

void SetVectorCurveJob(fitting_job* job, const settings_item* item, int32_t dimension, bool morphWeight)
{
    job->Kind = FittingJobParameter;
    job->Dimension = dimension;
    candidate_list candidates = Candidates(AnyDimensionCandidates, DaConstant32fType);
    if (!morphWeight && dimension == 3)
        candidates = Candidates(ThreeDimensionCandidates, D3Constant32fType);
    else if (!morphWeight && dimension == 4)
        candidates.Constant = D4Constant32fType;
    else if (!morphWeight && dimension == 9)
        candidates = Candidates(NineDimensionCandidates, DaConstant32fType);
    SetCurveSettings(job, item, VectorSettings, candidates, 0);
}
