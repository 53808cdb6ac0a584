#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "crash/tarvo_crash.h"
#include "crash/tarvo_crash_prompts.h"
#include "crash_test_support.h"
#include "export/winxx/tarvo_guarded_region.h"

namespace {

struct region_probe
{
    volatile int reached = 0; // how far the body got; the optimiser may not move these stores
};

__attribute__((noinline)) void WriteThroughNull(region_probe* probe)
{
    probe->reached = 1;
    // A page of our own that may not be touched: Wine may have the null page mapped.
    static void* const fenced = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    *static_cast<volatile int*>(fenced) = 1;
    probe->reached = 2;
}

__attribute__((noinline)) void DivideByZero(region_probe* probe)
{
    probe->reached = 1;
    volatile int zero = 0;
    volatile int quotient = 7 / zero;
    (void)quotient;
    probe->reached = 2;
}

void ThrowRuntimeError(region_probe* probe)
{
    probe->reached = 1;
    throw std::runtime_error("inside the region");
}

void ThrowInteger(region_probe* probe)
{
    probe->reached = 1;
    throw 42;
}

// A fault a few frames down, as an export would meet it deep in a stage.
__attribute__((noinline)) void FaultDeep(region_probe* probe, int depth)
{
    volatile char room[64] = {};
    (void)room;
    if (depth == 0)
        WriteThroughNull(probe);
    else
        FaultDeep(probe, depth - 1);
}

void FaultFiveDown(region_probe* probe) { FaultDeep(probe, 5); }

void CatchItsOwn(region_probe* probe)
{
    try
    {
        throw std::runtime_error("handled where it arises");
    }
    catch (const std::exception&)
    {
        probe->reached = 2;
    }
}

void Complete(region_probe* probe) { probe->reached = 2; }

template <void (*F)(region_probe*)>
void Body(void* context)
{
    F(static_cast<region_probe*>(context));
}

class GuardedRegion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        crash_reporter_info info;
        InitCrashReporterInfo(&info);
        info.application_name = "TarvoExporter";
        info.version = "2.9.12.0";
        SetCrashReporterInfo(&info);
    }
    void TearDown() override
    {
        crash_reporter_info info;
        InitCrashReporterInfo(&info);
        SetCrashReporterInfo(&info);
    }
    // No upload may leave the machine, whatever a wrong flow answers.
    refused_port refused_;
    endpoints_scope endpoints_{refused_.port(), refused_.port(), refused_.port()};
};

TEST_F(GuardedRegion, EveryFaultAndThrowRunsTheReporterAndLeavesTheRegion)
{
    struct failing_case
    {
        const char* name;
        void (*body)(void*);
    };
    const failing_case cases[] = {
        {"write through null", Body<WriteThroughNull>},
        {"integer division by zero", Body<DivideByZero>},
        {"fault five frames down", Body<FaultFiveDown>},
        {"thrown std::runtime_error", Body<ThrowRuntimeError>},
        {"thrown int", Body<ThrowInteger>},
    };
    for (const failing_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        region_probe probe;
        box_answerer answerer({{kCrashHandlerTitle, IDCANCEL}});
        EXPECT_FALSE(RunGuardedRegion(c.body, &probe));
        const auto seen = answerer.finish();
        EXPECT_EQ(probe.reached, 1);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].expected);
    }
}

TEST_F(GuardedRegion, BodiesThatEndNormallyShowNothing)
{
    for (void (*body)(void*) : {Body<Complete>, Body<CatchItsOwn>})
    {
        region_probe probe;
        box_answerer answerer({});
        EXPECT_TRUE(RunGuardedRegion(body, &probe));
        EXPECT_TRUE(answerer.finish().empty());
        EXPECT_EQ(probe.reached, 2);
    }
}

// After the region the thread is an ordinary one again: a fault outside every region is
// not the reporter's, and a later region guards as the first did.
TEST_F(GuardedRegion, RegionsEndCleanlyAndCanBeEnteredAgain)
{
    region_probe first;
    {
        box_answerer answerer({{kCrashHandlerTitle, IDCANCEL}});
        EXPECT_FALSE(RunGuardedRegion(Body<WriteThroughNull>, &first));
        answerer.finish();
    }
    bool caught_outside = false;
    try
    {
        throw std::logic_error("outside");
    }
    catch (const std::logic_error&)
    {
        caught_outside = true;
    }
    EXPECT_TRUE(caught_outside);
    region_probe nested;
    box_answerer answerer({{kCrashHandlerTitle, IDCANCEL}});
    auto outer = [](void* context) {
        RunGuardedRegion(Body<ThrowInteger>, context);
        static_cast<region_probe*>(context)->reached = 3;
    };
    EXPECT_FALSE(RunGuardedRegion(outer, &nested));
    EXPECT_EQ(answerer.finish().size(), 1u);
    EXPECT_EQ(nested.reached, 1);
}

} // namespace
