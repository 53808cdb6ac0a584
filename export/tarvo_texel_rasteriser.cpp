#include "export/tarvo_texel_rasteriser.h"

#include "rt/base/tarvo_single_precision.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr int32_t kHalf = 9;
// Beyond 2^24 a float holds no fraction, and column after column would round onto each other.
constexpr float kTexelCoordinateLimit = 16777216.0f;

// ---- Nine-float halves ----

void NineDifference(float* out, const float* a, const float* b)
{
    for (int32_t i = 0; i < kHalf; ++i)
        out[i] = a[i] - b[i];
}

void NineScaleInPlace(float* out, float s)
{
    for (int32_t i = 0; i < kHalf; ++i)
        out[i] *= s;
}

void NineScale(float* out, float s, const float* a)
{
    for (int32_t i = 0; i < kHalf; ++i)
        out[i] = s * a[i];
}

void NineAccumulate(float* out, float s, const float* a)
{
    for (int32_t i = 0; i < kHalf; ++i)
        out[i] += s * a[i];
}

void NineStep(float* out, const float* a, float s, const float* d)
{
    for (int32_t i = 0; i < kHalf; ++i)
        out[i] = a[i] + s * d[i];
}

// ---- Records ----

// (b - a) / (b[slot] - a[slot]), that slot 1 and the zero slot 0.
void DerivativeAlong(texel_record* out, const texel_record* a, const texel_record* b, int32_t slot)
{
    float inverse = 1.0f / (b->Values[slot] - a->Values[slot]);
    NineDifference(out->Values, b->Values, a->Values);
    NineDifference(out->Values + kHalf, b->Values + kHalf, a->Values + kHalf);
    NineScaleInPlace(out->Values, inverse);
    NineScaleInPlace(out->Values + kHalf, inverse);
    out->Values[slot] = 1.0f;
    out->Values[TexelRecordZero] = 0.0f;
}

// Judged as stored floats, not as the wider numbers an x87 unit may hold.
bool IsFinite(float value)
{
    float stored = RoundedToType(value);
    return stored - stored == 0.0f;
}

void RecordFromCorner(texel_record* out, int32_t width, int32_t height, const rasteriser_vertex* vertex,
                      const rasteriser_frame* frame)
{
    float* v = out->Values;
    v[TexelRecordX] = RoundedToType(vertex->U * static_cast<float>(width));
    v[TexelRecordY] = RoundedToType(vertex->V * static_cast<float>(height));
    v[TexelRecordZero] = 0.0f;
    std::memcpy(v + TexelRecordPosition, vertex->Position, sizeof(vertex->Position));
    std::memcpy(v + TexelRecordNormal, vertex->Normal, sizeof(vertex->Normal));
    std::memcpy(v + TexelRecordFrame, frame->Tangent, sizeof(frame->Tangent));
    std::memcpy(v + TexelRecordFrame + 3, frame->Binormal, sizeof(frame->Binormal));
    std::memcpy(v + TexelRecordFrame + 6, frame->Normal, sizeof(frame->Normal));
}

bool TexelPointUsable(const texel_record& record)
{
    for (int32_t slot = TexelRecordX; slot <= TexelRecordY; ++slot)
        if (!(std::fabs(record.Values[slot]) < kTexelCoordinateLimit))
            return false;
    return true;
}

// ---- Straight lines of records ----

// The records along a straight line from Start, stepped by PerUnit per unit of one slot.
// Unusable when the line spans nothing along that slot (or so little that its other texel
// coordinate's steps overflow): such a line bounds nothing of positive size and is never
// stepped along. Attributes do not decide it: whatever they hold, the pieces tile the triangle.
struct RecordLine
{
    const texel_record* Start;
    const texel_record* End;
    texel_record PerUnit;
    int32_t Slot;
    bool Usable;
};

void MakeLine(RecordLine* line, const texel_record* start, const texel_record* end, int32_t slot)
{
    line->Start = start;
    line->End = end;
    line->Slot = slot;
    line->Usable = end->Values[slot] > start->Values[slot];
    if (!line->Usable)
        return;
    DerivativeAlong(&line->PerUnit, start, end, slot);
    line->Usable = IsFinite(line->PerUnit.Values[TexelRecordX]) &&
                   IsFinite(line->PerUnit.Values[TexelRecordY]);
}

