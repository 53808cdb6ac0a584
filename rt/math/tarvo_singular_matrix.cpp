/*
 * Factors a 3 by 3 float matrix in double precision and builds the pseudo-inverse and the nearest
 * rotation from the factors. DecomposeSingularValues diagonalises M^T M by Jacobi rotations, which
 * gives V and the squared singular values, sorts them, then derives each left vector as M v /
 * sigma. Left vectors whose singular value counts as zero are filled in last by
 * CompleteLeftVectors, which needs Rank and the earlier columns of U. No state outlives a call.
 */
#include "rt/math/tarvo_singular_matrix.h"

#include <cmath>

namespace {

// Working from M^T M squares the singular values, so a double rounding error near 1e-16 of the
// largest square shows up as about 1e-8 in Sigma. The tolerance has to stay above that noise.
constexpr double RankTolerance = 1e-6;

double& At(double* m, int row, int column) { return m[row * 3 + column]; }

void SetIdentity(double* m)
{
    for (int i = 0; i < 9; ++i)
        m[i] = (i % 4 == 0) ? 1.0 : 0.0;
}

// One Jacobi rotation that zeroes a[p][q] of the symmetric matrix; v collects them.
void JacobiRotate(double* a, double* v, int p, int q)
{
    double apq = At(a, p, q);
    if (apq == 0.0)
        return;
    // t is the smaller root for the tangent, so the angle stays within 45 degrees. With diagonal
    // entries 2 and 2 and apq 1, theta is 0, t is 1, and the entries become 1 and 3.
    double theta = (At(a, q, q) - At(a, p, p)) / (2.0 * apq);
    double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
    double c = 1.0 / std::sqrt(t * t + 1.0);
    double s = t * c;
    double rotated[9];
    for (int k = 0; k < 3; ++k) // a * J
    {
        double akp = At(a, k, p), akq = At(a, k, q);
        for (int j = 0; j < 3; ++j)
            rotated[k * 3 + j] = At(a, k, j);
        rotated[k * 3 + p] = c * akp - s * akq;
        rotated[k * 3 + q] = s * akp + c * akq;
    }
    for (int k = 0; k < 3; ++k) // J^T * (a * J)
    {
        double rpk = rotated[p * 3 + k], rqk = rotated[q * 3 + k];
        At(a, p, k) = c * rpk - s * rqk;
        At(a, q, k) = s * rpk + c * rqk;
        for (int j = 0; j < 3; ++j)
            if (j != p && j != q)
                At(a, j, k) = rotated[j * 3 + k];
    }
    // Written as exact zeros because the products above leave rounding residue, which would keep
    // feeding later rotations.
    At(a, p, q) = At(a, q, p) = 0.0;
    for (int k = 0; k < 3; ++k)
    {
        double vkp = At(v, k, p), vkq = At(v, k, q);
        At(v, k, p) = c * vkp - s * vkq;
        At(v, k, q) = s * vkp + c * vkq;
    }
}

void SymmetricEigenvectors(double* a, double* v)
{
    SetIdentity(v);
    for (int sweep = 0; sweep < 64; ++sweep)
    {
        double off = At(a, 0, 1) * At(a, 0, 1) + At(a, 0, 2) * At(a, 0, 2) + At(a, 1, 2) * At(a, 1, 2);
        double diagonal = At(a, 0, 0) * At(a, 0, 0) + At(a, 1, 1) * At(a, 1, 1) + At(a, 2, 2) * At(a, 2, 2);
        // Both sums are of squares, so 1e-30 means off-diagonal entries near 1e-15 of the
        // diagonal. Input that is not a number never passes the test and ends with the sweep
        // limit.
        if (off <= 1e-30 * diagonal || off == 0.0)
            return;
        JacobiRotate(a, v, 0, 1);
        JacobiRotate(a, v, 0, 2);
        JacobiRotate(a, v, 1, 2);
    }
}

void SwapColumns(double* m, int i, int j)
{
    for (int k = 0; k < 3; ++k)
    {
        double t = At(m, k, i);
        At(m, k, i) = At(m, k, j);
        At(m, k, j) = t;
    }
}

void SortDescending(double* sigma, double* v)
{
    for (int i = 0; i < 2; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (sigma[j] > sigma[i])
            {
                double t = sigma[i];
                sigma[i] = sigma[j];
                sigma[j] = t;
                SwapColumns(v, i, j);
            }
}

void CrossColumns(double* m, int out, int a, int b)
{
    int i1 = 1, i2 = 2;
    for (int k = 0; k < 3; ++k, i1 = (i1 + 1) % 3, i2 = (i2 + 1) % 3)
        At(m, k, out) = At(m, i1, a) * At(m, i2, b) - At(m, i2, a) * At(m, i1, b);
}

// A unit column perpendicular to column a, for a matrix of rank 1.
void PerpendicularColumn(double* m, int out, int a)
{
    // Crossing with the axis where the unit column is smallest keeps the product far from zero:
    // its squared length is at least 2/3. For (1, 0, 0) the axis is y and the result (0, 0, 1).
    int smallest = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(At(m, k, a)) < std::fabs(At(m, smallest, a)))
            smallest = k;
    double axis[3] = {0.0, 0.0, 0.0};
    axis[smallest] = 1.0;
    double length = 0.0;
    for (int k = 0; k < 3; ++k)
    {
        int i1 = (k + 1) % 3, i2 = (k + 2) % 3;
        At(m, k, out) = At(m, i1, a) * axis[i2] - At(m, i2, a) * axis[i1];
        length += At(m, k, out) * At(m, k, out);
    }
    for (int k = 0; k < 3; ++k)
        At(m, k, out) /= std::sqrt(length);
}

void CompleteLeftVectors(SingularValueDecomposition* svd)
{
    // With U equal to V, U V^T is the identity, which is what the polar rotation of a zero matrix
    // relies on.
    if (svd->Rank == 0)
    {
        for (int i = 0; i < 9; ++i)
            svd->U[i] = svd->V[i];
        return;
    }
    if (svd->Rank == 1)
        PerpendicularColumn(svd->U, 1, 0);
    if (svd->Rank <= 2)
        CrossColumns(svd->U, 2, 0, 1);
}

double Determinant(const double* m)
{
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

} // namespace

void DecomposeSingularValues(const float* m, SingularValueDecomposition* svd)
{
    double gram[9]; // M^T M
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += double(m[k * 3 + i]) * double(m[k * 3 + j]);
            gram[i * 3 + j] = sum;
        }
    SymmetricEigenvectors(gram, svd->V);
    // Rounding can leave a zero eigenvalue slightly negative, so it is clamped before the root.
    for (int i = 0; i < 3; ++i)
        svd->Sigma[i] = std::sqrt(gram[i * 4] > 0.0 ? gram[i * 4] : 0.0);
    SortDescending(svd->Sigma, svd->V);

