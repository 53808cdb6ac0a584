// The curve builder: what it accepts, what it refuses (with its message, nothing built and
// nothing left allocated), its sizes, and the queries on curves it builds or finds in files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "curve_test_data.h"
#include "log_capture.h"
#include "memory_failure.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_curve_line.h"
#include "rt/anim/tarvo_curve_quantised.h"
#include "rt/anim/tarvo_curve_diagonal.h"
#include "rt/base/tarvo_memory.h"
#include "rt/tv2/tarvo_basic_types.h"

namespace {

// The texts are compared whole, so a changed wording in the curve code has to be changed here as
// well.
const char kInvalidCurveBuilder[] = "Invalid curve_builder address - returning NULL";
const char kInvalidFormat[] = "Invalid format specified for a tarvo_curve2 - returning NULL";
const char kInvalidFormatWillFail[] =
    "Invalid format specified for a tarvo_curve2 - creating this curve will fail";
const char kOutOfMemory[] = "Out of memory or invalid address for curve - returning NULL";
const char kUnknownCurveType[] = "Unknown curve type - returning NULL";
const char kNeedSources[] =
    "Need either a source curve to copy, or both knot and control arrays - returning NULL";

bool Logged(const LogCapture& log, const char* text)
{
    // Looks for one error with this exact text in the curve category. Other messages in the log do
    // not matter, so a test that needs silence checks the list itself.
    for (const CapturedMessage& m : log.Messages())
        if (m.Text == text && m.Severity == LogSeverityError && m.Category == LogCategoryCurves)
            return true;
    return false;
}

// Read as three knots with two values each where the dimension is 2, or from the front when fewer
// knots are used.
const float kKnots[] = {0.0f, 0.5f, 1.0f};
const float kControls[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};

} // namespace

TEST(CurveBuilder, RefusalsLogTheirMessageBuildNothingAndLeakNothing)
{
    struct Case
    {
        const char* Message;
        const TypeDefinition* Type;
        int32_t KnotCount;
        const float* Knots;
        const float* Controls;
    };
    // Each row breaks one condition. The first type is no curve format at all. The identity
    // appears with a knot count of 1, since with a count of 0 it can be built without any arrays.
    const Case cases[] = {
        {kInvalidFormat, Real32Type, 3, kKnots, kControls},
        {kUnknownCurveType, DaK32fC32fType, 2, nullptr, kControls},
        {kUnknownCurveType, DaKeyframes32fType, 2, nullptr, kControls}, // keys of degree 1 need knots
        {kNeedSources, DaK32fC32fType, 2, kKnots, nullptr},
        {kNeedSources, DaIdentityType, 1, nullptr, nullptr},
        // Without values only the identity and the empty key and spline forms can be built: a
        // constant would copy its value from nothing, a quantised writer read the knot before
        // the first.
        {kNeedSources, DaConstant32fType, 0, nullptr, nullptr},
        {kNeedSources, D3Constant32fType, 0, kKnots, nullptr},
        {kNeedSources, DaK16uC16uType, 0, nullptr, nullptr},
        {kNeedSources, D3I1K8uC8uType, 0, kKnots, nullptr},
    };
    for (const Case& c : cases)
    {
        // Both kinds of builder must be refused alike, but only the allocated one has memory that
        // the refusal must give back.
        for (bool allocated : {false, true})
        {
            SCOPED_TRACE(std::string(c.Message) + (allocated ? " (allocated builder)" : ""));
            // Set before anything in the round is allocated. The inner scope closes before the
            // report, so the log's own memory is not counted as a leak.
            void* mark = PlaceLeakMark();
            {
                LogCapture log;
                curve_builder local;
                // The keys case asks for degree 1, where keys without knots mean nothing.
                int32_t degree = c.Type == DaKeyframes32fType ? 1 : 0;
                // The allocated builder is handed to the finish call, which frees it even when it
                // refuses; nothing here frees it afterwards.
                curve_builder* builder = allocated ? NewCurveBuilder(c.Type, degree, 2, c.KnotCount) : &local;
                if (!allocated)
                    InitCurveBuilder(builder, c.Type, degree, 2, c.KnotCount);
                ASSERT_NE(builder, nullptr);
                // The null arrays of the table are passed on as they are and count as not given.
                CurveBuilderSetKnots(builder, c.Knots);
                CurveBuilderSetControls(builder, c.Controls);
                EXPECT_EQ(CurveBuilderFinish(builder), nullptr);
                EXPECT_TRUE(Logged(log, c.Message));
            }
            EXPECT_TRUE(ReportLeaksSinceMark(mark));
        }
    }
}

