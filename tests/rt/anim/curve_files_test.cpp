// Curves of every encoding written into files for every platform by the data tree writer,
// re-encoded for this one and read back: the copies of their definitions are recognised and
// every value reads as it was written. The files are also left for the independent checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "built_file.h"
#include "curve_test_data.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_float.h"

namespace {

#pragma pack(push, 4)
struct curve_shelf
{
    uint32_t CurveCount;
    curve2* Curves;
};
#pragma pack(pop)

const TypeDefinition CurveShelfType[] = {Member(ReferenceToArrayMember, "Curves", Curve2Type),
                                         EndOfMembers()};

// One curve of each encoding, then a copy of the shared static identity of dimension 3.
struct shelf_of_curves
{
    std::vector<curve2*> Built;
    std::vector<curve2> Curves;
    curve_shelf Shelf = {};

    shelf_of_curves()
    {
        for (int32_t format = 0; format < CurveEncodingCount; ++format)
        {
            Built.push_back(BuildCurveSample(CurveSampleFor(format)));
            Curves.push_back(*Built.back());
        }
        Curves.push_back(curve2{{DaIdentityType, const_cast<curve_data_DaIdentity*>(&IdentityCurveData[3])}});
        Shelf = {uint32_t(Curves.size()), Curves.data()};
    }
    ~shelf_of_curves()
    {
        for (curve2* curve : Built)
            FreeCurve(curve);
    }
};

} // namespace

TEST(WrittenFiles, CurvesOfEveryEncodingForEveryPlatformReadBackValueByValue)
{
    shelf_of_curves written;
    for (uint32_t platform = 0; platform < PlatformCount; ++platform)
    {
        SCOPED_TRACE(PlatformMagicTable[platform].Name);
        FileSignature target = PlatformFileSignature(platform);
        // The curves' data in a section of their own, and compressed.
        std::vector<const void*> curveData;
        for (const curve2& curve : written.Curves)
            curveData.push_back(curve.CurveData.Object);
        std::vector<uint8_t> bytes = WriteGraphFile(CurveShelfType, &written.Shelf, target,
                                                    "curve_files_test", 2, curveData);
        ASSERT_FALSE(bytes.empty());
        SaveForTheScript("curves_platform_" + std::to_string(platform) + ".tv2", bytes);
        BuiltFile file;
        ASSERT_TRUE(LoadWrittenFile(bytes, target, &file)) << file.Problem;

        const auto* shelf = static_cast<const curve_shelf*>(file.Root());
        ASSERT_EQ(shelf->CurveCount, written.Curves.size());
        const float identity[16] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (size_t i = 0; i < written.Curves.size(); ++i)
        {
            const curve2& original = written.Curves[i];
            curve2 read; // the file's records are 4-byte packed: copied, never bound by reference
            std::memcpy(&read, &shelf->Curves[i], sizeof read);
            int32_t format = static_cast<const curve_data_header*>(original.CurveData.Object)->Format;
            SCOPED_TRACE(CurveEncodingTable[format]->Name);
            EXPECT_NE(read.CurveData.Type, original.CurveData.Type); // the file's own copy
            EXPECT_EQ(FindCurveEncodingIndex(read.CurveData.Type), format);
            EXPECT_EQ(static_cast<const curve_data_header*>(read.CurveData.Object)->Format, format);
            EXPECT_EQ(GetCurveDegree(&read), GetCurveDegree(&original));
            EXPECT_EQ(GetCurveDimension(&read), GetCurveDimension(&original));
            decoded_curve expected = DecodeCurve(&original, identity), got = DecodeCurve(&read, identity);
            EXPECT_EQ(got.Knots, expected.Knots);
            EXPECT_EQ(got.Controls, expected.Controls);
            // A curve read from a file copies like one built here.
            curve2* copy = CurveBuilderFinish(NewCurveBuilderFromCurve(&read));
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(DecodeCurve(copy, identity).Controls, expected.Controls);
            FreeCurve(copy);
        }
    }
}
