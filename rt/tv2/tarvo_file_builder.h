#pragma once
// Collects the bytes of a file section by section, with the pointer and swap fixups that go
// with them, and at the end lays the file out, packs each section and writes it. Section
// bytes go to temporary files as they arrive, so a large export does not sit in memory; the
// temporary files never outlive the builder.
//
// The builder always writes the native layout: a file for another platform is written
// natively into memory first and then re-encoded.

#include <cstdint>

#include "rt/tv2/tarvo_file_format.h"
#include "rt/io/tarvo_file_writer.h"

// A byte position inside one marshalling stream of one section. Stream 0 holds 32-bit and
// pointer-only data, stream 1 16-bit data, stream 2 bytes and mixtures; in the file they
// become the section's 32-bit, 16-bit and byte parts, in that order.
struct StreamReference
{
    uint32_t Section;
    uint32_t Stream;
    uint32_t Offset;
};

constexpr uint32_t MarshallingStreamCount = 3;

struct FileBuilder;

// A stream stays below 2 GiB because its pointer slots are reached by a signed seek.
constexpr uint32_t MaxStreamBytes = 0x7FFFFFFFu;

// sectionCount 1 to 31; null on a bad parameter or when the temporary files cannot be made.
FileBuilder* NewFileBuilder(int32_t sectionCount, uint32_t contentTag, const FileSignature* target,
                            const char* tempFolder, const char* tempRoot);
// Kind 1 is written as kind 2, with a warning. The alignment must be positive.
void FileBuilderSetSectionFormat(FileBuilder* builder, int32_t section, uint32_t compressionKind,
                                 uint32_t loadAlignment);
// Appends to the stream of the marshalling class and pads that stream with zeros to the
// section's load alignment. The reference (may be null) names the first appended byte; it is
// set even when the builder has already failed.
void FileBuilderAppend(FileBuilder* builder, int32_t section, uint32_t marshalling, uint32_t size,
                       const void* bytes, StreamReference* reference);
void FileBuilderOffsetReference(FileBuilder* builder, const StreamReference* reference, uint32_t offset,
                                StreamReference* result);
// The slot at from + offset will point at to once the file is loaded.
void FileBuilderAddPointerFixup(FileBuilder* builder, const StreamReference* from, uint32_t offset,
                                const StreamReference* to);
void FileBuilderAddSwapFixup(FileBuilder* builder, const StreamReference* type, const StreamReference* object,
                             uint32_t count);
void FileBuilderSetRootReferences(FileBuilder* builder, const StreamReference* type,
                                  const StreamReference* object);
// Whether the target platform is the one this code runs on, so the file needs no re-encoding.
bool FileBuilderTargetIsNative(const FileBuilder* builder);
// For a non-native target: the re-encoding leaves the type tree out (a raw file).
void FileBuilderSetOmitTypeTree(FileBuilder* builder, bool omit);
// Writes the file, deletes the temporary files and frees the builder, whatever the result;
// a null builder or writer changes nothing.
bool FileBuilderFinishToWriter(FileBuilder* builder, FileWriter* writer);
// Replaces an existing file only once the whole file is written: a failure leaves it as it
// was, and no temporary beside it. When the path cannot be opened the builder is aborted.
bool FileBuilderFinishToFile(FileBuilder* builder, const char* path);
// Frees the builder and deletes its temporary files; null is ignored.
void FileBuilderAbort(FileBuilder* builder);

// The temporary file names, for tests that look for leftovers: stream -1 is the master
// file, stream 3 the packed section. A name takes at most BuilderPathCapacity bytes.
constexpr uint32_t BuilderPathCapacity = 512;
constexpr int32_t BuilderMasterFile = -1;
constexpr int32_t BuilderPackedFile = 3;
void FileBuilderTempName(const FileBuilder* builder, int32_t section, int32_t stream, char* name);
