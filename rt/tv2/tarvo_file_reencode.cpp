#include "rt/tv2/tarvo_file_reencode.h"

#include <cstring>
#include <initializer_list>

#include "rt/io/tarvo_catenating_reader.h"
#include "rt/codec/tarvo_file_compressor.h"
#include "rt/base/tarvo_assert.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/io/tarvo_memory_file_reader.h"
#include "rt/io/tarvo_memory_file_writer.h"
#include "rt/base/tarvo_memory_operations.h"
#include "rt/tv2/tarvo_platform_convert.h"

namespace {

constexpr LogCategory Category = LogCategoryFileReading;
constexpr int32_t PackedBufferGrowth = 64 * 1024;

bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Everything the entry loads and allocates, freed together on every path.
struct Reencoding
{
    LoadedFile* File = nullptr;
    PointerFixup** PointerFixups = nullptr;
    SwapFixup** SwapFixups = nullptr;
    uint8_t** Packed = nullptr;
    // Sections read where the reader holds them instead of loaded, which the reader owns.
    const uint8_t** Lent = nullptr;
    // Holds the loaded sections until the converted ones are written.
    PlatformConversion* Conversion = nullptr;

    ~Reencoding()
    {
        EndPlatformConversion(Conversion);
        int32_t count = File ? File->SectionCount : 0;
        for (int32_t i = 0; i < count; ++i)
        {
            if (PointerFixups)
                TARVO_DEALLOCATE(PointerFixups[i]);
            if (SwapFixups)
                TARVO_DEALLOCATE(SwapFixups[i]);
            if (Packed)
                FreeTakenWriterBuffer(Packed[i]);
        }
        TARVO_DEALLOCATE(PointerFixups);
        TARVO_DEALLOCATE(SwapFixups);
        TARVO_DEALLOCATE(Packed);
        TARVO_DEALLOCATE(Lent);
        FreeLoadedFile(File);
    }
};

// A table of null entries, one per section.
template <typename Entry>
Entry** AllocateClearedTable(int32_t count)
{
    uint64_t bytes = sizeof(Entry*) * uint64_t(count > 0 ? count : 1);
    auto* table = static_cast<Entry**>(TARVO_ALLOCATE(alignof(Entry*), bytes, MemoryUsageFile));
    if (table)
        std::memset(table, 0, size_t(bytes));
    return table;
}

// A plain section in the host's byte order whose stored bytes cover it is already, in a reader
// that holds the file in memory, what loading would copy it to.
const uint8_t* LendableSection(FileReader* reader, const LoadedFile* file, const SectionHeader* section)
{
    if (!reader->View || file->Swapped || section->CompressionKind != SectionCompressionNone ||
        section->UnpackedSize == 0 || section->StoredSize < section->UnpackedSize)
        return nullptr;
    return reader->View(reader, section->StoredOffset, section->UnpackedSize);
}

bool LoadEverything(FileReader* reader, Reencoding* job)
{
    LoadedFile* file = job->File;
    job->Lent = AllocateClearedTable<const uint8_t>(file->SectionCount);
    if (!job->Lent)
        return false;
    for (int32_t i = 0; i < file->SectionCount; ++i)
    {
        job->Lent[i] = LendableSection(reader, file, LoadedSectionHeader(file, i));
        if (!job->Lent[i] && !LoadFileSection(reader, file, i))
            return false;
    }
    job->PointerFixups = AllocateClearedTable<PointerFixup>(file->SectionCount);
    job->SwapFixups = AllocateClearedTable<SwapFixup>(file->SectionCount);
    if (!job->PointerFixups || !job->SwapFixups)
        return false;
    bool swapped = file->Swapped != 0;
    for (int32_t i = 0; i < file->SectionCount; ++i)
    {
        const SectionHeader* section = LoadedSectionHeader(file, i);
        if (!ReadFilePointerFixups(reader, section, swapped, &job->PointerFixups[i]) ||
            !ReadFileSwapFixups(reader, section, swapped, &job->SwapFixups[i]) ||
            !CheckSectionFixups(file, i, job->PointerFixups[i], job->SwapFixups[i]))
            return false;
    }
    return true;
}

// Once the walk is done the loaded fixups are not read again; freed before the writer takes
// the whole file, they make room for it.
void FreeLoadedFixups(Reencoding& job)
{
    for (int32_t i = 0; i < job.File->SectionCount; ++i)
    {
        TARVO_DEALLOCATE(job.PointerFixups[i]);
        TARVO_DEALLOCATE(job.SwapFixups[i]);
        job.PointerFixups[i] = nullptr;
        job.SwapFixups[i] = nullptr;
    }
}

bool PackByteStream(SectionCompressor* compressor, const uint8_t* bytes, uint32_t size, uint32_t paddedSize,
                    const uint8_t* zeros)
{
    if (size == paddedSize)
        return CompressSectionFromMemory(compressor, size, bytes);
    // The section ends with zeros up to the alignment, which the stream must carry.
    FileReader* parts[2] = {NewMemoryFileReader(size, bytes), NewMemoryFileReader(paddedSize - size, zeros)};
    FileReader* joined = parts[0] && parts[1] ? NewCatenatingReader(2, parts, 1) : nullptr;
    bool ok = joined && CompressSectionFromReader(compressor, paddedSize, joined);
    for (FileReader* reader : {joined, parts[0], parts[1]})
    {
        if (reader)
            reader->Close(reader);
    }
    return ok;
}

bool PackSection(LoadedFile* file, int32_t index, uint32_t alignment, const uint8_t* zeros, uint8_t** packed)
{
    SectionHeader* section = LoadedSectionHeader(file, index);
    auto* bytes = static_cast<const uint8_t*>(file->Sections[index]);
    uint32_t padded = uint32_t(AlignUp(section->UnpackedSize, alignment));
    // Stored plain, the section takes its padded size at once instead of growing to it.
    bool plain = section->CompressionKind == SectionCompressionNone && padded <= 0x7FFFFFFFu;
    FileWriter* output = NewMemoryFileWriter(plain && padded > PackedBufferGrowth ? int32_t(padded)
                                                                                  : PackedBufferGrowth);
    if (!output)
        return false;
    SectionCompressor* compressor = BeginSectionCompression(padded, 3, section->CompressionKind,
                                                            file->Swapped != 0, output);
    bool ok = compressor && CompressSectionFromMemory(compressor, section->Split16, bytes) &&
              CompressSectionFromMemory(compressor, section->Split8 - section->Split16,
                                        bytes + section->Split16) &&
              PackByteStream(compressor, bytes + section->Split8, section->UnpackedSize - section->Split8,
                             padded - section->Split8, zeros);
    uint32_t storedSize = 0, storedKind = section->CompressionKind;
    ok = EndSectionCompression(compressor, &storedSize, &storedKind) && ok;
    uint32_t taken = 0;
    ok = TakeMemoryWriterBuffer(output, packed, &taken) && ok;
    output->Close(output);
    if (ok)
    {
        section->StoredSize = storedSize;
        section->CompressionKind = storedKind;
    }
    return ok;
}

// A plain section stored as it is, with zeros up to the alignment: what packing it would
// copy is written from the converted section itself.
bool StoredInPlace(const SectionHeader* section)
{
    return section->CompressionKind == SectionCompressionNone;
}

// Packs every section with bytes; with inPlace, a plain section only gets its stored size and
// no packed buffer.
bool PackSections(LoadedFile* file, uint8_t** packedBuffers, uint32_t alignment, bool inPlace)
{
    auto* zeros = static_cast<uint8_t*>(TARVO_ALLOCATE(4, alignment, MemoryUsageWorking));
    if (!zeros)
        return false;
    std::memset(zeros, 0, alignment);
    bool ok = true;
    for (int32_t i = 0; i < file->SectionCount && ok; ++i)
    {
        SectionHeader* section = LoadedSectionHeader(file, i);
        packedBuffers[i] = nullptr;
        if (section->UnpackedSize == 0)
            section->StoredSize = 0;
        else if (inPlace && StoredInPlace(section))
            section->StoredSize = uint32_t(AlignUp(section->UnpackedSize, alignment));
        else
            ok = PackSection(file, i, alignment, zeros, &packedBuffers[i]);
    }
    TARVO_DEALLOCATE(zeros);
    return ok;
}

// Offsets of every stored section and fixup table, each section's pointer fixups followed by
// its swap fixups. False when the file would not fit in 4 GiB.
bool LayOut(LoadedFile* file, uint32_t alignment)
{
    uint64_t pos = AlignUp(SectionTableFileOffset + uint64_t(SectionHeaderBytes) * file->SectionCount,
                           alignment);
    for (int32_t i = 0; i < file->SectionCount; ++i)
    {
        SectionHeader* section = LoadedSectionHeader(file, i);
        section->StoredOffset = uint32_t(pos);
        pos = AlignUp(pos + section->StoredSize, alignment);
        if (pos > 0xFFFFFFFFu)
            return false;
    }
    for (int32_t i = 0; i < file->SectionCount; ++i)
    {
        SectionHeader* section = LoadedSectionHeader(file, i);
        section->PointerFixupsOffset = uint32_t(pos);
        pos = AlignUp(pos + uint64_t(PointerFixupBytes) * section->PointerFixupsCount, alignment);
        section->SwapFixupsOffset = uint32_t(pos);
        pos = AlignUp(pos + uint64_t(SwapFixupBytes) * section->SwapFixupsCount, alignment);
        if (pos > 0xFFFFFFFFu)
            return false;
    }
    return true;
}

// Words in the output's byte order.
bool WriteWords(FileWriter* writer, bool reverse, const void* words, uint32_t bytes)
{
    if (bytes == 0)
        return true;
    if (!reverse)
        return writer->Write(writer, bytes, words);
    uint32_t chunk[1024];
    auto* source = static_cast<const uint8_t*>(words);
    for (uint32_t done = 0; done < bytes;)
    {
        uint32_t step = bytes - done < sizeof chunk ? bytes - done : uint32_t(sizeof chunk);
        std::memcpy(chunk, source + done, step);
        ReverseBytes32Array(step, chunk);
        if (!writer->Write(writer, step, chunk))
            return false;
        done += step;
    }
    return true;
}

// Zeros up to the alignment, counted from where the file starts, as its offsets are: a file
// written after other bytes is laid out as one written alone.
bool Pad(FileWriter* writer, uint32_t start, uint32_t alignment)
{
    uint32_t position = writer->Seek(writer, 0, SeekFromCurrent);
    uint32_t amount = PadAmount(position - start, alignment);
    return WriteRepeatedByte(writer, amount, 0) == amount;
}

bool WriteSectionTable(FileWriter* writer, const LoadedFile* file, bool reverse, uint32_t alignment)
{
    for (int32_t i = 0; i < file->SectionCount; ++i)
    {
        SectionHeader section = *LoadedSectionHeader(file, i);
        section.StoredSize = uint32_t(AlignUp(section.StoredSize, alignment));
        section.UnpackedSize = uint32_t(AlignUp(section.UnpackedSize, alignment));
        if (!WriteWords(writer, reverse, &section, SectionHeaderBytes))
            return false;
    }
    return true;
}

// Every section's stored bytes with their closing padding, so that even a file without
// fixups holds all that its StoredSize counts.
bool WriteSectionData(FileWriter* writer, const Reencoding& job, uint32_t start, uint32_t alignment)
{
    for (int32_t i = 0; i < job.File->SectionCount; ++i)
    {
        const SectionHeader* section = LoadedSectionHeader(job.File, i);
        if (!Pad(writer, start, alignment))
            return false;
        if (section->StoredSize == 0)
            continue;
        // A section stored in place ends with the zeros of the next padding.
        bool written = job.Packed[i] ? writer->Write(writer, section->StoredSize, job.Packed[i])
                                     : writer->Write(writer, section->UnpackedSize, job.File->Sections[i]);
        if (!written)
            return false;
    }
    return Pad(writer, start, alignment);
}

bool WriteFixupTables(FileWriter* writer, const Reencoding& job, bool reverse, uint32_t start,
                      uint32_t alignment)
{
    for (int32_t i = 0; i < job.File->SectionCount; ++i)
    {
        const SectionHeader* section = LoadedSectionHeader(job.File, i);
        uint32_t pointerBytes = PointerFixupBytes * section->PointerFixupsCount;
        uint32_t swapBytes = SwapFixupBytes * section->SwapFixupsCount;
        if (pointerBytes != 0 && (!Pad(writer, start, alignment) ||
                                  !WriteWords(writer, reverse, job.PointerFixups[i], pointerBytes)))
            return false;
        if (swapBytes != 0 &&
            (!Pad(writer, start, alignment) || !WriteWords(writer, reverse, job.SwapFixups[i], swapBytes)))
            return false;
    }
    return true;
}

bool WriteSignatureAndHeader(FileWriter* writer, const LoadedFile* file, const FileSignature* target,
                             bool reverse, uint32_t fileSize, uint32_t checksum)
{
    // The table's words, whichever way round the caller's matched; WriteWords stores them in
    // the output's byte order like every other field.
    FileSignature signature = {};
    std::memcpy(signature.Signature, target->Signature, sizeof signature.Signature);
    NormaliseFileSignature(&signature);
    signature.HeaderBytes = SectionTableFileOffset + SectionHeaderBytes * uint32_t(file->SectionCount);
    FileHeader header = *file->Header;
    header.FileSize = fileSize;
    header.Checksum = checksum;
    header.SectionTableOffset = FileHeaderBytes;
    return WriteWords(writer, reverse, &signature, FileSignatureBytes) &&
           WriteWords(writer, reverse, &header, FileHeaderBytes);
}

// Where the writing ends from the file's start, padding and all, as the steps below write it.
uint64_t WrittenSize(const LoadedFile* file, uint32_t alignment)
{
    uint64_t at = SectionTableFileOffset + uint64_t(SectionHeaderBytes) * file->SectionCount;
    for (int32_t i = 0; i < file->SectionCount; ++i)
        at = AlignUp(at, alignment) + LoadedSectionHeader(file, i)->StoredSize;
    at = AlignUp(at, alignment);
    for (int32_t i = 0; i < file->SectionCount; ++i)
    {
        const SectionHeader* section = LoadedSectionHeader(file, i);
        for (uint64_t bytes : {uint64_t(PointerFixupBytes) * section->PointerFixupsCount,
                               uint64_t(SwapFixupBytes) * section->SwapFixupsCount})
        {
            if (bytes != 0)
                at = AlignUp(at, alignment) + bytes;
        }
    }
    return at;
}

// Everything after the section table, made in room the writer lends: the plain sections are
// converted straight into it, the packed ones copied, the fixup records written in the output's
// byte order, and the padding is the room's own zeros. The CRC folds the bytes where they lie.
bool WriteRestInPlace(FileWriter* writer, const Reencoding& job, bool reverse, uint32_t start,
                      uint32_t alignment)
{
    const LoadedFile* file = job.File;
    if (!Pad(writer, start, alignment))
        return false;
    if (file->SectionCount == 0)
        return true;
    uint32_t first = LoadedSectionHeader(file, 0)->StoredOffset;
    uint32_t bytes = uint32_t(WrittenSize(file, alignment) - first);
    TARVO_ASSERT(writer->Seek(writer, 0, SeekFromCurrent) == start + first);
    if (bytes == 0)
        return true;
    uint8_t* room = writer->Reserve(writer, bytes);
    uint8_t** rooms = AllocateClearedTable<uint8_t>(3 * file->SectionCount);
    if (!room || !rooms)
    {
        TARVO_DEALLOCATE(rooms);
        return false;
    }
    uint8_t** sectionRooms = rooms;
    uint8_t** pointerRooms = rooms + file->SectionCount;
    uint8_t** swapRooms = rooms + 2 * file->SectionCount;
    for (int32_t i = 0; i < file->SectionCount; ++i)
    {
        const SectionHeader* section = LoadedSectionHeader(file, i);
        uint8_t* at = room + (section->StoredOffset - first);
        if (job.Packed[i])
            std::memcpy(at, job.Packed[i], section->StoredSize);
        else if (section->StoredSize != 0)
            sectionRooms[i] = at;
        pointerRooms[i] = room + (section->PointerFixupsOffset - first);
        swapRooms[i] = room + (section->SwapFixupsOffset - first);
    }
    CopyConvertedSections(job.Conversion, sectionRooms);
    CopyConvertedFixups(job.Conversion, pointerRooms, swapRooms, reverse);
    FileWriterFoldCrc(writer, bytes, room);
    TARVO_DEALLOCATE(rooms);
    return true;
}

// Moves to the end first, so that a writer that holds its data in memory takes the whole
// file at once instead of growing to it by copies, then to the section table. Writers that
// cannot move beyond their end only miss the head start.
bool SeekToSectionTable(FileWriter* writer, const LoadedFile* file, uint32_t start, uint32_t alignment)
{
    uint64_t end = start + WrittenSize(file, alignment);
    if (end <= 0x7FFFFFFFu)
        writer->Seek(writer, int32_t(end), SeekFromStart);
    uint64_t table = uint64_t(start) + SectionTableFileOffset;
    return table <= 0x7FFFFFFFu && writer->Seek(writer, int32_t(table), SeekFromStart) == table;
}

bool WriteReencodedFile(FileWriter* writer, Reencoding& job, const FileSignature* target, bool reverse,
                        uint32_t alignment)
{
    uint32_t start = writer->Seek(writer, 0, SeekFromCurrent);
    if (!LayOut(job.File, alignment) || !SeekToSectionTable(writer, job.File, start, alignment))
        return false;
    writer->CrcBegin(writer);
    bool ok = WriteSectionTable(writer, job.File, reverse, alignment) &&
              (writer->Reserve ? WriteRestInPlace(writer, job, reverse, start, alignment)
                               : WriteSectionData(writer, job, start, alignment) &&
                                     WriteFixupTables(writer, job, reverse, start, alignment));
    uint32_t checksum = writer->CrcEnd(writer);
    if (!ok)
        return false;
    uint32_t end = writer->Seek(writer, 0, SeekFromCurrent);
    if (writer->Seek(writer, int32_t(start), SeekFromStart) != start)
        return false;
    return WriteSignatureAndHeader(writer, job.File, target, reverse, end - start, checksum);
}

bool RepackAll(Reencoding& job, uint32_t alignment)
{
    job.Packed = AllocateClearedTable<uint8_t>(job.File->SectionCount);
    return job.Packed && PackSections(job.File, job.Packed, alignment, true);
}

} // namespace

