// Curve fitting and compression on motion capture: each BVH clip named on the command line
// (the two CMU clips of assimp-testmodels by default) has its joint rotations and root
// translation compressed at the exporter's default settings, at 120 Hz and at 24 FPS (every
// fifth frame, the rate of ACL's CMU figures), and the ratio and errors are printed beside
// ACL v2.1.0's published CMU figures: 21.77:1 at 0.0495 cm largest object-space error. A
// second pass tightens the tolerances until the largest object-space error is at most
// 0.0495 cm and prints the ratio there, with where the bytes go and which bones err most; the
// same with jump knots and with float curves only, and a knot at every sample in 16 bits,
// show what stands between the encodings and ACL's figure. Then: single-threaded
// fitting time per clip, time per sample over 1/8, 1/4, 1/2 and all of the second clip
// (goal: within 1.3x), and the banded solve against Eigen's SimplicialLLT on the same normal
// equations (goal: at least as fast).
//
// Raw size as ACL counts it: 10 floats (rotation, translation, scale) per bone and sample.
// Curve bytes: every curve a transform track of the file would hold, as GetCurveCopySize
// counts it: the fitted rotations and root translation, the constant bone offsets and the
// identity scale-shears. Object-space error: points 3 cm from each bone along its three axes,
// placed by the raw and by the decoded pose of the whole skeleton.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

#include "bench/bench_timer.h"
#include "rt/anim/tarvo_bspline.h"
#include "rt/anim/tarvo_bspline_buffers.h"
#include "rt/anim/tarvo_bspline_solver.h"
#include "rt/anim/tarvo_compress_curve.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/base/tarvo_memory.h"
#include "tests/rt/bvh_clip.h"
#include "tests/rt/fit_candidates.h"

namespace {

// Compresses motion clips into curves, decodes them again and reports size, error and time.
// RunClip is the core: CompressClip fits three curves per joint, CountBytes and MeasureErrors read
// them, and FreeJoints releases them, leaving only a clip_figures that Accumulate can merge. The
// tightening search repeats that cycle with scaled tolerances, and RunEverySample swaps fitted
// curves for unfitted ones before measuring. main creates one spline_fitter, large enough for the
// longest clip, and passes it to each of these steps. The comparison of solvers at the end is
// separate and works on synthetic samples with its own fitter.
constexpr double kAclRatio = 21.77;
constexpr double kAclLargestError = 0.0495; // cm
constexpr double kShellDistance = 3.0; // cm
constexpr double kPi = 3.14159265358979323846;

// The exporter's defaults: position 0.01 (cm here), orientation 0.1 degree, scale-shear 0.001,
// fit flags 48/49, the quantised candidates. The variants that show what limits the ratio add
// jump knots or keep to float curves.
struct fit_settings
{
    float Position = 0.01f;
    float Degrees = 0.1f;
    float ScaleShear = 0.001f;
    uint32_t ExtraFlags = 0; // FitJumpKnots: jump tolerance JumpFactor times the tolerance
    float JumpFactor = 20.0f;
    bool FloatsOnly = false;

    // The jump tolerance needs no scaling here, because CompressClip multiplies JumpFactor by the
    // already scaled tolerance. Scaled(0.5) of the defaults gives 0.005 cm, 0.05 degree and
    // 0.0005.
    fit_settings Scaled(double s) const
    {
        fit_settings t = *this;
        t.Position = float(Position * s);
        t.Degrees = float(Degrees * s);
        t.ScaleShear = float(ScaleShear * s);
        return t;
    }
};

// Holds owning pointers without a destructor, so the curves live until FreeJoints. Copying the
// struct shares them.
struct fitted_joint
{
    curve2* Rotation;
    curve2* Translation;
    curve2* ScaleShear;
};

// Holds sums, counts and maxima instead of averages, so that clips can be merged exactly. Averages
// and ratios are formed only when printing.
struct clip_figures
{
    double RawBytes = 0, CurveBytes = 0;
    double LargestDegrees = 0, DegreeSum = 0, LargestCm = 0, CmSum = 0;
    double LargestObject = 0, ObjectSum = 0;
    // The counts differ: a joint adds one angle and three object-space errors per frame, but a
    // distance only when it has position channels.
    int64_t DegreeCount = 0, CmCount = 0, ObjectCount = 0;
    std::vector<double> ObjectErrors; // every point's, for the percentile
    double Seconds = 0;
    int64_t Samples = 0, Knots = 0, Curves = 0, Missed = 0;
    std::map<std::string, double> BytesByEncoding;
    std::map<std::string, int> CurvesByEncoding;
    std::map<std::string, double> LargestObjectByJoint;

    double Percentile99() const
    {
        if (ObjectErrors.empty())
            return 0.0;
        // nth_element reorders its input, so it works on a copy and the method can stay const.
        std::vector<double> sorted = ObjectErrors;
        // For 300 errors the index is 297. It stays below the size for any non-empty list, so one
        // error gives index 0.
        size_t at = sorted.size() * 99 / 100;
        std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(at), sorted.end());
        return sorted[at];
    }
};

