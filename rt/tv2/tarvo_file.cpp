/*
 * Opens a sectioned file through a caller's reader, checks the layout it declares, and loads its
 * sections one at a time. ReadPartialFileFromReader comes first: it reads signature, header and
 * section table and returns a LoadedFile whose section pointers are still null. LoadFileSection
 * then fills a pointer on request, and the fixup readers fetch tables that CheckSectionFixups
 * holds against the section sizes. The later steps rely on the bounds checked at opening and do
 * not repeat them. The LoadedFile owns its header and section blocks until FreeLoadedFile.
 */
#include "rt/tv2/tarvo_file.h"

#include <cstddef>
#include <cstring>

#include "rt/base/tarvo_aggr_block.h"
#include "rt/codec/tarvo_file_compressor.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_operations.h"

namespace {

// The header fields every revision has, up to and including SectionCount.
constexpr uint32_t OldestHeaderBytes = 20;

// Subtracting one flips the lowest set bit and the bits below it: 8 & 7 is 0, while 12 & 11 leaves
// 8. Zero would pass that test too, so it is excluded first.
bool IsPowerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The largest power of two dividing both values, capped: the alignment a stored section
// shows of itself.
uint64_t CommonAlignment(uint64_t a, uint64_t b)
{
    uint64_t alignment = 1;
    // Both values being zero would satisfy the remainder tests at every step, so the cap is what
    // ends the loop then. For 24 and 40 the result is 8, since 16 divides neither, unless the cap
    // is lower.
    while (alignment < MaxSectionLoadAlignment && (a % (alignment * 2)) == 0 && (b % (alignment * 2)) == 0)
        alignment *= 2;
    return alignment;
}

// A file whose sections have no fixups ends with the last section's stored stream, before
// the padding that StoredSize counts: those missing bytes, fewer than the alignment, read as
// zeros. Any other shortfall is damage.
uint64_t MissingTailBytes(const SectionHeader& section, uint64_t fileSize)
{
    // Added in 64 bits, because a 32-bit offset and size can sum past 4 GB and wrap to a small end
    // that looks valid.
    uint64_t end = uint64_t(section.StoredOffset) + section.StoredSize;
    return end > fileSize ? end - fileSize : 0;
}

bool TailShortfallAllowed(const SectionHeader& section, uint64_t fileSize)
{
    uint64_t missing = MissingTailBytes(section, fileSize);
    // The alignment divides StoredSize, so a shortfall below it is also below any nonzero
    // StoredSize; with a StoredSize of zero the offset test leaves no shortfall at all.
    // ReadStoredBytes needs this, as it subtracts the missing bytes from StoredSize unsigned.
    return missing == 0 || (section.StoredOffset < fileSize &&
                            missing < CommonAlignment(section.StoredOffset, section.StoredSize));
}

bool FixupTableFits(uint32_t offset, uint32_t count, uint32_t recordBytes, uint64_t fileSize)
{
    // An empty table passes whatever its offset says. The product needs 64 bits: 0x40000000
    // records of 8 bytes would wrap to 0 in 32.
    return count == 0 || uint64_t(offset) + uint64_t(count) * recordBytes <= fileSize;
}

// What is wrong with one section header, or null.
const char* SectionHeaderFault(const SectionHeader& section, uint64_t fileSize)
{
    if (section.CompressionKind > SectionCompressionQuenzo1)
        return "compression kind";
    if (!IsPowerOfTwo(section.LoadAlignment) || section.LoadAlignment > MaxSectionLoadAlignment)
        return "load alignment";
    if (section.UnpackedSize > MaxSectionUnpackedBytes)
        return "unpacked size";
    // The splits are byte positions that cut the unpacked data into three consecutive parts, any
    // of which may be empty. With 100 unpacked bytes, Split16 40 and Split8 60 pass, but 60 and 40
    // do not.
    if (section.Split16 > section.Split8 || section.Split8 > section.UnpackedSize)
        return "part splits";
    if (section.UnpackedSize != 0 && !TailShortfallAllowed(section, fileSize))
        return "stored bytes";
    // ReadFileSectionData reads plain bytes straight into a block of the unpacked size rounded up
    // to 4, so the stored size must cover the data and not exceed that block: 10 unpacked bytes
    // allow 10, 11 or 12 stored. Empty sections skip this test and the one above, as their stored
    // bytes are never read.
    if (section.UnpackedSize != 0 && section.CompressionKind == SectionCompressionNone &&
        (section.StoredSize < section.UnpackedSize || section.StoredSize > AlignUp(section.UnpackedSize, 4)))
        return "plain stored size";
    if (!FixupTableFits(section.PointerFixupsOffset, section.PointerFixupsCount, PointerFixupBytes, fileSize))
        return "pointer fixups";
    if (!FixupTableFits(section.SwapFixupsOffset, section.SwapFixupsCount, SwapFixupBytes, fileSize))
        return "swap fixups";
    return nullptr;
}

// A type definition holds at least its end record, so it starts inside its section; an object
// may also lie at the very end of one, when it has no bytes (the writer stores the target of a
// reference without element type so).
bool ReferenceInside(const FileHeader* header, SectionReference reference, bool mayBeEmpty)
{
    // The index must be checked before it is used to look into the section table.
    if (reference.Section >= header->SectionCount)
        return false;
    uint32_t size = SectionTableOf(header)[reference.Section].UnpackedSize;
    // In a section of 64 bytes, offset 64 is accepted for an object but not for a type definition.
    return mayBeEmpty ? reference.Offset <= size : reference.Offset < size;
}

bool CheckSectionTable(const FileHeader* header, uint64_t fileSize)
{
    const SectionHeader* table = SectionTableOf(header);
    uint64_t unpackedTotal = 0;
    for (uint32_t i = 0; i < header->SectionCount; ++i)
    {
        unpackedTotal += table[i].UnpackedSize;
        const char* fault = SectionHeaderFault(table[i], fileSize);
        // The limit on the whole file is separate from the one on each section: many sections can
        // pass singly and still add up to too much. The total is 64 bits wide so that the sum
        // itself does not wrap.
        if (!fault && unpackedTotal > MaxFileUnpackedBytes)
            fault = "unpacked size";
        if (fault)
        {
            TARVO_LOG_ERROR(LogCategoryFileReading, "File section %d has a damaged header (%s)", int32_t(i),
                            fault);
            return false;
        }
    }
    // A file without sections fails here, since no section index can then be below the count.
    if (!ReferenceInside(header, header->RootTypeRef, false) ||
        !ReferenceInside(header, header->RootObjectRef, true))
    {
        TARVO_LOG_ERROR(LogCategoryFileReading, "File root references lie outside its sections");
        return false;
    }
    return true;
}

// Moves an older header's section table to offset 72 and clears the fields it lacked.
bool UpgradeOlderHeader(FileHeader* header, uint32_t headerBytes)
{
    // Table offsets count from the end of the signature while headerBytes counts from the start of
    // the file, so both are taken off to get the bytes left for the table. An offset past the
    // header makes the result negative, which the signed cast below catches before the size is
    // used.
    uint64_t tableBytes = int64_t(headerBytes) - FileSignatureBytes - int64_t(header->SectionTableOffset);
    if (int64_t(tableBytes) < 0 || tableBytes % SectionHeaderBytes != 0 ||
        uint64_t(header->SectionCount) * SectionHeaderBytes > tableBytes)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return false;
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(header);
    uint32_t oldOffset = header->SectionTableOffset;
    // The old and new places overlap when the table is longer than the shift, and the gap to be
    // cleared holds the table's start, so the move must come first. An old offset of 56 shifts the
    // table up 16 bytes and then clears bytes 56 to 71. The room comes from AllocateHeaderBlock,
    // whose size counts the signature, which is not kept in the block, and 32 bytes more.
    MoveBytes(int32_t(tableBytes), bytes + oldOffset, bytes + FileHeaderBytes);
    std::memset(bytes + oldOffset, 0, FileHeaderBytes - oldOffset);
    header->SectionTableOffset = FileHeaderBytes;
    return true;
}

// The header's own layout fields, before the table is used.
bool HeaderLayoutSound(const FileHeader* header, uint32_t headerBytes)
{
    // Widened to 64 bits for the sum below. The lower bound keeps the table from overlapping the
    // fields that every revision has, SectionCount among them.
    uint64_t offset = header->SectionTableOffset;
    if (offset < OldestHeaderBytes || offset % 4 != 0 || header->SectionCount > MaxLoadedSectionCount)
        return false;
    if (offset < FileHeaderBytes)
        return true; // the upgrade checks the older table
    return FileSignatureBytes + offset + uint64_t(header->SectionCount) * SectionHeaderBytes <= headerBytes;
}

bool ReadFileHeader(FileReader* reader, bool byteOrderDiffers, uint32_t headerBytes, FileHeader* header)
{
    // One read brings in the header fields and the section table behind them. The caller has
    // already made sure that headerBytes exceeds the signature, so the subtraction cannot wrap.
    if (!ReadAndReverse(FileSignatureBytes, reader, byteOrderDiffers, headerBytes - FileSignatureBytes,
                        header) ||
        !HeaderLayoutSound(header, headerBytes))
    {
        TARVO_LOG_ERROR(LogCategoryFileReading, "Unable to read file header");
        return false;
    }
    if (header->SectionTableOffset < FileHeaderBytes && !UpgradeOlderHeader(header, headerBytes))
    {
        TARVO_LOG_ERROR(LogCategoryFileReading, "Unable to read file header");
        return false;
    }
    return true;
}

// What must be known before the header can be read. HeaderBytes includes the signature;
// PointerBytes is the width of a pointer in the file, which may differ from that of the running
// program.
struct SignatureInfo
{
    FileSignature Signature;
    uint32_t HeaderBytes;
    bool ByteOrderDiffers;
    uint32_t PointerBytes;
};

bool ReadSignature(FileReader* reader, SignatureInfo* info)
{
    if (reader->ReadAt(reader, 0, FileSignatureBytes, &info->Signature) != FileSignatureBytes)
    {
        TARVO_LOG_ERROR(LogCategoryFileReading, "Unable to read magic value");
        return false;
    }
    bool pointerSizeDiffers = false;
    if (!GetFileSignatureInfo(&info->Signature, &info->HeaderBytes, &info->ByteOrderDiffers,
                              &pointerSizeDiffers))
    {
        TARVO_LOG_ERROR(LogCategoryFileReading, "File is not a Tarvo file");
        return false;
    }
    uint32_t pointerBits = 0;
    // The width is asked for while the signature is still as stored, before it is normalised; 64
    // bits become 8 bytes.
    IdentifyFileSignature(&info->Signature, &pointerBits, nullptr);
    info->PointerBytes = pointerBits / 8;
    NormaliseFileSignature(&info->Signature);
    uint32_t variant = info->Signature.HeaderVariant;
    // Zero reads the same in either byte order, so the reversal matters only for the number that
    // is logged.
    if (info->ByteOrderDiffers)
        variant = ReverseBytes32(variant);
    if (variant != 0)
    {
        TARVO_LOG_ERROR(LogCategoryFileReading, "File has an unrecognized header format (%d)",
                        int32_t(variant));
        return false;
    }
    return true;
}

FileHeader* AllocateHeaderBlock(uint32_t headerBytes)
{
    uint64_t bytes = uint64_t(headerBytes > FileHeaderBytes ? headerBytes : FileHeaderBytes) + 32;
    auto* header = static_cast<FileHeader*>(TARVO_ALLOCATE(4, bytes, MemoryUsageFile));
    // An older header can be shorter than the current one; clearing first makes the fields it does
    // not reach read as zero.
    if (header)
        std::memset(header, 0, FileHeaderBytes);
    return header;
}

LoadedFile* AllocateLoadedFile(int32_t sectionCount)
{
    // The LoadedFile and its Sections array share one allocation, so a single deallocation
    // releases both. The zero fill matters as well: a null section pointer is how the other
    // functions recognise a section that is not loaded.
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    AggrBlockZeroFill(&block);
    LoadedFile* file = nullptr;
    AggrBlockAddArray(&block, &file, sizeof(LoadedFile));
    AggrBlockAddMemberArray(&block, 0, offsetof(LoadedFile, Sections),
                            sizeof(void*) * uint64_t(sectionCount));
    return static_cast<LoadedFile*>(AggrBlockAllocate(&block, __FILE__, __LINE__, MemoryUsageFile));
}

bool SectionIndexValid(const LoadedFile* file, int32_t sectionIndex)
{
    return file && file->Header && sectionIndex >= 0 && sectionIndex < file->SectionCount;
}

// Reads the stored bytes, of which the last few may lie beyond the end of a file that
// leaves out its closing padding: those read as zeros.
bool ReadStoredBytes(FileReader* reader, const SectionHeader& section, uint32_t fileSize, uint8_t* buffer)
{
    uint64_t missing = MissingTailBytes(section, fileSize);
    uint32_t present = uint32_t(section.StoredSize - missing);
    // The reader is asked only for bytes the file has, so a short read here is a real failure and
    // not the permitted missing tail.
    if (present != 0 && reader->ReadAt(reader, section.StoredOffset, present, buffer) != present)
        return false;
    std::memset(buffer + present, 0, size_t(missing));
    return true;
}

void* ReadFileSectionData(FileReader* reader, const LoadedFile* file, const SectionHeader& section)
{
    // The block is rounded up to whole 32-bit words, and whatever the section does not fill is
    // cleared: 10 unpacked bytes take a block of 12.
    uint32_t blockBytes = uint32_t(AlignUp(section.UnpackedSize, 4));
    auto* block = static_cast<uint8_t*>(TARVO_ALLOCATE(section.LoadAlignment, blockBytes, MemoryUsageFile));
    if (!block)
        return nullptr;
    bool ok = false;
    if (section.CompressionKind == SectionCompressionNone)
    {
        // Checked when the table was read: the stored bytes fill the section and fit the block.
        ok = ReadStoredBytes(reader, section, file->FileSize, block);
        std::memset(block + section.StoredSize, 0, blockBytes - section.StoredSize);
    }
    else
    {
        uint64_t bufferBytes = uint64_t(section.StoredSize) + CompressedReadPadding(section.CompressionKind);
        auto* stored = static_cast<uint8_t*>(TARVO_ALLOCATE(4, bufferBytes, MemoryUsageWorking));
        if (stored)
        {
            // The decompressor's input buffer is longer than the stored data, and the extra bytes
            // are zeroed so that their content is the same on every run.
            std::memset(stored + section.StoredSize, 0, size_t(bufferBytes - section.StoredSize));
            ok = ReadStoredBytes(reader, section, file->FileSize, stored) &&
                 DecompressSection(section.CompressionKind, file->Swapped != 0, section.StoredSize, stored,
                                   section.Split16, section.Split8, section.UnpackedSize, block);
            TARVO_DEALLOCATE(stored);
        }
        if (ok)
            std::memset(block + section.UnpackedSize, 0, blockBytes - section.UnpackedSize);
    }
    // Reached for a failed read, a failed decompression and a failed working buffer alike, so the
    // section block is released in one place.
    if (!ok)
    {
        TARVO_DEALLOCATE(block);
        return nullptr;
    }
    return block;
}

// The caller may pass its own array in *records, or null to have one allocated, which then belongs
// to the caller. With a count of zero *records becomes null even if an array was passed in, so a
// caller must keep its own pointer to that array.
template <typename Record>
bool ReadFixupRecords(FileReader* reader, uint32_t offset, uint32_t count, bool byteOrderDiffers,
                      Record** records)
{
    if (!reader || !records)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return false;
    }
    if (count == 0)
    {
        *records = nullptr;
        return true;
    }
    uint64_t bytes = uint64_t(count) * sizeof(Record);
    // ReadAndReverse takes a 32-bit byte count, and the cast below would silently cut off a larger
    // one.
    if (bytes > 0xFFFFFFFFu)
        return false;
    bool allocated = false;
    if (!*records)
    {
        *records = static_cast<Record*>(TARVO_ALLOCATE(4, bytes, MemoryUsageFile));
        if (!*records)
            return false;
        allocated = true;
    }
    if (ReadAndReverse(offset, reader, byteOrderDiffers, uint32_t(bytes), *records))
        return true;
    // Only an array made here is released; the caller's own array stays with the caller, though
    // its content may be partly overwritten.
    if (allocated)
    {
        TARVO_DEALLOCATE(*records);
        *records = nullptr;
    }
    return false;
}

