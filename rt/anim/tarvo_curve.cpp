/*
 * Reads, rewrites and builds curves by passing the work to one row of a table of encodings.
 * Reading picks the row from the Format byte in the data and falls back to a row that yields
 * nothing when that byte cannot be used; building picks it from a type definition and stores its
 * index as Format. A builder is filled first, optionally given knots, controls or samples,
 * measured, and then finished. Measuring and finishing run the same storage plan, so the size
 * asked for matches the layout written. Finishing also frees a self-allocated builder, whether or
 * not it succeeds.
 */
#include "rt/anim/tarvo_curve.h"

#include <cstring>

#include "rt/anim/tarvo_curve_diagonal.h"
#include "rt/anim/tarvo_curve_encoding.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_curve_line.h"
#include "rt/anim/tarvo_curve_quantised.h"
#include "rt/anim/tarvo_curve_quaternion.h"
#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_assert.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"

constinit const TypeDefinition CurveDataHeaderType[] = {
    Member(UInt8Member, "Format"),
    Member(UInt8Member, "Degree"),
    EndOfMembers(),
};

constinit const TypeDefinition Curve2Type[] = {
    Member(VariantReferenceMember, "CurveData"),
    EndOfMembers(),
};

// The position of a row is the number stored in the data: Build writes the index found here as
// Format, and EncodingOf uses Format to index back. Moving a row would make existing data read
// with another layout.
constinit const curve_encoding* const CurveEncodingTable[CurveEncodingCount] = {
    &DaKeyframes32fEncoding, &DaK32fC32fEncoding,    &DaIdentityEncoding, &DaConstant32fEncoding,
    &D3Constant32fEncoding,  &D4Constant32fEncoding, &DaK16uC16uEncoding, &DaK8uC8uEncoding,
    &D4nK16uC15uEncoding,    &D4nK8uC7uEncoding,     &D3K16uC16uEncoding, &D3K8uC8uEncoding,
    &D9I1K16uC16uEncoding,   &D9I3K16uC16uEncoding,  &D9I1K8uC8uEncoding, &D9I3K8uC8uEncoding,
    &D3I1K32fC32fEncoding,   &D3I1K16uC16uEncoding,  &D3I1K8uC8uEncoding,
};

namespace {

const char kInvalidFormatWillFail[] =
    "Invalid format specified for a tarvo_curve2 - creating this curve will fail";

// A curve with no data, or whose Format names no row, holds nothing that can be read: it
// counts as the identity of no components, and nothing of its data is touched.
void ReadNothing(const curve2*, int32_t, int32_t count, float* knots, float*, const float*)
{
    // Only a request for a single knot gets a value, which gives ReadCurveKnot a defined time.
    // Longer requests leave the knot buffer as it was, and controls are not written at all.
    if (count == 1 && knots != nullptr)
        knots[0] = 0.0f;
}
void WriteNothing(curve2*, int32_t, int32_t, const float*, const float*) {}
void PlanNothing(AggrBlockBuilder*, const curve_builder*, void**) {}
void CopyNothing(curve2*, const curve2*) {}

// This row stays outside CurveEncodingTable and has no type, so no type search can return it. It
// lets the dispatchers call through a row without testing the curve first.
constinit const curve_encoding kUnreadableEncoding = EncodingRow<LocateFirstKnot>(
    nullptr, "unreadable", ReturnZero, ReturnZero, ReadNothing, WriteNothing, PlanNothing, CopyNothing,
    DoNothing);

const curve_data_header* HeaderOf(const curve2* curve)
{
    return static_cast<const curve_data_header*>(curve->CurveData.Object);
}

// Format must be tested before it is used as an index: it is a byte and can hold up to 255, while
// the table ends at 18.
bool Readable(const curve2* curve)
{
    const curve_data_header* header = HeaderOf(curve);
    return header != nullptr && header->Format < CurveEncodingCount;
}

const curve_encoding& EncodingOf(const curve2* curve)
{
    return Readable(curve) ? *CurveEncodingTable[HeaderOf(curve)->Format] : kUnreadableEncoding;
}

// Unreadable data is reported as the identity format, so IsIdentityCurve and IsFlatCurve answer
// true for it and no caller goes on to cast the data.
int32_t FormatOf(const curve2* curve)
{
    return Readable(curve) ? int32_t{HeaderOf(curve)->Format} : int32_t{CurveFormatDaIdentity};
}

// The special forms of a DaK32fC32f curve are told by its two counts.
bool SplineCounts(const curve2* curve, uint32_t* knots, uint32_t* controls)
{
    // The outputs stay unwritten on this path, so callers may look at the counts only after a true
    // result; the && chains below depend on that.
    if (FormatOf(curve) != CurveFormatDaK32fC32f)
        return false;
    const auto* data = CurveDataAs<curve_data_DaK32fC32f>(curve);
    *knots = data->KnotCount;
    *controls = data->ControlCount;
    return true;
}

// Zero is the failure value for sizes. A total of 2147483647 bytes is still returned, while one
// byte more gives 0 because it would not fit the signed result.
int32_t SizeOrZero(uint64_t size)
{
    if (size == 0 || size > uint64_t{INT32_MAX})
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryCurves);
        return 0;
    }
    return static_cast<int32_t>(size);
}