// A negative index means the type is not in the table, and must not be used to read it.
const char* EncodingName(const curve2* curve)
{
    int32_t format = FindCurveEncodingIndex(curve->CurveData.Type);
    return format >= 0 ? CurveEncodingTable[format]->Name : "?";
}

// The values are positional, so their order must follow the fields of curve_fit_options.
// CompressClip sets JumpTolerance afterwards.
curve_fit_options Options(const TypeDefinition* const* candidates, int32_t count, float tolerance,
                          const TypeDefinition* constant, const float* identity)
{
    return {2, 1, 1, tolerance, 0.0f, 0.0f, candidates, count, constant, DaIdentityType, identity};
}

// A curve that misses its tolerance is still returned, counted and measured. The miss shows only
// in figures->Missed.
curve2* Compress(spline_fitter* fitter, uint32_t flags, const curve_fit_options& options,
                 const std::vector<float>& samples, int32_t dimension, float timeStep, clip_figures* figures)
{
    bool achieved = false;
    curve2* curve = CompressSampledCurve(fitter, flags, &options, samples.data(), dimension,
                                         int32_t(samples.size()) / dimension, timeStep, &achieved);
    figures->Missed += achieved ? 0 : 1;
    return curve;
}

// Appends one entry per joint in the clip's joint order, which lets later steps index curves and
// joints alike. The caller must pass the result to FreeJoints.
std::vector<fitted_joint> CompressClip(spline_fitter* fitter, const bvh_clip& clip, const fit_settings& t,
                                       clip_figures* figures)
{
    // FloatsOnly cuts each candidate list to its first entry, so the float encoding has to stay at
    // the head of all three lists.
    curve_fit_options rotation = Options(OrientationCandidates, t.FloatsOnly ? 1 : 3,
                                         QuaternionToleranceForDegrees(t.Degrees), D4Constant32fType,
                                         IdentityQuaternion);
    curve_fit_options translation = Options(PositionCandidates, t.FloatsOnly ? 1 : 6, t.Position,
                                            D3Constant32fType, ZeroValue);
    curve_fit_options scaleShear = Options(ScaleShearCandidates, t.FloatsOnly ? 1 : 7, t.ScaleShear,
                                           DaConstant32fType, IdentityMatrix3x3);
    // The degrees are multiplied before the conversion, so the defaults give the quaternion
    // tolerance of 2 degrees, not 20 times that of 0.1 degree.
    rotation.JumpTolerance = QuaternionToleranceForDegrees(t.Degrees * t.JumpFactor);
    translation.JumpTolerance = t.Position * t.JumpFactor;
    scaleShear.JumpTolerance = t.ScaleShear * t.JumpFactor;
    // One identity matrix per frame, shared by all joints and built before the clock starts so
    // that it does not count as fitting time.
    std::vector<float> identityScales;
    for (int32_t i = 0; i < clip.FrameCount; ++i)
        identityScales.insert(identityScales.end(), IdentityMatrix3x3, IdentityMatrix3x3 + 9);
    std::vector<fitted_joint> joints;
    // Must run exactly once, because the body appends to joints. A repeat would add every curve
    // again and upset the match with the clip's joints.
    figures->Seconds += BestSeconds(1, [&] {
        // The flags are 49 for rotations and 48 for the rest, or 51 and 50 with FitJumpKnots. The
        // three results must stay in the field order of fitted_joint.
        for (size_t j = 0; j < clip.Joints.size(); ++j)
            joints.push_back({Compress(fitter, 0x31 | t.ExtraFlags, rotation, clip.Rotations[j], 4,
                                       clip.FrameTime, figures),
                              Compress(fitter, 0x30 | t.ExtraFlags, translation, clip.Translations[j], 3,
                                       clip.FrameTime, figures),
                              Compress(fitter, 0x30 | t.ExtraFlags, scaleShear, identityScales, 9,
                                       clip.FrameTime, figures)});
    });
    return joints;
}

// Also releases the curves that RunEverySample builds itself. Clearing the list leaves no dangling
// pointers behind.
void FreeJoints(std::vector<fitted_joint>* joints)
{
    for (fitted_joint& j : *joints)
    {
        FreeResultMemory(j.Rotation);
        FreeResultMemory(j.Translation);
        FreeResultMemory(j.ScaleShear);
    }
    joints->clear();
}

// Only the rotations are evaluated with normalise set. Translations would be ruined by it, since
// their length carries meaning.
void Evaluate(const curve2* curve, int32_t dimension, bool normalise, float duration, float t, float* out,
              const float* identity)
{
    CurveValueAtTime(dimension, normalise, false, curve, false, duration, FindCurveKnot(curve, t), t, out,
                     identity);
}

// A rigid transform in double: rotation matrix (row-major, column vectors) and translation.
struct rigid
{
    double R[9];
    double T[3];
};