// The line's record where its slot equals at, the ends exactly; the other of X and Y clamped
// into [low, high], where rounding could otherwise push it past the band it lies in.
void LineAt(const RecordLine& line, float at, float low, float high, texel_record* out)
{
    if (at == line.Start->Values[line.Slot])
        *out = *line.Start;
    else if (at == line.End->Values[line.Slot])
        *out = *line.End;
    else
    {
        float s = at - line.Start->Values[line.Slot];
        NineStep(out->Values, line.Start->Values, s, line.PerUnit.Values);
        NineStep(out->Values + kHalf, line.Start->Values + kHalf, s, line.PerUnit.Values + kHalf);
        out->Values[line.Slot] = at;
    }
    float& other = out->Values[(line.Slot == TexelRecordX) ? TexelRecordY : TexelRecordX];
    other = std::fmin(std::fmax(other, low), high);
}

// ---- Row parts, intervals and pieces ----

struct RowWalk
{
    const texel_callback* Callback;
    int32_t Row;
    float Top; // the part's upper and lower lines
    float Bottom;
};

// One interval [x0, x1] of a row part between an upper and a lower boundary.
void WalkSpan(const RowWalk& walk, float x0, float x1, const RecordLine& upper, const RecordLine& lower)
{
    texel_record upperLeft, lowerLeft, upperRight, lowerRight;
    LineAt(upper, x0, walk.Top, walk.Bottom, &upperLeft);
    LineAt(lower, x0, walk.Top, walk.Bottom, &lowerLeft);
    int32_t column = static_cast<int32_t>(std::floor(x0));
    int32_t lastColumn = static_cast<int32_t>(std::floor(x1));
    for (; column <= lastColumn; ++column)
    {
        float right = (column == lastColumn) ? x1 : static_cast<float>(column + 1);
        LineAt(upper, right, walk.Top, walk.Bottom, &upperRight);
        LineAt(lower, right, walk.Top, walk.Bottom, &lowerRight);
        walk.Callback->Function(walk.Callback->UserData, column, walk.Row, &upperLeft, &upperRight,
                                &lowerLeft, &lowerRight);
        upperLeft = upperRight;
        lowerLeft = lowerRight;
    }
}

void OrderByX(const texel_record** a, const texel_record** b)
{
    if ((*b)->Values[TexelRecordX] < (*a)->Values[TexelRecordX])
        std::swap(*a, *b);
}

void SortFour(float* x)
{
    for (int32_t i = 1; i < 4; ++i)
        for (int32_t j = i; j > 0 && x[j] < x[j - 1]; --j)
            std::swap(x[j], x[j - 1]);
}

// The trapezoid of one row part: two records on its upper line and two on its lower line.
// Between its four corners' X values it lies under one of its sides and over another.
void WalkTrapezoid(const RowWalk& walk, const texel_record* upperA, const texel_record* upperB,
                   const texel_record* lowerA, const texel_record* lowerB)
{
    OrderByX(&upperA, &upperB);
    OrderByX(&lowerA, &lowerB);
    RecordLine upperLine, lowerLine, leftSide, rightSide;
    MakeLine(&upperLine, upperA, upperB, TexelRecordX);
    MakeLine(&lowerLine, lowerA, lowerB, TexelRecordX);
    bool leftLeansRight = upperA->Values[TexelRecordX] >= lowerA->Values[TexelRecordX];
    bool rightLeansRight = upperB->Values[TexelRecordX] >= lowerB->Values[TexelRecordX];
    // A side is walked from its left end.
    MakeLine(&leftSide, leftLeansRight ? lowerA : upperA, leftLeansRight ? upperA : lowerA, TexelRecordX);
    MakeLine(&rightSide, rightLeansRight ? lowerB : upperB, rightLeansRight ? upperB : lowerB, TexelRecordX);
    float upperLeftX = upperA->Values[TexelRecordX], upperRightX = upperB->Values[TexelRecordX];
    float lowerLeftX = lowerA->Values[TexelRecordX], lowerRightX = lowerB->Values[TexelRecordX];
    float x[4] = {upperLeftX, upperRightX, lowerLeftX, lowerRightX};
    SortFour(x);
    for (int32_t interval = 0; interval < 3; ++interval)
    {
        float x0 = x[interval], x1 = x[interval + 1];
        if (!(x1 > x0))
            continue;
        float middle = x0 + (x1 - x0) * 0.5f;
        const RecordLine& upper = (middle < upperLeftX)    ? leftSide
                                  : (middle > upperRightX) ? rightSide
                                                           : upperLine;
        const RecordLine& lower = (middle < lowerLeftX)    ? leftSide
                                  : (middle > lowerRightX) ? rightSide
                                                           : lowerLine;
        if (upper.Usable && lower.Usable)
            WalkSpan(walk, x0, x1, upper, lower);
    }
}

