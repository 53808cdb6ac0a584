// Curve compression: its decisions as a table (flat results, candidates, the error-ratio rule,
// ties), its refusals, and allocation failures at every step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rt/anim/tarvo_compress_curve.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_curve_line.h"
#include "rt/anim/tarvo_curve_quantised.h"
#include "rt/base/tarvo_memory.h"
#include "curve_test_data.h"
#include "log_capture.h"

namespace {

const float kZero3[3] = {0.0f, 0.0f, 0.0f};

// Counts allocations, fails every one from a chosen number on, and remembers which blocks
// were the working copies of fits (the first allocation of every fit is its copy of the
// samples, with usage 1).
class AllocationLedger
{
public:
    explicit AllocationLedger(int64_t failFrom = -1) : m_failFrom(failFrom)
    {
        GetMemoryHooks(&m_previous);
        s_ledger = this;
        MemoryHooks hooks = {Allocate, m_previous.Deallocate};
        SetMemoryHooks(&hooks);
    }
    ~AllocationLedger()
    {
        SetMemoryHooks(&m_previous);
        s_ledger = nullptr;
    }
    AllocationLedger(const AllocationLedger&) = delete;
    AllocationLedger& operator=(const AllocationLedger&) = delete;

    int64_t Count() const { return m_count; }
    // The allocation numbers of the fits' working copies, and that of a block.
    const std::vector<int64_t>& FitStarts() const { return m_fitStarts; }
    int64_t NumberOf(const void* block) const
    {
        // The latest: freed blocks' addresses come back.
        for (size_t i = m_blocks.size(); i-- > 0;)
            if (m_blocks[i] == block)
                return m_numbers[i];
        return -1;
    }

private:
    static void* Allocate(const char* file, int32_t line, uint64_t alignment, uint64_t size, uint32_t usage)
    {
        AllocationLedger* self = s_ledger;
        int64_t number = self->m_count++;
        if (self->m_failFrom >= 0 && number >= self->m_failFrom)
            return nullptr;
        void* block = self->m_previous.Allocate(file, line, alignment, size, usage);
        self->m_blocks.push_back(block);
        self->m_numbers.push_back(number);
        if (usage == MemoryUsageWorking)
            self->m_fitStarts.push_back(number);
        return block;
    }

    static inline AllocationLedger* s_ledger = nullptr;
    MemoryHooks m_previous;
    int64_t m_failFrom;
    int64_t m_count = 0;
    std::vector<void*> m_blocks;
    std::vector<int64_t> m_numbers;
    std::vector<int64_t> m_fitStarts;
};

std::vector<float> Wave(int32_t count, float amplitude = 10.0f)
{
    std::vector<float> samples;
    for (int32_t i = 0; i < count; ++i)
        for (int32_t c = 0; c < 3; ++c)
            samples.push_back(amplitude * std::sin(0.05f * float(i) + float(c)) + float(c));
    return samples;
}

curve_fit_options Options(const std::vector<const TypeDefinition*>& candidates, float tolerance = 0.01f)
{
    return {2,
            1,
            1,
            tolerance,
            0.0f,
            0.0f,
            candidates.data(),
            int32_t(candidates.size()),
            D3Constant32fType,
            DaIdentityType,
            kZero3};
}

const char* EncodingName(const curve2* curve)
{
    int32_t format = FindCurveEncodingIndex(curve->CurveData.Type);
    return format >= 0 ? CurveEncodingTable[format]->Name : "none";
}

bool LoggedParameterCheck(const LogCapture& log)
{
    for (const CapturedMessage& m : log.Messages())
        if (m.Text == "Parameter check failed. (Verbose logging disabled)" && m.Category == 60)
            return true;
    return false;
}

struct compressed
{
    curve2* Curve;
    bool Achieved;
};

compressed Compress(spline_fitter* fitter, const curve_fit_options& options,
                    const std::vector<float>& samples, int32_t dimension = 3, uint32_t flags = 0x30)
{
    compressed c = {nullptr, false};
    c.Curve = CompressSampledCurve(fitter, flags, &options, samples.data(), dimension,
                                   int32_t(samples.size()) / dimension, 1.0f / 30.0f, &c.Achieved);
    return c;
}

} // namespace

