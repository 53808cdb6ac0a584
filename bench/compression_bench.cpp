// Quenzo1 against the codecs people already use, on data shaped like TV2 sections and on a
// few files of the machine: ratio, compression and decompression speed, peak working memory.
// Then Quenzo1's time per byte from 1 KiB to 64 MiB, on ordinary data and on data where one
// 4-byte value recurs often but matches stay short.
//
//   compression_bench [data set bytes, default 1 MiB; 0 skips the comparison] [largest scaling size]
//
// Peak memory is the growth of the process's peak resident set during one run, with large
// allocations mapped and unmapped on their own so that each run starts from a clean heap. The
// output buffers of the other codecs are allocated beforehand and not counted; Quenzo1's lives
// inside its block and is counted.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <lz4hc.h>
#include <lzma.h>
#include <malloc.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <glob.h>
#include <string>
#include <vector>

#include "bench/bench_timer.h"
#include "rt/codec/tarvo_quenzo1.h"
#include "tests/rt/compression_test_data.h"

using compression_test::Bytes;

namespace {

// ---- memory ---------------------------------------------------------------------------------

long StatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t length = std::strlen(field);
    while (std::getline(status, line))
    {
        if (line.compare(0, length, field) == 0)
            return std::stol(line.substr(length + 1));
    }
    return 0;
}

// Runs work once and returns the growth of the peak resident set in bytes.
size_t PeakGrowth(const std::function<void()>& work)
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = StatusKilobytes("VmRSS:");
    work();
    long peak = StatusKilobytes("VmHWM:");
    return peak > before ? static_cast<size_t>(peak - before) * 1024 : 0;
}

// ---- codecs ---------------------------------------------------------------------------------

struct Codec
{
    std::string Name;
    std::function<size_t(const Bytes& in, Bytes& out)> Compress; // returns the coded size
    std::function<bool(const Bytes& coded, size_t codedSize, Bytes& out)> Decompress;
    bool Slow;
};

size_t Quenzo1Compress(const Bytes& in, Bytes& out)
{
    uint32_t size = static_cast<uint32_t>(in.size());
    std::vector<uint64_t> memory(Quenzo1CompressorSize(size, 3) / 8 + 1);
    Quenzo1Compressor* compressor = Quenzo1CompressorPlace(memory.data(), size, 3);
    Quenzo1BeginCompression(compressor, 3);
    Quenzo1CompressStream(compressor, 0, in.data());
    Quenzo1CompressStream(compressor, 0, in.data());
    Quenzo1CompressStream(compressor, size, in.data());
    uint8_t* coded = nullptr;
    uint64_t codedSize = Quenzo1EndCompression(compressor, &coded, false);
    if (codedSize == 0) // would not fit: stored plain
    {
        std::memcpy(out.data(), in.data(), in.size());
        return in.size();
    }
    std::memcpy(out.data(), coded, codedSize);
    return codedSize;
}

bool Quenzo1Decode(const Bytes& coded, size_t codedSize, Bytes& out)
{
    if (codedSize == out.size()) // stored plain
    {
        std::memcpy(out.data(), coded.data(), codedSize);
        return true;
    }
    uint32_t size = static_cast<uint32_t>(out.size());
    return Quenzo1Decompress(false, static_cast<uint32_t>(codedSize), coded.data(), 0, 0, size, out.data());
}

Codec Zlib(int level)
{
    return {"zlib -" + std::to_string(level),
            [level](const Bytes& in, Bytes& out) {
                uLongf size = out.size();
                compress2(out.data(), &size, in.data(), in.size(), level);
                return static_cast<size_t>(size);
            },
            [](const Bytes& coded, size_t codedSize, Bytes& out) {
                uLongf size = out.size();
                return uncompress(out.data(), &size, coded.data(), codedSize) == Z_OK;
            },
            false};
}

Codec Zstd(int level, int windowLog)
{
    std::string name = "zstd -" + std::to_string(level) + (windowLog ? " w256K" : "");
    return {name,
            [level, windowLog](const Bytes& in, Bytes& out) {
                ZSTD_CCtx* context = ZSTD_createCCtx();
                ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
                if (windowLog)
                    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
                size_t size = ZSTD_compress2(context, out.data(), out.size(), in.data(), in.size());
                ZSTD_freeCCtx(context);
                return size;
            },
            [](const Bytes& coded, size_t codedSize, Bytes& out) {
                return ZSTD_decompress(out.data(), out.size(), coded.data(), codedSize) == out.size();
            },
            level > 9};
}

