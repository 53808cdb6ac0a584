// The memory writer at 16, 64 and 256 MB written in 4 KiB chunks with the system's 64 KiB
// block size: the time per megabyte must stay flat as the size grows.
#include <cstdio>
#include <vector>

#include "bench/bench_timer.h"
#include "rt/io/tarvo_memory_file_writer.h"

int main()
{
    std::vector<uint8_t> chunk(4096, 0x5A);
    std::printf("%10s %12s %12s\n", "size MB", "seconds", "ms per MB");
    for (uint32_t megabytes : {16u, 64u, 256u})
    {
        double seconds = BestSeconds(3, [&] {
            FileWriter* writer = NewMemoryFileWriter(65536);
            uint64_t total = uint64_t{megabytes} << 20;
            for (uint64_t done = 0; done < total; done += chunk.size())
                writer->Write(writer, static_cast<uint32_t>(chunk.size()), chunk.data());
            uint8_t* buffer = nullptr;
            uint32_t size = 0;
            TakeMemoryWriterBuffer(writer, &buffer, &size);
            KeepResult(size);
            FreeTakenWriterBuffer(buffer);
            writer->Close(writer);
        });
        std::printf("%10u %12.4f %12.3f\n", megabytes, seconds, seconds * 1000.0 / megabytes);
    }
    return 0;
}