TEST(CurveBuilder, NoBuilderNoMemoryNoRecordAndNoEncoding)
{
    {
        LogCapture log;
        EXPECT_EQ(CurveBuilderFinish(nullptr), nullptr);
        EXPECT_TRUE(Logged(log, kInvalidCurveBuilder));
        // Asking a missing builder for its size gives 0.
        EXPECT_EQ(CurveBuilderResultSize(nullptr), 0);
        EXPECT_EQ(CurveBuilderResultDataSize(nullptr), 0);
        // Filled with a type and a non-null object first, so that the nulls below prove the
        // refused call cleared them.
        curve2 out = {{DaIdentityType, &out}};
        // Cleared because the next call must stay silent, unlike the finish call above.
        log.Clear();
        EXPECT_EQ(CurveBuilderFinishData(nullptr, &out, &out), nullptr);
        EXPECT_TRUE(log.Messages().empty());
        EXPECT_EQ(out.CurveData.Type, nullptr);
        EXPECT_EQ(out.CurveData.Object, nullptr);
    }
    curve_builder builder;
    // A complete builder that would succeed, so the two refusals below can come only from the
    // missing memory and the missing record.
    InitCurveBuilder(&builder, DaK32fC32fType, 1, 2, 3);
    CurveBuilderSetKnots(&builder, kKnots);
    CurveBuilderSetControls(&builder, kControls);
    std::vector<uint64_t> memory(64);
    {
        LogCapture log;
        curve2 out = {{DaIdentityType, &out}};
        EXPECT_EQ(CurveBuilderFinishData(&builder, &out, nullptr), nullptr);
        EXPECT_TRUE(Logged(log, kOutOfMemory));
        EXPECT_EQ(out.CurveData.Object, nullptr);
        log.Clear();
        EXPECT_EQ(CurveBuilderFinishData(&builder, nullptr, memory.data()), nullptr);
        EXPECT_TRUE(Logged(log, kOutOfMemory));
    }
    {
        LogCapture log;
        curve_builder unknown;
        InitCurveBuilder(&unknown, UInt16Type, 0, 1, 1);
        // The unknown type is already noticed at initialisation: the builder is marked with -1 and
        // the warning logged, while the refusal itself comes with the later calls.
        EXPECT_EQ(unknown.EncodingIndex, -1);
        EXPECT_TRUE(Logged(log, kInvalidFormatWillFail));
        log.Clear();
        EXPECT_EQ(CurveBuilderResultSize(&unknown), 0);
        EXPECT_TRUE(Logged(log, "Invalid format specified for a tarvo_curve2 - returning size of 0"));
        log.Clear();
        float samples[2] = {};
        PrepareSamplesForEncoding(UInt16Type, 1, 2, samples);
        EXPECT_TRUE(Logged(log, kInvalidFormatWillFail));
    }
}