// The matrix formula holds for unit quaternions only, so q is normalised first and must not be
// zero.
rigid FromQuaternionAndTranslation(const float* q, const float* t)
{
    double x = q[0], y = q[1], z = q[2], w = q[3];
    double n = std::sqrt(x * x + y * y + z * z + w * w);
    x /= n, y /= n, z /= n, w /= n;
    // A quarter turn about z has z = w = 0.7071, which makes the first row 0, -1, 0 and the second
    // 1, 0, 0: the x axis turns into y.
    return {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), 2 * (x * y + z * w),
             1 - 2 * (x * x + z * z), 2 * (y * z - x * w), 2 * (x * z - y * w), 2 * (y * z + x * w),
             1 - 2 * (x * x + y * y)},
            {t[0], t[1], t[2]}};
}

// The result applies local first and parent second, so the arguments cannot be swapped. The local
// offset is turned by the parent before the parent's own translation is added.
rigid Compose(const rigid& parent, const rigid& local)
{
    rigid out;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            out.R[r * 3 + c] = parent.R[r * 3] * local.R[c] + parent.R[r * 3 + 1] * local.R[3 + c] +
                               parent.R[r * 3 + 2] * local.R[6 + c];
        out.T[r] = parent.R[r * 3] * local.T[0] + parent.R[r * 3 + 1] * local.T[1] +
                   parent.R[r * 3 + 2] * local.T[2] + parent.T[r];
    }
    return out;
}

// Angles, root distances and object-space errors of the decoded curves at every sample.
void MeasureErrors(const bvh_clip& clip, const std::vector<fitted_joint>& joints, clip_figures* f)
{
    const size_t count = clip.Joints.size();
    // There is one interval less than there are frames: 121 frames at 1/120 s last 1 second.
    const float duration = float(clip.FrameCount - 1) * clip.FrameTime;
    // Both poses are overwritten frame by frame, so they are allocated once for the whole clip.
    std::vector<rigid> raw(count), lossy(count);
    for (int32_t i = 0; i < clip.FrameCount; ++i)
    {
        const float t = float(i) * clip.FrameTime;
        for (size_t j = 0; j < count; ++j)
        {
            const float* q = &clip.Rotations[j][size_t(i) * 4];
            const float* p = &clip.Translations[j][size_t(i) * 3];
            float dq[4], dp[3];
            Evaluate(joints[j].Rotation, 4, true, duration, t, dq, IdentityQuaternion);
            Evaluate(joints[j].Translation, 3, false, duration, t, dp, ZeroValue);
            // The squared lengths are gathered along with the dot product so that the angle does
            // not depend on either quaternion having exactly unit length.
            double dot = 0.0, nq = 0.0, nd = 0.0;
            for (int c = 0; c < 4; ++c)
            {
                dot += double(q[c]) * dq[c];
                nq += double(q[c]) * q[c];
                nd += double(dq[c]) * dq[c];
            }
            // The absolute value is there because q and -q are the same rotation. The limit of 1
            // guards acos against rounding, which could otherwise give NaN. A cosine of 0.9999 is
            // a half angle of 0.81 degrees, so 1.62 degrees in full.
            double degrees = 2.0 * std::acos(std::min(1.0, std::fabs(dot) / std::sqrt(nq * nd))) * 180.0 /
                             kPi;
            f->LargestDegrees = std::max(f->LargestDegrees, degrees);
            f->DegreeSum += degrees;
            ++f->DegreeCount;
            // The other joints have a constant offset, and counting their near-zero distances
            // would pull the mean down.
            if (clip.Joints[j].HasPositionChannels)
            {
                double cm = std::sqrt((double(p[0]) - dp[0]) * (double(p[0]) - dp[0]) +
                                      (double(p[1]) - dp[1]) * (double(p[1]) - dp[1]) +
                                      (double(p[2]) - dp[2]) * (double(p[2]) - dp[2]));
                f->LargestCm = std::max(f->LargestCm, cm);
                f->CmSum += cm;
                ++f->CmCount;
            }
            rigid rawLocal = FromQuaternionAndTranslation(q, p),
                  lossyLocal = FromQuaternionAndTranslation(dq, dp);
            int32_t parent = clip.Joints[j].Parent;
            // Reads the parent's pose of the same frame, so parents must precede their children in
            // clip.Joints. Errors of a parent are carried on to all joints below it.
            raw[j] = parent < 0 ? rawLocal : Compose(raw[size_t(parent)], rawLocal);
            lossy[j] = parent < 0 ? lossyLocal : Compose(lossy[size_t(parent)], lossyLocal);
            for (int axis = 0; axis < 3; ++axis)
            {
                // Column axis of R is that bone axis in object space, so each point mixes
                // translation and rotation error. A rotation error of 0.1 degree moves a point 3
                // cm away by about 0.005 cm.
                double d2 = 0.0;
                for (int r = 0; r < 3; ++r)
                {
                    double a = raw[j].R[r * 3 + axis] * kShellDistance + raw[j].T[r];
                    double b = lossy[j].R[r * 3 + axis] * kShellDistance + lossy[j].T[r];
                    d2 += (a - b) * (a - b);
                }
                double e = std::sqrt(d2);
                f->LargestObject = std::max(f->LargestObject, e);
                // The first access to a name creates an entry of 0, which the next line raises.
                double& joint = f->LargestObjectByJoint[clip.Joints[j].Name];
                joint = std::max(joint, e);
                f->ObjectSum += e;
                ++f->ObjectCount;
                f->ObjectErrors.push_back(e);
            }
        }
    }
}

