/*
 * Collects section data, pointer fixups and swap fixups, then writes them as one TV2 file.
 * Appended bytes pass through a buffer per stream into temporary files, three streams to a
 * section, while fixups wait in memory as linked lists. Finishing closes the streams, zeroes
 * pointer slots, packs each section into a further temporary file, computes the layout and writes
 * the result; for a foreign target this native file is built in memory and converted. Ok is the
 * shared state: once a failure clears it, the output receives no more bytes. Streams must be
 * closed before they are measured, packed or deleted.
 */
#include "rt/tv2/tarvo_file_builder_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "rt/base/tarvo_aggr_block.h"
#include "rt/codec/tarvo_file_compressor.h"
#include "rt/tv2/tarvo_file_reencode.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/base/tarvo_format.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/io/tarvo_memory_file_reader.h"
#include "rt/io/tarvo_memory_file_writer.h"
#include "rt/io/tarvo_replacing_file_writer.h"
#include "rt/base/tarvo_memory_operations.h"
#include "rt/base/tarvo_string.h"
#include "rt/base/tarvo_system_clock.h"

namespace {
constexpr uint32_t FixupNodesPerBlock = 256;
constexpr uint32_t IdTries = 256;
constexpr uint32_t StreamBufferBytes = 32 * 1024;
constexpr int32_t MemoryWriterStep = 64 * 1024;
// Distance from the start of the file to the section table, which follows signature and header
// without a gap.
constexpr uint32_t HeaderAndSignatureBytes = FileSignatureBytes + FileHeaderBytes;

// The signed indexes of the public calls are cast to unsigned before they get here, so one
// comparison rejects both ends: -1 becomes 4294967295, far above the section count.
bool SectionInRange(const FileBuilder* builder, uint32_t section)
{
    return section < static_cast<uint32_t>(builder->SectionCount);
}

// Picks the stream for a marshalling class: 0 and 4 share stream 0, 2 goes to stream 1, and other
// values, such as 1 or 3, fall to stream 2. The streams end up one after another in the section,
// so this choice also decides on which side of Split16 and Split8 the data lies.
uint32_t StreamOfClass(uint32_t marshalling)
{
    if (marshalling == 0 || marshalling == 4)
        return 0;
    return marshalling == 2 ? 1 : 2;
}

// ---- Temporary files ---------------------------------------------------------------------

void DeleteBuilderTempFiles(FileBuilder* builder)
{
    char name[BuilderPathCapacity];
    for (int32_t section = 0; section < builder->SectionCount; ++section)
    {
        // The bound is inclusive so that the packed file goes along with the section's streams.
        for (int32_t stream = 0; stream <= BuilderPackedFile; ++stream)
        {
            FileBuilderTempName(builder, section, stream, name);
            DeleteFileByName(name);
        }
    }
    // The master file goes last and only once closed: a file still open cannot be deleted on
    // every platform, and it is what keeps the id reserved until the rest is gone.
    if (builder->MasterFile != nullptr)
    {
        builder->MasterFile->Close(builder->MasterFile);
        builder->MasterFile = nullptr;
        FileBuilderTempName(builder, 0, BuilderMasterFile, name);
        DeleteFileByName(name);
    }
}

// Rotation, exclusive-or and multiplication by an odd number can each be undone, so two different
// ids never produce the same successor.
uint32_t NextTempId(uint32_t id)
{
    id = (id << 19) | (id >> 13);
    id ^= 0x31415926u;
    return id * 0x7FF8A3EDu + 0x2AA01D31u;
}

// Settles the id that all other temporary names are built from. The clock's two halves are folded
// together as the seed, and each name that cannot be opened leads to the next id, up to 256 tries.
bool OpenMasterFile(FileBuilder* builder)
{
    uint64_t clock = 0;
    GetSystemClock(&clock);
    uint32_t id = static_cast<uint32_t>(clock) ^ static_cast<uint32_t>(clock >> 32);
    char name[BuilderPathCapacity];
    for (uint32_t attempt = 0; attempt < IdTries; ++attempt)
    {
        id = NextTempId(id);
        builder->TempId = id;
        FileBuilderTempName(builder, 0, BuilderMasterFile, name);
        builder->MasterFile = NewFileWriter(name, false);
        if (builder->MasterFile != nullptr)
            return true;
    }
    return false;
}

// The master file comes first because the stream names contain the id it settles. On failure the
// files opened so far stay open, and the caller has to close and delete them.
bool CreateBuilderTempFiles(FileBuilder* builder)
{
    if (!OpenMasterFile(builder))
        return false;
    char name[BuilderPathCapacity];
    for (int32_t section = 0; section < builder->SectionCount; ++section)
    {
        for (uint32_t stream = 0; stream < MarshallingStreamCount; ++stream)
        {
            FileBuilderTempName(builder, section, static_cast<int32_t>(stream), name);
            builder->Sections[section].Streams[stream] = NewFileWriter(name, true);
            if (builder->Sections[section].Streams[stream] == nullptr)
                return false;
        }
    }
    return true;
}

// Setting each pointer to null makes a second call harmless and lets FlushStream recognise a
// stream that is already closed.
void CloseStreamFiles(FileBuilder* builder)
{
    for (int32_t section = 0; section < builder->SectionCount; ++section)
    {
        for (FileWriter*& stream : builder->Sections[section].Streams)
        {
            if (stream != nullptr)
                stream->Close(stream);
            stream = nullptr;
        }
    }
}

// Expects the stream files to be closed already, since it deletes them by name. The fixup nodes
// live in their own allocators and are released separately; sections and stream buffers share the
// builder's block and go with the last call.
void FreeBuilder(FileBuilder* builder)
{
    DeleteBuilderTempFiles(builder);
    StackAllocatorRelease(&builder->PointerFixupNodes);
    StackAllocatorRelease(&builder->SwapFixupNodes);
    TARVO_DEALLOCATE(builder);
}

// ---- Streams -----------------------------------------------------------------------------

bool FlushStream(FileBuilderSection* section, uint32_t stream)
{
    // Empties the buffer even when the write fails, so those bytes are lost and the caller must
    // fail the build. With nothing pending it succeeds without looking at the file.
    StreamBuffer* pending = &section->Pending[stream];
    if (pending->Used == 0)
        return true;
    FileWriter* file = section->Streams[stream];
    bool written = file != nullptr && file->Write(file, pending->Used, pending->Bytes);
    pending->Used = 0;
    return written;
}

// Buffers small writes and keeps the bytes of a stream in order. With 32000 bytes pending, a write
// of 1000 exceeds the 768 left, so the buffer is flushed and the new bytes start it afresh.
bool WriteToStream(FileBuilderSection* section, uint32_t stream, uint32_t size, const void* bytes)
{
    StreamBuffer* pending = &section->Pending[stream];
    if (size > StreamBufferBytes - pending->Used)
    {
        if (!FlushStream(section, stream))
            return false;
        // A block at least as large as the buffer goes straight to the file, which is in order
        // only because the flush above has emptied the buffer. A block of exactly 32768 bytes that
        // meets an empty buffer does not get here: it fits and is copied.
        if (size >= StreamBufferBytes)
            return section->Streams[stream]->Write(section->Streams[stream], size, bytes);
    }
    std::memcpy(pending->Bytes + pending->Used, bytes, size);
    pending->Used += size;
    return true;
}

void FailBuild(FileBuilder* builder, const char* what, uint64_t bytes)
{
    // Only the first failure is logged; what follows from it would just repeat the message.
    if (builder->Ok)
        TARVO_LOG_ERROR(LogCategoryFileWriting,
                        "File builder: %s would reach %u MiB, past what the file can hold", what,
                        static_cast<uint32_t>(bytes >> 20));
    builder->Ok = 0;
}

// Stream sizes, section sizes and layout positions are 32-bit in the file; a build that
// would pass them fails instead of writing wrapped offsets.
bool FitsStream(FileBuilder* builder, uint32_t current, uint64_t added)
{
    // The sum is formed in 64 bits, so it cannot wrap before it is compared.
    if (current + added <= MaxStreamBytes)
        return true;
    FailBuild(builder, "a section stream", current + added);
    return false;
}

// Ends the appending phase: flushes the buffers, fixes the section's sizes and split points and
// closes the files. ToSectionReference gives final offsets only after this, because it adds up
// stream sizes that may grow until now.
void FinishBuilderStreams(FileBuilder* builder)
{
    for (int32_t index = 0; index < builder->SectionCount; ++index)
    {
        FileBuilderSection* section = &builder->Sections[index];
        for (uint32_t stream = 0; stream < MarshallingStreamCount; ++stream)
        {
            if (!FlushStream(section, stream))
                builder->Ok = 0;
        }
        uint64_t unpacked = uint64_t{section->StreamSize[0]} + section->StreamSize[1] +
                            section->StreamSize[2];
        // The padding belongs to the last stream, so neither split point moves. With streams of
        // 100, 6 and 3 bytes and an alignment of 4, the total of 109 gains 3 bytes: Split16 is
        // 100, Split8 is 106 and UnpackedSize is 112.
        uint64_t padding = AlignUp(unpacked, builder->FileAlignment) - unpacked;
        if (unpacked + padding > 0xFFFFFFFFu)
            FailBuild(builder, "a section", unpacked + padding);
        section->Header.Split16 = section->StreamSize[0];
        section->Header.Split8 = section->StreamSize[0] + section->StreamSize[1];
        section->Header.UnpackedSize = static_cast<uint32_t>(unpacked + padding);
        section->StreamSize[2] += static_cast<uint32_t>(padding);
        // Eight zeros cover the padding for a FileAlignment of up to 8; a larger alignment needs a
        // larger array here.
        static const uint8_t zeros[8] = {};
        // Written directly to the file, which keeps the order because the stream's buffer was
        // flushed above.
        if (padding != 0 && section->Streams[2] != nullptr &&
            !section->Streams[2]->Write(section->Streams[2], static_cast<uint32_t>(padding), zeros))
        {
            builder->Ok = 0;
        }
    }
    CloseStreamFiles(builder);
}

// ---- Writing the file --------------------------------------------------------------------

void StreamPath(const FileBuilder* builder, uint32_t section, uint32_t stream, char* name)
{
    FileBuilderTempName(builder, static_cast<int32_t>(section), static_cast<int32_t>(stream), name);
}

// Turns an offset within a stream into one within the section by adding the sizes of the streams
// before it. With streams of 100 and 6 bytes in front, offset 1 of stream 2 becomes 107. A
// reference whose section or stream is out of range comes back with its offset as it was, instead
// of indexing past the arrays.
SectionReference ToSectionReference(const FileBuilder* builder, const StreamReference& reference)
{
    SectionReference result = {reference.Section, reference.Offset};
    if (!SectionInRange(builder, reference.Section) || reference.Stream >= MarshallingStreamCount)
        return result;
    const FileBuilderSection* section = &builder->Sections[reference.Section];
    for (uint32_t stream = 0; stream < reference.Stream; ++stream)
        result.Offset += section->StreamSize[stream];
    return result;
}

// Overwrites a range in steps of at most 4096 bytes: a length of 10000 takes writes of 4096, 4096
// and 1808. The end of the range is checked before the offset is narrowed for Seek, and a seek
// that lands elsewhere stops the call before it can overwrite other data.
bool ZeroRun(FileWriter* file, uint64_t offset, uint64_t length)
{
    static const uint8_t zeros[4096] = {};
    if (file == nullptr || offset + length > MaxStreamBytes ||
        file->Seek(file, static_cast<int32_t>(offset), SeekFromStart) != offset)
        return false;
    for (uint64_t done = 0; done < length;)
    {
        uint32_t step = static_cast<uint32_t>(length - done < sizeof zeros ? length - done : sizeof zeros);
        if (!file->Write(file, step, zeros))
            return false;
        done += step;
    }
    return true;
}

// Slots as stream << 32 | offset, sorted, so that neighbouring slots (pointer arrays) are
// zeroed by one write; null without memory.
uint64_t* SortedSlots(const FileBuilderSection* section)
{
    // LinkFixup raises this count with each node it appends, so it is the length of the list.
    uint32_t count = section->Header.PointerFixupsCount;
    auto* slots = static_cast<uint64_t*>(TARVO_ALLOCATE(8, uint64_t{count} * 8, MemoryUsageWorking));
    if (slots == nullptr)
        return nullptr;
    uint32_t used = 0;
    for (const PointerFixupNode* node = section->FirstPointerFixup; node != nullptr && used < count;
         node = node->Next)
        slots[used++] = uint64_t{node->From.Stream} << 32 | node->From.Offset;
    std::sort(slots, slots + used);
    return slots;
}

// The builder promises readers that every slot with a fixup holds zero, whatever the data
// tree writer copied there. A failure here spoils only that section's zeroing.
void ZeroPointerSlots(FileBuilder* builder, uint32_t index)
{
    FileBuilderSection* section = &builder->Sections[index];
    if (section->Header.UnpackedSize == 0 || section->FirstPointerFixup == nullptr)
        return;
    FileWriter* streams[MarshallingStreamCount] = {};
    char name[BuilderPathCapacity];
    for (uint32_t stream = 0; stream < MarshallingStreamCount; ++stream)
    {
        StreamPath(builder, index, stream, name);
        // Opened with false, unlike at creation, because the stream's contents must survive: only
        // the slots are overwritten.
        streams[stream] = NewFileWriter(name, false);
    }
    uint64_t* slots = SortedSlots(section);
    const PointerFixupNode* node = section->FirstPointerFixup;
    uint32_t count = section->Header.PointerFixupsCount;
    uint64_t runStart = 0, runEnd = 0;
    // One past the last stream means that no run has been started yet.
    uint32_t runStream = MarshallingStreamCount;
    // Takes one pass more than there are slots. Each run is written when the next one begins, so
    // the extra pass is what writes the last run.
    for (uint32_t next = 0; next <= count; ++next)
    {
        uint64_t slot = 0;
        if (next < count)
        {
            // Without memory for the sorted copy, every slot is a run of its own.
            slot = slots != nullptr ? slots[next] : uint64_t{node->From.Stream} << 32 | node->From.Offset;
            node = node != nullptr ? node->Next : nullptr;
        }
        uint32_t stream = static_cast<uint32_t>(slot >> 32);
        uint64_t offset = slot & 0xFFFFFFFFu;
        // In sorted order, a slot of the same stream that starts at or before runEnd touches or
        // overlaps the run and extends it. With 8-byte pointers, slots at 0, 8, 16 and 40 give two
        // writes: 0 to 24 and 40 to 48. A slot recorded twice merges with itself.
        if (next < count && stream == runStream && offset <= runEnd)
        {
            runEnd = offset + sizeof(void*) > runEnd ? offset + sizeof(void*) : runEnd;
            continue;
        }
        if (runStream < MarshallingStreamCount && !ZeroRun(streams[runStream], runStart, runEnd - runStart))
            break;
        runStream = stream; // fixups name streams 0 to 2 only
        runStart = offset;
        runEnd = offset + sizeof(void*);
    }
    TARVO_DEALLOCATE(slots);
    for (FileWriter* file : streams)
    {
        if (file != nullptr)
            file->Close(file);
    }
}

bool AddStreamToCompressor(const FileBuilder* builder, SectionCompressor* compressor, uint32_t index,
                           uint32_t stream)
{
    const FileBuilderSection* section = &builder->Sections[index];
    char name[BuilderPathCapacity];
    StreamPath(builder, index, stream, name);
    // A stream file that is not exactly as long as recorded would shift every later offset of
    // the section: refuse it rather than write a file whose fixups point elsewhere.
    uint32_t before = SectionCompressorBytesStored(compressor);
    if (!CompressSectionFromFile(compressor, section->StreamSize[stream], name))
        return false;
    uint32_t copied = SectionCompressorBytesStored(compressor) - before;
    // Only a section stored plain grows by exactly the bytes it was given; for a coded one the two
    // numbers have no fixed relation.
    if (SectionCompressorKind(compressor) == SectionCompressionNone && copied != section->StreamSize[stream])
    {
        TARVO_LOG_ERROR(LogCategoryFileWriting,
                        "File builder: stream %u of section %u holds %u bytes, not %u", stream, index, copied,
                        section->StreamSize[stream]);
        return false;
    }
    return true;
}

// Joins the section's streams into one packed file and records its stored size and final
// compression kind. It must run after the pointer slots are zeroed, because it reads the same
// stream files, and before LayOutFile, which needs StoredSize. An empty section gets no packed
// file and a stored size of 0.
bool PackSection(FileBuilder* builder, uint32_t index)
{
    FileBuilderSection* section = &builder->Sections[index];
    section->Header.StoredSize = 0;
    if (section->Header.UnpackedSize == 0)
        return true;
    char name[BuilderPathCapacity];
    StreamPath(builder, index, BuilderPackedFile, name);
    FileWriter* packed = NewFileWriter(name, true);
    if (packed == nullptr)
        return false;
    SectionCompressor* compressor = BeginSectionCompression(
        section->Header.UnpackedSize, MarshallingStreamCount, section->Header.CompressionKind, false, packed);
    bool ok = compressor != nullptr;
    // The streams go in by rising number, the order that the split points and ToSectionReference
    // assume.
    for (uint32_t stream = 0; ok && stream < MarshallingStreamCount; ++stream)
        ok = AddStreamToCompressor(builder, compressor, index, stream);
    uint32_t stored = 0;
    uint32_t storedKind = section->Header.CompressionKind;
    // The call stands before "&& ok" so that the compression is ended even when a stream failed;
    // the other way round it would be skipped.
    ok = EndSectionCompression(compressor, &stored, &storedKind) && ok;
    // The front end stores a section plain when its coded form would not be smaller.
    section->Header.CompressionKind = storedKind;
    // The stored size includes this padding: 1001 bytes at an alignment of 4 become 1004, and
    // exactly 3 must have been added. CopyPackedSection later compares the file with the padded
    // number.
    uint32_t padding = PadWriterToAlignment(packed, builder->FileAlignment);
    uint64_t storedSize = AlignUp(stored, builder->FileAlignment);
    ok = ok && padding == storedSize - stored && storedSize <= 0xFFFFFFFFu;
    section->Header.StoredSize = static_cast<uint32_t>(storedSize);
    packed->Close(packed);
    return ok;
}

// Positions of every stored part; false when the file would pass 4 GiB.
bool LayOutFile(FileBuilder* builder)
{
    // Positions are kept in 64 bits and tested after each part, so a value is only narrowed to its
    // 32-bit field once it is known to fit.
    uint64_t position = AlignUp(HeaderAndSignatureBytes +
                                    uint64_t{SectionHeaderBytes} * builder->SectionCount,
                                builder->FileAlignment);
    for (int32_t index = 0; index < builder->SectionCount; ++index)
    {
        SectionHeader* header = &builder->Sections[index].Header;
        header->StoredOffset = static_cast<uint32_t>(position);
        position = AlignUp(position + header->StoredSize, builder->FileAlignment);
        if (position > 0xFFFFFFFFu)
            break;
    }
    // The limit is part of the loop condition, so once one pass exceeds it the later passes are
    // skipped and control reaches the failure at the end.
    for (int32_t index = 0; index < builder->SectionCount && position <= 0xFFFFFFFFu; ++index)
    {
        SectionHeader* header = &builder->Sections[index].Header;
        header->PointerFixupsOffset = static_cast<uint32_t>(position);
        position = AlignUp(position + uint64_t{PointerFixupBytes} * header->PointerFixupsCount,
                           builder->FileAlignment);
    }
    for (int32_t index = 0; index < builder->SectionCount && position <= 0xFFFFFFFFu; ++index)
    {
        SectionHeader* header = &builder->Sections[index].Header;
        header->SwapFixupsOffset = static_cast<uint32_t>(position);
        position = AlignUp(position + uint64_t{SwapFixupBytes} * header->SwapFixupsCount,
                           builder->FileAlignment);
    }
    if (position <= 0xFFFFFFFFu)
        return true;
    FailBuild(builder, "the file", position);
    return false;
}

// Each result replaces Ok, so the first failed write silences those that follow and callers need
// no check after every call.
void WriteIfOk(FileBuilder* builder, FileWriter* output, uint32_t size, const void* bytes)
{
    if (builder->Ok)
        builder->Ok = output->Write(output, size, bytes);
}

// Brings the writer to the aligned position that LayOutFile assumed for the next part. At position
// 1001 with an alignment of 4, 3 bytes are missing; adding any other number fails the build. It
// aligns the writer's own position while the layout counts from the file's start, so the file has
// to begin at a multiple of FileAlignment.
void PadIfOk(FileBuilder* builder, FileWriter* output)
{
    if (!builder->Ok)
        return;
    uint32_t position = output->Seek(output, 0, SeekFromCurrent);
    uint32_t missing = PadAmount(position, builder->FileAlignment);
    if (missing != 0 && PadWriterToAlignment(output, builder->FileAlignment) != missing)
        builder->Ok = 0;
}

void CopyPackedSection(FileBuilder* builder, FileWriter* output, uint32_t index)
{
    const SectionHeader* header = &builder->Sections[index].Header;
    PadIfOk(builder, output);
    if (!builder->Ok || header->StoredSize == 0)
        return;
    char name[BuilderPathCapacity];
    StreamPath(builder, index, BuilderPackedFile, name);
    uint32_t copied = 0;
    bool ok = AppendFileToWriter(output, name, &copied);
    // A packed file of another length would move everything behind it away from the offsets
    // already written in the section table.
    if (ok && copied != header->StoredSize)
    {
        TARVO_LOG_ERROR(LogCategoryFileWriting, "File builder: packed section %u holds %u bytes, not %u",
                        index, copied, header->StoredSize);
        ok = false;
    }
    builder->Ok = ok;
}

// Writes each list in recording order, translating stream references to section offsets on the
// way. It relies on the stream sizes being final, and writes the same number of records as the
// counts in the section headers unless the build fails.
void WriteFixupTables(FileBuilder* builder, FileWriter* output)
{
    for (int32_t index = 0; index < builder->SectionCount; ++index)
    {
        PadIfOk(builder, output);
        for (const PointerFixupNode* node = builder->Sections[index].FirstPointerFixup; node && builder->Ok;
             node = node->Next)
        {
            SectionReference from = ToSectionReference(builder, node->From);
            SectionReference to = ToSectionReference(builder, node->To);
            // The slot's own section is not stored, since the record is listed under it; the
            // target may lie in another section and needs its number.
            PointerFixup record = {from.Offset, to.Section, to.Offset};
            WriteIfOk(builder, output, sizeof record, &record);
        }
    }
    for (int32_t index = 0; index < builder->SectionCount; ++index)
    {
        PadIfOk(builder, output);
        for (const SwapFixupNode* node = builder->Sections[index].FirstSwapFixup; node && builder->Ok;
             node = node->Next)
        {
            SectionReference object = ToSectionReference(builder, node->Object);
            SectionReference type = ToSectionReference(builder, node->Type);
            // Here the object's section is implied by the list, while the type carries its own.
            SwapFixup record = {node->Count, object.Offset, type.Section, type.Offset};
            WriteIfOk(builder, output, sizeof record, &record);
        }
    }
}

void WriteSignatureAndHeader(FileBuilder* builder, FileWriter* output, uint32_t fileSize, uint32_t checksum)
{
    FileSignature signature = {};
    std::memcpy(signature.Signature, NativeFileSignature.Signature, sizeof signature.Signature);
    // Covers signature, header and the whole section table, that is, everything before the first
    // section's alignment padding.
    signature.HeaderBytes = HeaderAndSignatureBytes +
                            SectionHeaderBytes * static_cast<uint32_t>(builder->SectionCount);
    FileHeader header = {};
    header.FormatRevision = FileFormatRevision;
    header.FileSize = fileSize;
    header.Checksum = checksum;
    // Counted from the start of the header rather than of the file, so the table right behind the
    // header is at the header's own length.
    header.SectionTableOffset = FileHeaderBytes;
    header.SectionCount = static_cast<uint32_t>(builder->SectionCount);
    header.RootTypeRef = ToSectionReference(builder, builder->RootType);
    header.RootObjectRef = ToSectionReference(builder, builder->RootObject);
    header.ContentTag = builder->ContentTag;
    std::memcpy(header.SpareTags, builder->SpareTags, sizeof header.SpareTags);
    header.SpareWord = builder->SpareWord;
    WriteIfOk(builder, output, sizeof signature, &signature);
    WriteIfOk(builder, output, sizeof header, &header);
}

// Writes the complete native file at the writer's current position, which becomes the file's
// start. On success the writer is left just behind the header, not at the end of the file.
void WriteLaidOutFile(FileBuilder* builder, FileWriter* output)
{
    uint32_t start = output->Seek(output, 0, SeekFromCurrent);
    // Signature and header come last, once size and checksum are known.
    if (builder->Ok &&
        (start > MaxStreamBytes - HeaderAndSignatureBytes ||
         output->Seek(output, HeaderAndSignatureBytes, SeekFromCurrent) != start + HeaderAndSignatureBytes))
    {
        builder->Ok = 0;
    }
    // The checksum starts behind the space kept for signature and header and ends before they are
    // written, so it covers the section table, the packed sections and the fixup tables. It could
    // not include the header, which contains it.
    output->CrcBegin(output);
    if (builder->Ok)
        LayOutFile(builder);
    for (int32_t index = 0; index < builder->SectionCount; ++index)
        WriteIfOk(builder, output, SectionHeaderBytes, &builder->Sections[index].Header);
    for (int32_t index = 0; index < builder->SectionCount; ++index)
        CopyPackedSection(builder, output, static_cast<uint32_t>(index));
    WriteFixupTables(builder, output);
    uint32_t checksum = output->CrcEnd(output);
    uint32_t end = output->Seek(output, 0, SeekFromCurrent);
    if (builder->Ok && output->Seek(output, static_cast<int32_t>(start), SeekFromStart) != start)
        builder->Ok = 0;
    // The size is the distance from start, so bytes that were in the writer before this file do
    // not count.
    WriteSignatureAndHeader(builder, output, end - start, checksum);
}

// Takes the finished native file out of the memory writer and converts it into the caller's
// writer.
void ReencodeForTarget(FileBuilder* builder, FileWriter* native, FileWriter* writer)
{
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    if (!TakeMemoryWriterBuffer(native, &buffer, &size))
    {
        builder->Ok = 0;
        return;
    }
    FileReader* reader = NewMemoryFileReader(size, buffer);
    builder->Ok = reader != nullptr &&
                  PlatformConvertReaderToWriter(reader, writer, &builder->TargetSignature,
                                                builder->OmitTypeTree != 0, builder->FileAlignment);
    // The reader works on the taken buffer, so it is closed before the buffer is freed.
    if (reader != nullptr)
        reader->Close(reader);
    FreeTakenWriterBuffer(buffer);
}

// Runs the steps from closed streams to finished file. It neither frees the builder nor closes the
// caller's writer; only the memory writer made for a foreign target is closed here.
bool WriteBuiltFile(FileBuilder* builder, FileWriter* writer)
{
    bool native = FileBuilderTargetIsNative(builder);
    FileWriter* output = native ? writer : NewMemoryFileWriter(MemoryWriterStep);
    if (output == nullptr)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return false;
    }
    // All slots are zeroed before any packing, because changes to a stream file after it was
    // packed would not reach the output.
    for (int32_t index = 0; builder->Ok && index < builder->SectionCount; ++index)
        ZeroPointerSlots(builder, static_cast<uint32_t>(index));
    for (int32_t index = 0; builder->Ok && index < builder->SectionCount; ++index)
        builder->Ok = PackSection(builder, static_cast<uint32_t>(index));
    WriteLaidOutFile(builder, output);
    if (!native)
    {
        if (builder->Ok)
            ReencodeForTarget(builder, output, writer);
        output->Close(output);
    }
    return builder->Ok != 0;
}