int32_t PlannedSize(const curve_builder* builder, bool withRecord)
{
    if (builder == nullptr)
        return 0;
    if (builder->EncodingIndex < 0)
    {
        TARVO_LOG_ERROR(LogCategoryCurves,
                        "Invalid format specified for a tarvo_curve2 - returning size of 0");
        return 0;
    }
    // No memory is involved here: the plan only adds up the parts. The record is added before the
    // data, as in Build, so that any padding between them is counted the same way.
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    void* record = nullptr;
    if (withRecord)
        AggrBlockAddArray(&block, &record, sizeof(curve2));
    void* data = nullptr;
    CurveEncodingTable[builder->EncodingIndex]->PlanStorage(&block, builder, &data);
    return SizeOrZero(AggrBlockSize(&block, __FILE__, __LINE__));
}

void FillBuilder(curve_builder* builder, const TypeDefinition* type, int32_t degree, int32_t dimension,
                 int32_t knotCount)
{
    // Clearing leaves the knots, controls and copy source null and SelfAllocated at 0, so callers
    // set CopySource or SelfAllocated only after this call. An unknown type is logged but not
    // refused here; the index of -1 remains and makes the later build fail.
    std::memset(builder, 0, sizeof *builder);
    builder->EncodingType = type;
    builder->EncodingIndex = FindCurveEncodingIndex(type);
    builder->Degree = uint32_t(degree);
    builder->Dimension = uint32_t(dimension);
    builder->KnotCount = uint32_t(knotCount);
    builder->SampleCount = -1;
    builder->SampleDimension = -1;
    if (builder->EncodingIndex < 0)
        TARVO_LOG_ERROR(LogCategoryCurves, kInvalidFormatWillFail);
}

void FillBuilderFromCurve(curve_builder* builder, const curve2* curve)
{
    // The copy reads the source through the row its type names, and the counts through the
    // row its Format names: a file's data whose Format says otherwise (or that is missing)
    // would be read with another record's layout, so it is not even measured.
    int32_t index = FindCurveEncodingIndex(curve->CurveData.Type);
    // For example, a type that matches row 6 with data whose Format is 7 takes the else branch.
    // The builder then has index -1, so its size is 0 and finishing it fails.
    if (index >= 0 && Readable(curve) && HeaderOf(curve)->Format == index)
        FillBuilder(builder, curve->CurveData.Type, GetCurveDegree(curve), GetCurveControlDimension(curve),
                    CountCurveKnots(curve));
    else
        FillBuilder(builder, nullptr, 0, 0, 0);
    builder->CopySource = curve;
}

curve_builder* AllocateBuilder()
{
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    curve_builder* builder = nullptr;
    AggrBlockAddArray(&block, &builder, sizeof(curve_builder));
    return static_cast<curve_builder*>(AggrBlockAllocate(&block, __FILE__, __LINE__, MemoryUsageBuilder));
}