TEST(CurveBuilder, OutOfMemoryFreesTheBuilderAndLeavesNoCurve)
{
    void* mark = PlaceLeakMark();
    {
        // Made while memory is still available, so that the failure strikes the curve's allocation
        // and not the builder's.
        curve_builder* builder = NewCurveBuilder(DaK32fC32fType, 1, 2, 3);
        ASSERT_NE(builder, nullptr);
        CurveBuilderSetKnots(builder, kKnots);
        CurveBuilderSetControls(builder, kControls);
        LogCapture log;
        // From here to the end of the block allocations fail. It is declared after the log and so
        // ends before it.
        FailingAllocations failing;
        EXPECT_EQ(NewCurveBuilder(DaK32fC32fType, 1, 2, 3), nullptr);
        // The curve cannot be allocated, yet the builder must still be freed, which the leak
        // report below confirms.
        EXPECT_EQ(CurveBuilderFinish(builder), nullptr);
        EXPECT_TRUE(Logged(log, kOutOfMemory));
    }
    EXPECT_TRUE(ReportLeaksSinceMark(mark));
}

TEST(CurveBuilder, SizesPastTheSigned32BitRangeAreRefused)
{
    curve_builder builder;
    // 65536 knots of 65536 values are 2^32 controls, a product that wraps to 0 in 32 bits. A size
    // computed without a check would look tiny instead of impossible.
    InitCurveBuilder(&builder, DaK32fC32fType, 3, 1 << 16, 1 << 16);
    // A single float stands behind both arrays, so the refusal has to come before any knot or
    // control is read.
    const float value = 0.0f;
    CurveBuilderSetKnots(&builder, &value);
    CurveBuilderSetControls(&builder, &value);
    LogCapture log;
    EXPECT_EQ(CurveBuilderResultSize(&builder), 0);
    EXPECT_EQ(CurveBuilderResultDataSize(&builder), 0);
    EXPECT_TRUE(Logged(log, TARVO_PARAMETER_CHECK_TEXT));
    void* mark = PlaceLeakMark();
    EXPECT_EQ(CurveBuilderFinish(&builder), nullptr);
    EXPECT_TRUE(ReportLeaksSinceMark(mark));
    uint64_t memory[8];
    // Left without a value, so the null object found below must have been written by the call.
    curve2 out;
    EXPECT_EQ(CurveBuilderFinishData(&builder, &out, memory), nullptr);
    EXPECT_EQ(out.CurveData.Object, nullptr);
}

