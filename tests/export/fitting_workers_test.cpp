// The curve-fitting jobs and their workers: the uncompressed job body, passes that give the
// same curves on any number of workers, threads that do not start, a job that throws while
// others run, and parameter jobs of every width the export queues.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/tarvo_fitting_workers.h"
#include "rt/anim/tarvo_bspline_solver.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_curve_quantised.h"
#include "rt/base/tarvo_log.h"
#include "walk_fitting_jobs.h"

namespace {

// Workers log too: a sink that takes lines from any thread.
class ThreadSafeLog
{
public:
    ThreadSafeLog()
    {
        GetLogSink(&m_previous);
        LogSink sink = {Receive, this};
        SetLogSink(&sink);
    }
    ~ThreadSafeLog() { SetLogSink(&m_previous); }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lines;
    }

private:
    static void Receive(LogSeverity, LogCategory, const char*, int32_t, const char* message, void* user)
    {
        ThreadSafeLog* self = static_cast<ThreadSafeLog*>(user);
        std::lock_guard<std::mutex> hold(self->m_lock);
        self->m_lines.push_back(message);
    }
    LogSink m_previous;
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Puts the default worker count, thread starts and probe back, whatever a test did.
struct Seams
{
    explicit Seams(int32_t workers, int32_t startable = -1, void (*probe)(const fitting_job*) = nullptr)
    {
        fitting_worker_seams seams = {workers, startable, probe};
        SetFittingWorkerSeams(&seams);
    }
    ~Seams() { SetFittingWorkerSeams(nullptr); }
};

// One walk's bone jobs, queued as the animation export queues them: three per bone.
struct walk_pass
{
    walk_samples Walk;
    job_list* List = nullptr;

    walk_pass(int32_t bones, int32_t frames) : Walk(MakeWalkSamples(7, bones, frames))
    {
        List = NewFittingJobList(Walk.SampleCount, 3 * bones);
        EXPECT_TRUE(List != nullptr && QueueWalkJobs(List, &Walk));
    }
    ~walk_pass() { FreeFittingJobList(List); }
};

// Every result as its encoding, degree, dimension and the bytes of its knots and controls.
std::vector<std::string> CurveContents(const job_list* list)
{
    std::vector<std::string> contents;
    for (int32_t i = 0; i < list->JobCount; ++i)
    {
        const curve2* curve = list->Results[i];
        if (!curve)
        {
            contents.push_back("<none>");
            continue;
        }
        const int32_t dimension = GetCurveDimension(curve), knots = CountCurveKnots(curve);
        std::string text = std::to_string(FindCurveEncodingIndex(curve->CurveData.Type)) + "/" +
                           std::to_string(GetCurveDegree(curve)) + "/" + std::to_string(dimension) + ":";
        std::vector<float> times(static_cast<size_t>(knots)),
            controls(static_cast<size_t>(knots * dimension));
        ReadCurveKnots(curve, 0, knots, times.data(), controls.data(), nullptr);
        text.append(reinterpret_cast<const char*>(times.data()), times.size() * sizeof(float));
        text.append(reinterpret_cast<const char*>(controls.data()), controls.size() * sizeof(float));
        contents.push_back(text);
    }
    return contents;
}

std::vector<std::string> FitWalk(int32_t workers, int32_t startable = -1)
{
    Seams seams(workers, startable);
    walk_pass pass(12, 40);
    EXPECT_TRUE(RunFittingWorkers(pass.List));
    return CurveContents(pass.List);
}

curve2* FitUncompressed(std::vector<float> samples, int32_t dimension, const curve_fit_options& options)
{
    curve2* curve = nullptr;
    bool met = false;
    FitCurveJob(nullptr, samples.data(), dimension, int32_t(samples.size()) / dimension, 0.5f, 0, 48,
                &options, &curve, &met);
    EXPECT_TRUE(met);
    return curve;
}

std::atomic<int32_t> g_probed{0};

void ThrowOnTheTenthJob(const fitting_job* job)
{
    if (g_probed.fetch_add(1) == 9)
        throw std::runtime_error("a job that throws");
}

} // namespace

TEST(FittingJobs, UncompressedCurvesAreIdentityConstantOrEverySample)
{
    const curve_fit_options position = WalkJobOptions(0.01f, D3Constant32fType, DaIdentityType,
                                                      kWalkPositionIdentity);
    struct
    {
        std::vector<float> Samples;
        int32_t Format, Knots;
    } cases[] = {
        {{0, 0, 0, -0.0f, 0, -0.0f, 0, 0, 0}, CurveFormatDaIdentity, 0}, // negative zeros count as zeros
        {{1, 2, 3, 1, 2, 3}, CurveFormatD3Constant32f, 1},
        {{-0.0f, 2, 3, 0, 2, 3}, CurveFormatD3Constant32f, 1},
        {{1, 2, 3, 1, 2, 4, 1, 2, 3}, CurveFormatDaKeyframes32f, 3},
        {{5, 6, 7}, CurveFormatD3Constant32f, 1}, // one sample
    };
    for (const auto& c : cases)
    {
        curve2* curve = FitUncompressed(c.Samples, 3, position);
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(FindCurveEncodingIndex(curve->CurveData.Type), c.Format);
        EXPECT_EQ(CountCurveKnots(curve), c.Knots);
        FreeCurve(curve);
    }

    // Without reduction, and for a parameter without an identity, the samples stay keys.
    curve_fit_options plain = position;
    plain.DetectFlatCurves = 0;
    curve2* keys = FitUncompressed({0, 0, 0, 0, 0, 0}, 3, plain);
    EXPECT_EQ(FindCurveEncodingIndex(keys->CurveData.Type), CurveFormatDaKeyframes32f);
    float key[3] = {9, 9, 9};
    ReadCurveKnot(keys, 1, key, nullptr);
    EXPECT_EQ(key[0], 0.0f);
    FreeCurve(keys);
    curve2* constant = FitUncompressed({0, 0}, 1,
                                       WalkJobOptions(0.001f, DaConstant32fType, nullptr, nullptr));
    EXPECT_EQ(FindCurveEncodingIndex(constant->CurveData.Type), CurveFormatDaConstant32f);
    FreeCurve(constant);
}