TEST(CompressCurve, FlatSamplesFewSamplesAndCandidateListsDecideTheEncoding)
{
    spline_fitter* fitter = NewSplineFitter(3, 400, 16);
    ASSERT_NE(fitter, nullptr);
    const std::vector<const TypeDefinition*> none, floatsOnly = {DaK32fC32fType},
                                                   quantised = {DaK32fC32fType, D3K8uC8uType, D3K16uC16uType};
    const std::vector<float> still(60, 1.25f), zero(60, 0.0f), near = {0.004f, 0.0f, 0.0f};
    std::vector<float> wave = Wave(300);
    struct decision
    {
        const char* What;
        std::vector<const TypeDefinition*> Candidates;
        std::vector<float> Samples;
        float Tolerance;
        int32_t DetectFlat;
        const char* Encoding;
        int32_t Knots; // -1: more than one
    } cases[] = {
        {"no samples", quantised, {}, 0.01f, 1, "DaIdentity", 0},
        {"one sample away from the identity", quantised, {1.0f, 2.0f, 3.0f}, 0.01f, 1, "D3Constant32f", 1},
        {"one sample within the tolerance of the identity", quantised, near, 0.01f, 1, "DaIdentity", 0},
        {"one sample, even with flat detection off",
         quantised,
         {1.0f, 2.0f, 3.0f},
         0.01f,
         0,
         "D3Constant32f",
         1},
        {"still samples", quantised, still, 0.01f, 1, "D3Constant32f", 1},
        {"bit-equal samples at tolerance 0", quantised, still, 0.0f, 1, "D3Constant32f", 1},
        {"bit-equal identity samples at tolerance 0", quantised, zero, 0.0f, 1, "D3Constant32f", 1},
        {"identity samples", quantised, zero, 0.01f, 1, "DaIdentity", 0},
        {"still samples with flat detection off", floatsOnly, still, 0.01f, 0, "DaK32fC32f", 3},
        {"moving samples, no candidates", none, wave, 0.01f, 1, "DaK32fC32f", -1},
        {"moving samples, DaK32fC32f only", floatsOnly, wave, 0.01f, 1, "DaK32fC32f", -1},
        {"moving samples, quantised candidates", quantised, wave, 0.05f, 1, "D3K16uC16u", -1},
    };
    for (const decision& c : cases)
    {
        curve_fit_options options = Options(c.Candidates, c.Tolerance);
        options.DetectFlatCurves = c.DetectFlat;
        compressed r = Compress(fitter, options, c.Samples);
        ASSERT_NE(r.Curve, nullptr) << c.What;
        EXPECT_TRUE(r.Achieved) << c.What;
        EXPECT_STREQ(EncodingName(r.Curve), c.Encoding) << c.What;
        if (c.Knots >= 0)
            EXPECT_EQ(CountCurveKnots(r.Curve), c.Knots) << c.What;
        else
            EXPECT_GT(CountCurveKnots(r.Curve), 3) << c.What;
        FreeResultMemory(r.Curve);
    }
    FreeSplineFitter(fitter);
}

TEST(CompressCurve, FifteenComponentsAreCompressedAndSixteenRefused)
{
    spline_fitter* fitter = NewSplineFitter(3, 100, FittingWorkerMaxDimension);
    ASSERT_NE(fitter, nullptr);
    const std::vector<const TypeDefinition*> candidates = {DaK32fC32fType, DaK8uC8uType, DaK16uC16uType};
    curve_fit_options options = Options(candidates, 0.001f);
    options.ConstantEncoding = DaConstant32fType;
    options.IdentityEncoding = nullptr;
    options.IdentityValue = nullptr;
    for (int32_t dimension : {15, 16})
    {
        std::vector<float> samples;
        for (int32_t i = 0; i < 100; ++i)
            for (int32_t c = 0; c < dimension; ++c)
                samples.push_back(std::sin(0.04f * float(i) * float(1 + c % 3) + float(c)));
        LogCapture log;
        compressed r = Compress(fitter, options, samples, dimension);
        if (dimension == 15)
        {
            ASSERT_NE(r.Curve, nullptr);
            EXPECT_TRUE(r.Achieved);
            EXPECT_EQ(GetCurveDimension(r.Curve), 15);
            FreeResultMemory(r.Curve);
        }
        else
        {
            EXPECT_EQ(r.Curve, nullptr);
            EXPECT_TRUE(LoggedParameterCheck(log));
        }
    }
    FreeSplineFitter(fitter);
}

