// Numbers parsed from settings and scripts, and every double the exporter
// prints: parsing must stay defined for any text, and printing must stay
// inside its room and its alphabet for any value, base and digit count.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rt/base/tarvo_number_text.h"

// Outside the names of the special values, only digits of the base, the
// sign and the point.
static void CheckDigits(const char* text, uint32_t count, uint32_t base)
{
    if (count > 0 && (text[0] == '(' || (count > 1 && text[1] == '(')))
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const char character = text[i];
        if (character != '.' && character != '-' && std::memchr(LowerCaseDigits, character, base) == nullptr)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ParseReal64(text.c_str(), true);
    ParseInt32(text.c_str());
    ParseInt64(text.c_str());

    if (size < 11)
        return 0;
    double value;
    std::memcpy(&value, data, sizeof value);
    const uint32_t base = 2 + data[8] % 35;
    const uint32_t digits = data[9];
    const uint32_t room = 1 + data[10] % 200;

    char buffer[256];
    std::memset(buffer, '#', sizeof buffer);
    const uint32_t count = FormatReal64(room, buffer, value, base, digits, LowerCaseDigits);
    if (count > room - 1 || buffer[room] != '#')
        std::abort();
    CheckDigits(buffer, count, base);

    uint64_t whole;
    std::memcpy(&whole, data, sizeof whole);
    if (FormatUInt64(room, buffer, whole, base, LowerCaseDigits) > room - 1)
        std::abort();
    return 0;
}