// Empty sources are only meaningful where the encoding holds no value (the identity, and
// the empty forms of keys and of float B-splines); a constant would copy from nothing and a
// quantised writer would read the knot before the first.
bool MayBuildWithoutValues(int32_t encoding)
{
    return encoding == CurveFormatDaIdentity || encoding == CurveFormatDaK32fC32f ||
           encoding == CurveFormatDaKeyframes32f;
}

// Returns null when the builder has enough to build from, otherwise the message to log. A copy
// source wins over the arrays, and knots together with controls are accepted for any encoding.
const char* SourceProblem(const curve_builder* builder)
{
    if (builder->CopySource != nullptr || (builder->Controls != nullptr && builder->Knots != nullptr))
        return nullptr;
    // Controls may come without knots in two cases: a single knot, whose time WriteContent takes
    // as 0, or degree 0 keys in DaKeyframes32f. Three controls for a quantised encoding without
    // knots are refused.
    if (builder->Controls != nullptr)
    {
        bool keys = builder->Degree == 0 && builder->EncodingIndex == CurveFormatDaKeyframes32f;
        return builder->KnotCount == 1 || keys ? nullptr : "Unknown curve type - returning NULL";
    }
    if (builder->KnotCount == 0 && MayBuildWithoutValues(builder->EncodingIndex))
        return nullptr;
    return "Need either a source curve to copy, or both knot and control arrays - returning NULL";
}

// The knot array of a curve built without knots.
constinit const float kSingleKnotAtZero[1] = {0.0f};

// Relies on SourceProblem having accepted the builder and on the record already pointing at placed
// storage. A copy ignores the knot and control arrays.
void WriteContent(const curve_builder* builder, const curve_encoding& encoding, curve2* curve)
{
    if (builder->CopySource != nullptr)
    {
        encoding.CopyFrom(curve, builder->CopySource);
        return;
    }
    int32_t knotCount = int32_t(builder->KnotCount);
    int32_t dimension = int32_t(builder->Dimension);
    // Keys may have been accepted without knots, so the knot pointer is handed on as it is,
    // possibly null. The one-element substitute below would be too short for more than one key.
    if (builder->EncodingIndex == CurveFormatDaKeyframes32f)
    {
        encoding.WriteKnots(curve, knotCount, dimension, builder->Knots, builder->Controls);
        return;
    }
    if (builder->KnotCount == 0 || builder->Controls != nullptr)
    {
        // The substitute holds one float, which is enough because only a curve with one knot or
        // none gets here without a knot array. A constant given by controls alone is thus written
        // with its knot at 0.
        const float* knots = builder->Knots != nullptr ? builder->Knots : kSingleKnotAtZero;
        encoding.WriteKnots(curve, knotCount, dimension, knots, builder->Controls);
    }
}

// The builder may be gone after this call, so callers return at once and do not touch it again.
curve2* Fail(curve_builder* builder, const char* message)
{
    TARVO_LOG_ERROR(LogCategoryCurves, message);
    FreeCurveBuilder(builder);
    return nullptr;
}