// The node belongs to the allocator and is freed only with the builder. Its contents are not set
// here; the caller assigns the whole node before linking it.
template <typename Node>
Node* NewFixupNode(FileBuilder* builder, StackAllocator* nodes)
{
    int32_t index = -1;
    Node* node = static_cast<Node*>(StackAllocatorPush(nodes, &index));
    // A file without one of its fixups would load with a dangling slot: fail the build.
    if (node == nullptr)
    {
        if (builder->Ok)
            TARVO_LOG_ERROR(LogCategoryFileWriting, "File builder: no memory for a fixup");
        builder->Ok = 0;
    }
    return node;
}
// Lists keep the order of recording, which is the order the file lists them in.
template <typename Node>
void LinkFixup(Node* node, Node** first, Node** last, uint32_t* count)
{
    if (*last != nullptr)
        (*last)->Next = node;
    else
        *first = node;
    *last = node;
    ++*count;
}
} // namespace

// The single source of temporary names: creating, reading and deleting all rebuild them here, so
// folder, root and id must not change while files exist. With root "a" and id 255, the master is
// a_ff.utf, the packed file of section 16 is a_255_10.ctf and its stream 2 is a_255_16_2.utf. The
// buffer must hold BuilderPathCapacity characters.
void FileBuilderTempName(const FileBuilder* builder, int32_t section, int32_t stream, char* name)
{
    if (stream == BuilderMasterFile)
        FormatString(BuilderPathCapacity, name, "%s/%s_%x.utf", builder->TempFolder, builder->TempRoot,
                     builder->TempId);
    else if (stream == BuilderPackedFile)
        FormatString(BuilderPathCapacity, name, "%s/%s_%d_%x.ctf", builder->TempFolder, builder->TempRoot,
                     builder->TempId, section);
    else
        FormatString(BuilderPathCapacity, name, "%s/%s_%d_%d_%x.utf", builder->TempFolder, builder->TempRoot,
                     builder->TempId, section, stream);
}