TEST(FittingJobs, APassGivesTheSameCurvesOnAnyNumberOfWorkers)
{
    const std::vector<std::string> one = FitWalk(1);
    ASSERT_EQ(one.size(), 36u);
    for (const std::string& curve : one)
        EXPECT_NE(curve, "<none>");
    EXPECT_EQ(FitWalk(2), one);
    EXPECT_EQ(FitWalk(8), one);
    // Threads that cannot start leave their jobs to those that did, or to the calling thread.
    EXPECT_EQ(FitWalk(8, 3), one);
    EXPECT_EQ(FitWalk(8, 0), one);
}

TEST(FittingJobs, AnEmptyPassRunsAndEnds)
{
    Seams seams(8);
    job_list* list = NewFittingJobList(0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(NewFittingJob(list), nullptr); // no slot to fit into
    EXPECT_TRUE(RunFittingWorkers(list));
    FreeFittingJobList(list);
}

TEST(FittingJobs, AJobThatThrowsFailsThePassAndStopsTheOthers)
{
    g_probed = 0;
    Seams seams(4, -1, ThrowOnTheTenthJob);
    walk_pass pass(40, 20);
    EXPECT_FALSE(RunFittingWorkers(pass.List));
    int32_t fitted = 0;
    for (int32_t i = 0; i < pass.List->JobCount; ++i)
        fitted += pass.List->Results[i] != nullptr;
    // Once one worker has failed the others take no more jobs.
    EXPECT_LT(fitted, pass.List->JobCount - 4);
    EXPECT_LT(g_probed.load(), pass.List->JobCount);

    // The next pass starts afresh.
    SetFittingWorkerSeams(nullptr);
    walk_pass next(2, 10);
    EXPECT_TRUE(RunFittingWorkers(next.List));
}

TEST(FittingJobs, ParameterJobsOfEveryWidthFitUpToFifteenComponents)
{
    // Jumps allowed: jump knots take a fit towards its knot capacity, where the widest job
    // needs a control of its full width for every knot.
    Seams seams(4);
    ThreadSafeLog log;
    const int32_t sampleCount = 61;
    std::vector<std::vector<float>> samples;
    for (int32_t dimension = 1; dimension <= 16; ++dimension)
    {
        std::vector<float> values;
        for (int32_t s = 0; s < sampleCount; ++s)
            for (int32_t c = 0; c < dimension; ++c)
                values.push_back(float((s / 6) % 2) * 20.0f + float(c) + 0.1f * float(s));
        samples.push_back(values);
    }
    job_list* list = NewFittingJobList(sampleCount, 16);
    for (int32_t d = 0; d < 16; ++d)
    {
        fitting_job* job = NewFittingJob(list);
        job->Samples = samples[size_t(d)].data();
        job->SampleCount = sampleCount;
        job->Dimension = d + 1;
        job->TimeStep = 1.0f / 30;
        job->Compress = 1;
        job->FitFlags = 48 | 2;
        job->Options = WalkJobOptions(0.001f, DaConstant32fType, nullptr, nullptr);
        job->Kind = FittingJobParameter;
        PushFittingJob(list, job);
    }
    EXPECT_TRUE(RunFittingWorkers(list));
    for (int32_t d = 0; d < 15; ++d)
    {
        ASSERT_NE(list->Results[d], nullptr) << d + 1 << " components";
        EXPECT_EQ(GetCurveDimension(list->Results[d]), d + 1);
        // Within a hundredth of every sample, steps and all.
        EXPECT_LT(MeasureCurveError(48, d + 1, 1.0f / 30, list->Results[d], sampleCount,
                                    samples[size_t(d)].data(), nullptr),
                  1e-4);
    }
    // Sixteen components are refused by the compressor, once.
    EXPECT_EQ(list->Results[15], nullptr);
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(TARVO_PARAMETER_CHECK_TEXT)), 1);
    FreeFittingJobList(list);
}

TEST(FittingJobs, TenThousandTinyJobsOnEightWorkers)
{
    Seams seams(8);
    const int32_t jobs = 10000;
    std::vector<float> samples(size_t(jobs) * 3);
    for (int32_t i = 0; i < jobs; ++i)
    {
        samples[size_t(i) * 3] = float(i);
        samples[size_t(i) * 3 + 1] = float(i % 7);
        samples[size_t(i) * 3 + 2] = float(i % 3);
    }
    job_list* list = NewFittingJobList(3, jobs);
    for (int32_t i = 0; i < jobs; ++i)
    {
        fitting_job* job = NewFittingJob(list);
        ASSERT_NE(job, nullptr);
        job->Samples = &samples[size_t(i) * 3];
        job->SampleCount = 3;
        job->Dimension = 1;
        job->TimeStep = 0.5f;
        job->Compress = i % 2;
        job->FitFlags = 48;
        job->Options = WalkJobOptions(0.001f, DaConstant32fType, nullptr, nullptr);
        job->Kind = FittingJobParameter;
        PushFittingJob(list, job);
    }
    EXPECT_TRUE(RunFittingWorkers(list));
    for (int32_t i = 0; i < jobs; ++i)
        ASSERT_NE(list->Results[i], nullptr) << i;
    EXPECT_EQ(CountCurveKnots(list->Results[0]), 1); // 0, 0, 0 without compression: a constant
    FreeFittingJobList(list);
}