// The core of both finishes: memory holds the curve2 record first when placeRecord is set.
curve2* Build(curve_builder* builder, curve2* curveOut, void* memory, bool placeRecord)
{
    // Clearing comes before any test so that each failure below leaves curveOut empty. It also
    // means curveOut must not be the record that CopySource points to, as its data pointer would
    // be lost before the copy.
    if (curveOut != nullptr)
        *curveOut = curve2{{nullptr, nullptr}};
    if (builder == nullptr)
    {
        TARVO_LOG_ERROR(LogCategoryCurves, "Invalid curve_builder address - returning NULL");
        return nullptr;
    }
    // This has to precede the table lookup below, which would otherwise index with -1.
    if (builder->EncodingIndex < 0)
        return Fail(builder, "Invalid format specified for a tarvo_curve2 - returning NULL");
    if (memory == nullptr || (curveOut == nullptr && !placeRecord))
        return Fail(builder, "Out of memory or invalid address for curve - returning NULL");
    if (const char* problem = SourceProblem(builder))
        return Fail(builder, problem);

    const curve_encoding& encoding = *CurveEncodingTable[builder->EncodingIndex];
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    AggrBlockZeroFill(&block);
    // With a caller's record the block holds the data alone. With placeRecord the record becomes
    // the first part of the block, and its pointer, like that of the data, is usable only after
    // AggrBlockPlace.
    curve2* record = curveOut;
    if (placeRecord)
        AggrBlockAddArray(&block, &record, sizeof(curve2));
    void* data = nullptr;
    encoding.PlanStorage(&block, builder, &data);
    // A plan the caller could not have sized (it is refused, or past the 32-bit range).
    if (block.Refused || block.TotalSize > uint64_t{INT32_MAX})
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryCurves);
        // Only the builder is released here. The memory still belongs to the caller, and
        // CurveBuilderFinish frees its own block when it sees null.
        FreeCurveBuilder(builder);
        return nullptr;
    }
    AggrBlockPlace(&block, __FILE__, __LINE__, memory);
    TARVO_ASSERT(record != nullptr && data != nullptr);

    // The builder's own type pointer is stored, not the table's. A curve built from a definition
    // found by structure therefore keeps pointing at that definition, which must live as long as
    // the curve.
    record->CurveData.Type = builder->EncodingType;
    record->CurveData.Object = data;
    // Type, data pointer and header are set before the encoding's functions receive the record,
    // since they reach their data through it. Degree is kept in one byte, so 255 is the highest
    // that survives.
    auto* header = static_cast<curve_data_header*>(data);
    header->Format = uint8_t(builder->EncodingIndex);
    header->Degree = uint8_t(builder->Degree);
    if (builder->SampleCount != -1 && builder->InputSamples != nullptr)
        encoding.ReviewSamples(record, builder->SampleCount, builder->SampleDimension, builder->InputSamples);
    WriteContent(builder, encoding, record);
    FreeCurveBuilder(builder);
    return record;
}

} // namespace

int32_t FindCurveEncodingIndex(const TypeDefinition* type)
{
    if (type == nullptr)
        return -1;
    // The table's own definitions are found by address; copies (from files) by structure.
    for (int32_t i = 0; i < CurveEncodingCount; ++i)
        if (CurveEncodingTable[i]->Type == type)
            return i;
    // Structures are compared only after the address search has failed for the whole table, so an
    // exact address wins over an earlier row that merely looks alike. Among structural matches the
    // lowest index is returned.
    for (int32_t i = 0; i < CurveEncodingCount; ++i)
        if (TypesMatchByName(CurveEncodingTable[i]->Type, type))
            return i;
    return -1;
}

// Keys exist in two forms: their own format, and a DaK32fC32f record with no knots but some
// controls. Counts of 0 knots and 12 controls mean keys, while 0 and 0 mean the identity.
bool IsKeyframeCurve(const curve2* curve)
{
    uint32_t knots, controls;
    return FormatOf(curve) == CurveFormatDaKeyframes32f ||
           (SplineCounts(curve, &knots, &controls) && knots == 0 && controls > 0);
}

bool IsIdentityCurve(const curve2* curve)
{
    uint32_t knots, controls;
    return FormatOf(curve) == CurveFormatDaIdentity ||
           (SplineCounts(curve, &knots, &controls) && knots == 0 && controls == 0);
}

bool IsFlatCurve(const curve2* curve)
{
    // The range test relies on the identity and the three constant formats being numbered 2 to 5
    // without a gap. Outside it only a DaK32fC32f curve can be flat, with one knot or empty; a
    // quantised curve or a key list with a single entry is not reported as flat.
    int32_t format = FormatOf(curve);
    if (format >= CurveFormatDaIdentity && format <= CurveFormatD4Constant32f)
        return true;
    uint32_t knots, controls;
    return SplineCounts(curve, &knots, &controls) && (knots == 1 || (knots == 0 && controls == 0));
}

bool IsFlatNonIdentityCurve(const curve2* curve) { return IsFlatCurve(curve) && !IsIdentityCurve(curve); }

int32_t CountCurveKnots(const curve2* curve) { return EncodingOf(curve).KnotCount(curve); }