// Creates a builder with its temporary files already open, or returns null with nothing left
// allocated. Folder and root are copied into the builder, so the caller's strings need not outlive
// the call.
FileBuilder* NewFileBuilder(int32_t sectionCount, uint32_t contentTag, const FileSignature* target,
                            const char* tempFolder, const char* tempRoot)
{
    if (sectionCount < 1 || sectionCount > static_cast<int32_t>(MaxBuilderSectionCount) ||
        tempFolder == nullptr || tempRoot == nullptr || target == nullptr)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return nullptr;
    }
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    AggrBlockSetAlignment(&block, alignof(FileBuilder));
    AggrBlockZeroFill(&block);
    FileBuilder* builder = nullptr;
    uint8_t* buffers = nullptr;
    uint64_t head = AggrBlockAddArray(&block, &builder, sizeof(FileBuilder));
    // Builder, section array and stream buffers share one zero-filled block. This call ties the
    // array to the builder's SectionCount and Sections, which are used below without being
    // assigned anywhere else here.
    AggrBlockAddCountedArray(&block, head, offsetof(FileBuilder, SectionCount),
                             offsetof(FileBuilder, Sections), sectionCount, sizeof(FileBuilderSection));
    AggrBlockAddArray(&block, &buffers, uint64_t{StreamBufferBytes} * MarshallingStreamCount * sectionCount);
    if (AggrBlockAllocate(&block, __FILE__, __LINE__, MemoryUsageBuilder) == nullptr)
        return nullptr;

    std::memcpy(builder->TargetSignature.Signature, target->Signature, sizeof target->Signature);
    builder->FileAlignment = StandardFileAlignment;
    builder->ContentTag = contentTag;
    CopyStringBounded(builder->TempFolder, BuilderPathCapacity, tempFolder);
    CopyStringBounded(builder->TempRoot, BuilderPathCapacity, tempRoot);
    // Set up before the temporary files, because the failure path below releases both allocators
    // through FreeBuilder.
    StackAllocatorInit(&builder->PointerFixupNodes, sizeof(PointerFixupNode), FixupNodesPerBlock);
    StackAllocatorInit(&builder->SwapFixupNodes, sizeof(SwapFixupNode), FixupNodesPerBlock);
    for (int32_t index = 0; index < sectionCount; ++index)
    {
        FileBuilderSection* section = &builder->Sections[index];
        section->Header.CompressionKind = SectionCompressionNone;
        section->Header.LoadAlignment = 4;
        // Each stream gets its own 32 KiB slice: with three streams to a section, stream 1 of
        // section 2 starts at (2 * 3 + 1) * 32768 = 229376.
        for (uint32_t stream = 0; stream < MarshallingStreamCount; ++stream)
            section->Pending[stream].Bytes =
                buffers +
                (static_cast<uint64_t>(index) * MarshallingStreamCount + stream) * StreamBufferBytes;
    }
    if (!CreateBuilderTempFiles(builder))
    {
        // Closing comes first because FreeBuilder deletes the files by name.
        CloseStreamFiles(builder);
        FreeBuilder(builder);
        return nullptr;
    }
    // Set last, so a builder counts as usable only once all its files are open.
    builder->Ok = 1;
    return builder;
}

