/*
 * Converts the runtime's float arrays to double-precision Eigen types, measures the largest
 * difference between two results, and makes random inputs. Matrices are read row by row, and
 * quaternions are stored x, y, z, w. A test draws inputs from a seeded generator, runs the float
 * routine and compares it with the same calculation in Eigen.
 */
#pragma once
// Double-precision references and random inputs for the math tests.

#include <Eigen/Dense>

#include <cmath>
#include <random>

using Matrix3d = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;
using Matrix4d = Eigen::Matrix<double, 4, 4, Eigen::RowMajor>;

inline Matrix3d ToMatrix3d(const float* m)
{
    Matrix3d out;
    for (int i = 0; i < 9; ++i)
        out(i / 3, i % 3) = m[i];
    return out;
}

inline Matrix4d ToMatrix4d(const float* m)
{
    Matrix4d out;
    for (int i = 0; i < 16; ++i)
        out(i / 4, i % 4) = m[i];
    return out;
}

// Eigen's constructor takes w first, while the arrays keep it last.
inline Eigen::Quaterniond ToQuaterniond(const float* q) { return Eigen::Quaterniond(q[3], q[0], q[1], q[2]); }

template <typename A, typename B>
double MaxDifference(const A& a, const B& b)
{
    return (a.template cast<double>() - b.template cast<double>()).cwiseAbs().maxCoeff();
}

inline double MaxDifference3(const float* a, const Eigen::Vector3d& b)
{
    return MaxDifference(Eigen::Vector3d(a[0], a[1], a[2]), b);
}

// q and -q are the same rotation, so the nearer of the two signs counts.
inline double QuaternionDistance(const float* q, const Eigen::Quaterniond& r)
{
    Eigen::Vector4d a(q[0], q[1], q[2], q[3]);
    Eigen::Vector4d b(r.x(), r.y(), r.z(), r.w());
    return std::min((a - b).cwiseAbs().maxCoeff(), (a + b).cwiseAbs().maxCoeff());
}

// One engine feeds all the helpers, so adding or reordering draws changes the inputs that follow.
class RandomFloats
{
public:
    explicit RandomFloats(uint32_t seed) : m_engine(seed) {}

    float Uniform(float low, float high)
    {
        return std::uniform_real_distribution<float>(low, high)(m_engine);
    }

    void Fill(float* values, int count, float low = -2.0f, float high = 2.0f)
    {
        for (int i = 0; i < count; ++i)
            values[i] = Uniform(low, high);
    }

    void UnitQuaternion(float* q)
    {
        // Drawn again while the length is below 0.1, so the division cannot meet zero.
        double length = 0.0;
        do
        {
            Fill(q, 4, -1.0f, 1.0f);
            length = std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] +
                               double(q[3]) * q[3]);
        } while (length < 0.1);
        for (int i = 0; i < 4; ++i)
            q[i] = float(q[i] / length);
    }

    // An affine row-vector matrix with a well-conditioned linear part.
    void Affine4x4(float* m)
    {
        // The diagonal moves to 1..5 and the last column becomes (0,0,0,1).
        Fill(m, 16);
        for (int i = 0; i < 3; ++i)
            m[i * 5] += 3.0f;
        m[3] = m[7] = m[11] = 0.0f;
        m[15] = 1.0f;
    }

    // Makes a near-singular matrix unlikely but does not rule it out: off-diagonal values reach 2
    // while the diagonal can be as low as 1.
    void WellConditioned3x3(float* m)
    {
        Fill(m, 9);
        m[0] += 3.0f;
        m[4] += 3.0f;
        m[8] += 3.0f;
    }

private:
    std::mt19937 m_engine;
};