void CountBytes(const bvh_clip& clip, const std::vector<fitted_joint>& joints, clip_figures* f)
{
    // Ten floats of 4 bytes are 40 bytes per joint and frame, so 30 joints over 1000 frames count
    // as 1200000 bytes.
    f->RawBytes += 10.0 * 4.0 * double(clip.Joints.size()) * double(clip.FrameCount);
    f->Samples += int64_t(clip.Joints.size()) * clip.FrameCount;
    // The constant and identity curves are counted too, since leaving them out would flatter the
    // ratio.
    for (const fitted_joint& j : joints)
        for (const curve2* c : {j.Rotation, j.Translation, j.ScaleShear})
        {
            int32_t size = GetCurveCopySize(c);
            f->CurveBytes += size;
            f->Knots += CountCurveKnots(c);
            f->Curves += 1;
            f->BytesByEncoding[EncodingName(c)] += size;
            f->CurvesByEncoding[EncodingName(c)] += 1;
        }
}

// The curves are freed last because counting and measuring both read them. The returned figures
// hold only numbers and names.
clip_figures RunClip(spline_fitter* fitter, const bvh_clip& clip, const fit_settings& t)
{
    clip_figures f;
    std::vector<fitted_joint> joints = CompressClip(fitter, clip, t, &f);
    CountBytes(clip, joints, &f);
    MeasureErrors(clip, joints, &f);
    FreeJoints(&joints);
    return f;
}

// Maxima are compared and the rest is added, so the combined ratio weighs each clip by its size
// instead of averaging the clips' ratios.
void Accumulate(clip_figures* total, const clip_figures& f)
{
    total->RawBytes += f.RawBytes;
    total->CurveBytes += f.CurveBytes;
    total->LargestDegrees = std::max(total->LargestDegrees, f.LargestDegrees);
    total->LargestCm = std::max(total->LargestCm, f.LargestCm);
    total->LargestObject = std::max(total->LargestObject, f.LargestObject);
    total->DegreeSum += f.DegreeSum;
    total->CmSum += f.CmSum;
    total->ObjectSum += f.ObjectSum;
    total->DegreeCount += f.DegreeCount;
    total->CmCount += f.CmCount;
    total->ObjectCount += f.ObjectCount;
    // A percentile of the whole set cannot be derived from those of the clips, so the individual
    // errors are carried along.
    total->ObjectErrors.insert(total->ObjectErrors.end(), f.ObjectErrors.begin(), f.ObjectErrors.end());
    for (const auto& [name, e] : f.LargestObjectByJoint)
        total->LargestObjectByJoint[name] = std::max(total->LargestObjectByJoint[name], e);
    total->Seconds += f.Seconds;
    total->Samples += f.Samples;
    total->Knots += f.Knots;
    total->Curves += f.Curves;
    total->Missed += f.Missed;
    for (const auto& [name, bytes] : f.BytesByEncoding)
        total->BytesByEncoding[name] += bytes;
    for (const auto& [name, curves] : f.CurvesByEncoding)
        total->CurvesByEncoding[name] += curves;
}

// The zero case occurs for the root distance when no joint has position channels.
double Mean(double sum, int64_t count) { return count > 0 ? sum / double(count) : 0.0; }

// Divides by CurveBytes, so the figures must have been through CountBytes with at least one curve.
void PrintFigures(const char* label, const clip_figures& f)
{
    std::printf(
        "  %-14s ratio %6.2f:1 (ACL %.2f:1)  object max %.4f cm (ACL %.4f), 99%% %.4f, mean %.4f  "
        "rotation max %.3f mean %.4f deg  root max %.4f mean %.4f cm  %d of %d curves missed  %.3f s\n",
        label, f.RawBytes / f.CurveBytes, kAclRatio, f.LargestObject, kAclLargestError, f.Percentile99(),
        Mean(f.ObjectSum, f.ObjectCount), f.LargestDegrees, Mean(f.DegreeSum, f.DegreeCount), f.LargestCm,
        Mean(f.CmSum, f.CmCount), int(f.Missed), int(f.Curves), f.Seconds);
}