// Best called before data is appended to the section: each append reads the load alignment anew,
// and a later change does not move what is already there. The compression kind is not read until
// the section is packed. A zero alignment is refused because FileBuilderAppend divides by it.
void FileBuilderSetSectionFormat(FileBuilder* builder, int32_t section, uint32_t compressionKind,
                                 uint32_t loadAlignment)
{
    if (builder == nullptr || !SectionInRange(builder, static_cast<uint32_t>(section)) ||
        loadAlignment == 0 || loadAlignment > MaxStreamBytes)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return;
    }
    if (compressionKind == SectionCompressionQuenzo0)
    {
        TARVO_LOG_WARNING(LogCategoryCompression,
                          "Substituting Quenzo1 compression for obsolete Quenzo0 compression\n");
        compressionKind = SectionCompressionQuenzo1;
    }
    builder->Sections[section].Header.CompressionKind = compressionKind;
    builder->Sections[section].Header.LoadAlignment = loadAlignment;
}

// Adds bytes to the stream of their class and pads the stream to the section's load alignment, so
// the next append starts aligned. Unless the parameters are refused, the reference is filled in
// even after a failed build, so callers can go on without checking each call.
void FileBuilderAppend(FileBuilder* builder, int32_t index, uint32_t marshalling, uint32_t size,
                       const void* bytes, StreamReference* reference)
{
    if (builder == nullptr || !SectionInRange(builder, static_cast<uint32_t>(index)) ||
        (size != 0 && bytes == nullptr))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return;
    }
    FileBuilderSection* section = &builder->Sections[index];
    uint32_t stream = StreamOfClass(marshalling);
    // Taken before the write, so it names the first of the new bytes.
    if (reference != nullptr)
        *reference = StreamReference{static_cast<uint32_t>(index), stream, section->StreamSize[stream]};
    if (!builder->Ok)
        return;
    uint32_t alignment = section->Header.LoadAlignment;
    // The padded end is tested before anything is written, so the 32-bit additions to StreamSize
    // below cannot wrap.
    uint64_t padded = AlignUp(uint64_t{section->StreamSize[stream]} + size, alignment);
    if (!FitsStream(builder, 0, padded))
        return;
    static const uint8_t zeros[4] = {};
    builder->Ok = WriteToStream(section, stream, size, bytes);
    section->StreamSize[stream] += size;
    // Pads in steps of at most 4 bytes. With an alignment of 16, 5 bytes at offset 0 leave 11
    // missing, written as 4, 4 and 3.
    while (builder->Ok && section->StreamSize[stream] % alignment != 0)
    {
        uint32_t missing = alignment - section->StreamSize[stream] % alignment;
        uint32_t step = missing > 4 ? 4 : missing;
        builder->Ok = WriteToStream(section, stream, step, zeros);
        section->StreamSize[stream] += step;
    }
}