TEST(CompressCurve, AMissedBaseFitTakesASmallerCandidateOnlyByTheErrorRatioRule)
{
    // A tolerance nothing of degree 2 meets on this wave: every fit misses it.
    spline_fitter* fitter = NewSplineFitter(3, 400, 3);
    ASSERT_NE(fitter, nullptr);
    std::vector<float> samples = Wave(400, 100.0f);
    for (size_t i = 0; i < samples.size(); i += 5)
        samples[i] += 0.05f;
    const float tolerance = 0.001f;
    bool baseAchieved = true;
    int32_t unused = 0;
    curve2* base = IterativeSplineFit(fitter, 0x30, 2, tolerance, 0.0f, 0.0f, samples.data(), 3, 400,
                                      1.0f / 30.0f, DaK32fC32fType, 0, &baseAchieved, &unused);
    ASSERT_NE(base, nullptr);
    ASSERT_FALSE(baseAchieved);
    const int32_t baseSize = GetCurveCopySize(base);
    const double baseError = std::sqrt(
        MeasureCurveError(0x30, 3, 1.0f / 30.0f, base, 400, samples.data(), nullptr));
    FreeResultMemory(base);

    for (const TypeDefinition* encoding : {D3K16uC16uType, D3K8uC8uType, DaK8uC8uType, D3I1K16uC16uType})
    {
        bool achieved = true;
        curve2* candidate = IterativeSplineFit(fitter, 0x30, 2, tolerance, 0.0f, 0.0f, samples.data(), 3, 400,
                                               1.0f / 30.0f, encoding, baseSize, &achieved, &unused);
        ASSERT_NE(candidate, nullptr);
        int32_t size = GetCurveCopySize(candidate);
        double error = std::sqrt(
            MeasureCurveError(0x30, 3, 1.0f / 30.0f, candidate, 400, samples.data(), nullptr));
        bool rule = size < baseSize && error <= baseError * (2.0 - double(size) / double(baseSize));
        FreeResultMemory(candidate);
        const std::string name = CurveEncodingTable[FindCurveEncodingIndex(encoding)]->Name;
        for (int32_t accept : {1, 0})
        {
            const std::vector<const TypeDefinition*> list = {DaK32fC32fType, encoding};
            curve_fit_options options = Options(list, tolerance);
            options.AcceptOverToleranceCandidates = accept;
            compressed r = Compress(fitter, options, samples);
            ASSERT_NE(r.Curve, nullptr);
            EXPECT_FALSE(r.Achieved);
            bool kept = std::string(EncodingName(r.Curve)) == name;
            EXPECT_EQ(kept, accept != 0 && rule)
                << name << " accept " << accept << ": size " << size << " of " << baseSize << ", error "
                << error << " against " << baseError;
            FreeResultMemory(r.Curve);
        }
    }
    FreeSplineFitter(fitter);
}

TEST(CompressCurve, AmongEqualSizesTheEarlierCandidateStays)
{
    spline_fitter* fitter = NewSplineFitter(3, 300, 3);
    ASSERT_NE(fitter, nullptr);
    const std::vector<float> samples = Wave(300);
    const std::vector<const TypeDefinition*> twice = {D3K16uC16uType, D3K16uC16uType};
    curve_fit_options options = Options(twice, 0.05f);
    AllocationLedger ledger;
    compressed r = Compress(fitter, options, samples);
    ASSERT_NE(r.Curve, nullptr);
    EXPECT_STREQ(EncodingName(r.Curve), "D3K16uC16u");
    // Three fits (the base and two candidates); the curve returned is the first candidate's.
    ASSERT_EQ(ledger.FitStarts().size(), 3u);
    int64_t number = ledger.NumberOf(r.Curve);
    EXPECT_GT(number, ledger.FitStarts()[1]);
    EXPECT_LT(number, ledger.FitStarts()[2]);
    FreeResultMemory(r.Curve);
    FreeSplineFitter(fitter);
}