void PrintBreakdown(const clip_figures& f)
{
    std::printf("    bytes by encoding:");
    // The lookup in the second map cannot fail, because CountBytes adds each name to both maps
    // together.
    for (const auto& [name, bytes] : f.BytesByEncoding)
        std::printf(" %s %d curves %.0f B (%.1f%%)", name.c_str(), f.CurvesByEncoding.at(name), bytes,
                    100.0 * bytes / f.CurveBytes);
    std::printf("\n    knots %lld for %lld bone samples (%.3f per sample)\n", (long long)f.Knots,
                (long long)f.Samples, double(f.Knots) / double(f.Samples));
    // The error comes first in the pair so that plain pair ordering sorts by it. Sorting through
    // reverse iterators puts the largest in front.
    std::vector<std::pair<double, std::string>> joints;
    for (const auto& [name, e] : f.LargestObjectByJoint)
        joints.push_back({e, name});
    std::sort(joints.rbegin(), joints.rend());
    std::printf("    largest object-space errors:");
    for (size_t i = 0; i < joints.size() && i < 5; ++i)
        std::printf(" %s %.3f cm", joints[i].second.c_str(), joints[i].first);
    std::printf("\n");
}

struct clip_set
{
    std::vector<std::string> Names;
    std::vector<bvh_clip> Clips;
};

// Fits every clip anew on each call, which makes this the unit of cost for the tightening search.
clip_figures RunAll(spline_fitter* fitter, const std::vector<bvh_clip>& clips, const fit_settings& t)
{
    clip_figures total;
    for (const bvh_clip& c : clips)
        Accumulate(&total, RunClip(fitter, c, t));
    return total;
}

// Scale can be used in both cases, and PrintTightened runs with it even when Reached is false.
struct tightening
{
    double Scale;
    bool Reached; // false: the error stopped falling before it reached ACL's
};

// The largest scale of the settings' tolerances whose largest object-space error is within
// ACL's: halved until it is, then bisected (in log scale). Where halving no longer lowers
// the error, the scale reached so far.
tightening TightenedScale(spline_fitter* fitter, const std::vector<bvh_clip>& clips, const fit_settings& base)
{
    // good is the scale being tried and bad the last one found too loose. With errors 0.2, 0.08
    // and 0.04 at scales 1, 0.5 and 0.25, the loop ends with good 0.25 and bad 0.5.
    double good = 1.0, bad = 1.0, previous = 1e30;
    for (double e = RunAll(fitter, clips, base).LargestObject; e > kAclLargestError;
         e = RunAll(fitter, clips, base.Scaled(good)).LargestObject)
    {
        // Gives up when a halving gains less than 2 percent or the scale has fallen below 1/4096.
        // The scale before the last halving is returned, as it did about as well with looser
        // tolerances. The huge starting value of previous keeps the first pass from stopping here.
        if (e > 0.98 * previous || good < 1.0 / 4096.0)
            return {bad, false};
        previous = e;
        bad = good;
        good *= 0.5;
    }
    // Skipped when the unscaled settings already pass, since good is then still 1. Six steps
    // narrow the factor of 2 between the bounds to about 1.1 percent.
    for (int i = 0; i < 6 && good < 1.0; ++i)
    {
        // The geometric mean halves the interval in log scale: 0.25 and 0.5 give 0.354. good only
        // moves to a scale that was measured and passed, so the returned one is known to meet the
        // limit.
        double middle = std::sqrt(good * bad);
        (RunAll(fitter, clips, base.Scaled(middle)).LargestObject <= kAclLargestError ? good : bad) = middle;
    }
    return {good, true};
}

// A knot at every sample, degree 1, 16-bit: the rotations in D4nK16uC15u and the root
// translation in D3K16uC16u hold every sample to their quantisation, the bound of what the
// encodings can reach without fitting.
clip_figures RunEverySample(spline_fitter* fitter, const bvh_clip& clip)
{
    clip_figures f;
    // The default fit supplies the curves that are kept: flat rotations, constant offsets and
    // scale-shears. The others are replaced below.
    std::vector<fitted_joint> joints = CompressClip(fitter, clip, fit_settings(), &f);
    // Computed just as MeasureErrors computes its times, so each measured sample falls exactly on
    // a knot.
    std::vector<float> times;
    for (int32_t i = 0; i < clip.FrameCount; ++i)
        times.push_back(float(i) * clip.FrameTime);
    // At degree 1 the curve takes the value of a control at its knot, so the samples can serve as
    // controls unchanged and only quantisation is left as error.
    auto build = [&](const TypeDefinition* type, int32_t dimension, const std::vector<float>& controls) {
        curve_builder builder;
        InitCurveBuilder(&builder, type, 1, dimension, clip.FrameCount);
        CurveBuilderSetKnots(&builder, times.data());
        CurveBuilderSetControls(&builder, controls.data());
        return CurveBuilderFinish(&builder);
    };
    for (size_t j = 0; j < clip.Joints.size(); ++j)
    {
        // A flat rotation stays as fitted, since a knot per frame would add bytes without adding
        // motion.
        if (!IsFlatCurve(joints[j].Rotation))
        {
            // This is the last pointer to the fitted curve, so it is released before being
            // overwritten.
            FreeResultMemory(joints[j].Rotation);
            joints[j].Rotation = build(D4nK16uC15uType, 4, clip.Rotations[j]);
        }
        if (clip.Joints[j].HasPositionChannels)
        {
            FreeResultMemory(joints[j].Translation);
            joints[j].Translation = build(D3K16uC16uType, 3, clip.Translations[j]);
        }
    }
    // The misses belong to the default fit, not to this variant. Seconds still holds the time of
    // that fit.
    f.Missed = 0;
    CountBytes(clip, joints, &f);
    MeasureErrors(clip, joints, &f);
    FreeJoints(&joints);
    return f;
}

