/*
 * Fits a list of curve jobs on several threads and stores one curve per job. A caller makes a
 * list, takes jobs from its pool, fills and pushes them, runs the pass, reads the results by job
 * index and frees the list together with the curves still in it. Making and pushing jobs takes no
 * lock, so both must end before the pass starts. During the pass the workers share the pending
 * chain under the list's lock, while each has its own fitter and writes only the result slots of
 * jobs it took. A fault in one worker stops the others before their next job and makes the pass
 * return false.
 */
#include "export/tarvo_fitting_workers.h"

#include <algorithm>
#include <cfenv>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "rt/anim/tarvo_bspline_solver.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_memory.h"
#include "rt/math/tarvo_kernel_select.h"

namespace {

constexpr int32_t kJobsPerPoolBlock = 4096;
constexpr int32_t kMostWorkers = 8;
constexpr int32_t kFitterDegree = 3;

// The default region. An exception that left a thread procedure would terminate the process, so it
// ends here and becomes the shared flag.
bool PlainWorkerRegion(void (*body)(void* context), void* context, std::atomic<bool>* faulted)
{
    try
    {
        body(context);
        return true;
    }
    catch (...)
    {
        faulted->store(true);
        return false;
    }
}

std::atomic<fitting_worker_region*> g_workerRegion{PlainWorkerRegion};
// Unlike the region pointer this is not atomic, so it must not change while another thread is
// starting a pass. The defaults mean: count from the processors, no limit on started threads, no
// probe.
fitting_worker_seams g_seams = {0, -1, nullptr};

// What the workers of one pass share.
struct worker_pass
{
    job_list* List;
    int32_t FitterDimension;
    fenv_t FloatingPoint; // the calling thread's, taken by every worker
    fitting_worker_region* Region;
    void (*JobProbe)(const fitting_job* job);
    std::atomic<bool> Faulted{false};
};

// One worker's own state. Its fitter lives here, not in the region's frames, so that it is
// freed even when a fault abandons them.
struct worker
{
    worker_pass* Pass;
    spline_fitter* Fitter;
};

// Unlinks the head of the chain, so the job pushed last is taken first; null when nothing is
// pending.
fitting_job* TakeJob(job_list* list)
{
    std::lock_guard<std::mutex> hold(list->Lock);
    fitting_job* job = list->Pending;
    if (job)
    {
        list->Pending = job->Next;
        job->Next = nullptr;
    }
    return job;
}

void FitJobs(void* context)
{
    worker* self = static_cast<worker*>(context);
    worker_pass* pass = self->Pass;
    job_list* list = pass->List;
    // Two samples at least: a pass of one-sample curves still gets a fitter, which those
    // curves never use.
    self->Fitter = NewSplineFitter(kFitterDegree, std::max(list->MaxSampleCount, 2), pass->FitterDimension);
    // A worker without a fitter takes no job and leaves them to the others; this does not count as
    // a fault.
    if (!self->Fitter)
        return;
    // Relaxed order is enough because the flag only ends the loop early; the results become
    // visible to the caller through the joins.
    while (!pass->Faulted.load(std::memory_order_relaxed))
    {
        fitting_job* job = TakeJob(list);
        if (!job)
            break;
        if (pass->JobProbe)
            pass->JobProbe(job);
        curve2* curve = nullptr;
        bool met = false;
        FitCurveJob(self->Fitter, job->Samples, job->Dimension, job->SampleCount, job->TimeStep,
                    job->Compress, job->FitFlags, &job->Options, &curve, &met);
        // No lock is needed: a job is handed out once and its index belongs to it alone.
        list->Results[job->Index] = curve;
    }
}

// The thread procedure: the calling thread's floating-point state, then the jobs inside the
// worker's region.
int FittingWorkerThread(worker* self)
{
    // Rounding and the rest of the floating-point state then match the caller's, so a curve does
    // not depend on which thread fitted it.
    std::fesetenv(&self->Pass->FloatingPoint);
    self->Pass->Region(FitJobs, self, &self->Pass->Faulted);
    FreeSplineFitter(self->Fitter);
    self->Fitter = nullptr;
    return 0;
}

// hardware_concurrency may return 0 when the count is unknown, which becomes 1 worker; 16
// processors give 8. A count set through the seams is taken as it is, even above 8.
int32_t WorkerCount()
{
    if (g_seams.WorkerCount > 0)
        return g_seams.WorkerCount;
    const int32_t processors = int32_t(std::thread::hardware_concurrency());
    return std::clamp(processors, 1, kMostWorkers);
}

// Tables that the fitting fills on first use are settled before any worker can race for
// them: on 32-bit x86 the matrix kernels rest on one processor test.
void SettleFirstUseTables()
{
#if TARVO_KERNEL_SELECTION
    ProcessorHasSse();
#endif
}

// Starts up to `count` threads; fewer when a thread cannot be started.
void StartWorkers(std::vector<worker>& workers, std::vector<std::thread>& threads, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        try
        {
            // Throws what std::thread itself throws on failure, so the simulated shortage takes
            // the same path. With StartableThreads at 0 no thread starts and the calling thread
            // does the work.
            if (g_seams.StartableThreads >= 0 && int32_t(threads.size()) >= g_seams.StartableThreads)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            threads.emplace_back(FittingWorkerThread, &workers[size_t(i)]);
        }
        catch (const std::system_error&)
        {
            return;
        }
    }
}