bool RepackSections(LoadedFile* file, uint8_t** packedBuffers, uint32_t alignment)
{
    if (!file || !packedBuffers || !IsPowerOfTwo(alignment))
    {
        TARVO_LOG_PARAMETER_CHECK(Category);
        return false;
    }
    return PackSections(file, packedBuffers, alignment, false);
}

bool PlatformConvertReaderToWriter(FileReader* reader, FileWriter* writer, const FileSignature* target,
                                   bool omitTypeTree, uint32_t alignment)
{
    if (!reader || !writer || !target || alignment < 4 || !IsPowerOfTwo(alignment))
    {
        TARVO_LOG_PARAMETER_CHECK(Category);
        return false;
    }
    Reencoding job;
    job.File = ReadPartialFileFromReader(reader);
    if (!job.File)
    {
        TARVO_LOG_ERROR(Category, "PlatformConvertReaderToWriter: ReadPartialFileFromReader failed");
        return false;
    }
    if (FileSignatureMatches(&job.File->Signature, target))
        TARVO_LOG_WARNING(Category,
                          "PlatformConvertReaderToWriter called when Source and Dest Magic values match.");
    uint32_t sourceBits = 0, targetBits = 0;
    bool sourceLittle = true, targetLittle = true;
    if (!IdentifyFileSignature(&job.File->Signature, &sourceBits, &sourceLittle) ||
        !IdentifyFileSignature(target, &targetBits, &targetLittle))
    {
        TARVO_LOG_ERROR(Category,
                        "PlatformConvertReaderToWriter: failed to obtain good platform information");
        return false;
    }
    if (!LoadEverything(reader, &job))
        return false;
    job.Conversion = BeginPlatformConversion(sourceBits, sourceLittle, targetBits, targetLittle, omitTypeTree,
                                             job.File, job.PointerFixups, job.SwapFixups, job.Lent);
    if (!job.Conversion)
        return false;
    // A writer that lends its bytes gets the plain sections and the fixup records converted
    // straight into them; for any other they are flattened and stored first, and the sections
    // that are packed are flattened for every writer.
    bool lends = writer->Reserve != nullptr;
    if (lends)
        FreeLoadedFixups(job);
    else
        StoreConvertedFixups(job.Conversion, job.PointerFixups, job.SwapFixups);
    if (!FlattenConvertedSections(job.Conversion, !lends) || !RepackAll(job, alignment))
        return false;
    return WriteReencodedFile(writer, job, target, !targetLittle, alignment);
}