int32_t GetCurveDimension(const curve2* curve) { return EncodingOf(curve).Dimension(curve); }

// A curve may report components and yet store no controls. With 3 components and no knots this
// gives 0, which is the value WriteCurveKnots compares with.
int32_t GetCurveControlDimension(const curve2* curve)
{
    return CountCurveKnots(curve) == 0 ? 0 : GetCurveDimension(curve);
}

int32_t GetCurveDegree(const curve2* curve) { return Readable(curve) ? HeaderOf(curve)->Degree : 0; }

const curve_data_DaK32fC32f* GetDaK32fC32fCurveData(const curve2* curve)
{
    return FormatOf(curve) == CurveFormatDaK32fC32f ? CurveDataAs<curve_data_DaK32fC32f>(curve) : nullptr;
}

int32_t FindCurveKnot(const curve2* curve, float time) { return EncodingOf(curve).LocateKnot(curve, time); }

void ReadCurveKnots(const curve2* curve, int32_t firstKnot, int32_t count, float* knots, float* controls,
                    const float* identityValue)
{
    EncodingOf(curve).ReadKnots(curve, firstKnot, count, knots, controls, identityValue);
}

float ReadCurveKnot(const curve2* curve, int32_t knotIndex, float* controls, const float* identityValue)
{
    // The zero stands as the result when the encoding writes no time.
    float knot = 0.0f;
    EncodingOf(curve).ReadKnots(curve, knotIndex, 1, &knot, controls, identityValue);
    return knot;
}

void WriteCurveKnots(curve2* curve, int32_t knotCount, int32_t dimension, const float* knots,
                     const float* controls)
{
    // Both shape tests come before the write because the storage was laid out for exactly this
    // many knots and components; a larger shape would run past the arrays. A mismatch is logged
    // and leaves the curve unchanged.
    if (GetCurveControlDimension(curve) != dimension)
    {
        TARVO_LOG_ERROR(LogCategoryCurves, "Curve and argument dimensions do not match");
        return;
    }
    if (CountCurveKnots(curve) != knotCount)
    {
        TARVO_LOG_ERROR(LogCategoryCurves, "Curve and argument knot counts do not match");
        return;
    }
    // A curve without knots holds no values to re-encode; identity curves may also be the
    // shared static records, which nothing may write.
    if (knotCount == 0)
        return;
    EncodingOf(curve).WriteKnots(curve, knotCount, dimension, knots, controls);
}

void RemapCurveComponents(curve2* curve, int32_t dimension, const float* scales, const float* offsets,
                          const int32_t* permutation)
{
    // The limit is inclusive: a curve of 16 components is remapped, one of 17 is logged and left
    // alone.
    if (GetCurveDimension(curve) > CurveRemapMaxDimension)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryCurves);
        return;
    }
    EncodingOf(curve).RemapComponents(curve, dimension, scales, offsets, permutation);
}

int32_t GetCurveCopySize(const curve2* curve)
{
    // The builder lives on the stack and is only measured, never finished, so nothing has to be
    // freed. A curve that cannot be copied gives 0.
    curve_builder builder;
    FillBuilderFromCurve(&builder, curve);
    return CurveBuilderResultSize(&builder);
}

void PrepareSamplesForEncoding(const TypeDefinition* type, int32_t dimension, int32_t sampleCount,
                               float* samples)
{
    int32_t index = FindCurveEncodingIndex(type);
    if (index < 0)
    {
        TARVO_LOG_ERROR(LogCategoryCurves, kInvalidFormatWillFail);
        return;
    }
    // The samples are changed in place, so callers that still need the original values must pass a
    // copy.
    CurveEncodingTable[index]->PrepareSamples(sampleCount, dimension, samples);
}

void InitCurveBuilder(curve_builder* builder, const TypeDefinition* type, int32_t degree, int32_t dimension,
                      int32_t knotCount)
{
    if (builder != nullptr)
        FillBuilder(builder, type, degree, dimension, knotCount);
}

void InitCurveBuilderFromCurve(curve_builder* builder, const curve2* curve)
{
    if (builder != nullptr)
        FillBuilderFromCurve(builder, curve);
}

