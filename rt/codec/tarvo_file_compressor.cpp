/*
 * Stores a section through a FileWriter, plain or coded by Quenzo1, and unpacks stored sections
 * again. A caller begins with the section's size and stream count, adds the streams in order, and
 * ends once, which also frees the compressor. Plain sections go to the writer as they are added.
 * Quenzo1 sections gather in memory and reach the writer only at the end, coded or, if that form
 * cannot be used, plain.
 */
#include "rt/codec/tarvo_file_compressor.h"

#include <cstring>

#include "rt/io/tarvo_file_operations.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/codec/tarvo_quenzo0.h"
#include "rt/codec/tarvo_quenzo1.h"

struct SectionCompressor
{
    // The kind in use after any substitution in BeginSectionCompression, so never Quenzo0.
    uint32_t Kind;
    FileWriter* Output; // not owned
    uint32_t ReverseStreamHeaders;
    // Counts plain sections only; for Quenzo1 it stays 0, and the size comes from
    // EndSectionCompression.
    uint32_t BytesStored;
    // Null for a plain section; otherwise placed in the same allocation as this record, so it is
    // not freed by itself.
    Quenzo1Compressor* Engine;
    // Kind 2: the section's bytes as they arrive, so that a section whose coded form would not
    // fit is stored plain instead.
    uint8_t* Plain;
    // The size and StreamCount are announced at the start; BytesAdded and StreamsAdded must have
    // reached both exactly when a Quenzo1 section ends.
    uint32_t UnpackedSize;
    uint32_t BytesAdded;
    uint32_t StreamCount;
    uint32_t StreamsAdded;
};

namespace {

bool KnownKind(uint32_t kind)
{
    // A single upper bound, so a kind numbered above Quenzo1 has to raise it here.
    if (kind <= SectionCompressionQuenzo1)
        return true;
    TARVO_LOG_ERROR(LogCategoryCompression, "Unrecognized compression type %d", static_cast<int>(kind));
    return false;
}

// Rounds up to a multiple of 8: 13 becomes 20 and then 16, while 16 stays 16. It keeps the parts
// that share one allocation aligned.
uint64_t AlignUp8(uint64_t bytes) { return (bytes + 7) & ~uint64_t{7}; }

SectionCompressor* AllocateCompressor(uint64_t extraBytes)
{
    uint64_t bytes = AlignUp8(sizeof(SectionCompressor)) + extraBytes;
    auto* compressor = static_cast<SectionCompressor*>(TARVO_ALLOCATE(8, bytes, MemoryUsageWorking));
    // Only the record is cleared, which starts its counters at 0; the extra bytes are left to the
    // caller.
    if (compressor != nullptr)
        std::memset(compressor, 0, sizeof(SectionCompressor));
    return compressor;
}

// One block: the record, the plain copy of the section (with the compressor's read-ahead
// after it), then the compressor.
SectionCompressor* BeginQuenzo1(uint32_t unpackedSize, uint32_t streamCount, size_t engineBytes)
{
    // Widened to 64 bits before the addition, so a size near the 32-bit limit does not wrap when
    // the read-ahead is added.
    uint64_t plainBytes = AlignUp8(uint64_t{unpackedSize} + Quenzo1ReadAhead());
    SectionCompressor* compressor = AllocateCompressor(plainBytes + engineBytes);
    if (compressor == nullptr)
        return nullptr;
    auto* base = reinterpret_cast<uint8_t*>(compressor);
    compressor->Plain = base + AlignUp8(sizeof(SectionCompressor));
    // The whole area is cleared and not just its tail, because the read-ahead of one stream can
    // reach into the space of the next, which has not arrived yet.
    std::memset(compressor->Plain, 0, static_cast<size_t>(plainBytes));
    compressor->Engine = Quenzo1CompressorPlace(compressor->Plain + plainBytes, unpackedSize, streamCount);
    Quenzo1BeginCompression(compressor->Engine, streamCount);
    return compressor;
}

bool RoomForStream(SectionCompressor* compressor, uint32_t size)
{
    // The sum is taken in 64 bits: 4,000,000,000 + 500,000,000 would wrap to 205,032,704 in 32
    // bits and pass the test.
    if (compressor->StreamsAdded < compressor->StreamCount &&
        uint64_t{compressor->BytesAdded} + size <= compressor->UnpackedSize)
        return true;
    TARVO_LOG_ERROR(LogCategoryCompression,
                    "Section stream of %u bytes exceeds the %u bytes in %u streams announced", size,
                    compressor->UnpackedSize, compressor->StreamCount);
    return false;
}

// The stream's bytes are already in place in Plain; the zeros after them are the read-ahead.
bool CompressPlacedStream(SectionCompressor* compressor, uint32_t size)
{
    const uint8_t* stream = compressor->Plain + compressor->BytesAdded;
    if (!Quenzo1CompressStream(compressor->Engine, size, stream))
        return false;
    // The counts move only after the stream was accepted. A failed stream therefore stays missing
    // from them, and EndQuenzo1 refuses a section that lacks it.
    compressor->BytesAdded += size;
    compressor->StreamsAdded += 1;
    return true;
}

bool WriteStored(SectionCompressor* compressor, uint64_t size, const uint8_t* bytes)
{
    return compressor->Output->Write(compressor->Output, static_cast<uint32_t>(size), bytes);
}

bool EndQuenzo1(SectionCompressor* compressor, uint32_t* storedSize, uint32_t* storedKind)
{
    // Nothing has been written to the output yet, so a refused section leaves no partial bytes
    // there.
    if (compressor->StreamsAdded != compressor->StreamCount ||
        compressor->BytesAdded != compressor->UnpackedSize)
    {
        TARVO_LOG_ERROR(LogCategoryCompression, "Section ended after %u of %u bytes in %u of %u streams",
                        compressor->BytesAdded, compressor->UnpackedSize, compressor->StreamsAdded,
                        compressor->StreamCount);
        return false;
    }
    uint8_t* output = nullptr;
    uint64_t size = Quenzo1EndCompression(compressor->Engine, &output, compressor->ReverseStreamHeaders != 0);
    // The upper limit is there because the stored size is handed back in 32 bits.
    if (size == 0 || size > 0xFFFFFFFFu)
    {
        // The coded form would not fit its buffer: the section goes plain.
        *storedKind = SectionCompressionNone;
        *storedSize = compressor->UnpackedSize;
        // Possible only because Plain still holds every stream in order, without the read-ahead
        // bytes behind them.
        return WriteStored(compressor, compressor->UnpackedSize, compressor->Plain);
    }
    *storedSize = static_cast<uint32_t>(size);
    return WriteStored(compressor, size, output);
}

} // namespace

