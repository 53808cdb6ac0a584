// Points, colours, boxes and the host's 4-by-3 matrix. Matrices use the row-vector
// convention: rows 0 to 2 are the axes, row 3 the translation, and p * M maps a point.
#pragma once

#include <cmath>
#include <type_traits>

struct Point2
{
    float x = 0, y = 0;
    Point2() = default;
    Point2(float x_, float y_) : x(x_), y(y_) {}
};

struct Point3
{
    // Indexing counts floats from x, so these must stay adjacent and in this order.
    float x = 0, y = 0, z = 0;
    Point3() = default;
    // Takes any mix of arithmetic types and narrows each to float, so Point3(1, 0, 0) and doubles
    // work without casts. The enable_if takes this constructor out of overload resolution for
    // other argument types.
    template <class X, class Y, class Z,
              class = std::enable_if_t<std::is_arithmetic_v<X> && std::is_arithmetic_v<Y> &&
                                       std::is_arithmetic_v<Z>>>
    Point3(X x_, Y y_, Z z_) : x(float(x_)), y(float(y_)), z(float(z_))
    {}
    // 0, 1 and 2 give x, y and z. The index is not checked.
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
    Point3 operator+(const Point3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Point3 operator-(const Point3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Point3 operator-() const { return {-x, -y, -z}; }
    Point3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Point3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Point3& operator+=(const Point3& o) { return *this = *this + o; }
    Point3& operator-=(const Point3& o) { return *this = *this - o; }
    Point3& operator*=(float s) { return *this = *this * s; }
    // Exact comparison without tolerance: values that differ only by rounding are unequal, and a
    // NaN is unequal even to itself.
    bool operator==(const Point3& o) const { return x == o.x && y == o.y && z == o.z; }
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
};
typedef Point3 UVVert;
typedef Point3 VertColor;

inline Point3 operator*(float s, const Point3& p) { return p * s; }
inline float DotProd(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Point3 CrossProd(const Point3& a, const Point3& b)
{
    // Follows the cyclic order x, y, z: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1). Swapping the
    // arguments flips the sign.
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const Point3& p) { return p.Length(); }
inline Point3 Normalize(const Point3& p)
{
    float n = p.Length();
    // A zero vector comes back unchanged instead of being divided by zero, so the result has
    // length 1 or 0.
    return n > 0 ? p / n : p;
}

struct Point4
{
    float x = 0, y = 0, z = 0, w = 0;
    Point4() = default;
    Point4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

struct Color
{
    float r = 0, g = 0, b = 0;
    Color() = default;
    Color(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}
    // Explicit, so that a point does not turn into a colour unnoticed; the conversion the other
    // way is implicit.
    explicit Color(const Point3& p) : r(p.x), g(p.y), b(p.z) {}
    operator Point3() const { return {r, g, b}; }
};

struct AColor
{
    float r = 0, g = 0, b = 0, a = 1;
    AColor() = default;
    AColor(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
};

struct IPoint2
{
    int x = 0, y = 0;
};

class Matrix3
{
public:
    Matrix3() { IdentityMatrix(); }
    Matrix3(const Point3& x, const Point3& y, const Point3& z, const Point3& t) : rows_{x, y, z, t} {}

    void IdentityMatrix() { *this = Matrix3(Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3()); }
    void Zero() { *this = Matrix3(Point3(), Point3(), Point3(), Point3()); }
    const Point3& GetRow(int i) const { return rows_[i]; }
    void SetRow(int i, const Point3& row) { rows_[i] = row; }
    Point3& operator[](int i) { return rows_[i]; }
    const Point3& operator[](int i) const { return rows_[i]; }
    Point3 GetTrans() const { return rows_[3]; }
    void SetTrans(const Point3& t) { rows_[3] = t; }
    void NoTrans() { rows_[3] = Point3(); }
    // Inherits the exact comparison, so a matrix that is identity only up to rounding gives false.
    bool IsIdentity() const { return *this == Matrix3(); }
    bool operator==(const Matrix3& o) const
    {
        return rows_[0] == o.rows_[0] && rows_[1] == o.rows_[1] && rows_[2] == o.rows_[2] &&
               rows_[3] == o.rows_[3];
    }

    // Applies this matrix first and then b.
    Matrix3 operator*(const Matrix3& b) const
    {
        Matrix3 m;
        // The axes are directions, so b's translation must not reach them. Only row 3 is a point
        // and goes through PointTransform: a translation of (1, 0, 0) followed by a scale of 2
        // ends up as (2, 0, 0).
        for (int i = 0; i < 3; ++i)
            m.rows_[i] = b.VectorTransform(rows_[i]);
        m.rows_[3] = b.PointTransform(rows_[3]);
        return m;
    }
    Matrix3& operator*=(const Matrix3& b) { return *this = *this * b; }
    Point3 PointTransform(const Point3& p) const { return VectorTransform(p) + rows_[3]; }
    Point3 VectorTransform(const Point3& v) const { return rows_[0] * v.x + rows_[1] * v.y + rows_[2] * v.z; }

    // The signed volume spanned by the three axes; the translation plays no part. Zero means that
    // the axes are flattened and Inverse has no true result.
    float Determinant() const { return DotProd(CrossProd(rows_[0], rows_[1]), rows_[2]); }
    // 1 when the axes form a left-handed frame (the matrix mirrors).
    int Parity() const { return Determinant() < 0 ? 1 : 0; }

    // Multiplying on the right turns the result about the origin of the target space, so the
    // translation row turns too.
    void RotateX(float angle) { *this = *this * axis_rotation(0, angle); }
    void RotateY(float angle) { *this = *this * axis_rotation(1, angle); }
    void RotateZ(float angle) { *this = *this * axis_rotation(2, angle); }
    // Multiplying on the left turns points before the rest of the matrix applies, so the
    // translation row stays as it was.
    void PreRotateX(float angle) { *this = axis_rotation(0, angle) * *this; }
    void PreRotateY(float angle) { *this = axis_rotation(1, angle) * *this; }
    void PreRotateZ(float angle) { *this = axis_rotation(2, angle) * *this; }
    void Translate(const Point3& t) { rows_[3] += t; }
    void Scale(const Point3& s)
    {
        // Includes row 3, which makes this the same as multiplying by ScaleMatrix(s) on the right:
        // the translation is scaled as well.
        for (int i = 0; i < 4; ++i)
            rows_[i] = Point3(rows_[i].x * s.x, rows_[i].y * s.y, rows_[i].z * s.z);
    }

private:
    static Matrix3 axis_rotation(int axis, float angle)
    {
        // The angle is in radians, as std::cos and std::sin take it.
        float c = std::cos(angle), s = std::sin(angle);
        Matrix3 m;
        // The two axes that turn, in cyclic order: axis 1 gives a = 2 and b = 0. For axis 2 and a
        // quarter turn, row 0 becomes (0, 1, 0) and row 1 (-1, 0, 0), so x goes to y and y to -x.
        int a = (axis + 1) % 3, b = (axis + 2) % 3;
        m.rows_[a][a] = c;
        m.rows_[a][b] = s;
        m.rows_[b][a] = -s;
        m.rows_[b][b] = c;
        return m;
    }

    Point3 rows_[4];
};

inline Point3 operator*(const Point3& p, const Matrix3& m) { return m.PointTransform(p); }
inline Point3 VectorTransform(const Matrix3& m, const Point3& v) { return m.VectorTransform(v); }

inline Matrix3 Inverse(const Matrix3& m)
{
    const Point3 &a = m[0], &b = m[1], &c = m[2];
    float det = m.Determinant();
    // A determinant of exactly zero makes every element of the result zero, where a division would
    // give infinities.
    float inv = det != 0 ? 1.0f / det : 0.0f;
    // The rows are the cofactors of m, already transposed; times inv they undo the axes.
    Point3 r0(b.y * c.z - b.z * c.y, a.z * c.y - a.y * c.z, a.y * b.z - a.z * b.y);
    Point3 r1(b.z * c.x - b.x * c.z, a.x * c.z - a.z * c.x, a.z * b.x - a.x * b.z);
    Point3 r2(b.x * c.y - b.y * c.x, a.y * c.x - a.x * c.y, a.x * b.y - a.y * b.x);
    Matrix3 r(r0 * inv, r1 * inv, r2 * inv, Point3());
    // Needs the inverted axes in place. Scale 2 with translation (4, 0, 0) inverts to scale 0.5
    // with translation (-2, 0, 0).
    r.SetTrans(-r.VectorTransform(m.GetTrans()));
    return r;
}

inline Matrix3 TransMatrix(const Point3& t)
{
    Matrix3 m;
    m.SetTrans(t);
    return m;
}

inline Matrix3 ScaleMatrix(const Point3& s)
{
    Matrix3 m;
    m.Scale(s);
    return m;
}

class Box3
{
public:
    Point3 pmin, pmax;
    // The empty box has its bounds reversed, so that the first point added replaces both.
    Box3() : pmin(1e30f, 1e30f, 1e30f), pmax(-1e30f, -1e30f, -1e30f) {}
    Box3(const Point3& lo, const Point3& hi) : pmin(lo), pmax(hi) {}
    // Looking at x is enough, since a box is emptied and grown on all three axes together.
    bool IsEmpty() const { return pmin.x > pmax.x; }
    void Init() { *this = Box3(); }
    Box3& operator+=(const Point3& p)
    {
        for (int i = 0; i < 3; ++i)
        {
            // Both ends are tested separately, with no else: the first point added to an empty box
            // must become minimum and maximum at once.
            if (p[i] < pmin[i])
                pmin[i] = p[i];
            if (p[i] > pmax[i])
                pmax[i] = p[i];
        }
        return *this;
    }
    Point3 Min() const { return pmin; }
    Point3 Max() const { return pmax; }
    // For the empty box the bounds cancel out and this gives the origin.
    Point3 Center() const { return (pmin + pmax) * 0.5f; }
    Point3 operator[](int corner) const
    {
        // Bits 0, 1 and 2 of the corner number choose the maximum in x, y and z: corner 5 is
        // maximum x, minimum y, maximum z.
        return Point3(corner & 1 ? pmax.x : pmin.x, corner & 2 ? pmax.y : pmin.y,
                      corner & 4 ? pmax.z : pmin.z);
    }
    // The box of this box's eight corners mapped by m.
    Box3 operator*(const Matrix3& m) const
    {
        Box3 out;
        // Mapping the reversed bounds would produce a huge box that no longer counts as empty.
        if (IsEmpty())
            return out;
        // All eight are needed, because a rotation can make any corner the outermost one on some
        // axis.
        for (int i = 0; i < 8; ++i)
            out += (*this)[i] * m;
        return out;
    }
};
