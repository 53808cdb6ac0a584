#pragma once
// What the math routines fall back on when a 3 by 3 matrix is singular: a double-precision
// singular value decomposition, so that the pseudo-inverse and the polar rotation of such a
// matrix are defined instead of left to whatever the output held before.

// M = U diag(Sigma) V^T; U and V are row-major with the singular vectors as columns,
// Sigma descends. Singular values below a relative 1e-6 of the largest count as zero, and
// their left vectors complete U to an orthonormal basis.
struct SingularValueDecomposition
{
    double U[9];
    double Sigma[3];
    double V[9];
    int Rank;
};

void DecomposeSingularValues(const float* m, SingularValueDecomposition* svd);
// V diag(1 / Sigma, zero where Sigma is zero) U^T.
void PseudoInverseMatrix3x3(float* out, const float* m);
// The proper rotation closest to M (U V^T with the smallest singular direction turned
// when that would mirror); the identity for the zero matrix.
void PolarRotationMatrix3x3(float* out, const float* m);
