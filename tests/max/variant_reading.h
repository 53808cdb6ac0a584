/*
 * Walks a variant's type and object side by side: Members steps through the definitions up to
 * EndMember and moves the data pointer on by each member's size. The lookups by name repeat that
 * walk at each call. A variant_member copies values out of the object when asked and holds just
 * two pointers, so the type and the object must outlive it.
 */
#pragma once
// Reading the members of an extended-data variant in tests: each member's name, kind, array
// length and data, with its values as numbers, texts, nested variants or arrays.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rt/tv2/tarvo_type_system.h"

struct variant_member
{
    const MemberDefinition* Definition = nullptr;
    const uint8_t* Data = nullptr;

    std::string Name() const { return Definition->Name ? Definition->Name : ""; }
    MemberKind Kind() const { return Definition->MemberKind; }
    uint32_t Length() const { return MemberArrayLength(Definition); }
    // Indexes in steps of four bytes without a check against Length: i = 2 reads bytes 8 to 11 of
    // the member.
    float Real(uint32_t i = 0) const { return Value<float>(i * 4); }
    int32_t Int(uint32_t i = 0) const { return Value<int32_t>(i * 4); }
    uint32_t UInt(uint32_t i = 0) const { return Value<uint32_t>(i * 4); }
    std::vector<float> Reals() const
    {
        std::vector<float> values;
        for (uint32_t i = 0; i < Length(); ++i)
            values.push_back(Real(i));
        return values;
    }
    std::vector<int32_t> Ints() const
    {
        std::vector<int32_t> values;
        for (uint32_t i = 0; i < Length(); ++i)
            values.push_back(Int(i));
        return values;
    }
    const char* Text() const { return Value<const char*>(0); }
    // A reference member's target as a variant of its element type.
    VariantReference Nested() const { return {Definition->ElementType, Value<void*>(0)}; }
    // A reference-to-array member's count and elements.
    uint32_t Count() const { return Value<uint32_t>(0); }
    // The pointer follows the four-byte count directly, so it may be unaligned where pointers take
    // eight bytes; the memcpy in Value can read it all the same.
    void* Array() const { return Value<void*>(4); }
    template <typename T>
    T Element(uint32_t i) const
    {
        T value;
        std::memcpy(&value, static_cast<const uint8_t*>(Array()) + size_t(i) * sizeof(T), sizeof value);
        return value;
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> values;
        for (uint32_t i = 0; i < Count(); ++i)
        {
            const char* text = Element<const char*>(i);
            values.push_back(text ? text : "(null)");
        }
        return values;
    }

    template <typename T>
    T Value(uint32_t offset) const
    {
        T value;
        std::memcpy(&value, Data + offset, sizeof value);
        return value;
    }
};

inline std::vector<variant_member> Members(const VariantReference& variant)
{
    std::vector<variant_member> members;
    const uint8_t* data = static_cast<const uint8_t*>(variant.Object);
    // A null type gives an empty list, as the pointer is tested before the definition is read.
    for (const MemberDefinition* member = variant.Type; member && member->MemberKind != EndMember; ++member)
    {
        members.push_back({member, data});
        data += MemberSize(member);
    }
    return members;
}

inline std::vector<std::string> MemberNames(const VariantReference& variant)
{
    std::vector<std::string> names;
    for (const variant_member& m : Members(variant))
        names.push_back(m.Name());
    return names;
}

// The first member of that name; a test failure when there is none.
inline variant_member MemberNamed(const VariantReference& variant, const std::string& name)
{
    for (const variant_member& m : Members(variant))
    {
        if (m.Name() == name)
            return m;
    }
    // ADD_FAILURE does not stop the test, so the caller still gets a member it can read: zero
    // bytes, from which Count is 0 and Text is null. Both statics outlive the call, as the
    // returned pointers need.
    ADD_FAILURE() << "no member " << name;
    static const MemberDefinition missing = EndOfMembers();
    static const uint8_t zeros[64] = {};
    return {&missing, zeros};
}

inline bool HasMember(const VariantReference& variant, const std::string& name)
{
    for (const variant_member& m : Members(variant))
    {
        if (m.Name() == name)
            return true;
    }
    return false;
}