Codec Xz(uint32_t dictionary)
{
    return {dictionary ? "xz -6 d256K" : "xz -6",
            [dictionary](const Bytes& in, Bytes& out) {
                lzma_options_lzma options;
                lzma_lzma_preset(&options, 6);
                if (dictionary)
                    options.dict_size = dictionary;
                lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
                size_t position = 0;
                if (lzma_stream_buffer_encode(filters, LZMA_CHECK_NONE, nullptr, in.data(), in.size(),
                                              out.data(), &position, out.size()) != LZMA_OK)
                    return size_t{0};
                return position;
            },
            [](const Bytes& coded, size_t codedSize, Bytes& out) {
                uint64_t limit = UINT64_MAX;
                size_t in = 0, position = 0;
                return lzma_stream_buffer_decode(&limit, 0, nullptr, coded.data(), &in, codedSize, out.data(),
                                                 &position, out.size()) == LZMA_OK;
            },
            true};
}

Codec Brotli()
{
    return {"brotli -11",
            [](const Bytes& in, Bytes& out) {
                size_t size = out.size();
                BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(), in.data(),
                                      &size, out.data());
                return size;
            },
            [](const Bytes& coded, size_t codedSize, Bytes& out) {
                size_t size = out.size();
                return BrotliDecoderDecompress(codedSize, coded.data(), &size, out.data()) ==
                       BROTLI_DECODER_RESULT_SUCCESS;
            },
            true};
}

Codec Lz4Hc()
{
    return {"lz4 -hc",
            [](const Bytes& in, Bytes& out) {
                return static_cast<size_t>(LZ4_compress_HC(
                    reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                    static_cast<int>(in.size()), static_cast<int>(out.size()), LZ4HC_CLEVEL_DEFAULT));
            },
            [](const Bytes& coded, size_t codedSize, Bytes& out) {
                return LZ4_decompress_safe(reinterpret_cast<const char*>(coded.data()),
                                           reinterpret_cast<char*>(out.data()), static_cast<int>(codedSize),
                                           static_cast<int>(out.size())) == static_cast<int>(out.size());
            },
            false};
}

std::vector<Codec> AllCodecs()
{
    return {{"Quenzo1", Quenzo1Compress, Quenzo1Decode, true},
            Zlib(6),
            Zlib(9),
            Zstd(3, 0),
            Zstd(3, 18),
            Zstd(19, 0),
            Zstd(19, 18),
            Xz(0),
            Xz(256 * 1024),
            Brotli(),
            Lz4Hc()};
}

// ---- data -----------------------------------------------------------------------------------

Bytes ReadFilePrefix(const std::string& path, size_t limit)
{
    std::ifstream file(path, std::ios::binary);
    Bytes bytes(limit);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<size_t>(file.gcount()));
    return bytes;
}

// The machine's own headers, one after the other: a text.
Bytes HeaderText(size_t limit)
{
    glob_t found;
    Bytes text;
    if (glob("/usr/include/*.h", 0, nullptr, &found) == 0)
    {
        for (size_t k = 0; k < found.gl_pathc && text.size() < limit; ++k)
        {
            Bytes part = ReadFilePrefix(found.gl_pathv[k], limit - text.size());
            text.insert(text.end(), part.begin(), part.end());
        }
        globfree(&found);
    }
    return text;
}

std::vector<compression_test::DataSet> DataSets(uint32_t size)
{
    auto sets = compression_test::SectionLikeSets(size);
    sets.push_back({"binary (/usr/bin/cmake)", ReadFilePrefix("/usr/bin/cmake", 2 * size)});
    sets.push_back({"text (/usr/include/*.h)", HeaderText(2 * size)});
    return sets;
}

// ---- runs -----------------------------------------------------------------------------------

struct Result
{
    double Ratio, CompressMBs, DecompressMBs;
    size_t CompressPeak, DecompressPeak;
    bool RoundTrip;
};

Result Measure(const Codec& codec, const Bytes& data)
{
    Bytes coded(data.size() * 2 + 65536), decoded(data.size());
    size_t codedSize = 0;
    Result result{};
    result.CompressPeak = PeakGrowth([&] { codedSize = codec.Compress(data, coded); });
    result.DecompressPeak = PeakGrowth([&] { codec.Decompress(coded, codedSize, decoded); });
    int runs = codec.Slow ? 1 : 3;
    double compressSeconds = BestSeconds(runs, [&] { codedSize = codec.Compress(data, coded); });
    bool decodedOk = true;
    double decompressSeconds = BestSeconds(3,
                                           [&] { decodedOk = codec.Decompress(coded, codedSize, decoded); });
    double megabytes = static_cast<double>(data.size()) / 1e6;
    result.Ratio = static_cast<double>(data.size()) / static_cast<double>(codedSize);
    result.CompressMBs = megabytes / compressSeconds;
    result.DecompressMBs = megabytes / decompressSeconds;
    result.RoundTrip = decodedOk && decoded == data;
    return result;
}