// Works on the reference alone, without the builder, and result may be the same object as
// reference.
void FileBuilderOffsetReference(FileBuilder*, const StreamReference* reference, uint32_t offset,
                                StreamReference* result)
{
    if (reference == nullptr || result == nullptr)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return;
    }
    *result = *reference;
    result->Offset += offset;
}

// Records that the slot at from plus offset points to to: a from at 64 with an offset of 16 means
// the slot at 80 of that stream. The fixup is filed under the slot's section. Both references are
// copied, so the caller's may be temporary.
void FileBuilderAddPointerFixup(FileBuilder* builder, const StreamReference* from, uint32_t offset,
                                const StreamReference* to)
{
    if (builder == nullptr || from == nullptr || to == nullptr || !SectionInRange(builder, from->Section) ||
        !SectionInRange(builder, to->Section) || from->Stream >= MarshallingStreamCount ||
        to->Stream >= MarshallingStreamCount)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return;
    }
    PointerFixupNode* node = NewFixupNode<PointerFixupNode>(builder, &builder->PointerFixupNodes);
    if (node == nullptr)
        return;
    *node = PointerFixupNode{*from, *to, nullptr};
    node->From.Offset += offset;
    FileBuilderSection* section = &builder->Sections[from->Section];
    LinkFixup(node, &section->FirstPointerFixup, &section->LastPointerFixup,
              &section->Header.PointerFixupsCount);
}

