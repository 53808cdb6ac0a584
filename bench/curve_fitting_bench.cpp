// Curve fitting on the workers: the bone jobs of a seeded walk cycle (position, orientation
// and scale-shear per bone, oversampling 2, the exporter's default tolerances) for B = 20, 60,
// 200 bones and F = 100, 1000, 5000 frames, fitted at W = 1, 2, 4 and 8 workers. The peer is
// the same pass on one worker; the goal is at least 6x at W = 8 on 8 or more cores, with the
// cost linear in B and near linear in F (time per bone sample at W = 1 is printed for that).
// The machine may be shared: speed-ups are only as steady as its load.
#include <algorithm>
#include <cstdio>
#include <thread>

#include "bench/bench_timer.h"
#include "export/tarvo_fitting_workers.h"
#include "tests/export/walk_fitting_jobs.h"

namespace {

// The walk's bone jobs, three per bone; null when they cannot all be queued.
job_list* QueueWalk(walk_samples* walk)
{
    job_list* list = NewFittingJobList(walk->SampleCount, 3 * int32_t(walk->Bones.size()));
    if (list != nullptr && !QueueWalkJobs(list, walk))
    {
        FreeFittingJobList(list);
        return nullptr;
    }
    return list;
}

// Seconds of the pass at `workers`, the best of `runs`; negative when it could not run. The
// samples are copied per run: the workers may rewrite negative zeros in place.
double FitSeconds(const walk_samples& walk, int32_t workers, int runs)
{
    fitting_worker_seams seams = {workers, -1, nullptr};
    SetFittingWorkerSeams(&seams);
    double best = 1e30;
    for (int run = 0; run < runs; ++run)
    {
        walk_samples copy = walk;
        job_list* list = QueueWalk(&copy);
        if (list == nullptr)
            break;
        bool fitted = true;
        const double seconds = BestSeconds(1, [&] { fitted = RunFittingWorkers(list); });
        FreeFittingJobList(list);
        if (!fitted)
            break;
        best = std::min(best, seconds);
    }
    SetFittingWorkerSeams(nullptr);
    return best < 1e30 ? best : -1.0;
}

} // namespace

int main()
{
    std::printf("Curve fitting on the workers, walk cycle, oversampling 2, %u hardware threads; peer: the "
                "same pass on one worker (goal: at least 6x at W = 8 on 8 or more cores)\n",
                std::thread::hardware_concurrency());
    // A pass to warm up first-use tables and the allocator, so the first W = 1 is not penalised.
    FitSeconds(MakeWalkSamples(7, 20, 100), 1, 1);
    for (int32_t bones : {20, 60, 200})
        for (int32_t frames : {100, 1000, 5000})
        {
            const walk_samples walk = MakeWalkSamples(7, bones, frames);
            const int runs = int64_t(bones) * frames >= 200000 ? 1 : 3;
            const double one = FitSeconds(walk, 1, runs);
            if (one < 0.0)
            {
                std::fprintf(stderr, "B = %d, F = %d: the pass failed\n", bones, frames);
                return 1;
            }
            std::printf("  B = %3d, F = %4d: W = 1 %8.4f s (%.3f us per bone sample)", bones, frames, one,
                        one * 1e6 / (double(bones) * walk.SampleCount));
            for (int32_t workers : {2, 4, 8})
            {
                const double seconds = FitSeconds(walk, workers, runs);
                if (seconds < 0.0)
                {
                    std::fprintf(stderr, "\nB = %d, F = %d, W = %d: the pass failed\n", bones, frames,
                                 workers);
                    return 1;
                }
                std::printf("  W = %d %8.4f s (%.2fx)", workers, seconds, one / seconds);
            }
            std::printf("\n");
        }
    return 0;
}