// The part of row `row` between the lines Y = top and Y = bottom, bounded by the long edge
// and one short edge.
void WalkRowPart(const texel_callback* callback, int32_t row, float top, float bottom,
                 const RecordLine& longEdge, const RecordLine& shortEdge)
{
    if (!(bottom > top) || !shortEdge.Usable)
        return;
    RowWalk walk = {callback, row, top, bottom};
    const float noClamp = kTexelCoordinateLimit;
    texel_record longTop, longBottom, shortTop, shortBottom;
    LineAt(longEdge, top, -noClamp, noClamp, &longTop);
    LineAt(longEdge, bottom, -noClamp, noClamp, &longBottom);
    LineAt(shortEdge, top, -noClamp, noClamp, &shortTop);
    LineAt(shortEdge, bottom, -noClamp, noClamp, &shortBottom);
    WalkTrapezoid(walk, &longTop, &shortTop, &longBottom, &shortBottom);
}

void SortByY(const texel_record** corners)
{
    for (int32_t i = 1; i < 3; ++i)
        for (int32_t j = i; j > 0 && corners[j]->Values[TexelRecordY] < corners[j - 1]->Values[TexelRecordY];
             --j)
            std::swap(corners[j], corners[j - 1]);
}

bool HasArea(const texel_record& a, const texel_record& b, const texel_record& c)
{
    double abX = static_cast<double>(b.Values[TexelRecordX]) - a.Values[TexelRecordX];
    double abY = static_cast<double>(b.Values[TexelRecordY]) - a.Values[TexelRecordY];
    double acX = static_cast<double>(c.Values[TexelRecordX]) - a.Values[TexelRecordX];
    double acY = static_cast<double>(c.Values[TexelRecordY]) - a.Values[TexelRecordY];
    return abX * acY - abY * acX != 0.0;
}

} // namespace

void RasteriseTriangle(int32_t width, int32_t height, const rasteriser_vertex* vertexA,
                       const rasteriser_frame* frameA, const rasteriser_vertex* vertexB,
                       const rasteriser_frame* frameB, const rasteriser_vertex* vertexC,
                       const rasteriser_frame* frameC, const texel_callback* callback)
{
    texel_record records[3];
    RecordFromCorner(&records[0], width, height, vertexA, frameA);
    RecordFromCorner(&records[1], width, height, vertexB, frameB);
    RecordFromCorner(&records[2], width, height, vertexC, frameC);
    for (const texel_record& record : records)
        if (!TexelPointUsable(record))
            return;
    if (!HasArea(records[0], records[1], records[2]))
        return;
    const texel_record* corners[3] = {&records[0], &records[1], &records[2]};
    SortByY(corners);
    const texel_record* top = corners[0];
    const texel_record* middle = corners[1];
    const texel_record* bottom = corners[2];
    RecordLine longEdge, upperEdge, lowerEdge;
    MakeLine(&longEdge, top, bottom, TexelRecordY);
    MakeLine(&upperEdge, top, middle, TexelRecordY);
    MakeLine(&lowerEdge, middle, bottom, TexelRecordY);
    if (!longEdge.Usable)
        return;
    float topY = top->Values[TexelRecordY], middleY = middle->Values[TexelRecordY];
    float bottomY = bottom->Values[TexelRecordY];
    int32_t lastRow = static_cast<int32_t>(std::floor(bottomY));
    for (int32_t row = static_cast<int32_t>(std::floor(topY)); row <= lastRow; ++row)
    {
        float bandTop = std::fmax(static_cast<float>(row), topY);
        float bandBottom = std::fmin(static_cast<float>(row + 1), bottomY);
        if (middleY > bandTop && middleY < bandBottom)
        {
            WalkRowPart(callback, row, bandTop, middleY, longEdge, upperEdge);
            WalkRowPart(callback, row, middleY, bandBottom, longEdge, lowerEdge);
        }
        else
            WalkRowPart(callback, row, bandTop, bandBottom, longEdge,
                        (bandBottom <= middleY) ? upperEdge : lowerEdge);
    }
}

void TexelRecordDerivative(texel_record* out, const texel_record* a, const texel_record* b)
{
    DerivativeAlong(out, a, b, TexelRecordX);
}

void TexelRecordScale(texel_record* out, float s, const texel_record* a)
{
    NineScale(out->Values, s, a->Values);
    NineScale(out->Values + kHalf, s, a->Values + kHalf);
}

void TexelRecordStep(texel_record* out, const texel_record* a, float s, const texel_record* d)
{
    NineStep(out->Values, a->Values, s, d->Values);
    NineStep(out->Values + kHalf, a->Values + kHalf, s, d->Values + kHalf);
}

void TexelRecordAccumulate(texel_record* out, float s, const texel_record* a)
{
    NineAccumulate(out->Values, s, a->Values);
    NineAccumulate(out->Values + kHalf, s, a->Values + kHalf);
}