// Filed under the object's section, as that is where the data to convert lies; the type may be in
// another section.
void FileBuilderAddSwapFixup(FileBuilder* builder, const StreamReference* type, const StreamReference* object,
                             uint32_t count)
{
    if (builder == nullptr || type == nullptr || object == nullptr ||
        !SectionInRange(builder, type->Section) || !SectionInRange(builder, object->Section) ||
        type->Stream >= MarshallingStreamCount || object->Stream >= MarshallingStreamCount)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return;
    }
    SwapFixupNode* node = NewFixupNode<SwapFixupNode>(builder, &builder->SwapFixupNodes);
    if (node == nullptr)
        return;
    *node = SwapFixupNode{count, *type, *object, nullptr};
    FileBuilderSection* section = &builder->Sections[object->Section];
    LinkFixup(node, &section->FirstSwapFixup, &section->LastSwapFixup, &section->Header.SwapFixupsCount);
}

// The last call wins. The references are kept relative to their streams and translated when the
// header is written.
void FileBuilderSetRootReferences(FileBuilder* builder, const StreamReference* type,
                                  const StreamReference* object)
{
    if (builder == nullptr || type == nullptr || object == nullptr)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return;
    }
    builder->RootType = *type;
    builder->RootObject = *object;
}

bool FileBuilderTargetIsNative(const FileBuilder* builder)
{
    return FileSignatureMatches(&builder->TargetSignature, &NativeFileSignature, nullptr);
}