bool SlotInside(uint64_t offset, uint64_t bytes, uint32_t sectionSize)
{
    return offset + bytes <= sectionSize;
}

} // namespace

// Neither form checks the file, its header or the index: the caller must have done so, as a wrong
// index gives a pointer outside the table.
const SectionHeader* LoadedSectionHeader(const LoadedFile* file, int32_t sectionIndex)
{
    return SectionTableOf(file->Header) + sectionIndex;
}

SectionHeader* LoadedSectionHeader(LoadedFile* file, int32_t sectionIndex)
{
    return SectionTableOf(file->Header) + sectionIndex;
}

bool ReadAndReverse(uint32_t position, FileReader* reader, bool byteOrderDiffers, uint32_t count,
                    void* buffer)
{
    if (!reader || (count != 0 && !buffer))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return false;
    }
    if (count == 0)
        return true;
    if (reader->ReadAt(reader, position, count, buffer) != count)
        return false;
    // The reversal works on whole 32-bit words, so the buffer must have room for count rounded up
    // to 4: a count of 10 touches 12 bytes. It suits only data made of 32-bit fields.
    if (byteOrderDiffers)
        ReverseBytes32Array(uint32_t(AlignUp(count, 4)), buffer);
    return true;
}

LoadedFile* ReadPartialFileFromReader(FileReader* reader)
{
    if (!reader)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return nullptr;
    }
    SignatureInfo info = {};
    if (!ReadSignature(reader, &info))
        return nullptr;
    uint32_t fileSize = 0;
    // HeaderBytes sizes both an allocation and a read, so it is bounded first: large enough for
    // the signature and the oldest header, no larger than the file, and no larger than a header
    // with the most sections allowed.
    if (!reader->GetSize(reader, &fileSize) || info.HeaderBytes < FileSignatureBytes + OldestHeaderBytes ||
        info.HeaderBytes > fileSize ||
        info.HeaderBytes > SectionTableFileOffset + MaxLoadedSectionCount * SectionHeaderBytes)
    {
        TARVO_LOG_ERROR(LogCategoryFileReading, "Unable to read file header");
        return nullptr;
    }
    FileHeader* header = AllocateHeaderBlock(info.HeaderBytes);
    if (!header)
        return nullptr;
    if (!ReadFileHeader(reader, info.ByteOrderDiffers, info.HeaderBytes, header) ||
        !CheckSectionTable(header, fileSize))
    {
        TARVO_DEALLOCATE(header);
        return nullptr;
    }
    // Another revision is only worth a warning, since the layout checks above have already passed.
    if (header->FormatRevision != FileFormatRevision)
        TARVO_LOG_WARNING(LogCategoryFileReading, "File is file format revision %d (current version is %d)",
                          int32_t(header->FormatRevision), int32_t(FileFormatRevision));
    LoadedFile* file = AllocateLoadedFile(int32_t(header->SectionCount));
    if (!file)
    {
        TARVO_DEALLOCATE(header);
        return nullptr;
    }
    file->Swapped = info.ByteOrderDiffers ? 1 : 0;
    // From here the LoadedFile owns the header; until now each failure had to release it
    // separately.
    file->Header = header;
    file->Signature = info.Signature;
    file->SectionCount = int32_t(header->SectionCount);
    file->FileSize = fileSize;
    file->PointerBytes = info.PointerBytes;
    return file;
}

