/*
 * Expands a printf-like format into a caller's buffer and cuts what does not fit. FormatStringV
 * copies plain characters and hands over at each '%' to FormatConversion, which gathers precision
 * and integer width before Convert fetches the argument and prints it. They all advance one
 * argument list by reference, so a slot read with the wrong width misplaces every later argument.
 * FormatOutput keeps one byte back for the closing NUL.
 */
#include "rt/base/tarvo_format.h"

#include "rt/base/tarvo_number_text.h"
#include "rt/base/tarvo_string.h"

namespace {
struct FormatOutput
{
    char* Buffer;
    uint32_t Size;
    uint32_t Count;

    // With Size 4, characters are stored at Count 0, 1 and 2; at Count 3 the test 5 <= 4 fails, so
    // the rest is dropped and not counted.
    void Put(char character)
    {
        if (Count + 2 <= Size)
            Buffer[Count++] = character;
    }
    void PutCounted(const char* text, uint32_t limit)
    {
        // The limit is tested before the byte is read, so a counted string needs no NUL within its
        // limit.
        for (uint32_t i = 0; i < limit && text[i]; ++i)
            Put(text[i]);
    }
    // The number printers follow the same room rule within what is left.
    char* Cursor() { return Buffer + Count; }
    uint32_t Left() const { return Size - Count; }
};

struct ConversionState
{
    uint32_t Precision;
    bool Wide; // 64-bit integers
};
} // namespace

static uint64_t TakeUnsigned(va_list& arguments, bool wide)
{
    return wide ? va_arg(arguments, uint64_t) : va_arg(arguments, uint32_t);
}

static int64_t TakeSigned(va_list& arguments, bool wide)
{
    return wide ? va_arg(arguments, int64_t) : va_arg(arguments, int32_t);
}

static void PutUnsigned(FormatOutput& out, uint64_t value, uint32_t base, const char* alphabet)
{
    out.Count += FormatUInt64(out.Left(), out.Cursor(), value, base, alphabet);
}

static uint32_t ClampPrecision(int64_t precision)
{
    if (precision < 0)
        return 0;
    return precision > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(precision);
}

// One conversion character with its arguments.
static void Convert(FormatOutput& out, char conversion, const ConversionState& state, va_list& arguments)
{
    switch (conversion)
    {
    case 'd':
    case 'i': {
        const int64_t value = TakeSigned(arguments, state.Wide);
        if (value < 0)
            out.Put('-');
        // Negated as unsigned, because the lowest 64-bit value has no positive signed counterpart;
        // it gives 2^63 here without overflow.
        const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                             : static_cast<uint64_t>(value);
        PutUnsigned(out, magnitude, 10, LowerCaseDigits);
        break;
    }
    case 'u':
        PutUnsigned(out, TakeUnsigned(arguments, state.Wide), 10, LowerCaseDigits);
        break;
    case 'x':
        PutUnsigned(out, TakeUnsigned(arguments, state.Wide), 16, LowerCaseDigits);
        break;
    case 'X':
        PutUnsigned(out, TakeUnsigned(arguments, state.Wide), 16, UpperCaseDigits);
        break;
    case 'o':
        PutUnsigned(out, TakeUnsigned(arguments, state.Wide), 8, LowerCaseDigits);
        break;
    case 'c':
        out.Put(static_cast<char>(va_arg(arguments, int) & 0xFF));
        break;
    case 's': {
        const char* text = va_arg(arguments, const char*);
        if (text)
            out.PutCounted(text, UINT32_MAX);
        break;
    }
    case 'l': {
        // The limit precedes the pointer in the argument list, and both are taken even when the
        // text is null, so later arguments stay in line.
        const uint32_t limit = va_arg(arguments, uint32_t);
        const char* text = va_arg(arguments, const char*);
        if (text)
            out.PutCounted(text, limit);
        break;
    }
    case 'f': {
        const double value = va_arg(arguments, double);
        out.Count += FormatReal64(out.Left(), out.Cursor(), value, 10, state.Precision, LowerCaseDigits);
        break;
    }
    case 'n': {
        int32_t* written = va_arg(arguments, int32_t*);
        if (written)
            *written = static_cast<int32_t>(out.Count);
        break;
    }
    case 'C':
    case 'E':
    case 'G':
    case 'S':
    case 'e':
    case 'g':
        break;
    // Any other character prints itself and takes no argument, which is also how "%%" gives a
    // single '%'.
    default:
        out.Put(conversion);
        break;
    }
}

static const char* SkipDigits(const char* text)
{
    while (IsDecimalDigit(*text))
        ++text;
    return text;
}

// Reads flags, precision and width after a '%' and runs the conversion.
// Returns where the plain text goes on, or null when the format ended
// inside the conversion.
static const char* FormatConversion(FormatOutput& out, const char* format, va_list& arguments)
{
    ConversionState state = {6, false};
    for (;;)
    {
        const char character = *format;
        if (character == '\0')
            return nullptr;
        ++format;
        switch (character)
        {
        case ' ':
        case '#':
        case '+':
        case '-':
        case '0':
            continue;
        // The width is ignored, but its int must still be taken, or the conversion would read it
        // as its own value.
        case '*':
            (void)va_arg(arguments, int);
            continue;
        case '.':
            state.Precision = ClampPrecision(ParseInt64(format));
            format = SkipDigits(format);
            continue;
        case 'I':
            // In "%I64d" the 64 is consumed here and Wide is set before the 'd' is reached; a bare
            // I, as in "%Iu", also means 64 bits.
            if (format[0] == '3' && format[1] == '2')
            {
                state.Wide = false;
                format += 2;
            }
            else if (format[0] == '6' && format[1] == '4')
            {
                state.Wide = true;
                format += 2;
            }
            else if (IsDecimalDigit(format[0]))
            {
                return format; // that digit on is plain text
            }
            else
            {
                state.Wide = true;
            }
            continue;
        default:
            if (character >= '1' && character <= '9')
            {
                format = SkipDigits(format); // widths are not supported
                continue;
            }
            Convert(out, character, state, arguments);
            return format;
        }
    }
}

uint32_t FormatStringV(uint32_t size, char* buffer, const char* format, va_list arguments)
{
    if (size == 0 || !buffer)
        return 0;
    FormatOutput out = {buffer, size, 0};
    // Where va_list is an array type, the parameter has decayed to a pointer and could not bind to
    // the va_list references below; the copy can.
    va_list walk;
    va_copy(walk, arguments);
    // A full buffer does not end the walk, since Count stops at size - 1: later conversions still
    // take their arguments, and an 'n' still stores the count reached.
    while (format && *format && out.Count < size)
    {
        const char character = *format++;
        if (character == '%')
            format = FormatConversion(out, format, walk);
        else
            out.Put(character);
    }
    va_end(walk);
    buffer[out.Count] = '\0';
    return out.Count;
}

uint32_t FormatString(uint32_t size, char* buffer, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const uint32_t count = FormatStringV(size, buffer, format, arguments);
    va_end(arguments);
    return count;
}