TEST(CurveBuilder, TheForms)
{
    // One knot and controls without a knot array: the knot is at 0.
    curve_builder builder;
    // Degree 2 with a single knot: the value cannot change over time, so the curve counts as flat
    // although its degree is not 0.
    InitCurveBuilder(&builder, DaK32fC32fType, 2, 3, 1);
    CurveBuilderSetControls(&builder, kControls);
    curve2* single = CurveBuilderFinish(&builder);
    ASSERT_NE(single, nullptr);
    float control[3];
    EXPECT_EQ(ReadCurveKnot(single, 0, control, nullptr), 0.0f);
    EXPECT_EQ(control[2], 3.0f);
    EXPECT_TRUE(IsFlatCurve(single));
    EXPECT_TRUE(IsFlatNonIdentityCurve(single));
    EXPECT_EQ(GetCurveDegree(single), 2);
    FreeCurve(single);

    // Keys of degree 0 need no knot array, whatever their count.
    InitCurveBuilder(&builder, DaKeyframes32fType, 0, 2, 3);
    CurveBuilderSetControls(&builder, kControls);
    curve2* keys = CurveBuilderFinish(&builder);
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(IsKeyframeCurve(keys));
    EXPECT_EQ(CountCurveKnots(keys), 3);
    float key[2];
    // Keys store no knots, so the knot reads as 0 at any index. Key 2 of dimension 2 begins at
    // control 4, and its second value is control 5, which is 6.
    EXPECT_EQ(ReadCurveKnot(keys, 2, key, nullptr), 0.0f);
    EXPECT_EQ(key[1], 6.0f);
    FreeCurve(keys);

    // Without values: the identity, and the empty spline that stands for it.
    const float identityValue[] = {7.0f, 8.0f, 9.0f};
    InitCurveBuilder(&builder, DaIdentityType, 0, 3, 0);
    curve2* identity = CurveBuilderFinish(&builder);
    ASSERT_NE(identity, nullptr);
    EXPECT_TRUE(IsIdentityCurve(identity));
    EXPECT_EQ(GetCurveDimension(identity), 3);
    // The identity knows the dimension it stands for but stores no values, hence 3 and 0.
    EXPECT_EQ(GetCurveControlDimension(identity), 0);
    // There is no knot 5 to find. The values come from the array the caller passes as the
    // identity, so its second number, 8, is returned.
    EXPECT_EQ(ReadCurveKnot(identity, 5, control, identityValue), 0.0f);
    EXPECT_EQ(control[1], 8.0f);
    FreeCurve(identity);
    InitCurveBuilder(&builder, DaK32fC32fType, 3, 3, 0);
    // The knot array is given, but with a count of 0 nothing in it belongs to the curve.
    CurveBuilderSetKnots(&builder, kKnots);
    curve2* empty = CurveBuilderFinish(&builder);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(IsIdentityCurve(empty));
    EXPECT_TRUE(IsFlatCurve(empty));
    EXPECT_FALSE(IsKeyframeCurve(empty));
    FreeCurve(empty);

    // Quantised curves are never flat, even with one knot.
    InitCurveBuilder(&builder, DaK16uC16uType, 0, 2, 1);
    CurveBuilderSetControls(&builder, kControls);
    curve2* quantised = CurveBuilderFinish(&builder);
    ASSERT_NE(quantised, nullptr);
    EXPECT_FALSE(IsFlatCurve(quantised));
    FreeCurve(quantised);
}

TEST(CurveBuilder, DataIntoCallerMemoryEqualsTheAllocatedCurve)
{
    for (int32_t format = 0; format < CurveEncodingCount; ++format)
    {
        SCOPED_TRACE(CurveEncodingTable[format]->Name);
        curve_sample sample = CurveSampleFor(format);
        curve2* allocated = BuildCurveSample(sample);
        ASSERT_NE(allocated, nullptr);
        EXPECT_EQ(allocated->CurveData.Type, CurveEncodingTable[format]->Type);
        // Curve data starts with a common header whose format number must equal the encoding's
        // place in the table, since readers choose the layout by it.
        EXPECT_EQ(static_cast<const curve_data_header*>(allocated->CurveData.Object)->Format, format);
        EXPECT_EQ(GetCurveDegree(allocated), sample.Degree);

        curve_builder builder;
        InitCurveBuilder(&builder, CurveEncodingTable[format]->Type, sample.Degree, sample.Dimension,
                         sample.KnotCount);
        // An empty vector may still return a pointer that is not null, so a missing array is
        // passed as null explicitly.
        CurveBuilderSetKnots(&builder, sample.Knots.empty() ? nullptr : sample.Knots.data());
        CurveBuilderSetControls(&builder, sample.Controls.empty() ? nullptr : sample.Controls.data());
        int32_t dataSize = CurveBuilderResultDataSize(&builder);
        // The allocated form holds the record and its data together, so it is larger than the data
        // by exactly one curve2.
        EXPECT_EQ(CurveBuilderResultSize(&builder), dataSize + int32_t(sizeof(curve2)));
        EXPECT_EQ(GetCurveCopySize(allocated), CurveBuilderResultSize(&builder));
        // Filled with a pattern that is not zero, so a field the writer forgets does not pass for
        // a zero.
        std::vector<uint8_t> memory(size_t(dataSize), 0xCD);
        curve2 placed;
        ASSERT_EQ(CurveBuilderFinishData(&builder, &placed, memory.data()), &placed);
        EXPECT_EQ(placed.CurveData.Object, memory.data());
        // The decoded values are compared and not the bytes, so padding that no field covers makes
        // no difference.
        decoded_curve a = DecodeCurve(allocated), b = DecodeCurve(&placed);
        EXPECT_EQ(a.Knots, b.Knots);
        EXPECT_EQ(a.Controls, b.Controls);
        // The placed curve is not freed: its record is a local and its data lies in the vector.
        FreeCurve(allocated);
    }
}

