#pragma once
// The curve settings of a settings item, as the fitting jobs of one pass take them: the
// three curves of a bone's transform, and the vector curves of animated parameters and morph
// weights. Only the settings are filled; the caller gives the samples, their count and step.

#include <cstdint>

struct fitting_job;
struct settings_item;

// kind is FittingJobPosition, FittingJobOrientation or FittingJobScaleShear.
void SetBoneCurveJob(fitting_job* job, const settings_item* item, int32_t kind);
// A morph weight's candidates are those of any dimension other than 3, 4 and 9.
void SetVectorCurveJob(fitting_job* job, const settings_item* item, int32_t dimension, bool morphWeight);
