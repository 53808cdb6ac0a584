/*
 * Turns the bytes of a written file back into a graph that tests can walk, in three steps that
 * must run in order: check the headers, unpack the sections, link the pointers. The first step
 * that fails stops the load and leaves its reason in the result. Further helpers produce such
 * bytes, by writing a graph through a file builder into a memory writer, and re-encode files of
 * another platform first, because linking works on native pointers.
 */
#pragma once
// A reader of native files for the builder's tests, written from the layout alone: it checks
// the container's offsets, unpacks the sections and turns the pointer fixups into native
// pointers, so a test can walk the stored graph as records again.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rt/base/tarvo_crc32.h"
#include "rt/codec/tarvo_file_compressor.h"
#include "rt/tv2/tarvo_file_format.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/io/tarvo_memory_file_reader.h"
#include "rt/io/tarvo_memory_file_writer.h"
#include "rt/tv2/tarvo_data_tree_writer.h"
#include "rt/tv2/tarvo_file_builder.h"
#include "rt/tv2/tarvo_file_reencode.h"
#include "rt/tv2/tarvo_type_system.h"

// Sections, Data and the two fixup lists share the section number as index. Linked pointers lead
// into the buffers of Data, so those must outlive any use of the graph, and a copy of this struct
// would still point into the original. Loading appends to the lists, so start with a fresh object.
struct BuiltFile
{
    FileSignature Signature = {};
    FileHeader Header = {};
    std::vector<SectionHeader> Sections;
    // 8-byte units, so that records read through pointers are aligned.
    std::vector<std::vector<uint64_t>> Data;
    std::vector<std::vector<PointerFixup>> PointerFixups;
    std::vector<std::vector<SwapFixup>> SwapFixups;
    std::string Problem; // empty when the file is well formed

    uint8_t* SectionBytes(uint32_t section) { return reinterpret_cast<uint8_t*>(Data[section].data()); }
    // Does no range check. It needs the sections unpacked, and pointers inside the record can be
    // followed only after LinkBuiltFile.
    void* At(SectionReference reference) { return SectionBytes(reference.Section) + reference.Offset; }
    void* Root() { return At(Header.RootObjectRef); }
    const TypeDefinition* RootType() { return static_cast<const TypeDefinition*>(At(Header.RootTypeRef)); }
};

inline bool ReadBuiltFileParts(const std::vector<uint8_t>& bytes, BuiltFile* file)
{
    auto fail = [file](const std::string& why) {
        file->Problem = why;
        return false;
    };
    // Must come first, as the two copies below read that many bytes. They use memcpy because a
    // byte vector promises no alignment for the records.
    if (bytes.size() < SectionTableFileOffset)
        return fail("shorter than signature and header");
    std::memcpy(&file->Signature, bytes.data(), sizeof file->Signature);
    std::memcpy(&file->Header, bytes.data() + FileSignatureBytes, sizeof file->Header);
    const FileHeader& header = file->Header;
    if (header.FileSize != bytes.size())
        return fail("FileSize is not the file's length");
    // Covers everything from the section table to the end of the file; the signature and header
    // are left out, the latter holding the checksum itself.
    if (header.Checksum != Crc32Of(static_cast<uint32_t>(bytes.size() - SectionTableFileOffset),
                                   bytes.data() + SectionTableFileOffset))
        return fail("checksum");
    // Computed in 64 bits, so a huge section count cannot wrap round and pass the comparison with
    // the file's length. That comparison also bounds the resize below.
    uint64_t tableEnd = SectionTableFileOffset + uint64_t{SectionHeaderBytes} * header.SectionCount;
    if (file->Signature.HeaderBytes != tableEnd || tableEnd > bytes.size())
        return fail("HeaderBytes");
    file->Sections.resize(header.SectionCount);
    std::memcpy(file->Sections.data(), bytes.data() + SectionTableFileOffset,
                tableEnd - SectionTableFileOffset);
    for (const SectionHeader& section : file->Sections)
    {
        // The offsets are 32-bit, so each sum is widened before it is compared. UnpackBuiltFile
        // copies these ranges without checking them again.
        if (uint64_t{section.StoredOffset} + section.StoredSize > bytes.size() ||
            uint64_t{section.PointerFixupsOffset} + uint64_t{PointerFixupBytes} * section.PointerFixupsCount >
                bytes.size() ||
            uint64_t{section.SwapFixupsOffset} + uint64_t{SwapFixupBytes} * section.SwapFixupsCount >
                bytes.size())
            return fail("a part runs past the end");
        // The two split points divide the unpacked data, so they must be in ascending order and
        // not exceed its size.
        if (section.StoredOffset % 4 || section.StoredSize % 4 || section.UnpackedSize % 4 ||
            section.Split16 > section.Split8 || section.Split8 > section.UnpackedSize)
            return fail("section sizes");
    }
    return true;
}

