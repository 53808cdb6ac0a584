#pragma once
// The exporter's candidate encodings for each kind of curve, in its order (DaK32fC32f, which
// curve compression passes over, first), and the identity values of the kinds, for the
// curve-fitting tests and benchmark.

#include "rt/anim/tarvo_curve_diagonal.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_curve_line.h"
#include "rt/anim/tarvo_curve_quantised.h"
#include "rt/anim/tarvo_curve_quaternion.h"

inline const TypeDefinition* const PositionCandidates[] = {DaK32fC32fType, D3I1K8uC8uType, D3I1K16uC16uType,
                                                           D3K8uC8uType,   D3K16uC16uType, D3I1K32fC32fType};
inline const TypeDefinition* const OrientationCandidates[] = {DaK32fC32fType, D4nK8uC7uType, D4nK16uC15uType};
inline const TypeDefinition* const ScaleShearCandidates[] = {
    DaK32fC32fType, D9I1K8uC8uType,   D9I3K8uC8uType,  DaK8uC8uType,
    DaK16uC16uType, D9I1K16uC16uType, D9I3K16uC16uType};
inline const TypeDefinition* const VectorCandidates[] = {DaK32fC32fType, DaK8uC8uType, DaK16uC16uType};

inline const float ZeroValue[16] = {};
inline const float IdentityQuaternion[4] = {0.0f, 0.0f, 0.0f, 1.0f};
inline const float IdentityMatrix3x3[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
