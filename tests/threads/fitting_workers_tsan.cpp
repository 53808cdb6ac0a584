// The curve-fitting workers under ThreadSanitizer: ten thousand tiny jobs on eight workers
// that log from their threads (to the log file and, as the progress window does for lines
// of other threads, into a queue the calling thread empties), a pass whose threads cannot
// all start, and a job that throws while others run. Any race ends the program through the
// sanitizer; a wrong result returns 1.
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/shared/tarvo_progress_log.h"
#include "export/tarvo_fitting_workers.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/base/tarvo_log.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/io/tarvo_log_file.h"

namespace {

int g_failures = 0;

void Check(bool ok, const char* what)
{
    if (!ok)
    {
        std::fprintf(stderr, "failed: %s\n", what);
        ++g_failures;
    }
}

progress_log_queue g_queue;

void QueueLine(LogSeverity, LogCategory, const char*, int32_t, const char* message, void*)
{
    QueueProgressLogText(g_queue, message);
}

struct tiny_pass
{
    std::vector<float> Samples;
    job_list* List;

    // Every 500th job is 16 components wide, which the compressor refuses with a log line.
    explicit tiny_pass(int32_t jobs)
    {
        Samples.resize(size_t(jobs) * 16 * 3);
        for (size_t i = 0; i < Samples.size(); ++i)
            Samples[i] = float(i % 5);
        List = NewFittingJobList(3, jobs);
        for (int32_t i = 0; i < jobs; ++i)
        {
            fitting_job* job = NewFittingJob(List);
            job->Dimension = i % 500 == 1 ? 16 : 1 + i % 4;
            job->Samples = &Samples[size_t(i) * 16 * 3];
            job->SampleCount = 3;
            job->TimeStep = 0.5f;
            job->Compress = i % 3 != 0 || job->Dimension == 16;
            job->FitFlags = 48;
            job->Options.Degree = 2;
            job->Options.DetectFlatCurves = 1;
            job->Options.Tolerance = 0.01f;
            job->Options.ConstantEncoding = DaConstant32fType;
            job->Kind = FittingJobParameter;
            PushFittingJob(List, job);
        }
    }
    ~tiny_pass() { FreeFittingJobList(List); }
    int32_t Fitted() const
    {
        int32_t count = 0;
        for (int32_t i = 0; i < List->JobCount; ++i)
            count += List->Results[i] != nullptr;
        return count;
    }
};

std::atomic<int32_t> g_probed{0};

void ThrowOnceInAWhile(const fitting_job*)
{
    if (g_probed.fetch_add(1) == 300)
        throw std::runtime_error("a job that throws");
}

void Seams(int32_t workers, int32_t startable, void (*probe)(const fitting_job*))
{
    fitting_worker_seams seams = {workers, startable, probe};
    SetFittingWorkerSeams(&seams);
}

} // namespace

int main()
{
    const std::string logPath = std::string(GetTempDirectoryPath()) + "/tarvo_thread_tests.log";
    Check(SelectLogFile(logPath.c_str(), true), "the log file opens");
    LogSink sink = {QueueLine, nullptr};
    SetLogSink(&sink);

    Seams(8, -1, nullptr);
    {
        tiny_pass pass(10000);
        Check(RunFittingWorkers(pass.List), "ten thousand jobs fit");
        Check(pass.Fitted() == 10000 - 20, "every job but the wide ones has a curve");
    }
    const std::string queued = TakeProgressLogText(g_queue);
    size_t lines = 0;
    for (size_t at = queued.find(TARVO_PARAMETER_CHECK_TEXT); at != std::string::npos;
         at = queued.find(TARVO_PARAMETER_CHECK_TEXT, at + 1))
        ++lines;
    Check(lines == 20, "each wide job logs once");

    Seams(8, 3, nullptr);
    {
        tiny_pass pass(2000);
        Check(RunFittingWorkers(pass.List), "three of eight threads fit every job");
        Check(pass.Fitted() == 2000 - 4, "every job of the short pass has a curve");
    }
    Seams(8, 0, nullptr);
    {
        tiny_pass pass(500);
        Check(RunFittingWorkers(pass.List), "the calling thread fits when no thread starts");
        Check(pass.Fitted() == 500 - 1, "every job of the calling thread's pass has a curve");
    }
    Seams(8, -1, ThrowOnceInAWhile);
    {
        tiny_pass pass(10000);
        Check(!RunFittingWorkers(pass.List), "a throw fails the pass");
        Check(pass.Fitted() < 10000 - 20, "the others stop taking jobs");
    }
    SetFittingWorkerSeams(nullptr);
    SetLogSink(nullptr);
    SelectLogFile(nullptr, false);
    DeleteFileByName(logPath.c_str());
    if (g_failures == 0)
        std::printf("fitting workers: no race, every check passed\n");
    return g_failures == 0 ? 0 : 1;
}
