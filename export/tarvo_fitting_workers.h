#pragma once
// Curve fitting of one pass (the bones and animated parameters of an animation, or the
// channels of one morph record) on worker threads. The calling thread samples every curve,
// queues one job per curve and runs the workers; each worker owns a spline fitter, takes
// jobs from the head of the list under the list's lock and writes its curve into the job's
// own result slot, so the results do not depend on how many workers there are or in which
// order they finish.
//
// Each worker runs its jobs in a region of its own (the guarded region of the export's
// platform): a fault or a throw in one job is reported once, stops the others from taking
// jobs, and fails the pass instead of the host.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "rt/anim/tarvo_compress_curve.h"
#include "rt/base/tarvo_stack_allocator.h"

struct curve2;
struct spline_fitter;

enum : int32_t
{
    FittingJobPosition = 0,
    FittingJobOrientation = 1,
    FittingJobScaleShear = 2,
    FittingJobParameter = 3, // an animated parameter or a morph weight
};

struct fitting_job
{
    const char* Name; // the bone's, or null; not used by the fitting
    float* Samples; // Dimension x SampleCount floats, the caller's; negative zeros may become +0
    int32_t SampleCount;
    int32_t Dimension;
    float TimeStep; // seconds between samples
    uint8_t Compress; // fit and compress; otherwise a constant, identity or keyframe curve
    int32_t FitFlags;
    curve_fit_options Options;
    int32_t Kind;
    int64_t Index; // the job's result slot
    fitting_job* Next; // the next pending job
};

struct job_list
{
    int32_t MaxSampleCount; // the most samples of any job of the pass
    int32_t JobCount; // result slots
    curve2** Results; // one per job, null until its job is fitted
    fitting_job* Pending;
    int32_t MaxDimension; // the widest job queued: every worker's fitter is sized for it
    StackAllocator JobPool; // jobs stay where they were made
    std::mutex Lock; // guards Pending while the workers run
};

// Null when out of memory.
job_list* NewFittingJobList(int32_t maxSampleCount, int32_t jobCount);
// Frees every result curve, the jobs and the list; null is ignored.
void FreeFittingJobList(job_list* list);

// A cleared job whose Index is its result slot, or null (no slot is left, or the pool cannot
// grow): such a curve is simply not fitted. Queuing happens before the workers start.
fitting_job* NewFittingJob(job_list* list);
void PushFittingJob(job_list* list, fitting_job* job);

// Fits every queued job. False when a job faulted or threw: that worker reported it, the
// others stopped taking jobs, and the caller must fail what it was building. Every worker
// has ended when it returns, whatever the answer.
bool RunFittingWorkers(job_list* list);

// One job's curve into *curve (null when none can be made).
void FitCurveJob(spline_fitter* fitter, float* samples, int32_t dimension, int32_t sampleCount,
                 float timeStep, uint8_t compress, int32_t fitFlags, const curve_fit_options* options,
                 curve2** curve, bool* toleranceMet);

// The region one worker runs its jobs in: body(context) on the calling thread, true when it
// returned, false after a fault or a throw. The regions of one pass share `faulted`: the
// first to fail sets it, before anything else, and is the only one to report.
typedef bool fitting_worker_region(void (*body)(void* context), void* context, std::atomic<bool>* faulted);
// The export operation installs its platform's guarded region; null puts back the plain
// region, which catches throws and reports nothing.
void SetFittingWorkerRegion(fitting_worker_region* region);
fitting_worker_region* GetFittingWorkerRegion();

// What tests change: the worker count (0: one per processor, at most 8), how many threads
// may start before starting fails (-1: no limit), and a probe that sees every job just
// before it is fitted, on the worker that fits it (null: none).
struct fitting_worker_seams
{
    int32_t WorkerCount;
    int32_t StartableThreads;
    void (*JobProbe)(const fitting_job* job);
};
// Null puts back the defaults.
void SetFittingWorkerSeams(const fitting_worker_seams* seams);