// Quenzo0 counts here too: new sections do not use it, but DecompressSection still reads it.
uint32_t CompressedReadPadding(uint32_t kind)
{
    return kind == SectionCompressionQuenzo0 || kind == SectionCompressionQuenzo1 ? 4 : 0;
}

SectionCompressor* BeginSectionCompression(uint32_t unpackedSize, uint32_t streamCount, uint32_t kind,
                                           bool reverseStreamHeaders, FileWriter* output)
{
    if (!KnownKind(kind))
        return nullptr;
    // Changed before the size is asked for, so that the rest of the function deals with Quenzo1
    // and plain only.
    if (kind == SectionCompressionQuenzo0)
    {
        TARVO_LOG_WARNING(LogCategoryCompression,
                          "Substituting Quenzo1 compression for obsolete Quenzo0 compression\n");
        kind = SectionCompressionQuenzo1;
    }
    size_t engineBytes = 0;
    if (kind == SectionCompressionQuenzo1)
    {
        engineBytes = Quenzo1CompressorSize(unpackedSize, streamCount);
        // A size of 0 means that Quenzo1 cannot take this section, which is then stored plain
        // instead of failing.
        if (engineBytes == 0)
        {
            TARVO_LOG_WARNING(LogCategoryCompression,
                              "Section of %u bytes is too large to compress here; stored plain",
                              unpackedSize);
            kind = SectionCompressionNone;
        }
    }
    // Either way the record comes back cleared. BeginQuenzo1 has already set Plain and Engine, so
    // the assignments below must not reset the record.
    SectionCompressor* compressor = kind == SectionCompressionQuenzo1
                                        ? BeginQuenzo1(unpackedSize, streamCount, engineBytes)
                                        : AllocateCompressor(0);
    if (compressor == nullptr)
        return nullptr;
    compressor->Kind = kind;
    compressor->Output = output;
    compressor->ReverseStreamHeaders = reverseStreamHeaders ? 1 : 0;
    compressor->UnpackedSize = unpackedSize;
    compressor->StreamCount = streamCount;
    return compressor;
}

uint32_t SectionCompressorKind(const SectionCompressor* compressor) { return compressor->Kind; }

uint32_t SectionCompressorBytesStored(const SectionCompressor* compressor) { return compressor->BytesStored; }

