// Between two transform keys a host moves the position and the scale linearly and turns the
// rotation at an even rate along the shorter way, so rigid keys give rigid transforms between
// them.
#pragma once

#include "standin/max_geometry.h"

namespace standin {

// The transform a blend of 0 to 1 of the way from a to b. Each key's 3 by 3 part is split into
// a stretch applied first and a rotation (its polar decomposition); a key that flattens space
// has no rotation to turn, and then every matrix element moves linearly.
Matrix3 BlendTransformKeys(const Matrix3& a, const Matrix3& b, float blend);

} // namespace standin
