/*
 * Builds fixture files from live records and checks what comes back from them. Write first copies
 * every block it reaches into per-section streams and notes pointer slots and swaps by stream
 * position; it turns those into section offsets once the streams have stopped growing.
 * ResolvePointerFixups puts real addresses into the sections of a loaded file, and
 * TestGraphComparer walks two graphs side by side under one type. Writer and comparer each step
 * through a record by MemberSize with the same slot offsets, so a new member kind that holds
 * pointers needs a case in both.
 */
#pragma once
// A small stand-in for the data tree writer, for fixtures: lays a typed object graph out in
// the native layout the file builder writes (class 0 and 4 data in the 32-bit part, class 2 in
// the 16-bit part, the rest in the byte part; pointer slots zero; one pointer fixup per stored
// pointer and one swap fixup per mixed object or array). Objects, arrays and types are stored
// once per address, strings once per text. Also: resolving a loaded native file's pointer fixups, and
// comparing two graphs value by value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rt/tv2/tarvo_file.h"
#include "rt/tv2/tarvo_type_system.h"
#include "tests/rt/tv2_test_file.h"

// Both section indices must be below sectionCount, as they index m_sections unchecked; one section
// may serve for both. The tables outlive Write, so a second call on the same writer adds to the
// same streams and its file holds the first graph too.
class TestGraphWriter
{
public:
    // Types and strings go to typeSection, everything else to objectSection.
    TestGraphWriter(uint32_t sectionCount, uint32_t typeSection, uint32_t objectSection)
        : m_sections(sectionCount), m_typeSection(typeSection), m_objectSection(objectSection)
    {}

    TestFile Write(const TypeDefinition* rootType, const void* rootObject)
    {
        // Everything must be stored before the first Flat call: a 16-bit or byte position depends
        // on the final size of the streams in front of it.
        Ref object = StoreObject(rootType, rootObject);
        Ref type = StoreType(rootType);
        TestFile file;
        file.Platform = FindPlatform(NativePointerBits, true);
        for (Streams& streams : m_sections)
        {
            TestSection section;
            while ((streams[0].size() + streams[1].size() + streams[2].size()) % 4 != 0)
                streams[2].push_back(0);
            // Streams of 40, 8 and 12 bytes give Split16 40 and Split8 48 in a section of 60
            // bytes.
            section.Split16 = uint32_t(streams[0].size());
            section.Split8 = section.Split16 + uint32_t(streams[1].size());
            for (const std::vector<uint8_t>& stream : streams)
                section.Bytes.insert(section.Bytes.end(), stream.begin(), stream.end());
            file.Sections.push_back(section);
        }
        for (const auto& [from, to] : m_pointers)
        {
            // Append copied the record as it lay in memory, live addresses included, so the slot
            // is cleared here and the target goes into the fixup alone.
            TestSection& section = file.Sections[from.Section];
            std::memset(section.Bytes.data() + Flat(from), 0, sizeof(void*));
            section.PointerFixups.push_back(PointerFixup{Flat(from), to.Section, Flat(to)});
        }
        // One entry covers a whole array through Count, and the type it names may lie in another
        // section than the data.
        for (const Swap& swap : m_swaps)
            file.Sections[swap.Object.Section].SwapFixups.push_back(
                SwapFixup{swap.Count, Flat(swap.Object), swap.Type.Section, Flat(swap.Type)});
        file.RootType = SectionReference{type.Section, Flat(type)};
        file.RootObject = SectionReference{object.Section, Flat(object)};
        return file;
    }

private:
    // A position inside one stream. It stays valid while other streams grow, which a section
    // offset would not.
    struct Ref
    {
        uint32_t Section;
        uint32_t Stream;
        uint32_t Offset;
        Ref Plus(uint32_t bytes) const { return Ref{Section, Stream, Offset + bytes}; }
    };
    struct Swap
    {
        Ref Object;
        Ref Type;
        uint32_t Count;
    };
    using Streams = std::vector<uint8_t>[3];

    // Adds the sizes of the streams in front: with 40 and 8 bytes there, offset 4 in the byte
    // stream becomes 52.
    uint32_t Flat(Ref ref) const
    {
        const Streams& streams = m_sections[ref.Section];
        uint32_t offset = ref.Offset;
        for (uint32_t i = 0; i < ref.Stream; ++i)
            offset += uint32_t(streams[i].size());
        return offset;
    }

