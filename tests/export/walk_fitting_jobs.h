#pragma once
// The bone jobs of a seeded walk cycle, queued as the animation export queues them: per bone
// a position, an orientation and a scale-shear job at the exporter's default tolerances.

#include <cstdint>

#include "export/tarvo_fitting_workers.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_curve_quantised.h"
#include "tests/export/walk_samples.h"

inline const TypeDefinition* const kWalkVectorCandidates[] = {DaK32fC32fType, DaK8uC8uType, DaK16uC16uType};
inline const float kWalkPositionIdentity[3] = {0, 0, 0};
inline const float kWalkOrientationIdentity[4] = {0, 0, 0, 1};

inline curve_fit_options WalkJobOptions(float tolerance, const TypeDefinition* constant,
                                        const TypeDefinition* identity, const float* identityValue)
{
    curve_fit_options o = {};
    o.Degree = 2;
    o.DetectFlatCurves = 1;
    o.AcceptOverToleranceCandidates = 1;
    o.Tolerance = tolerance;
    o.JumpTolerance = 10;
    o.CreaseTolerance = 10;
    o.CandidateEncodings = kWalkVectorCandidates;
    o.CandidateCount = 3;
    o.ConstantEncoding = constant;
    o.IdentityEncoding = identity;
    o.IdentityValue = identityValue;
    return o;
}

// False when the list has no slot left or its pool cannot grow.
inline bool QueueWalkJob(job_list* list, const walk_samples& walk, float* samples, int32_t dimension,
                         int32_t kind, int32_t flags, const curve_fit_options& options)
{
    fitting_job* job = NewFittingJob(list);
    if (job == nullptr)
        return false;
    job->Samples = samples;
    job->SampleCount = walk.SampleCount;
    job->Dimension = dimension;
    job->TimeStep = walk.TimeStep;
    job->Compress = 1;
    job->FitFlags = flags;
    job->Options = options;
    job->Kind = kind;
    PushFittingJob(list, job);
    return true;
}

// Three jobs per bone into a list of at least 3 x bones slots; the samples stay the walk's.
inline bool QueueWalkJobs(job_list* list, walk_samples* walk)
{
    const curve_fit_options position = WalkJobOptions(0.01f, D3Constant32fType, DaIdentityType,
                                                      kWalkPositionIdentity);
    const curve_fit_options orientation = WalkJobOptions(
        QuaternionToleranceForDegrees(0.1f), D4Constant32fType, DaIdentityType, kWalkOrientationIdentity);
    const curve_fit_options scaleShear = WalkJobOptions(0.001f, DaConstant32fType, nullptr, nullptr);
    for (walk_bone_samples& bone : walk->Bones)
        if (!QueueWalkJob(list, *walk, bone.Positions.data(), 3, FittingJobPosition, 48, position) ||
            !QueueWalkJob(list, *walk, bone.Orientations.data(), 4, FittingJobOrientation, 49, orientation) ||
            !QueueWalkJob(list, *walk, bone.ScaleShears.data(), 9, FittingJobScaleShear, 48, scaleShear))
            return false;
    return true;
}