bool LoadFileSection(FileReader* reader, LoadedFile* file, int32_t sectionIndex)
{
    if (!reader || !SectionIndexValid(file, sectionIndex))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return false;
    }
    // Loading twice counts as success and keeps the first block, so pointers into it stay valid.
    if (file->Sections[sectionIndex])
    {
        TARVO_LOG_WARNING(LogCategoryFileReading, "Ignored request to read already populated file section %d",
                          sectionIndex);
        return true;
    }
    const SectionHeader& section = *LoadedSectionHeader(file, sectionIndex);
    // An empty section succeeds with its pointer left null, so a null pointer afterwards does not
    // mean that loading failed.
    if (section.UnpackedSize == 0)
        return true;
    void* block = ReadFileSectionData(reader, file, section);
    if (!block)
        return false;
    file->Sections[sectionIndex] = block;
    // Runs on the unpacked bytes, so it has to follow decompression. It is given only the two
    // splits and no end, so the bytes from Split8 on are left as they are.
    if (file->Swapped)
        ReverseSectionWords(section.Split16, section.Split8, block);
    return true;
}

bool ReadFilePointerFixups(FileReader* reader, const SectionHeader* section, bool byteOrderDiffers,
                           PointerFixup** records)
{
    if (!section)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return false;
    }
    return ReadFixupRecords(reader, section->PointerFixupsOffset, section->PointerFixupsCount,
                            byteOrderDiffers, records);
}