// TightenedScale returns no figures, so the set is run once more at the scale it found. One call
// can cost up to 21 runs over all clips: 14 while halving, 6 while bisecting and this last one.
void PrintTightened(spline_fitter* fitter, const std::vector<bvh_clip>& clips, const fit_settings& settings,
                    const char* label)
{
    tightening t = TightenedScale(fitter, clips, settings);
    fit_settings s = settings.Scaled(t.Scale);
    clip_figures total = RunAll(fitter, clips, s);
    std::printf("%s: scale %.4f of the defaults (%.5f cm, %.5f degree), %s:\n", label, t.Scale, s.Position,
                s.Degrees,
                t.Reached ? "ACL's largest error reached" : "the error stopped falling short of ACL's");
    PrintFigures("all", total);
    PrintBreakdown(total);
}

// Time per sample of the clip's first 1/8, 1/4, 1/2 and all.
void PrintLinearity(spline_fitter* fitter, const bvh_clip& clip, const std::string& name)
{
    std::printf("\nLinearity on %s (fitting time per bone sample, default tolerances, 120 Hz):\n",
                name.c_str());
    // The two extremes are taken per sample, so pieces of different length compare directly. If
    // time grew with the square of the length, the whole clip would cost about 8 times as much per
    // sample as its first eighth.
    double fastest = 1e30, slowest = 0.0;
    for (int part : {8, 4, 2, 1})
    {
        // A clip of 4001 frames gives limits of 500, 1000, 2000 and 4000.
        bvh_clip piece = ResampledBvhClip(clip, BvhFirstMotionFrame, 1, (clip.FrameCount - 1) / part);
        double seconds = 1e30;
        for (int run = 0; run < 3; ++run)
        {
            // CompressClip adds to Seconds, so each run needs fresh figures for the minimum to be
            // that of a single run.
            clip_figures f;
            std::vector<fitted_joint> joints = CompressClip(fitter, piece, fit_settings(), &f);
            FreeJoints(&joints);
            seconds = std::min(seconds, f.Seconds);
        }
        // A bone sample covers three fitted curves: rotation, translation and scale-shear.
        double perSample = seconds / double(piece.FrameCount * int32_t(piece.Joints.size()));
        fastest = std::min(fastest, perSample);
        slowest = std::max(slowest, perSample);
        std::printf("  1/%d: %5d frames  %.4f s  %.3f us per bone sample\n", part, piece.FrameCount, seconds,
                    perSample * 1e6);
    }
    std::printf("  slowest / fastest per sample: %.2fx (goal at most 1.3x)\n", slowest / fastest);
}

