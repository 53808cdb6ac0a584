/*
 * Recognises which platform wrote a file from the four magic words of its signature, and supplies
 * the table, signatures and byte reversal that go with each platform. Identification, normalising
 * and the header information all go through one private lookup, which yields a row index of the
 * platform table or PlatformCount for no match. Words are compared both as they stand and
 * byte-reversed, since a file of the other byte order is read here without conversion. The only
 * state is constant data. The section helpers at the end trust the offsets they are given, so
 * these must be checked before the call.
 */
#include "rt/tv2/tarvo_file_format.h"

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory_operations.h"

namespace {

// Kept as plain constants so that NativeFileSignature is constant-initialised.
constexpr uint32_t Magic32Little[4] = {0xC06CDE29u, 0x2B53A4BAu, 0xA5B7F525u, 0xEEE266F6u};
constexpr uint32_t Magic32Big[4] = {0xB595110Eu, 0x4BB5A56Au, 0x502828EBu, 0x04B37825u};
constexpr uint32_t Magic64Little[4] = {0x5E499BE5u, 0x141F636Fu, 0xA9EB131Eu, 0xC4EDBE90u};
constexpr uint32_t Magic64Big[4] = {0xE3D49531u, 0x624FDC20u, 0x3AD036CCu, 0x89FF82B1u};
constexpr const uint32_t* NativeMagic = sizeof(void*) == 8 ? Magic64Little : Magic32Little;

} // namespace

constinit const PlatformMagic PlatformMagicTable[PlatformCount] = {
    {"32-bit, little endian",
     32,
     true,
     {Magic32Little[0], Magic32Little[1], Magic32Little[2], Magic32Little[3]}},
    {"32-bit, big endian", 32, false, {Magic32Big[0], Magic32Big[1], Magic32Big[2], Magic32Big[3]}},
    {"64-bit, little endian",
     64,
     true,
     {Magic64Little[0], Magic64Little[1], Magic64Little[2], Magic64Little[3]}},
    {"64-bit, big endian", 64, false, {Magic64Big[0], Magic64Big[1], Magic64Big[2], Magic64Big[3]}},
};

// Kept out of the platform table, so these words are recognised on reading but
// PlatformFileSignature never produces them.
constinit const uint32_t LegacyMagic[4] = {0xCAB067B8u, 0x0FB16DF8u, 0x7E8C7284u, 0x1E00195Eu};

namespace {

constexpr uint32_t HostPointerBits = uint32_t(sizeof(void*) * 8);

enum class WordMatch
{
    None,
    Direct,
    Reversed,
};

// Both readings are tested in one pass, and all four words must agree in the same one. For
// example, 0xC06CDE29 in the reference matches directly as itself and reversed as 0x29DE6CC0. A
// direct match wins if both hold.
WordMatch MatchWords(const uint32_t* words, const uint32_t* reference)
{
    bool direct = true;
    bool reversed = true;
    for (int i = 0; i < 4; ++i)
    {
        direct = direct && words[i] == reference[i];
        reversed = reversed && words[i] == ReverseBytes32(reference[i]);
    }
    if (direct)
        return WordMatch::Direct;
    return reversed ? WordMatch::Reversed : WordMatch::None;
}

// The table row of a signature, or PlatformCount; no message.
uint32_t PlatformOfSignature(const FileSignature* signature)
{
    // One legacy value serves both byte orders, so here the way it matched selects the row: direct
    // gives row 0, reversed gives row 1.
    WordMatch legacy = MatchWords(signature->Signature, LegacyMagic);
    if (legacy != WordMatch::None)
        return FindPlatform(32, legacy == WordMatch::Direct);
    for (uint32_t i = 0; i < PlatformCount; ++i)
    {
        // Each platform has its own words, so either kind of match identifies the row, and the
        // byte order comes from the row.
        if (MatchWords(signature->Signature, PlatformMagicTable[i].Words) != WordMatch::None)
            return i;
    }
    return PlatformCount;
}

} // namespace

constinit const FileSignature NativeFileSignature = {
    {NativeMagic[0], NativeMagic[1], NativeMagic[2], NativeMagic[3]}, 0, 0, {0, 0}};

// A bad index yields an all-zero signature after the logged error.
FileSignature PlatformFileSignature(uint32_t platformIndex)
{
    FileSignature signature = {};
    if (platformIndex >= PlatformCount)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return signature;
    }
    for (int i = 0; i < 4; ++i)
        signature.Signature[i] = PlatformMagicTable[platformIndex].Words[i];
    return signature;
}

