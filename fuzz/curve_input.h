#pragma once
// A curve record as a file may hold it, made from fuzz input: the record of one encoding row
// whose arrays match their counts, with any Format byte, degree and member bytes. Each array is
// an allocation of its exact size, so that the sanitizer sees every read past one.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rt/anim/tarvo_curve.h"

class fuzz_input
{
public:
    fuzz_input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    void Bytes(void* to, size_t count)
    {
        auto* out = static_cast<uint8_t*>(to);
        for (size_t i = 0; i < count; ++i)
            out[i] = m_at < m_size ? m_data[m_at++] : 0;
    }
    template <typename T>
    T Take()
    {
        T value;
        Bytes(&value, sizeof value);
        return value;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The record and each of its arrays in allocations of their exact size, so that the
// sanitizer sees every read past one.
struct fuzzed_record
{
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Arrays;
};

inline void Fill(const TypeDefinition* type, uint8_t format, uint8_t degree, fuzz_input* in,
                 fuzzed_record* out)
{
    out->Record.resize(TypeObjectSize(type));
    uint8_t* at = out->Record.data();
    at[0] = format;
    at[1] = degree;
    at += MemberSize(type);
    out->Arrays.reserve(4);
    for (const MemberDefinition* member = type + 1; member->MemberKind != EndMember; ++member)
    {
        if (member->MemberKind == ReferenceToArrayMember)
        {
            uint32_t count = in->Take<uint16_t>() % 2048u;
            out->Arrays.emplace_back(count * TypeObjectSize(member->ElementType));
            in->Bytes(out->Arrays.back().data(), out->Arrays.back().size());
            uint8_t* array = count != 0 ? out->Arrays.back().data() : nullptr;
            std::memcpy(at, &count, sizeof count);
            std::memcpy(at + 4, &array, sizeof array);
        }
        else
        {
            in->Bytes(at, MemberSize(member));
        }
        at += MemberSize(member);
    }
}

// The record of the row the Format names, or of `row` when it names none; member by member, a
// 16-bit count and the elements of each array, or the bytes of each other member.
inline curve2 FillCurve(uint8_t format, uint8_t row, uint8_t degree, fuzz_input* in, fuzzed_record* record)
{
    const TypeDefinition* type =
        CurveEncodingTable[format < CurveEncodingCount ? format : row % CurveEncodingCount]->Type;
    Fill(type, format, degree, in, record);
    return curve2{{type, record->Record.data()}};
}