TEST(CompressCurve, BadOptionsAndArgumentsAreRefusedWithoutLeaks)
{
    spline_fitter* fitter = NewSplineFitter(3, 100, 16);
    ASSERT_NE(fitter, nullptr);
    const std::vector<const TypeDefinition*> candidates = {DaK32fC32fType, D3K8uC8uType};
    const std::vector<const TypeDefinition*> withNull = {DaK32fC32fType, nullptr};
    const std::vector<float> samples = Wave(100);
    struct refusal
    {
        const char* What;
        curve_fit_options Options;
        uint32_t Flags;
        int32_t Dimension;
        bool NullSamples;
    };
    auto with = [&](auto change) {
        curve_fit_options o = Options(candidates);
        change(o);
        return o;
    };
    const refusal cases[] = {
        {"negative degree", with([](curve_fit_options& o) { o.Degree = -1; }), 0x30, 3, false},
        {"negative tolerance", with([](curve_fit_options& o) { o.Tolerance = -0.01f; }), 0x30, 3, false},
        {"NaN tolerance", with([](curve_fit_options& o) { o.Tolerance = NAN; }), 0x30, 3, false},
        {"negative jump tolerance with jumps", with([](curve_fit_options& o) { o.JumpTolerance = -1.0f; }),
         0x32, 3, false},
        {"negative crease tolerance with creases",
         with([](curve_fit_options& o) { o.CreaseTolerance = -1.0f; }), 0x34, 3, false},
        {"negative candidate count", with([](curve_fit_options& o) { o.CandidateCount = -1; }), 0x30, 3,
         false},
        {"null candidate array", with([](curve_fit_options& o) { o.CandidateEncodings = nullptr; }), 0x30, 3,
         false},
        {"null candidate", with([&](curve_fit_options& o) { o.CandidateEncodings = withNull.data(); }), 0x30,
         3, false},
        {"identity encoding without identity value",
         with([](curve_fit_options& o) { o.IdentityValue = nullptr; }), 0x30, 3, false},
        {"dimension 0", Options(candidates), 0x30, 0, false},
        {"dimension 16", Options(candidates), 0x30, 16, false},
        {"no samples", Options(candidates), 0x30, 3, true},
    };
    for (const refusal& c : cases)
    {
        LogCapture log;
        void* mark = PlaceLeakMark();
        bool achieved = true;
        curve2* curve = CompressSampledCurve(fitter, c.Flags, &c.Options,
                                             c.NullSamples ? nullptr : samples.data(), c.Dimension, 30,
                                             1.0f / 30.0f, &achieved);
        EXPECT_EQ(curve, nullptr) << c.What;
        EXPECT_FALSE(achieved) << c.What;
        EXPECT_TRUE(LoggedParameterCheck(log)) << c.What;
        EXPECT_TRUE(ReportLeaksSinceMark(mark)) << c.What;
    }
    // Jump and crease tolerances count only with their flags; null options are refused.
    curve_fit_options unused = with(
        [](curve_fit_options& o) { o.JumpTolerance = o.CreaseTolerance = -1.0f; });
    EXPECT_TRUE(CheckCurveFitOptions(&unused, 0x30));
    EXPECT_FALSE(CheckCurveFitOptions(nullptr, 0x30));
    LogCapture log;
    EXPECT_EQ(CompressSampledCurve(fitter, 0x30, nullptr, samples.data(), 3, 30, 1.0f / 30.0f, nullptr),
              nullptr);
    EXPECT_TRUE(LoggedParameterCheck(log));
    FreeSplineFitter(fitter);
}

TEST(CompressCurve, AllocationFailingAtAnyStepLeaksNothing)
{
    spline_fitter* fitter = NewSplineFitter(3, 200, 3);
    ASSERT_NE(fitter, nullptr);
    const std::vector<float> samples = Wave(200);
    const std::vector<const TypeDefinition*> candidates = {DaK32fC32fType, D3K8uC8uType, D3K16uC16uType,
                                                           D3I1K16uC16uType};
    curve_fit_options options = Options(candidates, 0.02f);
    int64_t total = 0;
    {
        AllocationLedger ledger;
        compressed whole = Compress(fitter, options, samples);
        ASSERT_NE(whole.Curve, nullptr);
        FreeResultMemory(whole.Curve);
        total = ledger.Count();
    }
    ASSERT_GT(total, 10);
    for (int64_t failFrom = 0; failFrom < total; ++failFrom)
    {
        void* mark = PlaceLeakMark();
        {
            LogCapture quiet;
            AllocationLedger ledger(failFrom);
            compressed r = Compress(fitter, options, samples);
            // The base fit's copy or curve missing gives nothing; later, a candidate that
            // cannot be built leaves the best so far.
            FreeResultMemory(r.Curve);
        }
        EXPECT_TRUE(ReportLeaksSinceMark(mark)) << "failing from allocation " << failFrom;
    }
    FreeSplineFitter(fitter);
}
