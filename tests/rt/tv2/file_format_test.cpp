/*
 * Checks how a file's signature is recognised: which platform its magic words name, whether the
 * bytes of each word are reversed, and what that says about byte order, pointer size and header
 * length. SignatureOfWords builds the inputs, direct or reversed, mostly from the library's own
 * magic tables, so no file is needed. The last tests cover reversing section data and naming the
 * standard sections. The expected values assume a little-endian host.
 */
#include "rt/tv2/tarvo_file_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "rt/base/tarvo_memory_operations.h"
#include "tests/rt/log_capture.h"

namespace {

// Leaves the fields after the magic words zero; a test that needs a header size sets it itself.
FileSignature SignatureOfWords(const uint32_t* words, bool reversed)
{
    FileSignature signature = {};
    for (int i = 0; i < 4; ++i)
        signature.Signature[i] = reversed ? ReverseBytes32(words[i]) : words[i];
    return signature;
}

} // namespace

TEST(FileFormat, EveryMagicValueIdentifiesDirectAndWordReversed)
{
    // A reversed platform magic still names the same platform, so the answer doesn't change with
    // Reversed. The legacy magic names no byte order of its own: read direct it means
    // little-endian, reversed big-endian, both with 32-bit pointers.
    struct Case
    {
        const uint32_t* Words;
        bool Reversed;
        uint32_t PointerBits;
        bool LittleEndian;
    } cases[] = {
        {PlatformMagicTable[0].Words, false, 32, true},
        {PlatformMagicTable[0].Words, true, 32, true},
        {PlatformMagicTable[1].Words, false, 32, false},
        {PlatformMagicTable[1].Words, true, 32, false},
        {PlatformMagicTable[2].Words, false, 64, true},
        {PlatformMagicTable[2].Words, true, 64, true},
        {PlatformMagicTable[3].Words, false, 64, false},
        {PlatformMagicTable[3].Words, true, 64, false},
        {LegacyMagic, false, 32, true},
        {LegacyMagic, true, 32, false},
    };
    LogCapture log;
    for (const Case& c : cases)
    {
        FileSignature signature = SignatureOfWords(c.Words, c.Reversed);
        uint32_t pointerBits = 0;
        // Starts as the opposite of the expected answer, so an output left unwritten fails the
        // check.
        bool littleEndian = !c.LittleEndian;
        ASSERT_TRUE(IdentifyFileSignature(&signature, &pointerBits, &littleEndian));
        EXPECT_EQ(pointerBits, c.PointerBits);
        EXPECT_EQ(littleEndian, c.LittleEndian);
        EXPECT_TRUE(IdentifyFileSignature(&signature, nullptr, nullptr));
    }
    EXPECT_TRUE(log.Messages().empty());
}

TEST(FileFormat, UnknownMagicIsWarnedWithItsWords)
{
    uint32_t words[4] = {1, 0xABCDEF01u, 3, 4};
    FileSignature signature = SignatureOfWords(words, false);
    LogCapture log;
    EXPECT_FALSE(IdentifyFileSignature(&signature, nullptr, nullptr));
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].Severity, LogSeverityWarning);
    EXPECT_EQ(log.Messages()[0].Category, LogCategoryFileReading);
    EXPECT_EQ(log.Messages()[0].Text,
              "Magic value (0x1, 0xabcdef01, 0x3, 0x4) doesn't match any known file format");

    // Nonzero starting values show that a failed call resets its outputs instead of leaving them.
    uint32_t headerBytes = 7;
    bool byteOrderDiffers = true, pointerSizeDiffers = true;
    EXPECT_FALSE(GetFileSignatureInfo(&signature, &headerBytes, &byteOrderDiffers, &pointerSizeDiffers));
    EXPECT_EQ(headerBytes, 0u);
    EXPECT_FALSE(byteOrderDiffers);
    EXPECT_FALSE(pointerSizeDiffers);
}

TEST(FileFormat, NormalisingReplacesOnlyTheMagicWords)
{
    struct Case
    {
        const uint32_t* Words;
        bool Reversed;
        // Row of the platform table whose words must replace the old ones: legacy magic becomes
        // row 0 or, when reversed, row 1; a reversed platform magic becomes the direct form of its
        // own row.
        uint32_t Row;
    } cases[] = {{LegacyMagic, false, 0}, {LegacyMagic, true, 1}, {PlatformMagicTable[3].Words, true, 3}};
    for (const Case& c : cases)
    {
        FileSignature signature = SignatureOfWords(c.Words, c.Reversed);
        signature.HeaderBytes = 148;
        signature.HeaderVariant = 5;
        signature.Reserved[0] = 6;
        signature.Reserved[1] = 7;
        NormaliseFileSignature(&signature);
        EXPECT_EQ(0, std::memcmp(signature.Signature, PlatformMagicTable[c.Row].Words, 16));
        EXPECT_EQ(signature.HeaderBytes, 148u);
        EXPECT_EQ(signature.HeaderVariant, 5u);
        EXPECT_EQ(signature.Reserved[0], 6u);
        EXPECT_EQ(signature.Reserved[1], 7u);
    }
    uint32_t unknown[4] = {9, 9, 9, 9};
    FileSignature signature = SignatureOfWords(unknown, false);
    LogCapture log;
    NormaliseFileSignature(&signature);
    EXPECT_EQ(0, std::memcmp(signature.Signature, unknown, 16));
}