uint32_t FindPlatform(uint32_t pointerBits, bool littleEndian)
{
    for (uint32_t i = 0; i < PlatformCount; ++i)
    {
        if (PlatformMagicTable[i].PointerBits == pointerBits &&
            PlatformMagicTable[i].LittleEndian == littleEndian)
            return i;
    }
    return PlatformCount;
}

bool IdentifyFileSignature(const FileSignature* signature, uint32_t* pointerBits, bool* littleEndian)
{
    if (!signature)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return false;
    }
    uint32_t platform = PlatformOfSignature(signature);
    if (platform == PlatformCount)
    {
        const uint32_t* words = signature->Signature;
        TARVO_LOG_WARNING(LogCategoryFileReading,
                          "Magic value (0x%x, 0x%x, 0x%x, 0x%x) doesn't match any known file format",
                          words[0], words[1], words[2], words[3]);
        return false;
    }
    // Reached only on success, so a failed call leaves the caller's variables untouched.
    if (pointerBits)
        *pointerBits = PlatformMagicTable[platform].PointerBits;
    if (littleEndian)
        *littleEndian = PlatformMagicTable[platform].LittleEndian;
    return true;
}

bool FileSignatureMatches(const FileSignature* a, const FileSignature* b, bool* reversed)
{
    // Cleared before the null check, so the caller reads a defined value even when the call fails.
    if (reversed)
        *reversed = false;
    if (!a || !b)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return false;
    }
    WordMatch match = MatchWords(a->Signature, b->Signature);
    if (reversed)
        *reversed = match == WordMatch::Reversed;
    return match != WordMatch::None;
}

// Afterwards the words stand in host order and match their row directly. Legacy words that matched
// reversed, for instance, become those of row 1.
void NormaliseFileSignature(FileSignature* signature)
{
    if (!signature)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return;
    }
    uint32_t platform = PlatformOfSignature(signature);
    if (platform == PlatformCount)
        return;
    for (int i = 0; i < 4; ++i)
        signature->Signature[i] = PlatformMagicTable[platform].Words[i];
}

bool GetFileSignatureInfo(const FileSignature* signature, uint32_t* headerBytes, bool* byteOrderDiffers,
                          bool* pointerSizeDiffers)
{
    if (!signature || !headerBytes || !byteOrderDiffers || !pointerSizeDiffers)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return false;
    }
    *headerBytes = 0;
    *byteOrderDiffers = false;
    *pointerSizeDiffers = false;
    uint32_t pointerBits = 0;
    bool littleEndian = true;
    // On failure the outputs keep the cleared values set above.
    if (!IdentifyFileSignature(signature, &pointerBits, &littleEndian))
        return false;
    // Every host of the system is little-endian.
    *byteOrderDiffers = !littleEndian;
    *pointerSizeDiffers = pointerBits != HostPointerBits;
    *headerBytes = littleEndian ? signature->HeaderBytes : ReverseBytes32(signature->HeaderBytes);
    return true;
}

SectionHeader* SectionTableOf(FileHeader* header)
{
    // The offset is added to a byte pointer, and the table must lie in the same block as the
    // header. With a 72-byte header and offset 72, it follows immediately.
    return reinterpret_cast<SectionHeader*>(reinterpret_cast<uint8_t*>(header) + header->SectionTableOffset);
}

const SectionHeader* SectionTableOf(const FileHeader* header)
{
    return reinterpret_cast<const SectionHeader*>(reinterpret_cast<const uint8_t*>(header) +
                                                  header->SectionTableOffset);
}

void ReverseSectionWords(uint32_t split16, uint32_t split8, void* sectionBytes)
{
    uint8_t* bytes = static_cast<uint8_t*>(sectionBytes);
    ReverseBytes32Array(split16, bytes);
    // Needs split8 >= split16, or the unsigned difference wraps to a huge size. With splits 64 and
    // 80, the first 64 bytes are reversed as sixteen words and the next 16 as eight units.
    ReverseBytes16Array(split8 - split16, bytes + split16);
}

const char* StandardSectionName(uint32_t index)
{
    static const char* const names[StandardSectionCount] = {
        "0 - StandardMainSection",
        "1 - StandardRigidVertexSection",
        "2 - StandardRigidIndexSection",
        "3 - StandardDeformableVertexSection",
        "4 - StandardDeformableIndexSection",
        "5 - StandardTextureSection",
        "6 - StandardDiscardableSection",
        "7 - StandardUnloadedSection",
    };
    if (index >= StandardSectionCount)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return "(non-standard section)";
    }
    return names[index];
}
