// Identities of host classes and interfaces, and host time.
#pragma once

#include <cstdint>

// The same type that the Windows headers give this name. C++ allows an identical typedef to be
// repeated, so both can be included together.
typedef unsigned long ULONG;
typedef uint32_t SClass_ID;
// Counted in ticks. At 4800 ticks per second an int reaches about 124 hours either side of zero.
typedef int TimeValue;

class Class_ID
{
public:
    constexpr Class_ID() = default;
    constexpr Class_ID(uint32_t a, uint32_t b) : a_(a), b_(b) {}
    constexpr uint32_t PartA() const { return a_; }
    constexpr uint32_t PartB() const { return b_; }
    // Both halves must agree. CLASS_ROOT_NODE and CLASS_NODE share the first half and differ only
    // in the second, so comparing PartA alone would confuse them.
    constexpr bool operator==(const Class_ID& o) const { return a_ == o.a_ && b_ == o.b_; }
    constexpr bool operator!=(const Class_ID& o) const { return !(*this == o); }

private:
    uint32_t a_ = 0, b_ = 0;
};

// Built like Class_ID but a type of its own, so the compiler rejects a class identity where an
// interface identity is expected.
class Interface_ID
{
public:
    constexpr Interface_ID() = default;
    constexpr Interface_ID(uint32_t a, uint32_t b) : a_(a), b_(b) {}
    constexpr uint32_t PartA() const { return a_; }
    constexpr uint32_t PartB() const { return b_; }
    constexpr bool operator==(const Interface_ID& o) const { return a_ == o.a_ && b_ == o.b_; }

private:
    uint32_t a_ = 0, b_ = 0;
};

// Super classes of the host's objects.
constexpr SClass_ID SUPER_CLASS_DERIVED_OBJECT = 0x02;
constexpr SClass_ID SUPER_CLASS_GEOMETRIC = 0x10;
constexpr SClass_ID SUPER_CLASS_CAMERA = 0x20;
constexpr SClass_ID SUPER_CLASS_LIGHT = 0x30;
constexpr SClass_ID SUPER_CLASS_SHAPE = 0x40;
constexpr SClass_ID SUPER_CLASS_HELPER = 0x50;
constexpr SClass_ID SUPER_CLASS_XREF_OBJECT = 0x60;
constexpr SClass_ID SUPER_CLASS_NODE = 0x01;
constexpr SClass_ID SUPER_CLASS_MODIFIER = 0x810;
constexpr SClass_ID SUPER_CLASS_CONTROL_MATRIX = 0x9008;
constexpr SClass_ID SUPER_CLASS_CONTROL_FLOAT = 0x9003;
constexpr SClass_ID SUPER_CLASS_SCENE_EXPORT = 0xA20;
constexpr SClass_ID SUPER_CLASS_MATERIAL = 0xC00;
constexpr SClass_ID SUPER_CLASS_TEXMAP = 0xC10;
constexpr SClass_ID SUPER_CLASS_UVGEN = 0xC20;
constexpr SClass_ID SUPER_CLASS_CUSTATTRIB = 0xC30;
constexpr SClass_ID SUPER_CLASS_PARAMETER_BLOCK = 0x82;
constexpr SClass_ID SUPER_CLASS_NOTE_TRACK = 0x98;

// Classes the stand-in implements.
constexpr Class_ID CLASS_TRIOBJECT(9, 0);
constexpr Class_ID CLASS_PATCHOBJECT(0x1030, 0);
constexpr Class_ID CLASS_SPLINE_SHAPE(0x0A, 0);
constexpr Class_ID CLASS_LINE_SHAPE(0x6F2B1C01, 0x2A7D4E02);
constexpr Class_ID CLASS_SPHERE(0x11, 0);
constexpr Class_ID CLASS_BOX(0x10, 0);
constexpr Class_ID CLASS_CAPSULE(0x6D3D77AC, 0x79C939A9);
constexpr Class_ID CLASS_DUMMY_HELPER(0x876234, 0);
constexpr Class_ID CLASS_TARGET(0x1020, 0);
constexpr Class_ID CLASS_DERIVED_OBJECT(0x1FC3, 0);
constexpr Class_ID CLASS_STANDARD_MATERIAL(2, 0);
constexpr Class_ID CLASS_MULTI_MATERIAL(0x200, 0);
constexpr Class_ID CLASS_COMPOSITE_MATERIAL(0x61DC0CD7, 0x13640AF6);
constexpr Class_ID CLASS_BITMAP_TEXTURE(0x240, 0);
constexpr Class_ID CLASS_STANDARD_UVGEN(0x100, 0x2004);
constexpr Class_ID CLASS_SKIN(9815843, 87654);
constexpr Class_ID CLASS_MORPHER(0x17BB6854, 0xA5CBA2A3);
// Collapses the pipeline below it into a plain object, custom attributes kept.
constexpr Class_ID CLASS_COLLAPSE_MODIFIER(0x5C5B50F7, 0x60397CA1);
constexpr Class_ID CLASS_KEYED_TRANSFORM(0x2005, 0);
constexpr Class_ID CLASS_KEYED_FLOAT(0x2007, 0);
constexpr Class_ID CLASS_DEFAULT_NOTE_TRACK(255, 0);
constexpr Class_ID CLASS_PARAMETER_BLOCK(0x8A0, 0);
constexpr Class_ID CLASS_CUSTOM_ATTRIBUTE(0x5E0B0001, 0x1E0A0001);
constexpr Class_ID CLASS_ROOT_NODE(0x1, 0x1);
constexpr Class_ID CLASS_NODE(0x1, 0);

// Interfaces reached through GetInterface.
constexpr ULONG I_SKIN = 0x10000;
// A pair, unlike I_SKIN, which is a plain number: the two kinds of identity cannot be compared or
// exchanged.
constexpr Interface_ID MESH_NORMAL_SPEC_INTERFACE(0x0A4E770B, 0x47AA3CF9);

// Divides evenly by common frame rates: 200 ticks per frame at 24 frames per second, 192 at 25 and
// 160 at 30.
constexpr int TIME_TICKSPERSEC = 4800;

// A span of time with both ends included. The ends are stored as given, neither ordered nor
// checked; with the start after the end, no time lies inside.
class Interval
{
public:
    constexpr Interval() = default;
    constexpr Interval(TimeValue start, TimeValue end) : start_(start), end_(end) {}
    constexpr TimeValue Start() const { return start_; }
    constexpr TimeValue End() const { return end_; }
    void Set(TimeValue start, TimeValue end)
    {
        start_ = start;
        end_ = end;
    }
    void SetStart(TimeValue t) { start_ = t; }
    void SetEnd(TimeValue t) { end_ = t; }
    // Interval(0, 160) holds both 0 and 160, which makes 161 ticks.
    constexpr bool InInterval(TimeValue t) const { return t >= start_ && t <= end_; }
    constexpr bool operator==(const Interval& o) const { return start_ == o.start_ && end_ == o.end_; }

private:
    // The default is the single time 0, not an empty span.
    TimeValue start_ = 0, end_ = 0;
};

// The literal is unsigned, hence the cast; the result is the lowest int, and negating it
// overflows.
constexpr TimeValue TIME_NegInfinity = int(0x80000000);
constexpr TimeValue TIME_PosInfinity = 0x7FFFFFFF;
// InInterval is true for every TimeValue. Its length does not fit an int, so End() - Start() must
// not be computed on it.
constexpr Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);