inline bool UnpackBuiltFile(const std::vector<uint8_t>& bytes, BuiltFile* file)
{
    for (const SectionHeader& section : file->Sections)
    {
        // Always one unit more than the full ones, which covers a remainder and gives an empty
        // section an address: 20 bytes take 3 units, 0 bytes take 1.
        std::vector<uint64_t> data(section.UnpackedSize / 8 + 1);
        if (section.UnpackedSize != 0)
        {
            std::vector<uint8_t> stored(bytes.begin() + section.StoredOffset,
                                        bytes.begin() + section.StoredOffset + section.StoredSize);
            // The stored bytes are copied so that they can be extended by the zero padding this
            // compression kind asks for; the size passed on is still the one without padding.
            stored.resize(stored.size() + CompressedReadPadding(section.CompressionKind));
            if (!DecompressSection(section.CompressionKind, false, section.StoredSize, stored.data(),
                                   section.Split16, section.Split8, section.UnpackedSize, data.data()))
            {
                file->Problem = "section does not unpack";
                return false;
            }
        }
        // Moving hands over the buffer itself, so its address stays the same when the outer vector
        // grows later.
        file->Data.push_back(std::move(data));
        std::vector<PointerFixup> pointers(section.PointerFixupsCount);
        if (!pointers.empty())
            std::memcpy(pointers.data(), bytes.data() + section.PointerFixupsOffset,
                        pointers.size() * sizeof(PointerFixup));
        file->PointerFixups.push_back(std::move(pointers));
        std::vector<SwapFixup> swaps(section.SwapFixupsCount);
        if (!swaps.empty())
            std::memcpy(swaps.data(), bytes.data() + section.SwapFixupsOffset,
                        swaps.size() * sizeof(SwapFixup));
        file->SwapFixups.push_back(std::move(swaps));
    }
    return true;
}

// Every slot that has a fixup must hold zero as stored; it then receives the native pointer.
inline bool LinkBuiltFile(BuiltFile* file)
{
    for (uint32_t section = 0; section < file->Sections.size(); ++section)
    {
        for (const PointerFixup& fixup : file->PointerFixups[section])
        {
            // The whole pointer must fit in the source section. The target may equal the section's
            // size, which is a pointer just past the end.
            if (uint64_t{fixup.FromOffset} + sizeof(void*) > file->Sections[section].UnpackedSize ||
                fixup.ToSection >= file->Sections.size() ||
                fixup.ToOffset > file->Sections[fixup.ToSection].UnpackedSize)
            {
                file->Problem = "pointer fixup out of range";
                return false;
            }
            uint8_t* slot = file->SectionBytes(section) + fixup.FromOffset;
            static const uint8_t zeros[sizeof(void*)] = {};
            // Two fixups for one slot are caught here too, since the first has already put a
            // pointer there.
            if (std::memcmp(slot, zeros, sizeof zeros) != 0)
            {
                file->Problem = "a pointer slot is not zero";
                return false;
            }
            void* target = file->At({fixup.ToSection, fixup.ToOffset});
            // Copied bytewise because the slot's offset has not been checked for pointer
            // alignment.
            std::memcpy(slot, &target, sizeof target);
        }
    }
    return true;
}

inline bool LoadBuiltFile(const std::vector<uint8_t>& bytes, BuiltFile* file)
{
    // Each step relies on the checks of the one before, and && stops at the first failure.
    return ReadBuiltFileParts(bytes, file) && UnpackBuiltFile(bytes, file) && LinkBuiltFile(file);
}

