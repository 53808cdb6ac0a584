#include "rt/base/tarvo_number_text.h"

#include <cmath>
#include <cstring>

#include "rt/base/tarvo_string.h"

const char LowerCaseDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char UpperCaseDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

static const uint32_t MaximumBase = 36;

// Output under the room rule: a character goes in only while one byte stays
// free for the caller's NUL.
namespace {
struct DigitWriter
{
    char* Buffer;
    uint32_t Size;
    uint32_t Count;

    bool HasRoom() const { return Size >= 2 && Count <= Size - 2; }
    void Put(char character)
    {
        if (HasRoom())
            Buffer[Count++] = character;
    }
    void PutText(const char* text)
    {
        while (*text)
            Put(*text++);
    }
    void ReverseFrom(uint32_t start)
    {
        for (uint32_t low = start, high = Count; low + 1 < high; ++low, --high)
        {
            const char swapped = Buffer[low];
            Buffer[low] = Buffer[high - 1];
            Buffer[high - 1] = swapped;
        }
    }
};
} // namespace

static bool IsValidBase(uint32_t base) { return base >= 2 && base <= MaximumBase; }

double ParseReal64(const char* text, bool allowFraction)
{
    if (!text)
        return 0.0;
    double sign = 1.0;
    if (*text == '-')
    {
        sign = -1.0;
        ++text;
    }
    else if (*text == '+')
    {
        ++text;
    }
    double value = 0.0;
    for (; IsDecimalDigit(*text); ++text)
        value = value * 10.0 + (*text - '0');
    if (allowFraction && *text == '.')
    {
        double factor = 0.1;
        for (++text; IsDecimalDigit(*text); ++text)
        {
            value += (*text - '0') * factor;
            factor *= 0.1;
        }
    }
    return value * sign;
}

float ParseReal32(const char* text, bool allowFraction)
{
    return static_cast<float>(ParseReal64(text, allowFraction));
}

// Nearest integer, saturated at the type's limits instead of running into
// undefined conversions for huge digit strings.
int32_t ParseInt32(const char* text)
{
    const float value = static_cast<float>(ParseReal64(text, false));
    if (!(value < 2147483648.0f))
        return value > 0.0f ? INT32_MAX : 0;
    if (value < -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(std::nearbyint(value));
}

int64_t ParseInt64(const char* text)
{
    const double value = ParseReal64(text, false);
    if (!(value < 9223372036854775808.0))
        return value > 0.0 ? INT64_MAX : 0;
    if (value < -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(std::nearbyint(value));
}

static void WriteUInt64(DigitWriter& out, uint64_t value, uint32_t base, const char* alphabet)
{
    if (value == 0)
    {
        out.Put(alphabet[0]);
        return;
    }
    const uint32_t start = out.Count;
    // Least significant first, so a number too long for the room keeps its
    // last digits; the more significant ones are never written.
    while (value != 0 && out.HasRoom())
    {
        out.Put(alphabet[value % base]);
        value /= base;
    }
    out.ReverseFrom(start);
}

uint32_t FormatUInt64(uint32_t size, char* buffer, uint64_t value, uint32_t base, const char* alphabet)
{
    if (!buffer || !alphabet || !IsValidBase(base))
        return 0;
    DigitWriter out = {buffer, size, 0};
    WriteUInt64(out, value, base, alphabet);
    return out.Count;
}

uint32_t FormatInt32(uint32_t size, char* buffer, int32_t value, uint32_t base, const char* alphabet)
{
    if (!buffer || !alphabet || !IsValidBase(base))
        return 0;
    DigitWriter out = {buffer, size, 0};
    if (value < 0)
        out.Put('-');
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value))
                                         : static_cast<uint64_t>(value);
    WriteUInt64(out, magnitude, base, alphabet);
    return out.Count;
}

// The digit of trunc(w) modulo base, computed in single precision. For values
// past what a float resolves the result can leave 0..base-1 or be NaN; it is
// held inside the alphabet instead.
static uint32_t SingleDigit(double value, float base, float inverseBase)
{
    const float whole = static_cast<float>(value);
    const float remainder = whole - std::trunc(whole * inverseBase) * base;
    if (!(remainder >= 0.0f)) // negative or NaN
        return 0;
    if (remainder >= base)
        return static_cast<uint32_t>(base) - 1;
    return static_cast<uint32_t>(remainder);
}

// Told apart by their bits, taken before any arithmetic: x87 code would
// quiet a signalling NaN on its first load.
static bool WriteSpecialReal(DigitWriter& out, uint64_t bits)
{
    const uint64_t exponentMask = uint64_t(0x7FF) << 52;
    const uint64_t fractionMask = (uint64_t(1) << 52) - 1;
    const uint64_t quietBit = uint64_t(1) << 51;
    if ((bits & exponentMask) != exponentMask)
        return false;
    if ((bits & fractionMask) == 0)
        out.PutText((bits >> 63) ? "(-infinity)" : "(infinity)");
    else
        out.PutText((bits & quietBit) ? "(qnan)" : "(snan)");
    return true;
}

uint32_t FormatReal64(uint32_t size, char* buffer, double value, uint32_t base, uint32_t digitsAfterPoint,
                      const char* alphabet)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (!buffer || !alphabet || !IsValidBase(base))
        return 0;
    DigitWriter out = {buffer, size, 0};
    if (WriteSpecialReal(out, bits))
        return out.Count;
    if (value == 0.0)
    {
        out.Put(alphabet[0]);
        out.Put('.');
        for (uint32_t i = 0; i < digitsAfterPoint && out.HasRoom(); ++i)
            out.Put(alphabet[0]);
        return out.Count;
    }

    const float baseSingle = static_cast<float>(base);
    const float inverseBase = 1.0f / baseSingle;
    double magnitude = value;
    if (value < 0)
    {
        out.Put('-');
        magnitude = -value;
    }

    const uint32_t integerStart = out.Count;
    if (magnitude < 1.0)
        out.Put(alphabet[0]);
    for (; magnitude >= 1.0 && out.HasRoom(); magnitude *= 1.0 / base)
        out.Put(alphabet[SingleDigit(magnitude, baseSingle, inverseBase)]);
    out.ReverseFrom(integerStart);

    // A float this large has no fraction; truncating it through a 32-bit
    // integer would not fit, so truncate it as a float.
    const float single = static_cast<float>(value);
    double fraction = std::fabs(single - std::trunc(single));
    out.Put('.');
    for (uint32_t i = 0; i < digitsAfterPoint && out.HasRoom(); ++i)
    {
        fraction *= base;
        out.Put(alphabet[SingleDigit(fraction, baseSingle, inverseBase)]);
    }
    return out.Count;
}