    svd->Rank = 0;
    for (int i = 0; i < 3; ++i)
    {
        // For Sigma 10, 1, 5e-6 the limit is 1e-5, so the third becomes 0 and Rank stays 2. The
        // descending order makes the nonzero values a leading run, which lets Rank serve as a loop
        // bound.
        if (!(svd->Sigma[i] > 0.0 && svd->Sigma[i] > RankTolerance * svd->Sigma[0]))
        {
            svd->Sigma[i] = 0.0;
            continue;
        }
        svd->Rank = i + 1;
        for (int k = 0; k < 3; ++k) // u_i = M v_i / sigma_i
        {
            double sum = 0.0;
            for (int j = 0; j < 3; ++j)
                sum += double(m[k * 3 + j]) * At(svd->V, j, i);
            At(svd->U, k, i) = sum / svd->Sigma[i];
        }
    }
    CompleteLeftVectors(svd);
}

void PseudoInverseMatrix3x3(float* out, const float* m)
{
    SingularValueDecomposition svd;
    DecomposeSingularValues(m, &svd);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            double sum = 0.0;
            // Stopping at Rank avoids dividing by a zero Sigma; a zero matrix gives all zeros.
            for (int k = 0; k < svd.Rank; ++k)
                sum += At(svd.V, i, k) * At(svd.U, j, k) / svd.Sigma[k];
            out[i * 3 + j] = float(sum);
        }
}

void PolarRotationMatrix3x3(float* out, const float* m)
{
    SingularValueDecomposition svd;
    DecomposeSingularValues(m, &svd);
    double rotation[9];
    // A negative determinant means a mirror; flipping the last column of U, the one with the
    // smallest Sigma, makes the second pass a rotation. For diag(3, 2, -1) the first pass gives
    // diag(1, 1, -1), the second the identity.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                rotation[i * 3 + j] = At(svd.U, i, 0) * At(svd.V, j, 0) + At(svd.U, i, 1) * At(svd.V, j, 1) +
                                      At(svd.U, i, 2) * At(svd.V, j, 2);
        if (Determinant(rotation) >= 0.0)
            break;
        for (int k = 0; k < 3; ++k)
            At(svd.U, k, 2) = -At(svd.U, k, 2);
    }
    for (int i = 0; i < 9; ++i)
        out[i] = float(rotation[i]);
}