// Compares bit patterns, so 0 and -0 differ and the caller must clear negative zeros first. A
// single sample counts as unchanging.
bool AllSamplesEqualTheFirst(const float* samples, int32_t dimension, int32_t sampleCount)
{
    const size_t bytes = size_t(dimension) * sizeof(float);
    for (int32_t i = 1; i < sampleCount; ++i)
        if (std::memcmp(samples, samples + int64_t(i) * dimension, bytes) != 0)
            return false;
    return true;
}

// Degree 0; a flat curve has its knot (if any) at time 0 and the first sample as control,
// keys need no knots.
curve2* BuildUncompressedCurve(const TypeDefinition* encoding, int32_t dimension, int32_t knotCount,
                               const float* controls)
{
    // Holds one knot, so encodings other than keyframes may only be built here with a knot count
    // of 0 or 1.
    static const float kKnotAtZero[1] = {0.0f};
    curve_builder builder;
    InitCurveBuilder(&builder, encoding, 0, dimension, knotCount);
    if (encoding != DaKeyframes32fType)
        CurveBuilderSetKnots(&builder, kKnotAtZero);
    CurveBuilderSetControls(&builder, controls);
    return CurveBuilderFinish(&builder);
}

// A constant or identity curve of unchanging samples; null when the options name no
// encoding for it.
curve2* BuildFlatCurve(const float* samples, int32_t dimension, const curve_fit_options* options)
{
    const bool identity = options->IdentityValue && std::memcmp(samples, options->IdentityValue,
                                                                size_t(dimension) * sizeof(float)) == 0;
    if (identity && options->IdentityEncoding)
        return BuildUncompressedCurve(options->IdentityEncoding, dimension, 0, samples);
    // An identity without an encoding of its own is not stored as a constant; it yields null and
    // FitCurveJob falls back to keyframes.
    if (!identity && options->ConstantEncoding)
        return BuildUncompressedCurve(options->ConstantEncoding, dimension, 1, samples);
    return nullptr;
}

// The assignment is not idle: -0 compares equal to 0, so it is overwritten with positive zero and
// loses its sign bit.
void ClearNegativeZeros(float* samples, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        if (samples[i] == 0.0f)
            samples[i] = 0.0f;
}

} // namespace

// The list and its result array share one zero-filled block, so a single deallocation frees both
// and every slot starts null. Negative counts give null.
job_list* NewFittingJobList(int32_t maxSampleCount, int32_t jobCount)
{
    if (maxSampleCount < 0 || jobCount < 0)
        return nullptr;
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    AggrBlockSetAlignment(&block, alignof(job_list));
    AggrBlockZeroFill(&block);
    job_list* list = nullptr;
    curve2** results = nullptr;
    AggrBlockAddArray(&block, &list, sizeof(job_list));
    AggrBlockAddArray(&block, &results, uint64_t(jobCount) * sizeof(curve2*));
    void* memory = AggrBlockAllocate(&block, __FILE__, __LINE__, MemoryUsageWorking);
    if (!memory)
        return nullptr;
    // The block is raw memory, so the mutex is constructed by hand, and FreeFittingJobList
    // destroys it by hand.
    new (&list->Lock) std::mutex();
    list->MaxSampleCount = maxSampleCount;
    list->JobCount = jobCount;
    list->Results = jobCount > 0 ? results : nullptr;
    // Starting at 1 keeps the fitter's dimension positive even if no job is pushed.
    list->MaxDimension = 1;
    StackAllocatorInit(&list->JobPool, sizeof(fitting_job), kJobsPerPoolBlock);
    return list;
}