curve_builder* NewCurveBuilder(const TypeDefinition* type, int32_t degree, int32_t dimension,
                               int32_t knotCount)
{
    curve_builder* builder = AllocateBuilder();
    if (builder == nullptr)
        return nullptr;
    FillBuilder(builder, type, degree, dimension, knotCount);
    // Set after FillBuilder, which would clear it. From here on, finishing the builder frees it;
    // one that is never finished needs FreeCurveBuilder.
    builder->SelfAllocated = 1;
    return builder;
}

curve_builder* NewCurveBuilderFromCurve(const curve2* curve)
{
    curve_builder* builder = AllocateBuilder();
    if (builder == nullptr)
        return nullptr;
    FillBuilderFromCurve(builder, curve);
    builder->SelfAllocated = 1;
    return builder;
}

void CurveBuilderSetKnots(curve_builder* builder, const float* knots)
{
    if (builder == nullptr)
        return;
    // The array is referenced, not copied. Dropping the copy source turns a builder made from a
    // curve into one that encodes new values in the same type and shape; both knots and controls
    // are then normally needed, since neither was taken from the source.
    builder->Knots = knots;
    builder->CopySource = nullptr;
}

void CurveBuilderSetControls(curve_builder* builder, const float* controls)
{
    if (builder == nullptr)
        return;
    builder->Controls = controls;
    builder->CopySource = nullptr;
}

void CurveBuilderSetSamples(curve_builder* builder, int32_t sampleCount, int32_t sampleDimension,
                            const float* preparedSamples, const float* inputSamples)
{
    if (builder == nullptr)
        return;
    // Samples leave the copy source in place, unlike knots and controls, because they add to a
    // build and do not replace its values.
    builder->SampleCount = sampleCount;
    builder->SampleDimension = sampleDimension;
    builder->PreparedSamples = preparedSamples;
    builder->InputSamples = inputSamples;
}

int32_t CurveBuilderResultSize(const curve_builder* builder) { return PlannedSize(builder, true); }

int32_t CurveBuilderResultDataSize(const curve_builder* builder) { return PlannedSize(builder, false); }

curve2* CurveBuilderFinish(curve_builder* builder)
{
    if (builder == nullptr)
    {
        TARVO_LOG_ERROR(LogCategoryCurves, "Invalid curve_builder address - returning NULL");
        return nullptr;
    }
    if (builder->EncodingIndex < 0)
        return Fail(builder, "Invalid format specified for a tarvo_curve2 - returning NULL");
    // Measured before Build, which may free the builder. A size of 0 leaves the block null, and
    // Build then logs the failure and releases the builder.
    int32_t size = CurveBuilderResultSize(builder);
    void* block = size > 0 ? TARVO_ALLOCATE(4, uint64_t(size), MemoryUsageBuilder) : nullptr;
    curve2* curve = Build(builder, nullptr, block, true);
    if (curve == nullptr)
        TARVO_DEALLOCATE(block);
    // The record sits at the start of the block, so this one pointer is also what FreeCurve needs
    // to release the data with it.
    return curve;
}

curve2* CurveBuilderFinishData(curve_builder* builder, curve2* curveOut, void* memory)
{
    if (builder == nullptr)
    {
        if (curveOut != nullptr)
            *curveOut = curve2{{nullptr, nullptr}};
        return nullptr;
    }
    // The memory stays the caller's on success and on failure, and must be sized beforehand,
    // because a self-allocated builder no longer exists afterwards. The record is not part of that
    // memory, so FreeCurve does not apply to it.
    return Build(builder, curveOut, memory, false);
}

void FreeCurveBuilder(curve_builder* builder)
{
    // The test for 1 lets Build call this for builders on the stack as well, which are left
    // untouched and can be used again.
    if (builder != nullptr && builder->SelfAllocated == 1)
        TARVO_DEALLOCATE(builder);
}

// Meant for curves from CurveBuilderFinish, where record and data share one block.
void FreeCurve(curve2* curve) { TARVO_DEALLOCATE(curve); }
