// Name patterns come from users' scripts and settings: any name against any
// pattern must end, stay inside the capture buffer and leave it terminated.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rt/base/tarvo_wildcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // First byte: the capture's capacity; the rest: name, a NUL, pattern.
    const uint32_t capacity = data[0] % 40;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = input.find('\0');
    const std::string name = input.substr(0, split);
    const std::string pattern = split == std::string::npos ? std::string() : input.substr(split + 1);
    // Each '*' multiplies the work by the name's length; real names are
    // short and real patterns hold one or two.
    if (name.size() > 256 || std::count(pattern.begin(), pattern.end(), '*') > 3)
        return 0;

    char captured[48];
    std::memset(captured, '#', sizeof captured);
    MatchWildcardPattern(name.c_str(), split == std::string::npos ? nullptr : pattern.c_str(), captured,
                         capacity);
    if (capacity > 0 && std::memchr(captured, '\0', capacity) == nullptr)
        std::abort();
    for (size_t i = capacity; i < sizeof captured; ++i)
    {
        if (captured[i] != '#')
            std::abort();
    }
    return 0;
}