    // Returns where the block starts, then pads the stream with zeros to a multiple of 4, so every
    // block starts on a 4-byte boundary. The string "root" takes 5 bytes and the next block starts
    // 8 further on.
    Ref Append(uint32_t section, uint32_t marshalling, const void* bytes, uint32_t size)
    {
        uint32_t stream = marshalling == 0 || marshalling == 4 ? 0 : marshalling == 2 ? 1 : 2;
        std::vector<uint8_t>& data = m_sections[section][stream];
        Ref ref{section, stream, uint32_t(data.size())};
        data.insert(data.end(), static_cast<const uint8_t*>(bytes),
                    static_cast<const uint8_t*>(bytes) + size);
        while (data.size() % 4 != 0)
            data.push_back(0);
        return ref;
    }

    void Pointer(Ref from, Ref to) { m_pointers.emplace_back(from, to); }

    template <typename T>
    static T At(const void* base, uint32_t offset)
    {
        // Copied bytewise because records are packed to 4: an 8-byte pointer can follow a 4-byte
        // count and so be misaligned.
        T value;
        std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof value);
        return value;
    }

    Ref StoreString(const char* text)
    {
        auto found = m_strings.find(text);
        if (found != m_strings.end())
            return found->second;
        // The size includes the terminating zero. Marshalling 1 sends text to the byte stream.
        Ref ref = Append(m_typeSection, 1, text, uint32_t(std::strlen(text) + 1));
        m_strings[text] = ref;
        return ref;
    }

    // Stores the member records as one block, then the names and element types they point to.
    Ref StoreType(const TypeDefinition* type)
    {
        auto found = m_types.find(type);
        if (found != m_types.end())
            return found->second;
        Ref ref = Append(m_typeSection, 4, type, TypeDefinitionSize(type));
        // Entered before the members are visited, so a type that refers to itself, as TestNodeType
        // does through Next, finds its own Ref instead of recursing without end.
        m_types[type] = ref;
        for (uint32_t i = 0; type[i].MemberKind != EndMember; ++i)
        {
            uint32_t record = i * uint32_t(sizeof(MemberDefinition));
            Pointer(ref.Plus(record + offsetof(MemberDefinition, Name)), StoreString(type[i].Name));
            MemberKind kind = type[i].MemberKind;
            // Only these kinds have their element type stored. The variant kinds carry the type in
            // the data, where StoreMembers picks it up.
            bool followed = kind == InlineMember || kind == ReferenceMember ||
                            kind == ReferenceToArrayMember || kind == ArrayOfReferencesMember;
            if (followed && type[i].ElementType)
                Pointer(ref.Plus(record + offsetof(MemberDefinition, ElementType)),
                        StoreType(type[i].ElementType));
        }
        return ref;
    }

    // Stores count records lying back to back and then whatever they refer to. The start address
    // alone is the key, so a later reference to the first element of a stored array leads to that
    // array.
    Ref StoreArray(const TypeDefinition* type, uint32_t count, const void* address)
    {
        auto found = m_objects.find(address);
        if (found != m_objects.end())
            return found->second;
        uint32_t size = TypeObjectSize(type);
        uint32_t marshalling = TypeMarshalling(type);
        Ref ref = Append(m_objectSection, marshalling, address, size * count);
        // Must come before StoreMembers: with root and second pointing at each other, the walk
        // back to root ends at this entry.
        m_objects[address] = ref;
        // Storing the type here makes sure that the swap fixup has a record to point to, even when
        // no variant or root names this type.
        if (IsMixedMarshalling(marshalling))
            m_swaps.push_back(Swap{ref, StoreType(type), count});
        for (uint32_t i = 0; i < count; ++i)
            StoreMembers(type, ref.Plus(i * size), static_cast<const uint8_t*>(address) + i * size);
        return ref;
    }

    Ref StoreObject(const TypeDefinition* type, const void* address) { return StoreArray(type, 1, address); }

    // Looks for pointers only; the bytes of the record are already in a stream. ref and address
    // name the same member in the copy and in memory and must advance together.
    void StoreMembers(const TypeDefinition* type, Ref ref, const uint8_t* address)
    {
        const uint32_t p = uint32_t(sizeof(void*));
        for (const MemberDefinition* member = type; member->MemberKind != EndMember; ++member)
        {
            switch (member->MemberKind)
            {
            case InlineMember:
                // Inline records are part of the block of their owner, so their pointers are noted
                // relative to it and nothing is appended.
                for (uint32_t i = 0; i < MemberArrayLength(member); ++i)
                    StoreMembers(member->ElementType, ref.Plus(i * MemberUnitSize(member)),
                                 address + i * MemberUnitSize(member));
                break;
            case ReferenceMember:
                if (const void* target = At<const void*>(address, 0))
                    Pointer(ref, StoreObject(member->ElementType, target));
                break;
            case ReferenceToArrayMember:
                // The count takes 4 bytes and the pointer follows at once. With a count of 0 the
                // pointer is not followed.
                if (uint32_t count = At<uint32_t>(address, 0))
                    Pointer(ref.Plus(4), StoreArray(member->ElementType, count, At<const void*>(address, 4)));
                break;
            case ArrayOfReferencesMember:
                if (uint32_t count = At<uint32_t>(address, 0))
                {
                    auto* table = At<const void* const*>(address, 4);
                    // The table is a block of its own, between the member and the objects. It is
                    // not entered in m_objects, so two members sharing a table get a copy each,
                    // while the objects behind it are still stored once.
                    Ref tableRef = Append(m_objectSection, 0, table, count * p);
                    Pointer(ref.Plus(4), tableRef);
                    for (uint32_t i = 0; i < count; ++i)
                    {
                        // Null entries stay zero and get no fixup: the table {second, null, third}
                        // with 8-byte pointers has fixups at 0 and 16 only.
                        if (table[i])
                            Pointer(tableRef.Plus(i * p), StoreObject(member->ElementType, table[i]));
                    }
                }
                break;
            case VariantReferenceMember:
                if (auto* variantType = At<const TypeDefinition*>(address, 0))
                {
                    // The type is stored even when the object is null, so an empty variant keeps
                    // its type.
                    Pointer(ref, StoreType(variantType));
                    if (const void* object = At<const void*>(address, p))
                        Pointer(ref.Plus(p), StoreObject(variantType, object));
                }
                break;
            case ReferenceToVariantArrayMember:
                if (auto* variantType = At<const TypeDefinition*>(address, 0))
                {
                    Pointer(ref, StoreType(variantType));
                    // The type pointer comes first, then the count at p and the data pointer at p
                    // + 4, which is 12 with 8-byte pointers.
                    if (uint32_t count = At<uint32_t>(address, p))
                        Pointer(ref.Plus(p + 4),
                                StoreArray(variantType, count, At<const void*>(address, p + 4)));
                }
                break;
            case StringMember:
                if (const char* text = At<const char*>(address, 0))
                    Pointer(ref, StoreString(text));
                break;
            // Plain values went along with the block copy and need no fixup.
            default:
                break;
            }
            ref = ref.Plus(MemberSize(member));
            address += MemberSize(member);
        }
    }

    std::vector<Streams> m_sections;
    uint32_t m_typeSection;
    uint32_t m_objectSection;
    std::map<const void*, Ref> m_objects;
    std::map<const void*, Ref> m_types;
    std::map<std::string, Ref> m_strings; // by text, as the data tree writer's string table
    // Slot first, target second, both as stream positions until Write flattens them.
    std::vector<std::pair<Ref, Ref>> m_pointers;
    std::vector<Swap> m_swaps;
};