bool ReadFileSwapFixups(FileReader* reader, const SectionHeader* section, bool byteOrderDiffers,
                        SwapFixup** records)
{
    if (!section)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return false;
    }
    return ReadFixupRecords(reader, section->SwapFixupsOffset, section->SwapFixupsCount, byteOrderDiffers,
                            records);
}

// Each array must hold as many records as the section header counts, and may be null only when
// that count is zero. The check uses sizes from the headers alone, so the sections themselves need
// not be loaded.
bool CheckSectionFixups(const LoadedFile* file, int32_t sectionIndex, const PointerFixup* pointerFixups,
                        const SwapFixup* swapFixups)
{
    if (!SectionIndexValid(file, sectionIndex))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return false;
    }
    const SectionHeader& section = *LoadedSectionHeader(file, sectionIndex);
    for (uint32_t i = 0; i < section.PointerFixupsCount; ++i)
    {
        const PointerFixup& fixup = pointerFixups[i];
        SectionReference target = {fixup.ToSection, fixup.ToOffset};
        // The slot is measured with the file's pointer width: with 8-byte pointers and a section
        // of 64 bytes, offset 56 is the last that fits. The target may lie at the very end of its
        // section, as an object without bytes does.
        if (!SlotInside(fixup.FromOffset, file->PointerBytes, section.UnpackedSize) ||
            !ReferenceInside(file->Header, target, true))
        {
            TARVO_LOG_ERROR(LogCategoryFileReading,
                            "Pointer fixup %d of file section %d lies outside the file", int32_t(i),
                            sectionIndex);
            return false;
        }
    }
    for (uint32_t i = 0; i < section.SwapFixupsCount; ++i)
    {
        const SwapFixup& fixup = swapFixups[i];
        SectionReference type = {fixup.TypeSection, fixup.TypeOffset};
        // Unlike a pointer's target, the object to be swapped must start before the section's end.
        if (fixup.ObjectOffset >= section.UnpackedSize || !ReferenceInside(file->Header, type, false))
        {
            TARVO_LOG_ERROR(LogCategoryFileReading, "Swap fixup %d of file section %d lies outside the file",
                            int32_t(i), sectionIndex);
            return false;
        }
    }
    return true;
}