// Adds one stream from the reader's start. For a plain section size is not consulted; the count
// comes from the copy itself.
bool CompressSectionFromReader(SectionCompressor* compressor, uint32_t size, FileReader* reader)
{
    if (compressor == nullptr || reader == nullptr)
        return false;
    if (compressor->Kind == SectionCompressionNone)
    {
        uint32_t copied = 0;
        bool done = CopyReaderToWriter(compressor->Output, reader, &copied);
        // Added even when the copy failed, so the total follows the count that the copy reported.
        compressor->BytesStored += copied;
        return done;
    }
    if (!RoomForStream(compressor, size))
        return false;
    uint8_t* stream = compressor->Plain + compressor->BytesAdded;
    // Reads straight into the stream's place in Plain, which is why RoomForStream must come first.
    // A short read fails before the counts move.
    if (size != 0 && reader->ReadAt(reader, 0, size, stream) != size)
        return false;
    return CompressPlacedStream(compressor, size);
}

bool CompressSectionFromFile(SectionCompressor* compressor, uint32_t size, const char* path)
{
    if (compressor == nullptr)
        return false;
    if (compressor->Kind == SectionCompressionNone)
    {
        uint32_t copied = 0;
        bool done = AppendFileToWriter(compressor->Output, path, &copied);
        compressor->BytesStored += copied;
        return done;
    }
    // Opened only for Quenzo1, as the plain path works from the file's path. The reader is closed
    // whether or not the stream was accepted.
    FileReader* reader = OpenFileReader(path);
    if (reader == nullptr)
        return false;
    bool done = CompressSectionFromReader(compressor, size, reader);
    reader->Close(reader);
    return done;
}

bool CompressSectionFromMemory(SectionCompressor* compressor, uint32_t size, const void* bytes)
{
    if (compressor == nullptr)
        return false;
    if (compressor->Kind == SectionCompressionNone)
    {
        bool done = compressor->Output->Write(compressor->Output, size, bytes);
        compressor->BytesStored += size;
        return done;
    }
    if (!RoomForStream(compressor, size))
        return false;
    // Skipped for an empty stream, so bytes may be null then. The empty stream still counts as one
    // of those announced.
    if (size != 0)
        std::memcpy(compressor->Plain + compressor->BytesAdded, bytes, size);
    return CompressPlacedStream(compressor, size);
}

// Finishes the section and frees the compressor on success and failure alike, so the pointer must
// not be used again. Keep the returned kind with the section: it can be plain although Quenzo1 was
// asked for, and DecompressSection needs the kind that was really stored.
bool EndSectionCompression(SectionCompressor* compressor, uint32_t* storedSize, uint32_t* storedKind)
{
    uint32_t ignoredKind = 0;
    // The kind is optional, but storedSize is written in every case and must not be null.
    if (storedKind == nullptr)
        storedKind = &ignoredKind;
    *storedSize = 0;
    if (compressor == nullptr)
        return false;
    *storedKind = compressor->Kind;
    bool done = true;
    // The bytes are already with the writer, so only their total is left to report.
    if (compressor->Kind == SectionCompressionNone)
        *storedSize = compressor->BytesStored;
    else
        done = EndQuenzo1(compressor, storedSize, storedKind);
    // Must follow EndQuenzo1, which may still write from the plain copy inside this block.
    TARVO_DEALLOCATE(compressor);
    return done;
}

// The two split values matter only to the Quenzo decoders; a plain section ignores them and the
// byte order flag.
bool DecompressSection(uint32_t kind, bool byteOrderDiffers, uint32_t storedSize, const void* stored,
                       uint32_t split16, uint32_t split8, uint32_t unpackedSize, void* destination)
{
    if (!KnownKind(kind))
        return false;
    auto* bytes = static_cast<const uint8_t*>(stored);
    auto* output = static_cast<uint8_t*>(destination);
    if (kind == SectionCompressionQuenzo0)
        return Quenzo0Decompress(byteOrderDiffers, storedSize, bytes, split16, split8, unpackedSize, output);
    if (kind == SectionCompressionQuenzo1)
        return Quenzo1Decompress(byteOrderDiffers, storedSize, bytes, split16, split8, unpackedSize, output);
    // Extra stored bytes are accepted: with 4100 stored and 4096 unpacked, the first 4096 are
    // copied. Fewer would make the copy read past the stored data.
    if (storedSize < unpackedSize)
    {
        TARVO_LOG_ERROR(LogCategoryCompression,
                        "Stored section of %u bytes is shorter than its %u unpacked bytes", storedSize,
                        unpackedSize);
        return false;
    }
    if (unpackedSize != 0)
        std::memcpy(output, bytes, unpackedSize);
    return true;
}
