#pragma once
// The TV2 container: a signature, a header, a table of sections and, after the sections'
// stored bytes, the pointer and swap fixups that make the bytes linked records again on a
// platform of a given pointer size and byte order. Every field below is an unsigned 32-bit
// word stored in the byte order of the file's platform.
#include <cstdint>

constexpr uint32_t FileSignatureBytes = 32;
constexpr uint32_t FileHeaderBytes = 72;
constexpr uint32_t SectionHeaderBytes = 44;
constexpr uint32_t PointerFixupBytes = 12;
constexpr uint32_t SwapFixupBytes = 16;
// The section table starts here in every current file.
constexpr uint32_t SectionTableFileOffset = FileSignatureBytes + FileHeaderBytes;
constexpr uint32_t FileFormatRevision = 7;
// The alignment of stored sections and fixup tables in the files the builder writes.
constexpr uint32_t StandardFileAlignment = 4;
constexpr uint32_t MaxBuilderSectionCount = 31;

// A byte offset inside the unpacked section with that index.
struct SectionReference
{
    uint32_t Section;
    uint32_t Offset;
};

// A platform is passed around as a whole signature whose other 16 bytes are zero.
struct FileSignature
{
    uint32_t Signature[4];
    uint32_t HeaderBytes; // signature, header and section table together
    uint32_t HeaderVariant;
    uint32_t Reserved[2];
};

struct FileHeader
{
    uint32_t FormatRevision;
    uint32_t FileSize;
    uint32_t Checksum; // CRC-32 of the bytes from the section table to the end, as stored
    uint32_t SectionTableOffset; // from the start of the header; below 72 in older files
    uint32_t SectionCount;
    SectionReference RootTypeRef;
    SectionReference RootObjectRef;
    uint32_t ContentTag; // the creator's; nothing reads it
    uint32_t SpareTags[4];
    uint32_t SpareWord;
    uint32_t Reserved[3];
};

struct SectionHeader
{
    uint32_t CompressionKind; // a SectionCompression
    uint32_t StoredOffset;
    uint32_t StoredSize;
    uint32_t UnpackedSize; // 0: an empty section with no stored bytes
    uint32_t LoadAlignment;
    uint32_t Split16; // end of the 32-bit part, start of the 16-bit part
    uint32_t Split8; // end of the 16-bit part, start of the byte part
    uint32_t PointerFixupsOffset;
    uint32_t PointerFixupsCount;
    uint32_t SwapFixupsOffset;
    uint32_t SwapFixupsCount;
};

// The pointer slot at FromOffset of the listing section points at {ToSection, ToOffset}.
struct PointerFixup
{
    uint32_t FromOffset;
    uint32_t ToSection;
    uint32_t ToOffset;
};

// Count consecutive objects at ObjectOffset of the listing section, of the type defined at
// {TypeSection, TypeOffset}: a reader of the other byte order reverses them member by member.
struct SwapFixup
{
    uint32_t Count;
    uint32_t ObjectOffset;
    uint32_t TypeSection;
    uint32_t TypeOffset;
};

static_assert(sizeof(FileSignature) == FileSignatureBytes);
static_assert(sizeof(FileHeader) == FileHeaderBytes);
static_assert(sizeof(SectionHeader) == SectionHeaderBytes);
static_assert(sizeof(PointerFixup) == PointerFixupBytes);
static_assert(sizeof(SwapFixup) == SwapFixupBytes);

struct PlatformMagic
{
    const char* Name; // as the export settings show the target platform
    uint32_t PointerBits;
    bool LittleEndian;
    uint32_t Words[4];
};

constexpr uint32_t PlatformCount = 4;
// In the order in which signatures are tried: 32 little, 32 big, 64 little, 64 big.
extern const PlatformMagic PlatformMagicTable[PlatformCount];
// Read only: an older 32-bit value, little or big endian by the way its words match.
extern const uint32_t LegacyMagic[4];
// The build's own platform: 64-bit little endian in 64-bit builds, 32-bit little endian in
// 32-bit builds.
extern const FileSignature NativeFileSignature;

// The signature of one row of the table (index 0 to 3), the other 16 bytes zero.
FileSignature PlatformFileSignature(uint32_t platformIndex);
// The row for a pointer size and byte order, or PlatformCount when there is none.
uint32_t FindPlatform(uint32_t pointerBits, bool littleEndian);

// Finds the platform of a signature's magic words (read in host order). Either output may be
// null. An unknown magic value is logged as a warning with its four words.
bool IdentifyFileSignature(const FileSignature* signature, uint32_t* pointerBits, bool* littleEndian);
// The magic words of a equal those of b (reversed false), or each equals b's word
// byte-reversed (reversed true). reversed may be null.
bool FileSignatureMatches(const FileSignature* a, const FileSignature* b, bool* reversed = nullptr);
// Replaces the magic words by the table row of the identified platform; the other 16 bytes
// stay. An unidentified signature is left unchanged.
void NormaliseFileSignature(FileSignature* signature);
// All three outputs are required and cleared first. False when the signature is unknown.
bool GetFileSignatureInfo(const FileSignature* signature, uint32_t* headerBytes, bool* byteOrderDiffers,
                          bool* pointerSizeDiffers);

// The section table of a header block: SectionTableOffset bytes from the header's start.
SectionHeader* SectionTableOf(FileHeader* header);
const SectionHeader* SectionTableOf(const FileHeader* header);

// Reverses the 32-bit words of the 32-bit part and the 16-bit units of the 16-bit part; the
// byte part is left to the platform conversion. The caller has checked
// split16 <= split8 <= the section's size.
void ReverseSectionWords(uint32_t split16, uint32_t split8, void* sectionBytes);

enum StandardSection : uint32_t
{
    StandardMainSection = 0,
    StandardRigidVertexSection = 1,
    StandardRigidIndexSection = 2,
    StandardDeformableVertexSection = 3,
    StandardDeformableIndexSection = 4,
    StandardTextureSection = 5,
    StandardDiscardableSection = 6,
    StandardUnloadedSection = 7,
    StandardSectionCount = 8,
};
// "0 - StandardMainSection" and so on; "(non-standard section)" and the parameter-check
// error for any other index.
const char* StandardSectionName(uint32_t index);