// The bytes a memory writer holds, which it gives up.
inline std::vector<uint8_t> TakeWrittenBytes(FileWriter* writer)
{
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    std::vector<uint8_t> bytes;
    // If nothing can be taken, the result stays empty.
    if (TakeMemoryWriterBuffer(writer, &buffer, &size))
        bytes.assign(buffer, buffer + size);
    FreeTakenWriterBuffer(buffer);
    // The writer is closed here, so callers must neither use nor close it afterwards.
    writer->Close(writer);
    return bytes;
}

// A file of another platform re-encoded for this one, as a reader of it would.
inline std::vector<uint8_t> BackToNative(const std::vector<uint8_t>& bytes)
{
    FileReader* reader = NewMemoryFileReader(static_cast<uint32_t>(bytes.size()), bytes.data());
    FileWriter* writer = NewMemoryFileWriter(65536);
    std::vector<uint8_t> native;
    // Just one branch closes the writer, as TakeWrittenBytes does so itself. A failed conversion
    // returns no bytes, which LoadBuiltFile then rejects as too short.
    if (PlatformConvertReaderToWriter(reader, writer, &NativeFileSignature, false, StandardFileAlignment))
        native = TakeWrittenBytes(writer);
    else
        writer->Close(writer);
    reader->Close(reader);
    return native;
}

// With TARVO_WRITTEN_FILES_DIR set, a written file is also left there for the independent
// checks of tests/scripts.
inline void SaveForTheScript(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const char* folder = std::getenv("TARVO_WRITTEN_FILES_DIR");
    if (folder == nullptr)
        return;
    // An output stream creates the file but not its folders. The stream is a temporary, so the
    // file is closed at the end of the statement.
    std::filesystem::create_directories(folder);
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A graph written by the data tree writer into a file of the target platform with 8 sections:
// every section stored, but packedSection packed with Quenzo1 and holding the objects listed.
inline std::vector<uint8_t> WriteGraphFile(const TypeDefinition* rootType, void* root,
                                           const FileSignature& target, const char* temporaryName,
                                           uint32_t packedSection,
                                           const std::vector<const void*>& packedObjects)
{
    FileBuilder* builder = NewFileBuilder(8, 0x80000037u, &target, GetTempDirectoryPath(), temporaryName);
    if (builder == nullptr)
        return {};
    // Runs over the same eight sections the builder was created with, before the tree is written.
    for (int32_t section = 0; section < 8; ++section)
        FileBuilderSetSectionFormat(builder, section,
                                    uint32_t(section) == packedSection ? SectionCompressionQuenzo1
                                                                       : SectionCompressionNone,
                                    StandardFileAlignment);
    DataTreeWriter* writer = NewDataTreeWriter(rootType, root, 0, 0);
    // Assignments must be made before the write, which places the objects.
    for (const void* object : packedObjects)
        DataTreeWriterSetObjectSection(writer, object, packedSection);
    bool written = DataTreeWriterWrite(writer, builder);
    FreeDataTreeWriter(writer);
    if (!written)
    {
        // The builder ends in one of two ways: aborted here after a failed write, or finished
        // below.
        FileBuilderAbort(builder);
        return {};
    }
    FileWriter* output = NewMemoryFileWriter(65536);
    bool finished = FileBuilderFinishToWriter(builder, output);
    // Called even when finishing failed, because it also closes the output; the bytes are dropped
    // in that case.
    std::vector<uint8_t> bytes = TakeWrittenBytes(output);
    return finished ? bytes : std::vector<uint8_t>{};
}

// A file written for the target platform as this one reads it: re-encoded when it is another's.
inline bool LoadWrittenFile(const std::vector<uint8_t>& bytes, const FileSignature& target, BuiltFile* file)
{
    // Bytes that are already native are loaded as they are, so those tests see the builder's own
    // output and not a re-encoded form.
    bool native = FileSignatureMatches(&target, &NativeFileSignature);
    return LoadBuiltFile(native ? bytes : BackToNative(bytes), file);
}