// Must not run during a pass. A caller that wants to keep a curve has to set its slot to null
// first.
void FreeFittingJobList(job_list* list)
{
    if (!list)
        return;
    for (int32_t i = 0; i < list->JobCount; ++i)
        if (list->Results[i])
            FreeCurve(list->Results[i]);
    StackAllocatorRelease(&list->JobPool);
    list->Lock.~mutex();
    TARVO_DEALLOCATE(list);
}

fitting_job* NewFittingJob(job_list* list)
{
    // Keeps indices inside the result array: a list made for 2 jobs returns null on the third
    // call.
    if (StackAllocatorUnitCount(&list->JobPool) >= list->JobCount)
        return nullptr;
    int32_t index = -1;
    void* unit = StackAllocatorPush(&list->JobPool, &index);
    if (!unit)
        return nullptr;
    fitting_job* job = static_cast<fitting_job*>(unit);
    std::memset(job, 0, sizeof(fitting_job));
    job->Index = index;
    return job;
}

// The job's dimension must be set before this call, as it can raise the size of every fitter.
// Pushing a job twice would corrupt the chain.
void PushFittingJob(job_list* list, fitting_job* job)
{
    list->MaxDimension = std::max(list->MaxDimension, job->Dimension);
    job->Next = list->Pending;
    list->Pending = job;
}

bool RunFittingWorkers(job_list* list)
{
    SettleFirstUseTables();
    worker_pass pass;
    pass.List = list;
    pass.FitterDimension = std::min(list->MaxDimension, FittingWorkerMaxDimension);
    std::fegetenv(&pass.FloatingPoint);
    pass.Region = g_workerRegion.load();
    pass.JobProbe = g_seams.JobProbe;

    const int32_t count = WorkerCount();
    // Sized once and never resized, because the threads hold pointers to its elements.
    std::vector<worker> workers(size_t(count), worker{&pass, nullptr});
    std::vector<std::thread> threads;
    threads.reserve(size_t(count));
    StartWorkers(workers, threads, count);
    // With no thread at all the calling thread is the one worker.
    if (threads.empty())
        FittingWorkerThread(&workers[0]);
    // The pass and the workers live in this frame, so every thread must end before it returns.
    for (std::thread& thread : threads)
        thread.join();
    return !pass.Faulted.load();
}

// Only the compressed path uses the fitter; flat and keyframe curves always report the tolerance
// as met.
void FitCurveJob(spline_fitter* fitter, float* samples, int32_t dimension, int32_t sampleCount,
                 float timeStep, uint8_t compress, int32_t fitFlags, const curve_fit_options* options,
                 curve2** curve, bool* toleranceMet)
{
    *curve = nullptr;
    if (compress)
    {
        *curve = CompressSampledCurve(fitter, uint32_t(fitFlags), options, samples, dimension, sampleCount,
                                      timeStep, toleranceMet);
        return;
    }
    *toleranceMet = true;
    if (options->DetectFlatCurves && sampleCount > 0)
    {
        // Changes the caller's samples in place, so a curve that proves not to be flat is also
        // stored without negative zeros.
        ClearNegativeZeros(samples, int64_t(dimension) * sampleCount);
        if (AllSamplesEqualTheFirst(samples, dimension, sampleCount))
            *curve = BuildFlatCurve(samples, dimension, options);
        if (*curve)
            return;
    }
    *curve = BuildUncompressedCurve(DaKeyframes32fType, dimension, sampleCount, samples);
}

// Null restores the default. A replacement must call the body and set the flag on a fault, since
// its return value is not read. A pass already running keeps the region it loaded.
void SetFittingWorkerRegion(fitting_worker_region* region)
{
    g_workerRegion.store(region ? region : PlainWorkerRegion);
}

fitting_worker_region* GetFittingWorkerRegion() { return g_workerRegion.load(); }

// The seams are copied, so the caller's structure need not outlive the call; null restores the
// defaults.
void SetFittingWorkerSeams(const fitting_worker_seams* seams)
{
    g_seams = seams ? *seams : fitting_worker_seams{0, -1, nullptr};
}
