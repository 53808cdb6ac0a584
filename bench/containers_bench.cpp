// A million inserts and finds: the pointer hash against std::unordered_map and std::map,
// the string table against std::map of std::string.
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_timer.h"
#include "rt/base/tarvo_pointer_hash.h"
#include "rt/base/tarvo_string_table.h"

namespace {

// Times a full pass of inserts and a full pass of finds on five containers and prints nanoseconds
// per operation. The keys and texts are made once in main and shared, so every container of a kind
// sees the same data in the same order. Measure owns the container and the clock, while the
// callbacks it is given only fill and search. The holders give the two handle-based containers a
// constructor and destructor, which lets one template serve them and the standard maps.
constexpr size_t kCount = 1000000;

void Report(const char* what, double insertSeconds, double findSeconds)
{
    // A pass of 0.05 s over 1000000 keys prints as 50.0.
    std::printf("%-24s %10.1f %10.1f\n", what, insertSeconds * 1e9 / kCount, findSeconds * 1e9 / kCount);
}

// Times filling a fresh container and then finding every key in it; the container is
// released outside the timings.
template <typename Container, typename Fill, typename Find>
void Measure(const char* what, Fill fill, Find find)
{
    // Starts far above a real timing, so the first run replaces it without a special case.
    double insertSeconds = 1e30, findSeconds = 1e30;
    for (int run = 0; run < 3; ++run)
    {
        // A new container per run makes each fill start empty. The two minima are independent and
        // may come from different runs.
        Container container;
        insertSeconds = std::min(insertSeconds, BestSeconds(1, [&] { fill(container); }));
        findSeconds = std::min(findSeconds, BestSeconds(1, [&] { KeepResult(find(container)); }));
    }
    Report(what, insertSeconds, findSeconds);
}

// Copying a holder would destroy the same hash twice, so the callbacks take it by reference.
struct HashHolder
{
    PointerHash* Hash = PointerHashCreate();
    ~HashHolder() { PointerHashDestroy(Hash); }
};

struct TableHolder
{
    StringTable* Table = StringTableCreate();
    ~TableHolder() { StringTableDestroy(Table); }
};

} // namespace

int main()
{
    std::mt19937_64 random(11);
    std::vector<const void*> keys(kCount);
    // Clearing the low four bits gives the keys the look of 16-byte aligned addresses, e.g. one
    // ending in 0x37 ends in 0x30.
    for (const void*& key : keys)
        key = reinterpret_cast<const void*>(random() & ~uint64_t{15});
    std::vector<std::string> texts(kCount);
    // The texts share their first 11 characters, so a comparison has to read past these to tell
    // two apart.
    for (size_t i = 0; i < kCount; ++i)
        texts[i] = "Bip01 bone " + std::to_string(random() % 100000000);

    std::printf("%-24s %10s %10s\n", "ns per operation", "insert", "find");
    Measure<HashHolder>(
        "PointerHash",
        [&](HashHolder& h) {
            for (const void* k : keys)
                PointerHashAdd(h.Hash, k, nullptr);
        },
        [&](HashHolder& h) {
            size_t found = 0;
            void* data = nullptr;
            for (const void* k : keys)
                found += PointerHashFind(h.Hash, k, &data);
            return found;
        });
    Measure<std::unordered_map<const void*, void*>>(
        "std::unordered_map",
        [&](auto& m) {
            for (const void* k : keys)
                m.emplace(k, nullptr);
        },
        [&](auto& m) {
            size_t found = 0;
            for (const void* k : keys)
                found += m.count(k);
            return found;
        });
    Measure<std::map<const void*, void*>>(
        "std::map",
        [&](auto& m) {
            for (const void* k : keys)
                m.emplace(k, nullptr);
        },
        [&](auto& m) {
            size_t found = 0;
            for (const void* k : keys)
                found += m.count(k);
            return found;
        });
    Measure<TableHolder>(
        "StringTable",
        [&](TableHolder& t) {
            for (const std::string& s : texts)
                StringTableIntern(t.Table, s.c_str());
        },
        [&](TableHolder& t) {
            // The find pass interns texts the fill has already added, so it measures the hit path.
            // Summing the pointers makes the result depend on each call.
            uintptr_t sum = 0;
            for (const std::string& s : texts)
                sum += reinterpret_cast<uintptr_t>(StringTableIntern(t.Table, s.c_str()));
            return sum;
        });
    Measure<std::map<std::string, int>>(
        "std::map<std::string>",
        [&](auto& m) {
            for (const std::string& s : texts)
                m.emplace(s, 0);
        },
        [&](auto& m) {
            size_t found = 0;
            for (const std::string& s : texts)
                found += m.count(s);
            return found;
        });
    return 0;
}