TEST(CurveBuilder, EncodingsAreFoundByStructureAndTheirNames)
{
    for (int32_t format = 0; format < CurveEncodingCount; ++format)
    {
        const TypeDefinition* type = CurveEncodingTable[format]->Type;
        EXPECT_EQ(FindCurveEncodingIndex(type), format);
        // A file holds a copy of the definition, at another address.
        std::vector<MemberDefinition> copy(type, type + TypeDefinitionSize(type) / sizeof(MemberDefinition));
        // The names are copied too, so a match must come from their text and not from equal
        // pointers.
        std::vector<std::string> names;
        for (const MemberDefinition& m : copy)
            names.push_back(m.Name ? m.Name : "");
        // Done in a second loop because a growing vector may move its strings, which would leave
        // pointers taken earlier dangling. The last entry, the terminator, keeps its own name.
        for (size_t i = 0; i + 1 < copy.size(); ++i)
            copy[i].Name = names[i].c_str();
        EXPECT_EQ(FindCurveEncodingIndex(copy.data()), format) << CurveEncodingTable[format]->Name;
        // Ties the table to the type: what follows the prefix in the first member's name must be
        // the encoding's name.
        EXPECT_STREQ(std::string(CurveEncodingTable[format]->Name).c_str(),
                     std::string(type[0].Name).substr(std::strlen("CurveDataHeader_")).c_str());
    }
    EXPECT_EQ(FindCurveEncodingIndex(nullptr), -1);
    // A valid type that is no curve encoding is not found either.
    EXPECT_EQ(FindCurveEncodingIndex(Curve2Type), -1);
}

TEST(CurveBuilder, RewritingInPlaceKeepsTheShape)
{
    curve_sample sample = CurveSampleFor(CurveFormatDaK16uC16u);
    curve2* curve = BuildCurveSample(sample);
    decoded_curve before = DecodeCurve(curve);
    {
        LogCapture log;
        // One value per knot too many, then one knot too few. Each is refused before anything is
        // written, as the values decoded afterwards show.
        WriteCurveKnots(curve, sample.KnotCount, sample.Dimension + 1, sample.Knots.data(),
                        sample.Controls.data());
        EXPECT_TRUE(Logged(log, "Curve and argument dimensions do not match"));
        WriteCurveKnots(curve, sample.KnotCount - 1, sample.Dimension, sample.Knots.data(),
                        sample.Controls.data());
        EXPECT_TRUE(Logged(log, "Curve and argument knot counts do not match"));
        decoded_curve unchanged = DecodeCurve(curve);
        EXPECT_EQ(unchanged.Controls, before.Controls);
    }
    std::vector<float> doubled = sample.Controls;
    for (float& v : doubled)
        v *= 2.0f;
    // Doubled values can lie outside the span the first encoding covered, so a quantised rewrite
    // has to fit its scaling again. The tolerance below leaves room for rounding to 16 bits.
    WriteCurveKnots(curve, sample.KnotCount, sample.Dimension, sample.Knots.data(), doubled.data());
    decoded_curve after = DecodeCurve(curve);
    for (size_t i = 0; i < doubled.size(); ++i)
        EXPECT_NEAR(after.Controls[i], doubled[i], 1e-3f);
    FreeCurve(curve);

    // The shared static identity curves live in read-only storage: rewriting one, with its
    // own shape (no knots), must not write at all.
    curve2 shared = {{DaIdentityType, const_cast<curve_data_DaIdentity*>(&IdentityCurveData[3])}};
    WriteCurveKnots(&shared, 0, 0, nullptr, nullptr);
    EXPECT_EQ(GetCurveDimension(&shared), 3);
    for (int32_t d = 0; d < IdentityCurveDataCount; ++d)
    {
        // The entry at index d must describe the identity of dimension d, because the table is
        // used by indexing with the dimension.
        curve2 entry = {{DaIdentityType, const_cast<curve_data_DaIdentity*>(&IdentityCurveData[d])}};
        EXPECT_TRUE(IsIdentityCurve(&entry));
        EXPECT_EQ(GetCurveDimension(&entry), d);
        EXPECT_EQ(GetCurveDegree(&entry), 0);
    }
}

