#include "rt/base/tarvo_wildcard.h"

namespace {
// The capture, always NUL-terminated and cut at its capacity, so that a
// caller's fixed buffer can never be overrun by a long name.
struct Capture
{
    char* Buffer;
    uint32_t Capacity;
    uint32_t Length; // characters captured, kept or not

    void Terminate()
    {
        if (Capacity == 0)
            return;
        Buffer[Length < Capacity ? Length : Capacity - 1] = '\0';
    }
    void Append(char character)
    {
        if (Length + 1 < Capacity)
            Buffer[Length] = character;
        ++Length;
        Terminate();
    }
    void AppendRest(const char* name)
    {
        while (*name)
            Append(*name++);
    }
};
} // namespace

static char FoldCase(char character)
{
    return (character >= 'A' && character <= 'Z') ? static_cast<char>(character - 'A' + 'a') : character;
}

static bool EndsStarLiteral(char character)
{
    return character == '\0' || character == ';' || character == '?' || character == '*';
}

static uint32_t StarLiteralLength(const char* pattern)
{
    uint32_t length = 0;
    while (!EndsStarLiteral(pattern[length]))
        ++length;
    return length;
}

static bool StartsWithExactly(const char* name, const char* literal, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
    {
        if (name[i] != literal[i])
            return false;
    }
    return true;
}

static bool MatchFrom(const char* name, const char* pattern, Capture& capture);

// A '*' with a literal behind it: try every place where the literal occurs
// in the name, capturing what the '*' skips. Returns the name position from
// which the walk goes on when no place matched.
static bool MatchStar(const char*& name, const char* afterStar, Capture& capture)
{
    const uint32_t literalLength = StarLiteralLength(afterStar);
    for (; *name; ++name)
    {
        if (StartsWithExactly(name, afterStar, literalLength))
        {
            Capture attempt = capture;
            if (MatchFrom(name, afterStar, attempt))
            {
                capture = attempt;
                return true;
            }
            capture.Terminate(); // drop what the failed attempt wrote
        }
        capture.Append(*name);
    }
    return false;
}

static bool MatchFrom(const char* name, const char* pattern, Capture& capture)
{
    for (;;)
    {
        const char token = *pattern++;
        if (token == '\0')
        {
            capture.Terminate();
            return *name == '\0';
        }
        if (token == '?')
        {
            if (*name)
                capture.Append(*name++);
            continue;
        }
        if (token != '*')
        {
            if (*name == '\0' || FoldCase(*name) != FoldCase(token))
                return false;
            ++name;
            continue;
        }
        if (StarLiteralLength(pattern) == 0)
        {
            capture.AppendRest(name);
            return true;
        }
        if (*name && MatchStar(name, pattern, capture))
            return true;
    }
}

bool MatchWildcardPattern(const char* name, const char* pattern, char* captured, uint32_t capturedCapacity)
{
    Capture capture = {captured, captured ? capturedCapacity : 0, 0};
    capture.Terminate();
    if (!name)
        name = "";
    if (!pattern)
    {
        capture.AppendRest(name);
        return true;
    }
    return MatchFrom(name, pattern, capture);
}

bool IsMatchAllPattern(const char* pattern) { return !pattern || (pattern[0] == '*' && pattern[1] == '\0'); }