// ReencodeForTarget passes this flag to the conversion; writing a native file does not consult it.
void FileBuilderSetOmitTypeTree(FileBuilder* builder, bool omit) { builder->OmitTypeTree = omit ? 1 : 0; }

// Frees the builder whether or not the build succeeds, so it must not be used afterwards. Only the
// parameter check returns earlier and leaves it with the caller. The writer stays open and remains
// the caller's.
bool FileBuilderFinishToWriter(FileBuilder* builder, FileWriter* writer)
{
    if (builder == nullptr || writer == nullptr)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return false;
    }
    FinishBuilderStreams(builder);
    bool result = WriteBuiltFile(builder, writer);
    FreeBuilder(builder);
    return result;
}

bool FileBuilderFinishToFile(FileBuilder* builder, const char* path)
{
    if (builder == nullptr || path == nullptr)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        // The builder is given up on every path of this function, and an abort accepts null, so
        // this also covers a missing builder.
        FileBuilderAbort(builder);
        return false;
    }
    // Written beside the target, which only a whole file replaces: a failed export keeps
    // the user's previous file.
    FileWriter* writer = NewReplacingFileWriter(path);
    if (writer == nullptr)
    {
        FileBuilderAbort(builder);
        return false;
    }
    bool written = FileBuilderFinishToWriter(builder, writer);
    // Ends the writer in both cases; the build's result tells it whether the new file may take the
    // target's place.
    return FinishReplacingFileWriter(writer, written);
}

// Discards the build and its temporary files without writing a file.
void FileBuilderAbort(FileBuilder* builder)
{
    if (builder == nullptr)
        return;
    // Cleared first so that a size limit met while finishing is not logged for a build that is
    // being thrown away.
    builder->Ok = 0;
    // Needed here for closing the stream files, which FreeBuilder then deletes.
    FinishBuilderStreams(builder);
    FreeBuilder(builder);
}