// Turns a loaded native file into linked records: every pointer fixup writes its address.
inline void ResolvePointerFixups(LoadedFile* file, PointerFixup* const* pointerFixups)
{
    // A fixup may point into any section, so all sections must be in memory first. Entry i of
    // pointerFixups belongs to section i, the one holding the slots.
    for (int32_t i = 0; i < file->SectionCount; ++i)
    {
        for (uint32_t k = 0; k < LoadedSectionHeader(file, i)->PointerFixupsCount; ++k)
        {
            const PointerFixup& fixup = pointerFixups[i][k];
            void* target = static_cast<uint8_t*>(file->Sections[fixup.ToSection]) + fixup.ToOffset;
            std::memcpy(static_cast<uint8_t*>(file->Sections[i]) + fixup.FromOffset, &target, sizeof target);
        }
    }
}

// Compares two graphs of one type value by value, following every reference; the variant
// types are compared by name.
class TestGraphComparer
{
public:
    // The set of met pairs lasts as long as the comparer, and a pair stays in it even after a
    // mismatch, so use a fresh comparer for each comparison.
    bool Equal(const TypeDefinition* type, const void* a, const void* b)
    {
        // Null equals only null.
        if (!a || !b)
            return a == b;
        // A pair met before counts as equal, which ends cycles; if it did differ, the visit that
        // entered it reports that.
        if (!m_seen.insert({a, b}).second)
            return true;
        auto* x = static_cast<const uint8_t*>(a);
        auto* y = static_cast<const uint8_t*>(b);
        for (const MemberDefinition* member = type; member->MemberKind != EndMember; ++member)
        {
            if (!MemberEqual(member, x, y))
                return false;
            x += MemberSize(member);
            y += MemberSize(member);
        }
        return true;
    }

private:
    template <typename T>
    static T At(const uint8_t* base, uint32_t offset)
    {
        T value;
        std::memcpy(&value, base + offset, sizeof value);
        return value;
    }

