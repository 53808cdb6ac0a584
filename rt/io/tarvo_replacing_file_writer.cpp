/*
 * Wraps a writer on a temporary file and decides at the end whether that file replaces the target.
 * Seeks, writes and CRC calls are handed to the inner writer, whose position and CRC are the ones
 * that count. The caller writes, then tells FinishReplacingFileWriter whether its writes
 * succeeded, since a failed write is not remembered here. Closing instead gives the file up.
 * Either call frees the record, so exactly one of them must end the writer's life.
 */
#include "rt/io/tarvo_replacing_file_writer.h"

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_string.h"
#include "rt/io/tarvo_file_operations.h"

namespace {

constexpr int32_t PathBytes = 1024;
const char SavingSuffix[] = ".saving";

struct ReplacingFileWriter
{
    // Must stay first, so that Outer can cast the base pointer back. Its Reserve stays null and
    // its own CRC state is unused.
    FileWriter Base;
    FileWriter* Temporary;
    char TemporaryPath[PathBytes];
    char TargetPath[PathBytes];
};

FileWriter* OpenErasing(const char* path) { return NewFileWriter(path, true); }

ReplacementWriterOpener* g_replacementOpener = OpenErasing;

ReplacingFileWriter* Outer(FileWriter* writer) { return reinterpret_cast<ReplacingFileWriter*>(writer); }

uint32_t SeekTemporary(FileWriter* writer, int32_t offset, SeekOrigin origin)
{
    FileWriter* inner = Outer(writer)->Temporary;
    return inner->Seek(inner, offset, origin);
}

bool WriteTemporary(FileWriter* writer, uint32_t size, const void* bytes)
{
    FileWriter* inner = Outer(writer)->Temporary;
    return inner->Write(inner, size, bytes);
}

void CrcBeginTemporary(FileWriter* writer)
{
    FileWriter* inner = Outer(writer)->Temporary;
    inner->CrcBegin(inner);
}

uint32_t CrcEndTemporary(FileWriter* writer)
{
    FileWriter* inner = Outer(writer)->Temporary;
    return inner->CrcEnd(inner);
}

void GiveUp(FileWriter* writer) { FinishReplacingFileWriter(writer, false); }

// The temporary name: the target's with a suffix, in the target's folder.
bool MakeTemporaryPath(const char* path, char* temporary)
{
    int32_t length = StringLength(path);
    // The suffix takes 8 bytes with its terminator, so a length of 1016 just fits in 1024 and 1017
    // is refused. The target path, being shorter, then fits too.
    if (length == 0 || length + int32_t(sizeof SavingSuffix) > PathBytes)
        return false;
    CopyString(path, temporary);
    CopyString(SavingSuffix, temporary + length);
    return true;
}

} // namespace

FileWriter* NewReplacingFileWriter(const char* path)
{
    if (path == nullptr)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return nullptr;
    }
    auto* writer = static_cast<ReplacingFileWriter*>(
        TARVO_ALLOCATE(8, sizeof(ReplacingFileWriter), MemoryUsageGeneral));
    if (writer == nullptr)
        return nullptr;
    FileWriterInit(GiveUp, SeekTemporary, WriteTemporary, CrcBeginTemporary, CrcEndTemporary, &writer->Base);
    writer->Temporary = nullptr;
    if (MakeTemporaryPath(path, writer->TemporaryPath))
    {
        CopyString(path, writer->TargetPath);
        writer->Temporary = g_replacementOpener(writer->TemporaryPath);
    }
    else
    {
        TARVO_LOG_ERROR(LogCategoryFileWriting, "The file name %s is too long", path);
    }
    // Nothing was opened, so only the record is freed. Past here Temporary is not null, and the
    // forwarding calls rely on that.
    if (writer->Temporary == nullptr)
    {
        TARVO_DEALLOCATE(writer);
        return nullptr;
    }
    return &writer->Base;
}

bool FinishReplacingFileWriter(FileWriter* writer, bool written)
{
    if (writer == nullptr)
        return false;
    ReplacingFileWriter* replacing = Outer(writer);
    // Closed before the rename or delete, since NewFileWriter opens the file without sharing.
    replacing->Temporary->Close(replacing->Temporary);
    bool replaced = written && ReplaceFileByName(replacing->TemporaryPath, replacing->TargetPath);
    if (!replaced)
        DeleteFileByName(replacing->TemporaryPath);
    TARVO_DEALLOCATE(replacing);
    return replaced;
}

void SetReplacementWriterOpener(ReplacementWriterOpener* opener)
{
    g_replacementOpener = opener != nullptr ? opener : OpenErasing;
}