// Normal equations of a degree-d fit of N samples of dimension D with a knot every `spacing`
// samples, clamped as the fitter clamps them: assembled by Eigen from the same basis values,
// solved by SimplicialLLT and by the banded Cholesky.
void CompareSolveWithEigen(int32_t sampleCount, int32_t degree, int32_t dimension, float spacing)
{
    // The knots are also addressed at negative indices and past the last one, so the array starts
    // 8 slots in and has room to spare at the end.
    std::vector<float> knotSlots(size_t(sampleCount) * 4 + 16);
    float* knots = knotSlots.data() + 8;
    int32_t n = 0;
    // The last sample gets its own knot after the loop, so the final interval may be shorter than
    // the others. With a spacing of 12 over 4510 samples it runs from 4500 to 4509.
    for (float k = 0.0f; k < float(sampleCount - 1); k += spacing)
        knots[n++] = k;
    knots[n++] = float(sampleCount - 1);
    // The two ends differ: in front the knots continue downwards as -1, -2 and so on, while behind
    // the last knot is repeated.
    for (int32_t m = 1; m <= degree; ++m)
    {
        knots[-m] = -float(m);
        knots[n - 1 + m] = knots[n - 1];
    }
    // Each channel has its own frequency and phase, so the right-hand sides are not copies of one
    // another.
    std::vector<float> samples;
    for (int32_t i = 0; i < sampleCount; ++i)
        for (int32_t c = 0; c < dimension; ++c)
            samples.push_back(std::sin(0.03f * float(i) * float(c + 1) + float(c)));

    // The design matrix: sample i in the span of the first knot greater than i, controls
    // before control 0 folded into it.
    std::vector<Eigen::Triplet<double>> entries;
    // Only moves forward, because the samples are visited in rising order, so finding all spans
    // takes one pass over the knots.
    int32_t j = 0;
    for (int32_t i = 0; i < sampleCount; ++i)
    {
        // Stopping at n - 1 keeps the last sample, which lies on the last knot, in the final span.
        // Sample 0 lies on knot 0 and so moves on to j = 1.
        while (j < n - 1 && !(float(i) < knots[j]))
            ++j;
        float basis[16];
        // The pointer passed is the slot of the last control in the span. The degree + 1 values
        // are then read from basis[0] upwards.
        BasisValuesAt(degree, knots + j, float(i), basis + degree);
        double folded = 0.0;
        // Controls are visited in rising order, so the sum is complete when control 0 is reached.
        // At degree 2 and j = 1 the controls are -1, 0 and 1: the first two values share one entry
        // and the third gets its own.
        for (int32_t a = 0; a <= degree; ++a)
        {
            int32_t control = j - degree + a;
            if (control <= 0)
                folded += basis[a];
            if (control == 0)
                entries.emplace_back(i, 0, folded);
            else if (control > 0)
                entries.emplace_back(i, control, basis[a]);
        }
    }
    Eigen::SparseMatrix<double> design(sampleCount, n);
    design.setFromTriplets(entries.begin(), entries.end());
    Eigen::MatrixXd values(sampleCount, dimension);
    for (int32_t i = 0; i < sampleCount; ++i)
        for (int32_t c = 0; c < dimension; ++c)
            values(i, c) = samples[size_t(i * dimension + c)];
    // A sample touches at most degree + 1 neighbouring controls, so entries further than degree
    // from the diagonal are zero. That is why the matrix fits in a band of width degree + 1.
    Eigen::SparseMatrix<double> normal = design.transpose() * design;
    Eigen::MatrixXd rhs = design.transpose() * values;

    // The same matrix and right-hand sides in the band layout, in float.
    const int32_t width = degree + 1;
    // Leaves width zeroed rows before the first and after the last row of the band, so indices
    // slightly outside the matrix stay inside the storage.
    std::vector<float> bandStore(size_t(n + 2 * width) * size_t(width), 0.0f);
    float* band = bandStore.data() + width * width;
    std::vector<float> right(size_t(n) * size_t(dimension));
    // Stores only the upper half, since the matrix is symmetric. Row r starts with its diagonal,
    // so at degree 2 the entry (5, 7) goes to slot 5 * 3 + 2 = 17.
    auto fillBand = [&] {
        std::fill(bandStore.begin(), bandStore.end(), 0.0f);
        for (int k = 0; k < normal.outerSize(); ++k)
            for (Eigen::SparseMatrix<double>::InnerIterator it(normal, k); it; ++it)
                if (it.col() >= it.row() && it.col() - it.row() < width)
                    band[it.row() * width + (it.col() - it.row())] = float(it.value());
        for (int32_t r = 0; r < n; ++r)
            for (int32_t c = 0; c < dimension; ++c)
                right[size_t(r * dimension + c)] = float(rhs(r, c));
    };

    const int runs = 50;
    Eigen::MatrixXd eigenControls;
    // The normal matrix and right-hand sides are ready beforehand, so this covers factoring and
    // solving only, as does the banded timing below.
    double eigen = BestSeconds(runs, [&] {
        Eigen::SimplicialLLT<Eigen::SparseMatrix<double>> llt;
        llt.compute(normal);
        eigenControls = llt.solve(rhs);
        KeepResult(eigenControls);
    });
    // The banded solver works in place and leaves the controls in right, so matrix and right-hand
    // sides are refilled before each run, outside the clock. This is why the repeats are written
    // out instead of being left to BestSeconds.
    double banded = 1e30;
    for (int run = 0; run < runs; ++run)
    {
        fillBand();
        banded = std::min(banded, BestSeconds(1, [&] {
                              FactorBandedCholesky(n, width, band);
                              SolveBandedCholesky(n, width, band, dimension, right.data());
                              KeepResult(right);
                          }));
    }
    // The largest control is printed with the difference to give it a scale, since the banded
    // solve is in float and Eigen's in double.
    double largest = 0.0, difference = 0.0;
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < dimension; ++c)
        {
            largest = std::max(largest, std::fabs(eigenControls(r, c)));
            difference = std::max(difference,
                                  std::fabs(eigenControls(r, c) - right[size_t(r * dimension + c)]));
        }

    // Our whole solve, assembly included, against Eigen's product and factorisation.
    spline_fitter* fitter = NewSplineFitter(3, sampleCount, dimension);
    std::vector<float> controls(size_t(n) * size_t(dimension));
    // Starts from raw samples and so includes evaluating the basis. Eigen's side below starts from
    // the finished design matrix and pays only for the products, the factorisation and the solve.
    double ours = BestSeconds(runs, [&] {
        SolveSplineControls(fitter, dimension, degree, n, knots, sampleCount, samples.data(),
                            controls.data());
        KeepResult(controls);
    });
    double theirs = BestSeconds(runs, [&] {
        Eigen::SparseMatrix<double> m = design.transpose() * design;
        Eigen::MatrixXd b = design.transpose() * values;
        Eigen::SimplicialLLT<Eigen::SparseMatrix<double>> llt(m);
        Eigen::MatrixXd x = llt.solve(b);
        KeepResult(x);
    });
    FreeSplineFitter(fitter);
    std::printf(
        "  degree %d, %5d samples, %4d controls of %d: factor and solve %.1f us, SimplicialLLT %.1f us "
        "(%.1fx); with assembly %.1f us, Eigen %.1f us (%.1fx); controls differ by %.2g of %.2g\n",
        degree, sampleCount, n, dimension, banded * 1e6, eigen * 1e6, eigen / banded, ours * 1e6,
        theirs * 1e6, theirs / ours, difference, largest);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i)
        paths.push_back(argv[i]);
    if (paths.empty())
        paths = DefaultBvhClipPaths();
    std::vector<bvh_clip> full, sparse;
    std::vector<std::string> names;
    // Begins at 2 so that the fitter is made for at least two samples even if all clips are
    // shorter.
    int32_t longest = 2;
    for (const std::string& path : paths)
    {
        bvh_clip clip;
        std::string error;
        if (!ReadBvhClip(path, &clip, &error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is kept as
        // the name.
        names.push_back(path.substr(path.rfind('/') + 1));
        // full, sparse and names grow together, so one index finds a clip in all three. A step of
        // 5 turns 120 Hz into 24 FPS.
        full.push_back(ResampledBvhClip(clip, BvhFirstMotionFrame, 1));
        sparse.push_back(ResampledBvhClip(clip, BvhFirstMotionFrame, 5));
        // Taken from the clip as read, before resampling, so one fitter is large enough for both
        // rates.
        longest = std::max(longest, clip.FrameCount);
    }
    spline_fitter* fitter = NewSplineFitter(3, longest, FittingWorkerMaxDimension);
    if (fitter == nullptr)
        return 1;

    std::printf(
        "Curve compression of motion capture, degree 2, tolerances 0.01 cm, 0.1 degree, 0.001, fit flags "
        "48/49, flat detection on, quantised candidates kept on missed tolerance.\n");
    std::printf("ACL v2.1.0 on CMU: %.2f:1 at %.4f cm largest object-space error.\n", kAclRatio,
                kAclLargestError);
    for (int rate = 0; rate < 2; ++rate)
    {
        const std::vector<bvh_clip>& clips = rate == 0 ? full : sparse;
        std::printf("\nDefault tolerances at %s:\n", rate == 0 ? "120 Hz" : "24 FPS");
        clip_figures total;
        // Uses RunClip directly instead of RunAll because each clip gets its own line before the
        // total.
        for (size_t c = 0; c < clips.size(); ++c)
        {
            clip_figures f = RunClip(fitter, clips[c], fit_settings());
            PrintFigures(names[c].c_str(), f);
            Accumulate(&total, f);
        }
        PrintFigures("all", total);
        PrintBreakdown(total);
    }

    std::printf("\nTolerances tightened until the largest object-space error is at most %.4f cm:\n",
                kAclLargestError);
    PrintTightened(fitter, full, fit_settings(), "120 Hz");
    PrintTightened(fitter, sparse, fit_settings(), "24 FPS");

    std::printf("\nWhat limits the ratio at 24 FPS:\n");
    fit_settings jumps;
    jumps.ExtraFlags = FitJumpKnots;
    PrintTightened(fitter, sparse, jumps,
                   "with jump knots (fit flags 50/51, jump tolerance 20 times the tolerance)");
    fit_settings floats;
    floats.FloatsOnly = true;
    PrintTightened(fitter, sparse, floats, "DaK32fC32f only");
    clip_figures every;
    for (const bvh_clip& c : sparse)
        Accumulate(&every, RunEverySample(fitter, c));
    std::printf("a knot at every sample (degree 1, 16-bit rotations and root translation):\n");
    PrintFigures("all", every);
    PrintBreakdown(every);

    // Needs a second clip and is skipped when only one was given.
    if (full.size() >= 2)
        PrintLinearity(fitter, full[1], names[1]);
    FreeSplineFitter(fitter);

    std::printf("\nBanded solve against Eigen SimplicialLLT (same normal equations, double in Eigen):\n");
    // A spacing of 3 gives 1504 controls for the 4510 samples and a spacing of 12 gives 377, so
    // each degree is tried with a large and a small system.
    for (int32_t degree : {2, 3})
    {
        CompareSolveWithEigen(4510, degree, 4, 3.0f);
        CompareSolveWithEigen(4510, degree, 4, 12.0f);
    }
    return 0;
}