    bool ArraysEqual(const TypeDefinition* type, uint32_t count, const uint8_t* a, const uint8_t* b)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            if (!Equal(type, a + i * TypeObjectSize(type), b + i * TypeObjectSize(type)))
                return false;
        }
        return true;
    }

    // The type in a file is a copy at another address, so the pointers can't be compared.
    bool VariantTypesEqual(const TypeDefinition* a, const TypeDefinition* b)
    {
        return (!a || !b) ? a == b : TypesMatchByName(a, b);
    }

    bool MemberEqual(const MemberDefinition* member, const uint8_t* x, const uint8_t* y)
    {
        const uint32_t p = uint32_t(sizeof(void*));
        switch (member->MemberKind)
        {
        case InlineMember:
            return ArraysEqual(member->ElementType, MemberArrayLength(member), x, y);
        case ReferenceMember:
            return Equal(member->ElementType, At<const void*>(x, 0), At<const void*>(y, 0));
        case ReferenceToArrayMember:
            // The counts are compared first, so that the walk, which uses the count of x, does not
            // run past a shorter array in y.
            return At<uint32_t>(x, 0) == At<uint32_t>(y, 0) &&
                   ArraysEqual(member->ElementType, At<uint32_t>(x, 0), At<const uint8_t*>(x, 4),
                               At<const uint8_t*>(y, 4));
        case ArrayOfReferencesMember: {
            uint32_t count = At<uint32_t>(x, 0);
            if (count != At<uint32_t>(y, 0))
                return false;
            for (uint32_t i = 0; i < count; ++i)
            {
                if (!Equal(member->ElementType, At<const void* const*>(x, 4)[i],
                           At<const void* const*>(y, 4)[i]))
                    return false;
            }
            return true;
        }
        case VariantReferenceMember: {
            auto* type = At<const TypeDefinition*>(x, 0);
            // Once the names match, the type of x describes both sides. With both types null the
            // object pointers are not looked at.
            return VariantTypesEqual(type, At<const TypeDefinition*>(y, 0)) &&
                   (!type || Equal(type, At<const void*>(x, p), At<const void*>(y, p)));
        }
        case ReferenceToVariantArrayMember: {
            auto* type = At<const TypeDefinition*>(x, 0);
            return VariantTypesEqual(type, At<const TypeDefinition*>(y, 0)) &&
                   At<uint32_t>(x, p) == At<uint32_t>(y, p) &&
                   (!type || ArraysEqual(type, At<uint32_t>(x, p), At<const uint8_t*>(x, p + 4),
                                         At<const uint8_t*>(y, p + 4)));
        }
        case StringMember: {
            auto* a = At<const char*>(x, 0);
            auto* b = At<const char*>(y, 0);
            // A null string differs from an empty one.
            return (!a || !b) ? a == b : std::strcmp(a, b) == 0;
        }
        case EmptyReferenceMember:
            // The writer makes no fixup for this kind, so the slot holds nothing to compare.
            return true;
        default:
            // Compares bits, not numbers: 0.0 and -0.0 differ, while two NaNs with the same bits
            // are equal.
            return std::memcmp(x, y, MemberSize(member)) == 0;
        }
    }

    std::set<std::pair<const void*, const void*>> m_seen;
};