void FreeFileSections(LoadedFile* file)
{
    if (!file)
        return;
    for (int32_t i = 0; i < file->SectionCount; ++i)
    {
        TARVO_DEALLOCATE(file->Sections[i]);
        // Cleared so that a later FreeLoadedFile does not release the block again and
        // LoadFileSection can load the section anew; the header stays in place for that.
        file->Sections[i] = nullptr;
    }
}

void FreeLoadedFile(LoadedFile* file)
{
    if (!file)
        return;
    // The sections go first, because their pointers and count live in the LoadedFile's own block.
    FreeFileSections(file);
    TARVO_DEALLOCATE(file->Header);
    TARVO_DEALLOCATE(file);
}

uint32_t FindSectionOfAddress(const LoadedFile* file, const void* address)
{
    if (!file || !file->Header)
        return 0xFFFFFFFFu;
    auto where = reinterpret_cast<uintptr_t>(address);
    for (int32_t i = 0; i < file->SectionCount; ++i)
    {
        auto start = reinterpret_cast<uintptr_t>(file->Sections[i]);
        // Comparing the distance from the start avoids forming an end address that could overflow,
        // and the test before it keeps the unsigned subtraction from wrapping. In a section of 100
        // bytes, offset 99 matches and 100 does not, so an object without bytes at a section's
        // very end is not found in that section.
        if (start && where >= start && where - start < LoadedSectionHeader(file, i)->UnpackedSize)
            return uint32_t(i);
    }
    return 0xFFFFFFFFu;
}
