/*
 * Puts a counting writer in front of the real one. The constructor installs Open, which wraps a
 * new file writer; seeks, CRC calls and closing are passed on, while Write charges its bytes
 * against Limit. Limit, Refused and the installed opener are shared by all objects, so two must
 * not be alive at once: the second would change the limit of the first, and the first to end would
 * remove the opener.
 */
#pragma once
// Writing that breaks off, as on a full disk: while a failing_writes lives, the temporary of
// every replacing file writer takes the first Limit bytes and then refuses the rest.

#include <cstdint>

#include "rt/base/tarvo_memory.h"
#include "rt/io/tarvo_file_writer.h"
#include "rt/io/tarvo_replacing_file_writer.h"

class failing_writes
{
public:
    explicit failing_writes(uint32_t limit)
    {
        Limit = limit;
        SetReplacementWriterOpener(Open);
    }
    ~failing_writes() { SetReplacementWriterOpener(nullptr); }
    failing_writes(const failing_writes&) = delete;
    failing_writes& operator=(const failing_writes&) = delete;

    // Whether any writer was refused bytes.
    static inline bool Refused = false;

private:
    struct writer
    {
        // Must stay the first member: Of casts the interface pointer straight back to the writer,
        // and Close frees the block through it.
        FileWriter Base;
        FileWriter* File;
        uint32_t Taken;
    };
    static inline uint32_t Limit = 0;

    static FileWriter* Open(const char* path)
    {
        FileWriter* file = NewFileWriter(path, true);
        if (file == nullptr)
            return nullptr;
        auto* failing = static_cast<writer*>(TARVO_ALLOCATE(8, sizeof(writer), MemoryUsageGeneral));
        FileWriterInit(Close, Seek, Write, CrcBegin, CrcEnd, &failing->Base);
        failing->File = file;
        failing->Taken = 0;
        // Each open clears the flag, so it speaks for the writes since the latest open.
        Refused = false;
        return &failing->Base;
    }
    static writer* Of(FileWriter* base) { return reinterpret_cast<writer*>(base); }
    static void Close(FileWriter* base)
    {
        Of(base)->File->Close(Of(base)->File);
        TARVO_DEALLOCATE(base);
    }
    static uint32_t Seek(FileWriter* base, int32_t offset, SeekOrigin origin)
    {
        return Of(base)->File->Seek(Of(base)->File, offset, origin);
    }
    static bool Write(FileWriter* base, uint32_t size, const void* bytes)
    {
        writer* failing = Of(base);
        // Taken never passes the limit set at the start, so this cannot wrap. With a limit of 10,
        // two writes of 6 bytes put 6 and then 4 into the file, and the second returns false.
        uint32_t room = Limit - failing->Taken;
        bool fits = size <= room;
        uint32_t taken = fits ? size : room;
        bool written = failing->File->Write(failing->File, taken, bytes);
        failing->Taken += taken;
        Refused |= !fits;
        return fits && written;
    }
    static void CrcBegin(FileWriter* base) { Of(base)->File->CrcBegin(Of(base)->File); }
    static uint32_t CrcEnd(FileWriter* base) { return Of(base)->File->CrcEnd(Of(base)->File); }
};