TEST(FileFormat, SignaturesMatchDirectOrReversed)
{
    FileSignature a = PlatformFileSignature(2);
    FileSignature b = SignatureOfWords(PlatformMagicTable[2].Words, true);
    FileSignature c = PlatformFileSignature(3);
    // Each call below expects the opposite of the value the previous one left, so a call that
    // doesn't write the flag is caught.
    bool reversed = true;
    EXPECT_TRUE(FileSignatureMatches(&a, &a, &reversed));
    EXPECT_FALSE(reversed);
    EXPECT_TRUE(FileSignatureMatches(&a, &b, &reversed));
    EXPECT_TRUE(reversed);
    EXPECT_FALSE(FileSignatureMatches(&a, &c, &reversed));
    EXPECT_FALSE(reversed);
    EXPECT_TRUE(FileSignatureMatches(&NativeFileSignature, &NativeFileSignature));
}

TEST(FileFormat, SignatureInfoReportsByteOrderPointerSizeAndHeaderBytes)
{
    const uint32_t hostBits = uint32_t(sizeof(void*) * 8);
    for (uint32_t row = 0; row < PlatformCount; ++row)
    {
        // Big-endian rows are stored reversed, as a little-endian host sees such a file. The size
        // is reversed with them and must come back in host order: 104 + 44 * 3 = 236.
        bool big = !PlatformMagicTable[row].LittleEndian;
        FileSignature signature = SignatureOfWords(PlatformMagicTable[row].Words, big);
        signature.HeaderBytes = big ? ReverseBytes32(104 + 44 * 3) : 104 + 44 * 3;
        uint32_t headerBytes = 0;
        bool byteOrderDiffers = false, pointerSizeDiffers = false;
        ASSERT_TRUE(GetFileSignatureInfo(&signature, &headerBytes, &byteOrderDiffers, &pointerSizeDiffers));
        EXPECT_EQ(headerBytes, 104u + 44 * 3);
        EXPECT_EQ(byteOrderDiffers, big);
        EXPECT_EQ(pointerSizeDiffers, PlatformMagicTable[row].PointerBits != hostBits);
    }
    LogCapture log;
    FileSignature signature = PlatformFileSignature(0);
    bool flag = false;
    EXPECT_FALSE(GetFileSignatureInfo(&signature, nullptr, &flag, &flag));
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].Text, TARVO_PARAMETER_CHECK_TEXT);
    EXPECT_EQ(log.Messages()[0].Category, LogCategoryFileReading);
}

TEST(FileFormat, NativeSignatureIsTheBuildsOwnPlatform)
{
    uint32_t pointerBits = 0;
    bool littleEndian = false;
    ASSERT_TRUE(IdentifyFileSignature(&NativeFileSignature, &pointerBits, &littleEndian));
    EXPECT_EQ(pointerBits, uint32_t(sizeof(void*) * 8));
    EXPECT_TRUE(littleEndian);
    EXPECT_EQ(NativeFileSignature.HeaderBytes, 0u);
    EXPECT_EQ(FindPlatform(64, false), 3u);
    // PlatformCount, one past the last row, means that no platform fits.
    EXPECT_EQ(FindPlatform(16, true), PlatformCount);
}

TEST(FileFormat, SectionWordsReverseByPart)
{
    uint8_t bytes[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    // Bytes 0 to 7 reverse as two 32-bit words and 8 to 11 as two 16-bit units. The last two stay
    // as they are, which is why the function needs no total length.
    ReverseSectionWords(8, 12, bytes);
    const uint8_t expected[14] = {4, 3, 2, 1, 8, 7, 6, 5, 10, 9, 12, 11, 13, 14};
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
}

TEST(FileFormat, StandardSectionNames)
{
    EXPECT_STREQ(StandardSectionName(0), "0 - StandardMainSection");
    EXPECT_STREQ(StandardSectionName(5), "5 - StandardTextureSection");
    EXPECT_STREQ(StandardSectionName(7), "7 - StandardUnloadedSection");
    LogCapture log;
    // Index 8 is the first past the standard sections: it logs a failed parameter check but still
    // returns printable text.
    EXPECT_STREQ(StandardSectionName(8), "(non-standard section)");
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].Text, TARVO_PARAMETER_CHECK_TEXT);
}