TEST(CurveBuilder, CurvesFromFilesThatCannotBeReadAreIdentities)
{
    // No data, a Format past the table, negative stored dimensions: nothing is read past the
    // record, and the curve holds nothing.
    curve2 empty = {{DaK32fC32fType, nullptr}};
    // The first byte is one past the last valid format, and the array ends after four bytes. The
    // degree of 3 in the second byte must not be believed, so the queries below expect 0.
    uint8_t unknownFormat[4] = {CurveEncodingCount, 3, 0xFF, 0xFF};
    curve2 unknown = {{D3Constant32fType, unknownFormat}};
    // The controls are real, so only the negative dimension makes this curve hold nothing.
    curve_data_DaKeyframes32f keys = {{CurveFormatDaKeyframes32f, 0}, -3, 6, const_cast<float*>(kControls)};
    curve2 negativeKeys = {{DaKeyframes32fType, &keys}};
    curve_data_DaIdentity identity = {{CurveFormatDaIdentity, 0}, -1};
    curve2 negativeIdentity = {{DaIdentityType, &identity}};
    for (const curve2* curve : {&empty, &unknown})
    {
        EXPECT_TRUE(IsIdentityCurve(curve));
        EXPECT_TRUE(IsFlatCurve(curve));
        EXPECT_FALSE(IsKeyframeCurve(curve));
        EXPECT_EQ(CountCurveKnots(curve), 0);
        EXPECT_EQ(GetCurveDimension(curve), 0);
        EXPECT_EQ(GetCurveDegree(curve), 0);
        EXPECT_EQ(FindCurveKnot(curve, 1.0f), 0);
        EXPECT_EQ(GetDaK32fC32fCurveData(curve), nullptr);
        // Marks the output, since a read that finds no values must leave it as it was, even when
        // identity values are supplied.
        float untouched = 5.0f;
        EXPECT_EQ(ReadCurveKnot(curve, 0, &untouched, kControls), 0.0f);
        EXPECT_EQ(untouched, 5.0f);
    }
    EXPECT_EQ(GetCurveDimension(&negativeKeys), 0);
    EXPECT_EQ(CountCurveKnots(&negativeKeys), 0);
    EXPECT_EQ(GetCurveDimension(&negativeIdentity), 0);

    // Copying reads the source with the layout its type names, so a copy needs the data and
    // a Format that agrees with the type.
    curve_data_D3Constant32f constant = {{CurveFormatDaK32fC32f, 0}, 0, {1.0f, 2.0f, 3.0f}};
    curve2 disagreeing = {{D3Constant32fType, &constant}};
    for (const curve2* curve : {&empty, &disagreeing})
    {
        LogCapture log;
        void* mark = PlaceLeakMark();
        // The copying builder comes back even for a bad source and logs its warning. The finish
        // call then logs the refusal and frees the builder, so both messages appear and nothing
        // leaks.
        EXPECT_EQ(CurveBuilderFinish(NewCurveBuilderFromCurve(curve)), nullptr);
        EXPECT_TRUE(Logged(log, kInvalidFormatWillFail));
        EXPECT_TRUE(Logged(log, kInvalidFormat));
        EXPECT_TRUE(ReportLeaksSinceMark(mark));
    }
}
