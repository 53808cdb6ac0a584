#pragma once
// Files written once by the code of their day and committed in tests/rt/pinned/, so that a
// change of the byte format fails a test instead of passing unnoticed. A normal run only reads
// them. scripts/pin-format rewrites them on purpose: it runs the tests with TARVO_PIN_FORMAT=1,
// and every comparison then first writes its bytes into the source tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline bool PinningFormat() { return std::getenv("TARVO_PIN_FORMAT") != nullptr; }

inline std::string PinnedPath(const std::string& name)
{
    return std::string(TARVO_SOURCE_DIR) + "/tests/rt/pinned/" + name;
}

inline std::vector<uint8_t> ReadPinned(const std::string& name)
{
    std::ifstream file(PinnedPath(name), std::ios::binary);
    EXPECT_TRUE(file.good()) << "no pinned file " << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WritePinned(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(PinnedPath(name), std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(file.good()) << "cannot write " << PinnedPath(name);
}

// Compares with the pinned file and gives its bytes. Names the first differing byte: its offset
// usually tells which field moved.
inline std::vector<uint8_t> ExpectPinned(const std::string& name, const std::vector<uint8_t>& bytes)
{
    if (PinningFormat())
        WritePinned(name, bytes);
    std::vector<uint8_t> pinned = ReadPinned(name);
    size_t first = 0;
    while (first < bytes.size() && first < pinned.size() && bytes[first] == pinned[first])
        ++first;
    EXPECT_TRUE(bytes == pinned) << name << ": " << bytes.size() << " bytes written, " << pinned.size()
                                 << " pinned, first difference at byte " << first
                                 << "; a deliberate change of format is pinned anew by scripts/pin-format";
    return pinned;
}