void CompareCodecs(uint32_t size)
{
    std::vector<Codec> codecs = AllCodecs();
    for (auto& set : DataSets(size))
    {
        std::printf("\n%s, %zu bytes\n", set.Name.c_str(), set.Data.size());
        std::printf("  %-14s %8s %12s %12s %12s %12s %s\n", "codec", "ratio", "comp MB/s", "decomp MB/s",
                    "comp peak", "decomp peak", "");
        std::vector<Result> results;
        for (auto& codec : codecs)
        {
            Result r = Measure(codec, set.Data);
            results.push_back(r);
            std::printf("  %-14s %8.3f %12.2f %12.1f %10.1f M %10.1f M %s\n", codec.Name.c_str(), r.Ratio,
                        r.CompressMBs, r.DecompressMBs, r.CompressPeak / 1048576.0,
                        r.DecompressPeak / 1048576.0, r.RoundTrip ? "" : "ROUND TRIP FAILED");
            std::fflush(stdout);
        }
        // The goals: decoding at least twice xz -6's speed, encoding at least its speed.
        const Result& ours = results[0];
        for (size_t k = 1; k < codecs.size(); ++k)
        {
            if (codecs[k].Name != "xz -6" && codecs[k].Name != "zstd -19")
                continue;
            const Result& peer = results[k];
            std::printf("  Quenzo1 / %-9s ratio %5.2f   comp speed %5.2f   decomp speed %5.2f\n",
                        codecs[k].Name.c_str(), ours.Ratio / peer.Ratio, ours.CompressMBs / peer.CompressMBs,
                        ours.DecompressMBs / peer.DecompressMBs);
        }
    }
}

// Best of enough runs that each size codes about 16 MiB in all (at least 3 runs up to 1 MiB, at
// most 32): on a shared machine a small size timed 3 times is at the mercy of one interruption.
int ScalingRuns(uint32_t size)
{
    uint32_t runs = (16u << 20) / size;
    if (runs > 32)
        runs = 32;
    if (size <= (1u << 20) && runs < 3)
        runs = 3;
    return runs < 1 ? 1 : static_cast<int>(runs);
}

// Time per byte from 1 KiB up; the goal holds it within 1.3 times between 64 KiB and 64 MiB,
// printed as the largest over the smallest figure in that span, with the sizes they were met at.
void Scaling(uint32_t largest)
{
    std::printf("\nQuenzo1 time per byte\n  %-18s %10s %14s %14s %8s\n", "data", "bytes", "comp ns/B",
                "decomp ns/B", "ratio");
    for (int kind = 0; kind < 2; ++kind)
    {
        double slowest[2] = {0, 0}, fastest[2] = {1e30, 1e30};
        uint32_t slowestSize[2] = {0, 0}, fastestSize[2] = {0, 0};
        for (uint32_t size = 1024; size <= largest; size *= 4)
        {
            Bytes data = kind == 0 ? compression_test::FloatVertices(size / 32)
                                   : compression_test::ShortRepeats(size);
            data.resize(size);
            Bytes coded(size * 2 + 65536), decoded(size);
            size_t codedSize = 0;
            int runs = ScalingRuns(size);
            double compress = BestSeconds(runs, [&] { codedSize = Quenzo1Compress(data, coded); });
            double decompress = BestSeconds(runs, [&] { Quenzo1Decode(coded, codedSize, decoded); });
            double perByte[2] = {compress * 1e9 / size, decompress * 1e9 / size};
            std::printf("  %-18s %10u %14.1f %14.1f %8.3f%s\n",
                        kind == 0 ? "float vertices" : "short repeats", size, perByte[0], perByte[1],
                        static_cast<double>(size) / codedSize, decoded == data ? "" : " ROUND TRIP FAILED");
            for (int k = 0; size >= (64u << 10) && k < 2; ++k)
            {
                if (perByte[k] > slowest[k])
                {
                    slowest[k] = perByte[k];
                    slowestSize[k] = size;
                }
                if (perByte[k] < fastest[k])
                {
                    fastest[k] = perByte[k];
                    fastestSize[k] = size;
                }
            }
            std::fflush(stdout);
        }
        for (int k = 0; slowest[0] > 0 && k < 2; ++k)
            std::printf("  %-18s from 64 KiB, %-6s slowest / fastest time per byte %.2f (%.1f ns/B at %u KiB "
                        "over %.1f at %u KiB; goal 1.30)\n",
                        "", k == 0 ? "comp:" : "decomp:", slowest[k] / fastest[k], slowest[k],
                        slowestSize[k] >> 10, fastest[k], fastestSize[k] >> 10);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Large blocks are mapped on their own and given back when freed, so each run's peak is its
    // own.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024);
    uint32_t size = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 1u << 20;
    uint32_t largest = argc > 2 ? static_cast<uint32_t>(std::stoul(argv[2])) : 64u << 20;
    if (size != 0) // 0 runs the scaling alone
        CompareCodecs(size);
    Scaling(largest);
    return 0;
}
