// CRC-32 throughput against zlib's crc32 on the same buffers.
#include <cstdio>
#include <random>
#include <vector>
#include <zlib.h>

#include "bench/bench_timer.h"
#include "rt/base/tarvo_crc32.h"

// Checksums random buffers of 64 bytes to 64 MiB with both implementations and prints the
// throughput of each beside whether their results agree.
int main()
{
    std::mt19937 random(7);
    std::printf("%12s %14s %14s %8s\n", "buffer", "ours GB/s", "zlib GB/s", "same");
    for (size_t size : {size_t{64}, size_t{4096}, size_t{1} << 20, size_t{64} << 20})
    {
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
        // Holds the work near 256 MiB per timing whatever the buffer: 4194304 repeats at 64 bytes,
        // 4 at 64 MiB.
        size_t repeats = std::max<size_t>(1, (size_t{256} << 20) / size);
        uint32_t ours = 0;
        uLong theirs = 0;
        double oursSeconds = BestSeconds(5, [&] {
            for (size_t r = 0; r < repeats; ++r)
                ours = Crc32Of(static_cast<uint32_t>(size), bytes.data());
            KeepResult(ours);
        });
        double zlibSeconds = BestSeconds(5, [&] {
            for (size_t r = 0; r < repeats; ++r)
                theirs = crc32(0, bytes.data(), static_cast<uInt>(size));
            KeepResult(theirs);
        });
        double gigabytes = static_cast<double>(size) * static_cast<double>(repeats) / 1e9;
        // Both lambdas leave their last checksum behind, so the agreement test costs no timed
        // work.
        std::printf("%12zu %14.2f %14.2f %8s\n", size, gigabytes / oursSeconds, gigabytes / zlibSeconds,
                    ours == theirs ? "yes" : "NO");
    }
    return 0;
}
