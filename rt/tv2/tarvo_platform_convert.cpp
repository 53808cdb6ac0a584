#include "rt/tv2/tarvo_platform_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_assert.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_operations.h"
#include "rt/base/tarvo_stack_allocator.h"
#include "rt/codec/tarvo_file_compressor.h"
#include "rt/tv2/tarvo_type_system.h"

// The conversion walks the graph from the root once (again only when an array turns out to
// start at a place an earlier record took, see the claims below), placing every record and
// making every converted fixup in the order a depth-first walk meets them; then the bytes of
// every placed record are copied into the flattened sections in one pass over the map.
//
// References are followed through a work list, not by recursion, so a chain of references may
// be as long as the file. What still recurses follows the type tree (element types, inline
// members inside inline members), and that is refused beyond MaxNestingDepth.
namespace {

constexpr LogCategory Category = LogCategoryDataTypes;
// Zero bytes after every flattened section: twice the Quenzo1 compressor's read-ahead.
constexpr uint32_t FlatSectionTailBytes = 16;
// Deeper nesting of the type tree than this (element types, inline members) is refused rather
// than allowed to exhaust the stack.
constexpr uint32_t MaxNestingDepth = 1024;
constexpr uint32_t StreamCount = 3;
constexpr uint32_t NoIndex = 0xFFFFFFFFu;
// A place in a converted stream is stored in one word: the stream above the offset, which
// stays below MaxSectionUnpackedBytes.
constexpr uint32_t StreamShift = 30;
constexpr uint32_t OffsetMask = (1u << StreamShift) - 1;
static_assert(MaxSectionUnpackedBytes <= (1u << StreamShift));
static_assert(MaxLoadedSectionCount <= 0xFFFFu);

struct Place
{
    uint32_t Section;
    uint32_t Stream;
    uint32_t Offset;
};

uint32_t StreamAndOffset(Place place) { return place.Stream << StreamShift | place.Offset; }

Place PlaceIn(uint32_t section, uint32_t streamAndOffset)
{
    return Place{section, streamAndOffset >> StreamShift, streamAndOffset & OffsetMask};
}

Place Advanced(Place place, uint32_t bytes)
{
    place.Offset += bytes;
    return place;
}

// Types, strings and data (objects, arrays, pointer tables) are mapped apart, so that no
// location is ever taken for a kind of thing it was not converted as.
enum class EntryKind : uint16_t
{
    Type = 0,
    String = 1,
    Data = 2,
};

// A source location and its converted place, which is always in the same section. Records are
// kept small, one per object a file holds: no loaded file has more sections than 16 bits count.
struct MapEntry
{
    uint16_t Section;
    EntryKind Kind;
    uint32_t Offset;
    uint32_t Target; // stream and offset
    // Data: the objects placed there (claims: the longest array any reference asked for at a
    // place that a pass converted with fewer elements, such as an object met through a single
    // reference before the array that starts with it). Strings: their bytes with the NUL.
    // Types: the index of their layout.
    uint32_t Count;
    uint32_t Layout; // data: the layout of the objects placed; NoIndex for a pointer table
    uint32_t Next; // the next entry of the same bucket, index + 1; 0 ends the bucket
};
static_assert(sizeof(MapEntry) == 24);

Place TargetOf(const MapEntry* entry) { return PlaceIn(entry->Section, entry->Target); }

enum class LayoutState : uint32_t
{
    Unknown = 0,
    Measuring, // an inline member leads back to the type itself
    Known,
};

// What a type's objects hold on both platforms, worked out once per type: their sizes and
// class, the steps that copy their values and the steps that follow their references.
struct TypeLayout
{
    uint32_t Entry; // the type's map entry
    uint32_t MemberCount; // without the end record
    LayoutState State;
    uint32_t SourceSize;
    uint32_t TargetSize;
    uint32_t Marshalling;
    uint32_t CopyBegin, CopyEnd; // steps in the copy steps
    uint32_t WalkBegin, WalkEnd; // steps in the walk steps; none: nothing to follow
};

enum class CopyKind : uint32_t
{
    Units, // Count units of UnitBytes, reversed unit by unit when the orders differ
    ArrayCount, // the u32 count of an array member
    Inline, // Count elements of Element
};

struct CopyStep
{
    CopyKind Kind;
    uint32_t Source; // offset in the object
    uint32_t Target;
    uint32_t UnitBytes;
    uint32_t Count;
    uint32_t Element; // layout, for Inline
};

// The walk steps of a type are its members that hold something to follow, in member order.
struct WalkStep
{
    MemberKind Kind;
    uint32_t Source; // offset in the object
    uint32_t Target;
    // References, arrays and pointer tables: the layout of the objects they lead to; inline
    // members: of their elements. NoIndex when the member's element type is missing.
    uint32_t Element;
    uint32_t Count; // inline members: elements walked
};

// An open-addressed index over the claims: each slot holds a claim's index + 1, or 0 when
// empty, in a table of at least twice as many slots as claims, so a probe ends after a step or
// two. (Map entries and source fixups are found through their section's buckets instead.)
struct RecordIndex
{
    uint32_t* Slots;
    uint32_t Mask; // slot count - 1, a power of two less one
};

uint64_t IndexSlotsFor(uint64_t records)
{
    uint64_t slots = 4;
    while (slots < 2 * records)
        slots *= 2;
    return slots;
}

uint32_t HashPlace(uint32_t section, uint32_t offset, uint32_t kind)
{
    uint64_t key = (uint64_t{section} << 34) ^ (uint64_t{kind} << 32) ^ offset;
    return uint32_t((key * 0x9E3779B97F4A7C15ull) >> 32);
}

struct ConvertedPointerFixup
{
    uint16_t FromSection;
    uint16_t ToSection;
    uint32_t From; // stream and offset
    uint32_t To;
};

struct ConvertedSwapFixup
{
    uint16_t ObjectSection;
    uint16_t TypeSection;
    uint32_t Object;
    uint32_t Type;
    uint32_t Count;
};

struct ConvertedSection
{
    // The loaded section, as the walk reads it: the file's block, which the conversion takes
    // and frees, or bytes the caller lends for as long as the conversion lasts.
    const uint8_t* Source;
    bool OwnsSource;
    uint32_t UnpackedSize;
    uint32_t Split8;
    uint32_t LoadAlignment;
    uint32_t StreamSize[StreamCount];
    uint32_t StreamStart[StreamCount];
    uint8_t* Flat;
    uint32_t FlatSize;
    uint32_t PointerFixupCount;
    uint32_t SwapFixupCount;
    // The section's source locations in buckets of (1 << BucketShift) bytes, in address order,
    // so that a walk that moves forward through the file touches the buckets in order:
    // FixupBuckets[b] is the first source pointer fixup at or after the bucket's start (with
    // one more entry at the end), MapBuckets[b] the first map entry of the bucket (index + 1).
    // The source pointer fixups are sorted in place before the walk.
    uint32_t BucketShift;
    uint32_t BucketCount;
    uint32_t* FixupBuckets;
    uint32_t* MapBuckets;
};

struct PlatformLayout
{
    uint32_t PointerBits;
    uint32_t PointerBytes;
    bool LittleEndian;
    uint32_t RecordSize;
    uint32_t NamePosition;
    uint32_t ElementTypePosition;
    uint32_t ArrayLengthPosition;
};

// The messages a frame of the work list leaves when something inside it fails, as the
// recursive walk it stands for would: the object's or the array's sub-objects failed.
enum class FrameFailure : uint8_t
{
    Silent = 0,
    TraverseTree,
    ReferenceToArray,
    ReferenceToVariantArray,
};

const char* const FrameFailureMessages[] = {
    nullptr,
    "PlatformConversion::TraverseTree: Failed to CopySubObjects",
    "PlatformConversion::CopySubObjects: Failed to copy ReferenceToArrayMember SubObjects",
    "PlatformConversion::CopySubObjects: Failed to copy ReferenceToVariantArrayMember SubObjects",
};

enum class FrameKind : uint8_t
{
    Objects, // the walk steps of Count consecutive objects
    Table, // the entries of a pointer table
};

// One record of the work list whose sub-objects are being walked. When it is done, a pointer
// fixup from PostFrom (when HasPost) to the record's place is made, as the recursive walk made
// it on the way back.
struct WalkFrame
{
    FrameKind Kind;
    FrameFailure Failure;
    bool HasPost;
    uint32_t Layout; // of the objects walked or pointed at; NoIndex: a table without element type
    uint32_t Section;
    uint32_t Source; // offset of the first object or of the table
    uint32_t Target; // stream and offset of the same
    uint32_t Count; // objects or table entries
    uint32_t Element; // the object or table entry the walk is at
    uint32_t Step; // objects: the walk step of the object's type the walk is at
    // Objects: NoIndex when Step is the step to take next; else the source offset of the leaf
    // just done inside the inline member at Step, after which the walk goes on.
    uint32_t Resume;
    uint32_t PostFromSection;
    uint32_t PostFrom;
};

// Where the walk of the top frame stands inside inline members: level 0 is the frame's own
// objects, each further level an inline member's elements.
struct CursorLevel
{
    const TypeLayout* Type; // layouts never move once made
    uint32_t Step;
    uint32_t Element;
    uint32_t Count;
    uint32_t Source; // offset of the first element
    uint32_t Target; // stream offset of the first element
};

constexpr int32_t LayoutsPerBlock = 256;
constexpr int32_t StepsPerBlock = 1024;
constexpr int32_t LayoutBlockShift = 8;
constexpr int32_t StepBlockShift = 10;
static_assert(LayoutsPerBlock == 1 << LayoutBlockShift && StepsPerBlock == 1 << StepBlockShift);

} // namespace

// The conversion's whole state, which the steps of the public interface hand back and forth.
struct PlatformConversion
{
    LoadedFile* File;
    PointerFixup** SourcePointerFixups;
    MapEntry* Map;
    uint32_t MapCapacity;
    uint32_t MapCount;
    uint32_t* BucketSlots; // every section's buckets, one block
    uint64_t BucketSlotCount;
    // Claims are kept from pass to pass, so that the next pass places the whole array the
    // first time; at most one per map entry. Few files have any: allocated at the first, with
    // their index after them.
    MapEntry* Claims;
    uint32_t ClaimCount;
    RecordIndex ClaimIndex;
    bool ClaimsGrew; // the pass placed something too short: its places do not hold
    ConvertedPointerFixup* PointerFixups;
    uint32_t PointerFixupCount;
    uint32_t PointerFixupCapacity;
    ConvertedSwapFixup* SwapFixups;
    uint32_t SwapFixupCount;
    uint32_t SwapFixupCapacity;
    int32_t SectionCount;
    ConvertedSection* Sections;
    PlatformLayout Source;
    PlatformLayout Target;
    bool OmitTypeTree; // kept for the caller; the converted file keeps its whole type tree
    // Once the walk is done the loaded sections are the conversion's, freed with it, and the
    // file's blocks are the converted sections.
    bool SourcesTaken;
    uint32_t Depth;
    StackAllocator Layouts; // TypeLayout, indexed
    StackAllocator CopySteps; // CopyStep, indexed
    StackAllocator WalkSteps; // WalkStep, indexed
    // The work list: a stack that only grows, so that a walk going up and down around some
    // depth never gives memory back and takes it again.
    WalkFrame* Frames;
    uint32_t FrameCount;
    uint32_t FrameCapacity;
    CursorLevel* Cursor; // MaxNestingDepth + 2 levels
    // Types and strings met lately, by their source place: most objects share a few types
    // and many share their strings.
    MapEntry* RecentTypes[64];
    MapEntry* RecentStrings[64];
};

namespace {

using ConversionState = PlatformConversion;

PlatformLayout LayoutOf(uint32_t pointerBits, bool littleEndian)
{
    if (pointerBits == 64)
        return PlatformLayout{64, 8, littleEndian, 44, 4, 12, 20};
    return PlatformLayout{32, 4, littleEndian, 32, 4, 8, 12};
}

TypeLayout* LayoutAt(const ConversionState* state, uint32_t index)
{
    return static_cast<TypeLayout*>(
        StackAllocatorIndexedAt(&state->Layouts, int32_t(index), LayoutBlockShift));
}

const CopyStep* CopyStepAt(const ConversionState* state, uint32_t index)
{
    return static_cast<const CopyStep*>(
        StackAllocatorIndexedAt(&state->CopySteps, int32_t(index), StepBlockShift));
}

const WalkStep* WalkStepAt(const ConversionState* state, uint32_t index)
{
    return static_cast<const WalkStep*>(
        StackAllocatorIndexedAt(&state->WalkSteps, int32_t(index), StepBlockShift));
}

WalkFrame* FrameAt(const ConversionState* state, uint32_t index) { return &state->Frames[index]; }

uint32_t FrameCount(const ConversionState* state) { return state->FrameCount; }

// Load alignments are powers of two once a file is loaded; anything else is aligned the slow way.
uint64_t AlignedTo(uint64_t value, uint32_t alignment)
{
    if (alignment != 0 && (alignment & (alignment - 1)) == 0)
        return (value + alignment - 1) & ~uint64_t{alignment - 1};
    return AlignUp(value, alignment);
}

// ---- Source access -------------------------------------------------------------------

bool SourceInside(const ConversionState* state, uint32_t section, uint64_t offset, uint64_t bytes)
{
    if (section >= uint32_t(state->SectionCount) || !state->Sections[section].Source)
        return false;
    return offset + bytes <= state->Sections[section].UnpackedSize;
}

const uint8_t* SourceBytes(const ConversionState* state, uint32_t section, uint32_t offset)
{
    return state->Sections[section].Source + offset;
}

// Once loaded, the 32-bit and 16-bit parts are in host order; the byte part is still in the
// source's order. The host is little-endian.
bool SourceReversed(const ConversionState* state, uint32_t section, uint32_t offset)
{
    return !state->Source.LittleEndian && offset >= state->Sections[section].Split8;
}

// Whether units read at this place must be reversed on their way to the target.
bool ReverseOnCopy(const ConversionState* state, uint32_t section, uint32_t offset)
{
    return SourceReversed(state, section, offset) != !state->Target.LittleEndian;
}

// The caller has checked the four bytes lie inside the section.
uint32_t SourceWord(const ConversionState* state, uint32_t section, uint32_t offset)
{
    uint32_t value;
    std::memcpy(&value, SourceBytes(state, section, offset), 4);
    return SourceReversed(state, section, offset) ? ReverseBytes32(value) : value;
}

uint32_t TargetWord(const ConversionState* state, uint32_t value)
{
    return state->Target.LittleEndian ? value : ReverseBytes32(value);
}

// The section's first pointer fixup (in sorted order) from slotOffset: searched among the
// fixups of the slot's bucket, a few in a file of small records.
const PointerFixup* FindSourceFixup(const ConversionState* state, uint32_t section, uint64_t slotOffset)
{
    if (section >= uint32_t(state->SectionCount))
        return nullptr;
    const ConvertedSection& converted = state->Sections[section];
    const PointerFixup* fixups = state->SourcePointerFixups[section];
    if (slotOffset >= converted.UnpackedSize || !fixups || !converted.FixupBuckets)
        return nullptr;
    uint32_t bucket = uint32_t(slotOffset >> converted.BucketShift);
    uint32_t first = converted.FixupBuckets[bucket];
    uint32_t end = converted.FixupBuckets[bucket + 1];
    while (end - first > 8)
    {
        uint32_t middle = first + (end - first) / 2;
        if (fixups[middle].FromOffset < slotOffset)
            first = middle + 1;
        else
            end = middle + 1;
    }
    for (; first < end; ++first)
    {
        const PointerFixup* fixup = &fixups[first];
        if (fixup->FromOffset >= slotOffset)
            return fixup->FromOffset == slotOffset ? fixup : nullptr;
    }
    return nullptr;
}

SectionReference FixupTarget(const PointerFixup* fixup)
{
    return SectionReference{fixup->ToSection, fixup->ToOffset};
}

bool ReferenceInside(const ConversionState* state, SectionReference reference)
{
    return SourceInside(state, reference.Section, reference.Offset, 1);
}

// ---- Map and fixups ------------------------------------------------------------------

bool SameKey(const MapEntry& entry, SectionReference source, EntryKind kind)
{
    return entry.Section == source.Section && entry.Offset == source.Offset && entry.Kind == kind;
}

// The slot of the index that holds the entry of the key, or the empty slot where it would go.
uint32_t& IndexSlot(const RecordIndex& index, const MapEntry* entries, SectionReference source,
                    EntryKind kind)
{
    uint32_t at = HashPlace(source.Section, source.Offset, uint32_t(kind)) & index.Mask;
    while (index.Slots[at] != 0 && !SameKey(entries[index.Slots[at] - 1], source, kind))
        at = (at + 1) & index.Mask;
    return index.Slots[at];
}

MapEntry* FindEntry(ConversionState* state, SectionReference source, EntryKind kind)
{
    if (source.Section >= uint32_t(state->SectionCount))
        return nullptr;
    const ConvertedSection& converted = state->Sections[source.Section];
    uint64_t bucket = source.Offset >> converted.BucketShift;
    if (bucket >= converted.BucketCount)
        return nullptr;
    for (uint32_t index = converted.MapBuckets[bucket]; index != 0; index = state->Map[index - 1].Next)
    {
        if (SameKey(state->Map[index - 1], source, kind))
            return &state->Map[index - 1];
    }
    return nullptr;
}

MapEntry*& RecentSlot(MapEntry** recent, SectionReference source)
{
    return recent[(source.Offset / 4 + source.Section * 17) % 64];
}

// FindEntry through a small cache of the entries of one kind found or added lately.
MapEntry* FindRecentEntry(ConversionState* state, MapEntry** recent, SectionReference source, EntryKind kind)
{
    MapEntry*& slot = RecentSlot(recent, source);
    if (slot && slot->Section == source.Section && slot->Offset == source.Offset)
        return slot;
    MapEntry* found = FindEntry(state, source, kind);
    if (found)
        slot = found;
    return found;
}

MapEntry* AddEntry(ConversionState* state, SectionReference source, EntryKind kind, Place target,
                   uint32_t count, uint32_t layout)
{
    if (state->MapCount >= state->MapCapacity)
    {
        TARVO_LOG_ERROR(Category,
                        "PlatformConversion: the file holds more records than its fixups account for");
        return nullptr;
    }
    // Every place is mapped once per pass, and lies inside its section.
    TARVO_ASSERT(!FindEntry(state, source, kind));
    TARVO_ASSERT(target.Section == source.Section);
    ConvertedSection& converted = state->Sections[source.Section];
    uint64_t bucket = source.Offset >> converted.BucketShift;
    TARVO_ASSERT(bucket < converted.BucketCount);
    MapEntry* entry = &state->Map[state->MapCount++];
    *entry = MapEntry{uint16_t(source.Section),    kind,  source.Offset,
                      StreamAndOffset(target),     count, layout,
                      converted.MapBuckets[bucket]};
    converted.MapBuckets[bucket] = state->MapCount;
    return entry;
}

MapEntry* FindClaim(ConversionState* state, SectionReference source)
{
    if (!state->Claims)
        return nullptr;
    uint32_t slot = IndexSlot(state->ClaimIndex, state->Claims, source, EntryKind::Data);
    return slot != 0 ? &state->Claims[slot - 1] : nullptr;
}

uint32_t ClaimedElements(ConversionState* state, SectionReference source)
{
    MapEntry* claim = FindClaim(state, source);
    return claim ? claim->Count : 0;
}

bool AllocateClaims(ConversionState* state)
{
    uint64_t slots = IndexSlotsFor(state->MapCapacity);
    uint64_t entryBytes = uint64_t(state->MapCapacity) * sizeof(MapEntry);
    auto* memory = static_cast<uint8_t*>(TARVO_ALLOCATE(8, entryBytes + 4 * slots, MemoryUsageFile));
    if (!memory)
        return false;
    state->Claims = reinterpret_cast<MapEntry*>(memory);
    state->ClaimIndex = RecordIndex{reinterpret_cast<uint32_t*>(memory + entryBytes), uint32_t(slots - 1)};
    std::memset(state->ClaimIndex.Slots, 0, size_t(4 * slots));
    return true;
}

// Records that count elements belong at source, which this pass placed shorter.
bool ClaimElements(ConversionState* state, SectionReference source, uint32_t count)
{
    if (ClaimedElements(state, source) == 0 && state->ClaimCount >= state->MapCapacity)
    {
        TARVO_LOG_ERROR(Category, "PlatformConversion: an array at section %d offset %d outgrows its place",
                        int32_t(source.Section), int32_t(source.Offset));
        return false;
    }
    if (!state->Claims && !AllocateClaims(state))
        return false;
    state->ClaimsGrew = true;
    uint32_t& slot = IndexSlot(state->ClaimIndex, state->Claims, source, EntryKind::Data);
    if (slot == 0)
    {
        state->Claims[state->ClaimCount++] = MapEntry{};
        slot = state->ClaimCount;
        state->Claims[slot - 1].Section = uint16_t(source.Section);
        state->Claims[slot - 1].Offset = source.Offset;
        state->Claims[slot - 1].Kind = EntryKind::Data;
    }
    state->Claims[slot - 1].Count = count;
    return true;
}

bool AddPointerFixup(ConversionState* state, Place from, Place to)
{
    if (state->PointerFixupCount >= state->PointerFixupCapacity)
    {
        TARVO_LOG_ERROR(Category, "PlatformConversion: the file needs more pointer fixups than it has");
        return false;
    }
    state->PointerFixups[state->PointerFixupCount++] = ConvertedPointerFixup{
        uint16_t(from.Section), uint16_t(to.Section), StreamAndOffset(from), StreamAndOffset(to)};
    return true;
}

bool AddSwapFixup(ConversionState* state, Place object, Place type, uint32_t count)
{
    if (state->SwapFixupCount >= state->SwapFixupCapacity)
    {
        TARVO_LOG_ERROR(Category, "PlatformConversion: the file needs more swap fixups than it has");
        return false;
    }
    state->SwapFixups[state->SwapFixupCount++] = ConvertedSwapFixup{
        uint16_t(object.Section), uint16_t(type.Section), StreamAndOffset(object), StreamAndOffset(type),
        count};
    return true;
}

// ---- Target streams ------------------------------------------------------------------

uint32_t StreamOfMarshalling(uint32_t marshalling)
{
    if (marshalling == Marshalling32Bit)
        return 0;
    if (marshalling == Marshalling16Bit)
        return 1;
    return 2;
}

// Takes bytes at the end of a stream, aligned first when asked. Only the sizes move: the
// bytes are copied once every place is known.
bool TakePlace(ConversionState* state, uint32_t section, uint32_t stream, uint64_t bytes, bool align,
               Place* place)
{
    ConvertedSection& converted = state->Sections[section];
    uint64_t start = converted.StreamSize[stream];
    if (align)
        start = AlignedTo(start, converted.LoadAlignment);
    uint64_t end = start + bytes;
    if (end > MaxSectionUnpackedBytes)
    {
        TARVO_LOG_ERROR(Category, "PlatformConversion: converted section %d outgrows its stream",
                        int32_t(section));
        return false;
    }
    converted.StreamSize[stream] = uint32_t(end);
    *place = Place{section, stream, uint32_t(start)};
    return true;
}

// ---- Type definitions ----------------------------------------------------------------

struct MemberRecord
{
    MemberKind Kind;
    uint32_t Count; // how many units the member holds
    uint32_t Offset; // of the record in its section
};

// Counted as the type system counts native members: 0 and negative lengths are one unit, and
// kinds that hold one pointer or one array header always hold one.
uint32_t MemberUnitCount(MemberKind kind, uint32_t arrayLength)
{
    if (MemberKindHoldsOneValue(kind) || int32_t(arrayLength) <= 0)
        return 1;
    return arrayLength;
}

const MapEntry* EntryOfLayout(const ConversionState* state, const TypeLayout* layout)
{
    return &state->Map[layout->Entry];
}

MemberRecord ReadMemberRecord(const ConversionState* state, const TypeLayout* type, uint32_t index)
{
    const MapEntry* entry = EntryOfLayout(state, type);
    uint32_t offset = entry->Offset + index * state->Source.RecordSize;
    MemberKind kind = MemberKind(SourceWord(state, entry->Section, offset));
    uint32_t arrayLength = SourceWord(state, entry->Section, offset + state->Source.ArrayLengthPosition);
    return MemberRecord{kind, MemberUnitCount(kind, arrayLength), offset};
}

// Counts the records up to the end record; every one must lie in the section and name a
// known kind.
bool CountMemberRecords(const ConversionState* state, SectionReference type, uint32_t* count)
{
    uint32_t record = state->Source.RecordSize;
    for (uint64_t i = 0;; ++i)
    {
        uint64_t offset = type.Offset + i * record;
        if (!SourceInside(state, type.Section, offset, record))
            return false;
        uint32_t kind = SourceWord(state, type.Section, uint32_t(offset));
        if (kind >= MemberKindCount)
            return false;
        if (kind == EndMember)
        {
            *count = uint32_t(i);
            return true;
        }
    }
}

bool HasElementType(MemberKind kind)
{
    return kind == InlineMember || kind == ReferenceMember || kind == ReferenceToArrayMember ||
           kind == ArrayOfReferencesMember;
}

const PointerFixup* ElementTypeFixup(const ConversionState* state, const TypeLayout* type,
                                     const MemberRecord& member)
{
    return FindSourceFixup(state, EntryOfLayout(state, type)->Section,
                           uint64_t(member.Offset) + state->Source.ElementTypePosition);
}

class DepthGuard
{
public:
    explicit DepthGuard(ConversionState* state) : m_state(state) { ++m_state->Depth; }
    ~DepthGuard() { --m_state->Depth; }
    bool TooDeep() const
    {
        if (m_state->Depth <= MaxNestingDepth)
            return false;
        TARVO_LOG_ERROR(Category, "PlatformConversion: the file nests its records too deeply");
        return true;
    }

private:
    ConversionState* m_state;
};

bool ConvertString(ConversionState* state, SectionReference slot, Place targetSlot);
MapEntry* ConvertType(ConversionState* state, SectionReference type);

void WriteTargetRecords(const ConversionState* state, const MapEntry* type, uint32_t memberCount,
                        uint8_t* target)
{
    for (uint32_t i = 0; i <= memberCount; ++i)
    {
        uint32_t offset = type->Offset + i * state->Source.RecordSize;
        uint32_t kind = TargetWord(state, SourceWord(state, type->Section, offset));
        uint32_t length = TargetWord(
            state, SourceWord(state, type->Section, offset + state->Source.ArrayLengthPosition));
        uint8_t* record = target + i * state->Target.RecordSize;
        std::memcpy(record, &kind, 4);
        std::memcpy(record + state->Target.ArrayLengthPosition, &length, 4);
    }
}

bool ConvertMemberReferences(ConversionState* state, const MapEntry* entry)
{
    const TypeLayout* type = LayoutAt(state, entry->Count);
    for (uint32_t i = 0; i < type->MemberCount; ++i)
    {
        MemberRecord member = ReadMemberRecord(state, type, i);
        Place record = Advanced(TargetOf(entry), i * state->Target.RecordSize);
        SectionReference nameSlot = {entry->Section, member.Offset + state->Source.NamePosition};
        if (!ConvertString(state, nameSlot, Advanced(record, state->Target.NamePosition)))
            return false;
        if (!HasElementType(member.Kind))
            continue;
        const PointerFixup* elementFixup = ElementTypeFixup(state, type, member);
        if (!elementFixup)
            continue;
        MapEntry* element = ConvertType(state, FixupTarget(elementFixup));
        if (!element ||
            !AddPointerFixup(state, Advanced(record, state->Target.ElementTypePosition), TargetOf(element)))
            return false;
    }
    return true;
}

bool AddLayout(ConversionState* state, uint32_t entry, uint32_t memberCount, uint32_t* index)
{
    int32_t at = -1;
    auto* layout = static_cast<TypeLayout*>(StackAllocatorPush(&state->Layouts, &at));
    if (!layout)
        return false;
    *layout = TypeLayout{entry, memberCount, LayoutState::Unknown, 0, 0, 0, 0, 0, 0, 0};
    *index = uint32_t(at);
    return true;
}

// Places a type definition at the end of stream 0 of its section, unaligned, once.
MapEntry* ConvertType(ConversionState* state, SectionReference type)
{
    DepthGuard depth(state);
    if (depth.TooDeep())
        return nullptr;
    if (MapEntry* known = FindRecentEntry(state, state->RecentTypes, type, EntryKind::Type))
        return known;
    uint32_t memberCount = 0;
    if (!CountMemberRecords(state, type, &memberCount))
        return nullptr;
    Place place;
    uint64_t bytes = (uint64_t(memberCount) + 1) * state->Target.RecordSize;
    uint32_t layout = 0;
    if (!TakePlace(state, type.Section, 0, bytes, false, &place) ||
        !AddLayout(state, state->MapCount, memberCount, &layout))
        return nullptr;
    MapEntry* entry = AddEntry(state, type, EntryKind::Type, place, layout, NoIndex);
    if (!entry)
        return nullptr;
    RecentSlot(state->RecentTypes, type) = entry;
    return ConvertMemberReferences(state, entry) ? entry : nullptr;
}

// The layout of a type that converting an owner's type has mapped, from the member's element
// type slot; NoIndex when the slot has no fixup or the type is not converted.
uint32_t ElementLayout(ConversionState* state, const TypeLayout* type, const MemberRecord& member)
{
    const PointerFixup* fixup = ElementTypeFixup(state, type, member);
    MapEntry* element = fixup ? FindEntry(state, FixupTarget(fixup), EntryKind::Type) : nullptr;
    return element ? element->Count : NoIndex;
}

// ---- Type layouts --------------------------------------------------------------------

bool MeasureType(ConversionState* state, uint32_t layout);

// One member record with the unit sizes on both platforms and the class of its data.
struct MeasuredMember
{
    MemberRecord Record;
    uint64_t SourceUnit;
    uint64_t TargetUnit;
    uint32_t Marshalling;
    bool HasReferences; // holds something the walk follows
    uint32_t Element; // inline members: the layout of the elements, NoIndex without one
    uint64_t SourceBytes() const { return SourceUnit * Record.Count; }
    uint64_t TargetBytes() const { return TargetUnit * Record.Count; }
};

bool KindHoldsReferences(MemberKind kind)
{
    return kind == ReferenceMember || kind == ReferenceToArrayMember || kind == ArrayOfReferencesMember ||
           kind == VariantReferenceMember || kind == ReferenceToVariantArrayMember || kind == StringMember;
}

// Inline members take their element's sizes and class.
bool MeasureMember(ConversionState* state, uint32_t type, uint32_t index, MeasuredMember* member)
{
    *member = MeasuredMember{ReadMemberRecord(state, LayoutAt(state, type), index), 0, 0, 0, false, NoIndex};
    MemberKind kind = member->Record.Kind;
    if (kind != InlineMember)
    {
        const MemberKindInfo& info = MemberTypeTable[kind];
        member->SourceUnit = state->Source.PointerBits == 64 ? info.Size64 : info.Size32;
        member->TargetUnit = state->Target.PointerBits == 64 ? info.Size64 : info.Size32;
        member->Marshalling = info.Marshalling;
        member->HasReferences = KindHoldsReferences(kind);
        return true;
    }
    // Walked for sub-objects either way: an inline member without element type fails there.
    member->HasReferences = true;
    const PointerFixup* fixup = ElementTypeFixup(state, LayoutAt(state, type), member->Record);
    if (!fixup)
        return true; // an inline member without element type takes no room
    MapEntry* element = FindEntry(state, FixupTarget(fixup), EntryKind::Type);
    if (!element || !MeasureType(state, element->Count))
        return false;
    const TypeLayout* elementLayout = LayoutAt(state, element->Count);
    member->SourceUnit = elementLayout->SourceSize;
    member->TargetUnit = elementLayout->TargetSize;
    member->Marshalling = elementLayout->Marshalling;
    member->HasReferences = elementLayout->WalkEnd > elementLayout->WalkBegin;
    member->Element = element->Count;
    return true;
}

uint32_t UnitBytesOfValueKind(MemberKind kind)
{
    switch (kind)
    {
    case TransformMember:
    case Real32Member:
    case Int32Member:
    case UInt32Member:
        return 4;
    case Int8Member:
    case UInt8Member:
    case BinormalInt8Member:
    case NormalUInt8Member:
        return 1;
    case Int16Member:
    case UInt16Member:
    case BinormalInt16Member:
    case NormalUInt16Member:
    case Real16Member:
        return 2;
    default:
        return 0;
    }
}

bool PushCopyStep(ConversionState* state, TypeLayout* type, const CopyStep& step)
{
    if (step.Kind == CopyKind::Units && type->CopyEnd > type->CopyBegin)
    {
        // Values that follow each other in both layouts are copied as one run.
        auto* last = static_cast<CopyStep*>(
            StackAllocatorIndexedAt(&state->CopySteps, int32_t(type->CopyEnd - 1), StepBlockShift));
        uint64_t bytes = uint64_t(last->UnitBytes) * last->Count;
        if (last->Kind == CopyKind::Units && last->UnitBytes == step.UnitBytes &&
            last->Source + bytes == step.Source && last->Target + bytes == step.Target &&
            uint64_t(last->Count) + step.Count <= 0xFFFFFFFFu)
        {
            last->Count += step.Count;
            return true;
        }
    }
    auto* added = static_cast<CopyStep*>(StackAllocatorPush(&state->CopySteps, nullptr));
    if (!added)
        return false;
    *added = step;
    type->CopyEnd++;
    return true;
}

// An element type whose whole bytes are one run of units, such as a vector of floats.
bool IsOneRun(const ConversionState* state, const TypeLayout* element)
{
    if (element->CopyEnd != element->CopyBegin + 1 || element->SourceSize != element->TargetSize)
        return false;
    const CopyStep* step = CopyStepAt(state, element->CopyBegin);
    return step->Kind == CopyKind::Units && step->Source == 0 && step->Target == 0 &&
           uint64_t(step->UnitBytes) * step->Count == element->SourceSize;
}

// The copy step of a member at its offsets: values copied, counts copied, pointer slots
// left zero.
bool AddCopySteps(ConversionState* state, TypeLayout* type, const MeasuredMember& member, uint32_t source,
                  uint32_t target)
{
    MemberKind kind = member.Record.Kind;
    if (kind == InlineMember)
    {
        if (member.SourceUnit == 0)
            return true;
        const TypeLayout* element = LayoutAt(state, member.Element);
        if (IsOneRun(state, element))
        {
            const CopyStep* run = CopyStepAt(state, element->CopyBegin);
            uint64_t units = uint64_t(run->Count) * member.Record.Count;
            return PushCopyStep(
                state, type, CopyStep{CopyKind::Units, source, target, run->UnitBytes, uint32_t(units), 0});
        }
        return PushCopyStep(
            state, type, CopyStep{CopyKind::Inline, source, target, 0, member.Record.Count, member.Element});
    }
    if (kind == ReferenceToArrayMember || kind == ArrayOfReferencesMember)
        return PushCopyStep(state, type, CopyStep{CopyKind::ArrayCount, source, target, 4, 1, 0});
    if (kind == ReferenceToVariantArrayMember)
        return PushCopyStep(state, type,
                            CopyStep{CopyKind::ArrayCount, source + state->Source.PointerBytes,
                                     target + state->Target.PointerBytes, 4, 1, 0});
    if (uint32_t unit = UnitBytesOfValueKind(kind))
        return PushCopyStep(state, type,
                            CopyStep{CopyKind::Units, source, target, unit,
                                     uint32_t(member.SourceUnit / unit * member.Record.Count), 0});
    return true;
}

bool AddWalkStep(ConversionState* state, TypeLayout* type, const MeasuredMember& member, uint32_t source,
                 uint32_t target)
{
    if (!member.HasReferences)
        return true;
    WalkStep step = {member.Record.Kind, source, target, member.Element, 1};
    if (step.Kind == InlineMember)
    {
        // Elements without bytes all lie at one place, so one walk stands for all of them; a
        // file must not make the conversion walk a huge count of nothing.
        step.Count = member.SourceUnit == 0 ? 1 : member.Record.Count;
    }
    else if (step.Kind == ReferenceMember || step.Kind == ReferenceToArrayMember ||
             step.Kind == ArrayOfReferencesMember)
        step.Element = ElementLayout(state, type, member.Record);
    auto* added = static_cast<WalkStep*>(StackAllocatorPush(&state->WalkSteps, nullptr));
    if (!added)
        return false;
    *added = step;
    type->WalkEnd++;
    return true;
}

// The steps of a type are made once its members are measured, so that they follow each other
// in the step lists.
bool AddSteps(ConversionState* state, uint32_t index)
{
    TypeLayout* type = LayoutAt(state, index);
    type->CopyBegin = type->CopyEnd = uint32_t(StackAllocatorUnitCount(&state->CopySteps));
    type->WalkBegin = type->WalkEnd = uint32_t(StackAllocatorUnitCount(&state->WalkSteps));
    uint32_t source = 0, target = 0;
    for (uint32_t i = 0; i < type->MemberCount; ++i)
    {
        MeasuredMember member;
        if (!MeasureMember(state, index, i, &member) || !AddCopySteps(state, type, member, source, target) ||
            !AddWalkStep(state, type, member, source, target))
            return false;
        source += uint32_t(member.SourceBytes());
        target += uint32_t(member.TargetBytes());
    }
    return true;
}

// Object sizes on both platforms, the class and the steps, worked out once per type.
bool MeasureType(ConversionState* state, uint32_t index)
{
    TypeLayout* type = LayoutAt(state, index);
    if (type->State == LayoutState::Known)
        return true;
    DepthGuard depth(state);
    if (type->State == LayoutState::Measuring || depth.TooDeep())
        return false;
    type->State = LayoutState::Measuring;
    uint64_t sourceSize = 0, targetSize = 0;
    uint32_t marshalling = 0;
    for (uint32_t i = 0; i < type->MemberCount; ++i)
    {
        MeasuredMember member;
        if (!MeasureMember(state, index, i, &member))
            return false;
        sourceSize += member.SourceBytes();
        targetSize += member.TargetBytes();
        marshalling |= member.Marshalling;
        if (sourceSize > MaxSectionUnpackedBytes || targetSize > MaxSectionUnpackedBytes)
            return false;
    }
    type->SourceSize = uint32_t(sourceSize);
    type->TargetSize = uint32_t(targetSize);
    type->Marshalling = marshalling;
    if (!AddSteps(state, index))
        return false;
    type->State = LayoutState::Known;
    return true;
}

// ---- The walk ------------------------------------------------------------------------

// What a step of the walk did: failed, finished its record, or left a frame on the work list.
enum class Walked
{
    Failed,
    Done,
    Pushed,
};

// A pointer fixup still to be made from a slot, once the place it leads to is known.
struct PendingFixup
{
    bool Wanted;
    Place From;
};

struct ArrayMessages
{
    const char* Data;
    FrameFailure SubObjects;
};

constexpr ArrayMessages TraverseTreeMessages = {"PlatformConversion::TraverseTree: Failed to ObjectData",
                                                FrameFailure::TraverseTree};
constexpr ArrayMessages ReferenceToArrayMessages = {
    "PlatformConversion::CopySubObjects: Failed to copy ReferenceToArrayMember object data",
    FrameFailure::ReferenceToArray};
constexpr ArrayMessages ReferenceToVariantArrayMessages = {
    "PlatformConversion::CopySubObjects: Failed to copy ReferenceToVariantArrayMember object data",
    FrameFailure::ReferenceToVariantArray};

Walked Finish(ConversionState* state, const PendingFixup& post, Place place)
{
    return !post.Wanted || AddPointerFixup(state, post.From, place) ? Walked::Done : Walked::Failed;
}

// There are never more frames than records placed.
bool GrowFrames(ConversionState* state)
{
    uint64_t capacity = std::max<uint64_t>(64, 2 * uint64_t{state->FrameCapacity});
    capacity = std::min<uint64_t>(capacity, uint64_t{state->MapCapacity} + 1);
    if (capacity <= state->FrameCount)
        return false;
    auto* grown = static_cast<WalkFrame*>(
        TARVO_ALLOCATE(8, capacity * sizeof(WalkFrame), MemoryUsageWorking));
    if (!grown)
        return false;
    if (state->FrameCount != 0)
        std::memcpy(grown, state->Frames, size_t{state->FrameCount} * sizeof(WalkFrame));
    TARVO_DEALLOCATE(state->Frames);
    state->Frames = grown;
    state->FrameCapacity = uint32_t(capacity);
    return true;
}

Walked PushFrame(ConversionState* state, const WalkFrame& frame)
{
    if (state->FrameCount == state->FrameCapacity && !GrowFrames(state))
        return Walked::Failed;
    state->Frames[state->FrameCount++] = frame;
    return Walked::Pushed;
}

WalkFrame ObjectsFrame(uint32_t layout, SectionReference source, Place place, uint32_t count,
                       FrameFailure failure, const PendingFixup& post, uint32_t firstStep)
{
    return WalkFrame{
        FrameKind::Objects,        failure, post.Wanted, layout,    source.Section, source.Offset,
        StreamAndOffset(place),    count,   0,           firstStep, NoIndex,        post.From.Section,
        StreamAndOffset(post.From)};
}

// The layout once measured, null when it cannot be. Layouts never move once made, so it stays
// valid while others are measured; most objects meet a type already known.
const TypeLayout* MeasuredLayout(ConversionState* state, uint32_t index)
{
    const TypeLayout* type = LayoutAt(state, index);
    return type->State == LayoutState::Known || MeasureType(state, index) ? type : nullptr;
}

// count consecutive objects of the type, placed once (only the first aligned), with a frame for
// their sub-objects.
Walked PlaceArray(ConversionState* state, SectionReference array, uint32_t element, uint32_t count,
                  const PendingFixup& post, const ArrayMessages& messages, Place* arrayPlace)
{
    count = std::max(count, ClaimedElements(state, array));
    if (MapEntry* known = FindEntry(state, array, EntryKind::Data))
    {
        *arrayPlace = TargetOf(known);
        if (known->Count < count && !ClaimElements(state, array, count))
            return Walked::Failed;
        return Finish(state, post, *arrayPlace);
    }
    if (!MeasureType(state, element) || !SourceInside(state, array.Section, array.Offset,
                                                      uint64_t(count) * LayoutAt(state, element)->SourceSize))
    {
        TARVO_LOG_ERROR(Category, "%s", messages.Data);
        return Walked::Failed;
    }
    const TypeLayout* type = LayoutAt(state, element);
    if (!TakePlace(state, array.Section, StreamOfMarshalling(type->Marshalling),
                   uint64_t(count) * type->TargetSize, true, arrayPlace) ||
        !AddEntry(state, array, EntryKind::Data, *arrayPlace, count, element))
        return Walked::Failed;
    if (IsMixedMarshalling(type->Marshalling) &&
        !AddSwapFixup(state, *arrayPlace, TargetOf(EntryOfLayout(state, type)), count))
        return Walked::Failed;
    // Elements without bytes hold nothing to copy or follow, however many the count claims.
    uint32_t walked = type->SourceSize != 0 ? count : 0;
    if (walked == 0 || type->WalkEnd == type->WalkBegin)
        return Finish(state, post, *arrayPlace);
    return PushFrame(
        state, ObjectsFrame(element, array, *arrayPlace, walked, messages.SubObjects, post, type->WalkBegin));
}

// The work of TraverseTree up to the object's sub-objects, which are left as a frame.
Walked VisitObject(ConversionState* state, SectionReference object, uint32_t layout, const PendingFixup& post,
                   Place* objectPlace)
{
    if (!ReferenceInside(state, object))
        return Walked::Failed;
    if (MapEntry* known = FindEntry(state, object, EntryKind::Data))
    {
        *objectPlace = TargetOf(known);
        return Finish(state, post, *objectPlace);
    }
    // The first element of an array that an earlier pass found: placed with its array.
    if (uint32_t claimed = ClaimedElements(state, object); claimed > 1)
        return PlaceArray(state, object, layout, claimed, post, TraverseTreeMessages, objectPlace);
    const TypeLayout* type = MeasuredLayout(state, layout);
    if (!type || !SourceInside(state, object.Section, object.Offset, type->SourceSize) ||
        !TakePlace(state, object.Section, StreamOfMarshalling(type->Marshalling), type->TargetSize, true,
                   objectPlace))
    {
        TARVO_LOG_ERROR(Category, "%s", TraverseTreeMessages.Data);
        return Walked::Failed;
    }
    if (!AddEntry(state, object, EntryKind::Data, *objectPlace, 1, layout))
        return Walked::Failed;
    if (IsMixedMarshalling(type->Marshalling) &&
        !AddSwapFixup(state, *objectPlace, TargetOf(EntryOfLayout(state, type)), 1))
        return Walked::Failed;
    if (type->WalkEnd == type->WalkBegin)
        return Finish(state, post, *objectPlace);
    return PushFrame(state, ObjectsFrame(layout, object, *objectPlace, 1, FrameFailure::TraverseTree, post,
                                         type->WalkBegin));
}

bool ConvertString(ConversionState* state, SectionReference slot, Place targetSlot)
{
    const PointerFixup* fixup = FindSourceFixup(state, slot.Section, slot.Offset);
    if (!fixup)
        return true;
    SectionReference text = FixupTarget(fixup);
    MapEntry* entry = FindRecentEntry(state, state->RecentStrings, text, EntryKind::String);
    if (!entry)
    {
        if (!ReferenceInside(state, text))
            return false;
        const uint8_t* start = SourceBytes(state, text.Section, text.Offset);
        uint32_t available = state->Sections[text.Section].UnpackedSize - text.Offset;
        const void* nul = std::memchr(start, 0, available);
        if (!nul)
            return false;
        uint32_t bytes = uint32_t(static_cast<const uint8_t*>(nul) - start) + 1;
        Place place;
        if (!TakePlace(state, text.Section, 2, bytes, false, &place))
            return false;
        entry = AddEntry(state, text, EntryKind::String, place, bytes, NoIndex);
        if (!entry)
            return false;
        RecentSlot(state->RecentStrings, text) = entry;
    }
    return AddPointerFixup(state, targetSlot, TargetOf(entry));
}

// A pointer table of count target pointers in stream 2 of the source table's section, with a
// frame for its entries.
Walked PlaceTable(ConversionState* state, SectionReference table, uint32_t element, uint32_t count,
                  const PendingFixup& post)
{
    if (MapEntry* known = FindEntry(state, table, EntryKind::Data))
        return Finish(state, post, TargetOf(known));
    uint32_t sp = state->Source.PointerBytes, tp = state->Target.PointerBytes;
    if (!SourceInside(state, table.Section, table.Offset, uint64_t(count) * sp))
        return Walked::Failed;
    Place tablePlace;
    if (!TakePlace(state, table.Section, 2, uint64_t(count) * tp, true, &tablePlace) ||
        !AddEntry(state, table, EntryKind::Data, tablePlace, 1, NoIndex))
        return Walked::Failed;
    WalkFrame frame = {FrameKind::Table,
                       FrameFailure::Silent,
                       post.Wanted,
                       element,
                       table.Section,
                       table.Offset,
                       StreamAndOffset(tablePlace),
                       count,
                       0,
                       0,
                       NoIndex,
                       post.From.Section,
                       StreamAndOffset(post.From)};
    return PushFrame(state, frame);
}

Walked WalkVariant(ConversionState* state, SectionReference typeSlot, Place target)
{
    const PointerFixup* typeFixup = FindSourceFixup(state, typeSlot.Section, typeSlot.Offset);
    if (!typeFixup)
        return Walked::Done;
    MapEntry* type = ConvertType(state, FixupTarget(typeFixup));
    if (!type || !AddPointerFixup(state, target, TargetOf(type)))
        return Walked::Failed;
    const PointerFixup* objectFixup = FindSourceFixup(state, typeSlot.Section,
                                                      uint64_t(typeSlot.Offset) + state->Source.PointerBytes);
    if (!objectFixup)
        return Walked::Done;
    Place objectPlace;
    PendingFixup post = {true, Advanced(target, state->Target.PointerBytes)};
    return VisitObject(state, FixupTarget(objectFixup), type->Count, post, &objectPlace);
}

Walked WalkVariantArray(ConversionState* state, SectionReference member, Place target)
{
    uint32_t sp = state->Source.PointerBytes, tp = state->Target.PointerBytes;
    const PointerFixup* typeFixup = FindSourceFixup(state, member.Section, member.Offset);
    if (!typeFixup)
        return Walked::Done;
    MapEntry* type = ConvertType(state, FixupTarget(typeFixup));
    if (!type || !AddPointerFixup(state, target, TargetOf(type)))
        return Walked::Failed;
    uint32_t count = SourceWord(state, member.Section, member.Offset + sp);
    const PointerFixup* arrayFixup = FindSourceFixup(state, member.Section, uint64_t(member.Offset) + sp + 4);
    if (!arrayFixup)
        return Walked::Done;
    Place arrayPlace;
    return PlaceArray(state, FixupTarget(arrayFixup), type->Count, count, {true, Advanced(target, tp + 4)},
                      ReferenceToVariantArrayMessages, &arrayPlace);
}

// One member that holds references, at its places in the source and the target.
Walked WalkMember(ConversionState* state, const WalkStep& step, SectionReference slot, Place target)
{
    Place placed;
    switch (step.Kind)
    {
    case ReferenceMember: {
        const PointerFixup* fixup = FindSourceFixup(state, slot.Section, slot.Offset);
        if (!fixup)
            return Walked::Done;
        if (step.Element == NoIndex)
            return Walked::Failed;
        return VisitObject(state, FixupTarget(fixup), step.Element, {true, target}, &placed);
    }
    case ReferenceToArrayMember: {
        uint32_t count = SourceWord(state, slot.Section, slot.Offset);
        const PointerFixup* fixup = FindSourceFixup(state, slot.Section, uint64_t(slot.Offset) + 4);
        if (!fixup)
            return Walked::Done;
        if (step.Element == NoIndex)
            return Walked::Failed;
        return PlaceArray(state, FixupTarget(fixup), step.Element, count, {true, Advanced(target, 4)},
                          ReferenceToArrayMessages, &placed);
    }
    case ArrayOfReferencesMember: {
        uint32_t count = SourceWord(state, slot.Section, slot.Offset);
        const PointerFixup* fixup = FindSourceFixup(state, slot.Section, uint64_t(slot.Offset) + 4);
        if (!fixup)
            return Walked::Done;
        return PlaceTable(state, FixupTarget(fixup), step.Element, count, {true, Advanced(target, 4)});
    }
    case VariantReferenceMember:
        return WalkVariant(state, slot, target);
    case ReferenceToVariantArrayMember:
        return WalkVariantArray(state, slot, target);
    case StringMember:
        return ConvertString(state, slot, target) ? Walked::Done : Walked::Failed;
    default:
        TARVO_ASSERT(false);
        return Walked::Failed;
    }
}

// The frame is done: off the work list, with the pointer fixup that leads to it.
Walked FinishFrame(ConversionState* state, uint32_t index)
{
    WalkFrame frame = *FrameAt(state, index);
    TARVO_ASSERT(index + 1 == FrameCount(state));
    state->FrameCount--;
    PendingFixup post = {frame.HasPost, PlaceIn(frame.PostFromSection, frame.PostFrom)};
    return Finish(state, post, PlaceIn(frame.Section, frame.Target));
}

// The table's entries from the one the walk is at; an entry whose object has sub-objects to
// walk leaves the table for its frame.
Walked WalkTable(ConversionState* state, uint32_t index)
{
    WalkFrame frame = *FrameAt(state, index);
    uint32_t sp = state->Source.PointerBytes, tp = state->Target.PointerBytes;
    Place table = PlaceIn(frame.Section, frame.Target);
    for (uint32_t i = frame.Element; i < frame.Count; ++i)
    {
        const PointerFixup* entry = FindSourceFixup(state, frame.Section, frame.Source + uint64_t(i) * sp);
        if (!entry)
            continue;
        if (frame.Layout == NoIndex)
            return Walked::Failed;
        Place objectPlace;
        Walked walked = VisitObject(state, FixupTarget(entry), frame.Layout, {true, Advanced(table, i * tp)},
                                    &objectPlace);
        if (walked != Walked::Done)
        {
            FrameAt(state, index)->Element = i + 1;
            return walked;
        }
    }
    return FinishFrame(state, index);
}

// Rebuilds the cursor levels below level 0 down to the leaf at resume, which was done when the
// frame left the walk for another, and moves past it. The leaf lies inside element Element of
// the inline member at Step: its element, and its member there, follow from the offsets, since
// members with references take room and do not overlap.
uint32_t RebuildCursor(ConversionState* state, uint32_t resume)
{
    uint32_t depth = 1;
    while (depth <= MaxNestingDepth)
    {
        const CursorLevel& level = state->Cursor[depth - 1];
        const TypeLayout* type = level.Type;
        const WalkStep* step = WalkStepAt(state, level.Step);
        TARVO_ASSERT(step->Kind == InlineMember && step->Element != NoIndex);
        const TypeLayout* element = LayoutAt(state, step->Element);
        uint32_t source = level.Source + level.Element * type->SourceSize + step->Source;
        uint32_t target = level.Target + level.Element * type->TargetSize + step->Target;
        TARVO_ASSERT(element->SourceSize != 0 && resume >= source);
        uint32_t j = (resume - source) / element->SourceSize;
        uint32_t within = resume - source - j * element->SourceSize;
        TARVO_ASSERT(j < step->Count);
        uint32_t first = element->WalkBegin, end = element->WalkEnd;
        while (end - first > 1)
        {
            uint32_t middle = first + (end - first) / 2;
            if (WalkStepAt(state, middle)->Source <= within)
                first = middle;
            else
                end = middle;
        }
        state->Cursor[depth++] = CursorLevel{element, first, j, step->Count, source, target};
        if (WalkStepAt(state, first)->Kind != InlineMember)
        {
            TARVO_ASSERT(WalkStepAt(state, first)->Source == within);
            state->Cursor[depth - 1].Step++;
            return depth;
        }
    }
    TARVO_ASSERT(false);
    return 0;
}

// Moves the cursor past finished elements and members; 0 when the frame's objects are done.
uint32_t SettleCursor(ConversionState* state, uint32_t depth)
{
    while (depth > 0)
    {
        CursorLevel& level = state->Cursor[depth - 1];
        const TypeLayout* type = level.Type;
        if (level.Step < type->WalkEnd)
            return depth;
        if (++level.Element < level.Count)
        {
            level.Step = type->WalkBegin;
            continue;
        }
        if (--depth > 0)
            state->Cursor[depth - 1].Step++;
    }
    return 0;
}

// The walk steps of the frame's objects from where it stands. A member that leaves a frame of
// its own on the work list stops the walk here; where it stopped is kept in the frame.
Walked WalkObjects(ConversionState* state, uint32_t index)
{
    const WalkFrame* frame = FrameAt(state, index);
    uint32_t section = frame->Section, stream = frame->Target >> StreamShift;
    state->Cursor[0] = CursorLevel{
        LayoutAt(state, frame->Layout), frame->Step, frame->Element, frame->Count, frame->Source,
        frame->Target & OffsetMask};
    uint32_t depth = frame->Resume == NoIndex ? 1 : RebuildCursor(state, frame->Resume);
    if (depth == 0)
        return Walked::Failed;
    while ((depth = SettleCursor(state, depth)) != 0)
    {
        CursorLevel& level = state->Cursor[depth - 1];
        const TypeLayout* type = level.Type;
        WalkStep step = *WalkStepAt(state, level.Step);
        uint32_t source = level.Source + level.Element * type->SourceSize + step.Source;
        uint32_t target = level.Target + level.Element * type->TargetSize + step.Target;
        if (step.Kind == InlineMember)
        {
            if (step.Element == NoIndex)
                return Walked::Failed;
            // Measuring the element type bounded the nesting of inline members.
            TARVO_ASSERT(depth <= MaxNestingDepth);
            if (depth > MaxNestingDepth)
                return Walked::Failed;
            const TypeLayout* element = LayoutAt(state, step.Element);
            state->Cursor[depth++] = CursorLevel{element, element->WalkBegin, 0, step.Count, source, target};
            continue;
        }
        Walked walked = WalkMember(state, step, SectionReference{section, source},
                                   Place{section, stream, target});
        if (walked == Walked::Failed)
            return walked;
        if (walked == Walked::Pushed)
        {
            WalkFrame* parent = FrameAt(state, index);
            parent->Step = depth == 1 ? level.Step + 1 : state->Cursor[0].Step;
            parent->Element = state->Cursor[0].Element;
            parent->Resume = depth == 1 ? NoIndex : source;
            return walked;
        }
        level.Step++;
    }
    return FinishFrame(state, index);
}

// A failure inside frames: each frame leaves its message, innermost first, as the recursive
// walk did on its way back; a message is left once however many frames share it.
void UnwindFrames(ConversionState* state)
{
    bool logged[sizeof FrameFailureMessages / sizeof FrameFailureMessages[0]] = {};
    for (uint32_t i = FrameCount(state); i-- > 0;)
    {
        uint32_t failure = uint32_t(FrameAt(state, i)->Failure);
        if (FrameFailureMessages[failure] && !logged[failure])
            TARVO_LOG_ERROR(Category, "%s", FrameFailureMessages[failure]);
        logged[failure] = true;
    }
    state->FrameCount = 0;
}

bool WalkFrames(ConversionState* state)
{
    while (FrameCount(state) > 0)
    {
        uint32_t top = FrameCount(state) - 1;
        Walked walked = FrameAt(state, top)->Kind == FrameKind::Table ? WalkTable(state, top)
                                                                      : WalkObjects(state, top);
        if (walked == Walked::Failed)
        {
            UnwindFrames(state);
            return false;
        }
    }
    return true;
}

// TraverseTree on the root: the root type converted, the root object placed and everything
// it reaches walked.
bool TraverseTree(ConversionState* state, SectionReference object, SectionReference type, Place* objectPlace)
{
    if (!ReferenceInside(state, object) || !ReferenceInside(state, type))
        return false;
    MapEntry* typeEntry = ConvertType(state, type);
    if (!typeEntry)
    {
        TARVO_LOG_ERROR(Category, "PlatformConversion::TraverseTree: Failed to copy type");
        return false;
    }
    Walked walked = VisitObject(state, object, typeEntry->Count, {false, {}}, objectPlace);
    return walked != Walked::Failed && WalkFrames(state);
}

// ---- Copying -------------------------------------------------------------------------

// count units of unitBytes, reversed unit by unit when the orders differ.
void CopyUnits(const ConversionState* state, uint32_t section, uint32_t offset, uint32_t unitBytes,
               uint64_t count, uint8_t* target)
{
    const uint8_t* source = SourceBytes(state, section, offset);
    std::memcpy(target, source, size_t(unitBytes * count));
    if (unitBytes == 1 || !ReverseOnCopy(state, section, offset))
        return;
    if (unitBytes == 4)
        ReverseBytes32Array(uint32_t(4 * count), target);
    else
        ReverseBytes16Array(uint32_t(2 * count), target);
}

// One object's values and counts; pointer slots stay zero. Inline members recurse as deep
// as measuring the type allowed.
void CopyObject(const ConversionState* state, const TypeLayout* type, uint32_t section, uint32_t source,
                uint8_t* target)
{
    for (uint32_t i = type->CopyBegin; i < type->CopyEnd; ++i)
    {
        const CopyStep* step = CopyStepAt(state, i);
        switch (step->Kind)
        {
        case CopyKind::Units:
            CopyUnits(state, section, source + step->Source, step->UnitBytes, step->Count,
                      target + step->Target);
            break;
        case CopyKind::ArrayCount: {
            uint32_t value = TargetWord(state, SourceWord(state, section, source + step->Source));
            std::memcpy(target + step->Target, &value, 4);
            break;
        }
        case CopyKind::Inline: {
            const TypeLayout* element = LayoutAt(state, step->Element);
            for (uint32_t j = 0; j < step->Count; ++j)
                CopyObject(state, element, section, source + step->Source + j * element->SourceSize,
                           target + step->Target + j * element->TargetSize);
            break;
        }
        }
    }
}

uint8_t* TargetBytes(const ConversionState* state, uint8_t* section, const MapEntry* entry)
{
    Place place = TargetOf(entry);
    return section + state->Sections[entry->Section].StreamStart[place.Stream] + place.Offset;
}

// Every record the walk placed in a section with a destination, copied to its place there.
// The destinations hold zeros where no record goes.
void CopyPlacedRecords(const ConversionState* state, uint8_t* const* destinations)
{
    for (uint32_t i = 0; i < state->MapCount; ++i)
    {
        const MapEntry* entry = &state->Map[i];
        uint8_t* section = destinations[entry->Section];
        if (!section)
            continue;
        switch (entry->Kind)
        {
        case EntryKind::Type:
            WriteTargetRecords(state, entry, LayoutAt(state, entry->Count)->MemberCount,
                               TargetBytes(state, section, entry));
            break;
        case EntryKind::String:
            std::memcpy(TargetBytes(state, section, entry), SourceBytes(state, entry->Section, entry->Offset),
                        entry->Count);
            break;
        case EntryKind::Data: {
            if (entry->Layout == NoIndex)
                break; // a pointer table holds nothing but pointers
            const TypeLayout* type = LayoutAt(state, entry->Layout);
            uint8_t* target = TargetBytes(state, section, entry);
            for (uint32_t j = 0; type->SourceSize != 0 && j < entry->Count; ++j)
                CopyObject(state, type, entry->Section, entry->Offset + j * type->SourceSize,
                           target + uint64_t(j) * type->TargetSize);
            break;
        }
        }
    }
}

// ---- State ---------------------------------------------------------------------------

uint64_t TotalPointerFixups(const LoadedFile* file)
{
    uint64_t total = 0;
    for (int32_t i = 0; i < file->SectionCount; ++i)
        total += LoadedSectionHeader(file, i)->PointerFixupsCount;
    return total;
}

// Buckets of a section: about one per four pointer fixups, at least 8 bytes wide. A file of
// small records still finds an object's entry and fixups among a few, and its buckets take a
// quarter of the fresh memory one bucket per fixup would.
constexpr uint64_t FixupsPerBucket = 4;

uint32_t BucketShiftOf(const SectionHeader* section)
{
    uint64_t perBucket = FixupsPerBucket * section->UnpackedSize /
                         (uint64_t{section->PointerFixupsCount} + 1);
    uint32_t shift = 3;
    while ((uint64_t{1} << shift) < perBucket)
        ++shift;
    return shift;
}

uint64_t BucketCountOf(const SectionHeader* section)
{
    return (uint64_t{section->UnpackedSize} >> BucketShiftOf(section)) + 1;
}

uint64_t TotalBucketSlots(const LoadedFile* file)
{
    uint64_t slots = 0;
    for (int32_t i = 0; i < file->SectionCount; ++i)
        slots += 2 * BucketCountOf(LoadedSectionHeader(file, i)) + 1;
    return slots;
}

bool Earlier(const PointerFixup& a, const PointerFixup& b) { return a.FromOffset < b.FromOffset; }

// Sorts one bucket's few fixups by offset, keeping equal offsets in their order.
void SortBucket(PointerFixup* first, PointerFixup* end)
{
    if (end - first > 16)
    {
        std::stable_sort(first, end, Earlier);
        return;
    }
    for (PointerFixup* next = first + 1; next < end; ++next)
    {
        PointerFixup moving = *next;
        PointerFixup* at = next;
        for (; at > first && Earlier(moving, at[-1]); --at)
            *at = at[-1];
        *at = moving;
    }
}

// One pass over each section's sorted fixups gives every bucket its first fixup.
void FindBucketStarts(ConvertedSection& section, const PointerFixup* fixups, uint32_t count)
{
    uint32_t at = 0;
    for (uint32_t bucket = 0; bucket <= section.BucketCount; ++bucket)
    {
        uint64_t start = uint64_t{bucket} << section.BucketShift;
        while (fixups && at < count && fixups[at].FromOffset < start)
            ++at;
        section.FixupBuckets[bucket] = fixups ? at : 0;
    }
}

// A stable counting sort of the section's fixups by bucket, then each bucket's few sorted;
// linear in the records. The sorted copy is made in the room of the converted pointer fixups,
// which the walk fills only later, and copied back over the loaded fixups, so that sorting
// takes no memory of its own and the walk reads the fixups in address order. Fixups beyond the
// section share one last bucket, which is never searched.
void SortIntoBuckets(ConversionState* state, int32_t index)
{
    static_assert(sizeof(PointerFixup) == sizeof(ConvertedPointerFixup) &&
                  alignof(PointerFixup) <= alignof(ConvertedPointerFixup));
    ConvertedSection& section = state->Sections[index];
    PointerFixup* fixups = state->SourcePointerFixups[index];
    uint32_t count = LoadedSectionHeader(state->File, index)->PointerFixupsCount;
    if (!fixups || std::is_sorted(fixups, fixups + count, Earlier))
        return FindBucketStarts(section, fixups, count);
    // Every section's fixups count towards the converted fixups' capacity.
    TARVO_ASSERT(count <= state->PointerFixupCapacity);
    auto* sorted = reinterpret_cast<PointerFixup*>(state->PointerFixups);
    uint32_t* starts = section.FixupBuckets;
    uint32_t last = section.BucketCount;
    auto bucketOf = [&](const PointerFixup& fixup) {
        return std::min(fixup.FromOffset >> section.BucketShift, last);
    };
    std::memset(starts, 0, 4 * (size_t{last} + 1));
    for (uint32_t i = 0; i < count; ++i)
        starts[bucketOf(fixups[i])]++;
    uint32_t sum = 0;
    for (uint32_t b = 0; b <= last; ++b)
    {
        uint32_t here = starts[b];
        starts[b] = sum;
        sum += here;
    }
    for (uint32_t i = 0; i < count; ++i)
        sorted[starts[bucketOf(fixups[i])]++] = fixups[i];
    // Each entry now holds the end of its bucket, the start of the next.
    for (uint32_t b = last; b > 0; --b)
        starts[b] = starts[b - 1];
    starts[0] = 0;
    for (uint32_t b = 0; b < last; ++b)
        SortBucket(sorted + starts[b], sorted + starts[b + 1]);
    std::memcpy(fixups, sorted, size_t(count) * sizeof(PointerFixup));
}

void PrepareSections(ConversionState* state, const uint8_t* const* lentSections)
{
    uint32_t* slots = state->BucketSlots;
    for (int32_t i = 0; i < state->SectionCount; ++i)
    {
        const SectionHeader* header = LoadedSectionHeader(state->File, i);
        ConvertedSection& section = state->Sections[i];
        const uint8_t* lent = lentSections ? lentSections[i] : nullptr;
        TARVO_ASSERT(!lent || !state->File->Sections[i]);
        section.Source = lent ? lent : static_cast<const uint8_t*>(state->File->Sections[i]);
        section.OwnsSource = !lent;
        section.UnpackedSize = header->UnpackedSize;
        section.Split8 = header->Split8;
        section.LoadAlignment = header->LoadAlignment;
        section.BucketShift = BucketShiftOf(header);
        section.BucketCount = uint32_t(BucketCountOf(header));
        section.MapBuckets = slots;
        std::memset(section.MapBuckets, 0, 4 * size_t{section.BucketCount});
        slots += section.BucketCount;
        section.FixupBuckets = slots;
        slots += section.BucketCount + 1;
        SortIntoBuckets(state, i);
    }
}

// The state record and its sections start cleared; the block's pointers stay as placed.
void ClearRecordAndSections(ConversionState* state, int32_t sectionCount)
{
    ConversionState placed = *state;
    *state = ConversionState{};
    state->Map = placed.Map;
    state->PointerFixups = placed.PointerFixups;
    state->SwapFixups = placed.SwapFixups;
    state->Sections = placed.Sections;
    state->BucketSlots = placed.BucketSlots;
    state->Cursor = placed.Cursor;
    for (int32_t i = 0; i < sectionCount; ++i)
        state->Sections[i] = ConvertedSection{};
}

// At most one layout per map entry, and one step per member record of the file's types.
bool InitStepLists(ConversionState* state, uint64_t capacity)
{
    uint64_t records = 0;
    for (int32_t i = 0; i < state->SectionCount; ++i)
        records += LoadedSectionHeader(state->File, i)->UnpackedSize / state->Source.RecordSize;
    int32_t steps = int32_t(std::min<uint64_t>(records + 1, 0x7FFFFFFF));
    return StackAllocatorInitIndexed(&state->Layouts, sizeof(TypeLayout), LayoutsPerBlock,
                                     int32_t(capacity)) &&
           StackAllocatorInitIndexed(&state->CopySteps, sizeof(CopyStep), StepsPerBlock, steps) &&
           StackAllocatorInitIndexed(&state->WalkSteps, sizeof(WalkStep), StepsPerBlock, steps);
}

void FreeFlatSections(ConversionState* state)
{
    for (int32_t i = 0; i < state->SectionCount; ++i)
    {
        TARVO_DEALLOCATE(state->Sections[i].Flat);
        state->Sections[i].Flat = nullptr;
    }
}

void FreeConversionState(ConversionState* state)
{
    if (!state)
        return;
    FreeFlatSections(state);
    for (int32_t i = 0; state->SourcesTaken && i < state->SectionCount; ++i)
    {
        if (state->Sections[i].OwnsSource)
            TARVO_DEALLOCATE(const_cast<uint8_t*>(state->Sections[i].Source));
    }
    StackAllocatorRelease(&state->Layouts);
    StackAllocatorRelease(&state->CopySteps);
    StackAllocatorRelease(&state->WalkSteps);
    TARVO_DEALLOCATE(state->Frames);
    TARVO_DEALLOCATE(state->Claims);
    TARVO_DEALLOCATE(state);
}

ConversionState* NewConversionState(LoadedFile* file, PointerFixup** pointerFixups,
                                    const uint8_t* const* lentSections, PlatformLayout source,
                                    PlatformLayout target, bool omitTypeTree)
{
    // Each record is reached through one pointer fixup, except the root object and its type.
    uint64_t capacity = TotalPointerFixups(file) + 2;
    if (capacity > 0x7FFFFFFFu / sizeof(MapEntry) || file->SectionCount < 0 ||
        uint32_t(file->SectionCount) > MaxLoadedSectionCount)
        return nullptr;
    uint64_t bucketSlots = TotalBucketSlots(file);
    ConversionState* state = nullptr;
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    AggrBlockSetAlignment(&block, 8);
    AggrBlockAddArray(&block, &state, sizeof(ConversionState));
    AggrBlockAddMemberArray(&block, 0, offsetof(ConversionState, Map), capacity * sizeof(MapEntry));
    AggrBlockAddMemberArray(&block, 0, offsetof(ConversionState, PointerFixups),
                            capacity * sizeof(ConvertedPointerFixup));
    AggrBlockAddMemberArray(&block, 0, offsetof(ConversionState, SwapFixups),
                            capacity * sizeof(ConvertedSwapFixup));
    AggrBlockAddMemberArray(&block, 0, offsetof(ConversionState, Sections),
                            uint64_t(file->SectionCount) * sizeof(ConvertedSection));
    AggrBlockAddMemberArray(&block, 0, offsetof(ConversionState, BucketSlots), 4 * bucketSlots);
    AggrBlockAddMemberArray(&block, 0, offsetof(ConversionState, Cursor),
                            (MaxNestingDepth + 2) * sizeof(CursorLevel));
    // Not cleared as a whole: the record arrays are filled as they grow, and most of the fixup
    // capacity is never touched.
    state = static_cast<ConversionState*>(AggrBlockAllocate(&block, __FILE__, __LINE__, MemoryUsageFile));
    if (!state)
        return nullptr;
    ClearRecordAndSections(state, file->SectionCount);
    state->File = file;
    state->SourcePointerFixups = pointerFixups;
    state->MapCapacity = state->PointerFixupCapacity = state->SwapFixupCapacity = uint32_t(capacity);
    state->BucketSlotCount = bucketSlots;
    state->SectionCount = file->SectionCount;
    state->Source = source;
    state->Target = target;
    state->OmitTypeTree = omitTypeTree;
    if (!InitStepLists(state, capacity))
    {
        FreeConversionState(state);
        return nullptr;
    }
    PrepareSections(state, lentSections);
    return state;
}

// Between passes: every place, layout and record forgotten; the claims stay.
void ForgetPlaces(ConversionState* state)
{
    for (int32_t i = 0; i < state->SectionCount; ++i)
    {
        std::memset(state->Sections[i].MapBuckets, 0, 4 * size_t{state->Sections[i].BucketCount});
        for (uint32_t j = 0; j < StreamCount; ++j)
            state->Sections[i].StreamSize[j] = 0;
    }
    state->MapCount = state->PointerFixupCount = state->SwapFixupCount = 0;
    std::memset(state->RecentTypes, 0, sizeof state->RecentTypes);
    std::memset(state->RecentStrings, 0, sizeof state->RecentStrings);
    for (StackAllocator* list : {&state->Layouts, &state->CopySteps, &state->WalkSteps})
        StackAllocatorPop(list, StackAllocatorUnitCount(list));
    state->FrameCount = 0;
}

// The streams of a section follow each other, each raised to the section's alignment. False
// when the section would be larger than a loaded one may be.
bool LayOutFlatSections(ConversionState* state)
{
    for (int32_t i = 0; i < state->SectionCount; ++i)
    {
        ConvertedSection& section = state->Sections[i];
        uint64_t size = 0;
        for (uint32_t j = 0; j < StreamCount; ++j)
        {
            section.StreamStart[j] = uint32_t(size);
            size += AlignedTo(section.StreamSize[j], section.LoadAlignment);
        }
        if (size > MaxSectionUnpackedBytes)
        {
            TARVO_LOG_ERROR(Category,
                            "WriteFixupsAndFlattenSections: Failed to create flattened array (attempting: %d",
                            int32_t(std::min<uint64_t>(size + FlatSectionTailBytes, 0x7FFFFFFF)));
            return false;
        }
        section.FlatSize = uint32_t(size);
    }
    return true;
}

// The flattened section has a zero tail after its streams.
bool AllocateFlatSection(ConversionState* state, int32_t index)
{
    ConvertedSection& section = state->Sections[index];
    if (section.FlatSize == 0)
        return true;
    uint64_t bytes = uint64_t{section.FlatSize} + FlatSectionTailBytes;
    section.Flat = static_cast<uint8_t*>(TARVO_ALLOCATE(section.LoadAlignment, bytes, MemoryUsageFile));
    if (!section.Flat)
    {
        TARVO_LOG_ERROR(Category,
                        "WriteFixupsAndFlattenSections: Failed to create flattened array (attempting: %d",
                        int32_t(bytes));
        return false;
    }
    std::memset(section.Flat, 0, size_t(bytes));
    return true;
}

// ---- Flattening ----------------------------------------------------------------------

uint32_t FlatOffset(const ConversionState* state, uint32_t section, uint32_t streamAndOffset)
{
    Place place = PlaceIn(section, streamAndOffset);
    return state->Sections[section].StreamStart[place.Stream] + place.Offset;
}

// Gives the fixup arrays room for the converted records: an array smaller than its new count
// is replaced.
template <typename Record>
bool ReserveFixupArrays(const ConversionState* state, Record** arrays, uint32_t SectionHeader::*countField,
                        uint32_t ConvertedSection::*newCount)
{
    for (int32_t i = 0; i < state->SectionCount; ++i)
    {
        uint32_t have = LoadedSectionHeader(state->File, i)->*countField;
        uint32_t need = state->Sections[i].*newCount;
        if (need <= have)
            continue;
        auto* larger = static_cast<Record*>(
            TARVO_ALLOCATE(4, uint64_t(need) * sizeof(Record), MemoryUsageFile));
        if (!larger)
            return false;
        TARVO_DEALLOCATE(arrays[i]);
        arrays[i] = larger;
    }
    return true;
}

void CountFixupsPerSection(ConversionState* state)
{
    for (uint32_t i = 0; i < state->PointerFixupCount; ++i)
        state->Sections[state->PointerFixups[i].FromSection].PointerFixupCount++;
    for (uint32_t i = 0; i < state->SwapFixupCount; ++i)
        state->Sections[state->SwapFixups[i].ObjectSection].SwapFixupCount++;
}

// Every converted fixup's record at the next place of its section's room, in the order they
// were made; every word reversed when asked, for a file in the other byte order.
void WriteConvertedFixups(const ConversionState* state, uint8_t* const* pointerRooms,
                          uint8_t* const* swapRooms, bool reverse)
{
    uint32_t written[MaxLoadedSectionCount] = {};
    for (uint32_t i = 0; i < state->PointerFixupCount; ++i)
    {
        const ConvertedPointerFixup& fixup = state->PointerFixups[i];
        uint32_t from = FlatOffset(state, fixup.FromSection, fixup.From);
        uint32_t to = FlatOffset(state, fixup.ToSection, fixup.To);
        // Every slot was placed inside its converted section, and points at or into one.
        TARVO_ASSERT(uint64_t{from} + state->Target.PointerBytes <=
                     state->Sections[fixup.FromSection].FlatSize);
        TARVO_ASSERT(to <= state->Sections[fixup.ToSection].FlatSize);
        PointerFixup record = {from, fixup.ToSection, to};
        if (reverse)
            ReverseBytes32Array(PointerFixupBytes, &record);
        uint32_t at = written[fixup.FromSection]++;
        std::memcpy(pointerRooms[fixup.FromSection] + uint64_t{at} * PointerFixupBytes, &record,
                    PointerFixupBytes);
    }
    std::memset(written, 0, sizeof written);
    for (uint32_t i = 0; i < state->SwapFixupCount; ++i)
    {
        const ConvertedSwapFixup& fixup = state->SwapFixups[i];
        uint32_t object = FlatOffset(state, fixup.ObjectSection, fixup.Object);
        uint32_t type = FlatOffset(state, fixup.TypeSection, fixup.Type);
        TARVO_ASSERT(object <= state->Sections[fixup.ObjectSection].FlatSize);
        TARVO_ASSERT(type <= state->Sections[fixup.TypeSection].FlatSize);
        SwapFixup record = {fixup.Count, object, fixup.TypeSection, type};
        if (reverse)
            ReverseBytes32Array(SwapFixupBytes, &record);
        uint32_t at = written[fixup.ObjectSection]++;
        std::memcpy(swapRooms[fixup.ObjectSection] + uint64_t{at} * SwapFixupBytes, &record, SwapFixupBytes);
    }
}

// The fixup arrays get room for the converted records, before the section table forgets how
// many the loaded arrays hold.
bool ReserveConvertedFixups(ConversionState* state, PointerFixup** pointerFixups, SwapFixup** swapFixups)
{
    CountFixupsPerSection(state);
    return ReserveFixupArrays(state, pointerFixups, &SectionHeader::PointerFixupsCount,
                              &ConvertedSection::PointerFixupCount) &&
           ReserveFixupArrays(state, swapFixups, &SectionHeader::SwapFixupsCount,
                              &ConvertedSection::SwapFixupCount);
}

// The file describes the converted sections from here on; the loaded ones become the
// conversion's, which still copies from them, and the file's blocks stay null until flattened.
void StoreResults(ConversionState* state, Place rootType, Place rootObject)
{
    LoadedFile* file = state->File;
    for (int32_t i = 0; i < state->SectionCount; ++i)
    {
        ConvertedSection& converted = state->Sections[i];
        SectionHeader* section = LoadedSectionHeader(file, i);
        TARVO_ASSERT(!converted.OwnsSource || file->Sections[i] == converted.Source);
        file->Sections[i] = nullptr;
        section->UnpackedSize = converted.FlatSize;
        section->Split16 = converted.StreamStart[1];
        section->Split8 = converted.StreamStart[2];
        section->PointerFixupsCount = converted.PointerFixupCount;
        section->SwapFixupsCount = converted.SwapFixupCount;
    }
    file->Header->RootTypeRef = SectionReference{
        rootType.Section, FlatOffset(state, rootType.Section, StreamAndOffset(rootType))};
    file->Header->RootObjectRef = SectionReference{
        rootObject.Section, FlatOffset(state, rootObject.Section, StreamAndOffset(rootObject))};
    file->Swapped = state->Target.LittleEndian ? 0 : 1;
    file->PointerBytes = state->Target.PointerBytes;
    state->SourcesTaken = true;
}

bool RootIsRawType(ConversionState* state, SectionReference rootType)
{
    if (!SourceInside(state, rootType.Section, rootType.Offset, 4))
        return false;
    return SourceWord(state, rootType.Section, rootType.Offset) == EndMember;
}

bool RunPass(ConversionState* state, Place* rootType, Place* rootObject)
{
    const FileHeader* header = state->File->Header;
    if (!TraverseTree(state, header->RootObjectRef, header->RootTypeRef, rootObject))
        return false;
    MapEntry* type = FindEntry(state, header->RootTypeRef, EntryKind::Type);
    if (!type)
        return false;
    *rootType = TargetOf(type);
    return true;
}

// Walks until a pass places every array whole: each repeat knows at least one array more,
// and no file holds more arrays than pointer fixups.
bool RunPasses(ConversionState* state, Place* rootType, Place* rootObject)
{
    for (uint32_t pass = 0; pass <= state->MapCapacity; ++pass)
    {
        state->ClaimsGrew = false;
        if (!RunPass(state, rootType, rootObject))
            return false;
        if (!state->ClaimsGrew)
            return true;
        ForgetPlaces(state);
    }
    return false;
}

bool ArgumentsValid(uint32_t sourcePointerBits, uint32_t targetPointerBits, const LoadedFile* file,
                    PointerFixup** pointerFixups, SwapFixup** swapFixups)
{
    bool bitsValid = (sourcePointerBits == 32 || sourcePointerBits == 64) &&
                     (targetPointerBits == 32 || targetPointerBits == 64);
    return bitsValid && file && file->Header && pointerFixups && swapFixups;
}

} // namespace

PlatformConversion* BeginPlatformConversion(uint32_t sourcePointerBits, bool sourceLittleEndian,
                                            uint32_t targetPointerBits, bool targetLittleEndian,
                                            bool omitTypeTree, LoadedFile* file, PointerFixup** pointerFixups,
                                            SwapFixup** swapFixups, const uint8_t* const* lentSections)
{
    if (!ArgumentsValid(sourcePointerBits, targetPointerBits, file, pointerFixups, swapFixups))
    {
        TARVO_LOG_PARAMETER_CHECK(Category);
        return nullptr;
    }
    ConversionState* state = NewConversionState(
        file, pointerFixups, lentSections, LayoutOf(sourcePointerBits, sourceLittleEndian),
        LayoutOf(targetPointerBits, targetLittleEndian), omitTypeTree);
    if (!state)
    {
        TARVO_LOG_ERROR(Category, "PlatformConversion unable to initialize conversion state");
        return nullptr;
    }
    bool ok = false;
    Place rootType = {}, rootObject = {};
    if (RootIsRawType(state, file->Header->RootTypeRef))
        TARVO_LOG_ERROR(Category,
                        "PlatformConversion: Cannot convert Raw File types (empty type as root object "
                        "type detected)");
    else if (!RunPasses(state, &rootType, &rootObject))
        TARVO_LOG_ERROR(Category, "PlatformConversion: Initial tree traversal failed");
    else if (!LayOutFlatSections(state))
        TARVO_LOG_ERROR(Category, "PlatformConversion unable to allocate converted streams");
    else if (!ReserveConvertedFixups(state, pointerFixups, swapFixups))
        TARVO_LOG_ERROR(Category, "PlatformConversion: Failed to write flattened sections and fixups");
    else
    {
        StoreResults(state, rootType, rootObject);
        ok = true;
    }
    if (ok)
        return state;
    FreeConversionState(state);
    return nullptr;
}

bool FlattenConvertedSections(PlatformConversion* conversion, bool plainSections)
{
    if (!conversion)
    {
        TARVO_LOG_PARAMETER_CHECK(Category);
        return false;
    }
    ConversionState* state = conversion;
    LoadedFile* file = state->File;
    for (int32_t i = 0; i < state->SectionCount; ++i)
    {
        bool wanted = plainSections ||
                      LoadedSectionHeader(file, i)->CompressionKind != SectionCompressionNone;
        if (wanted && !file->Sections[i] && !AllocateFlatSection(state, i))
        {
            FreeFlatSections(state);
            TARVO_LOG_ERROR(Category, "PlatformConversion unable to allocate converted streams");
            return false;
        }
    }
    uint8_t* destinations[MaxLoadedSectionCount];
    bool any = false;
    for (int32_t i = 0; i < state->SectionCount; ++i)
    {
        destinations[i] = state->Sections[i].Flat;
        any = any || destinations[i];
    }
    if (any)
        CopyPlacedRecords(state, destinations);
    for (int32_t i = 0; i < state->SectionCount; ++i)
    {
        if (state->Sections[i].Flat)
            file->Sections[i] = state->Sections[i].Flat;
        state->Sections[i].Flat = nullptr;
    }
    return true;
}

void CopyConvertedSections(const PlatformConversion* conversion, uint8_t* const* rooms)
{
    if (!conversion || !rooms)
    {
        TARVO_LOG_PARAMETER_CHECK(Category);
        return;
    }
    CopyPlacedRecords(conversion, rooms);
}

void StoreConvertedFixups(const PlatformConversion* conversion, PointerFixup** pointerFixups,
                          SwapFixup** swapFixups)
{
    if (!conversion || !pointerFixups || !swapFixups)
    {
        TARVO_LOG_PARAMETER_CHECK(Category);
        return;
    }
    uint8_t* pointerRooms[MaxLoadedSectionCount];
    uint8_t* swapRooms[MaxLoadedSectionCount];
    for (int32_t i = 0; i < conversion->SectionCount; ++i)
    {
        pointerRooms[i] = reinterpret_cast<uint8_t*>(pointerFixups[i]);
        swapRooms[i] = reinterpret_cast<uint8_t*>(swapFixups[i]);
    }
    WriteConvertedFixups(conversion, pointerRooms, swapRooms, false);
}

void CopyConvertedFixups(const PlatformConversion* conversion, uint8_t* const* pointerRooms,
                         uint8_t* const* swapRooms, bool reverse)
{
    if (!conversion || !pointerRooms || !swapRooms)
    {
        TARVO_LOG_PARAMETER_CHECK(Category);
        return;
    }
    WriteConvertedFixups(conversion, pointerRooms, swapRooms, reverse);
}

void EndPlatformConversion(PlatformConversion* conversion)
{
    if (conversion)
        FreeConversionState(conversion);
}

bool ConvertLoadedFilePlatform(uint32_t sourcePointerBits, bool sourceLittleEndian,
                               uint32_t targetPointerBits, bool targetLittleEndian, bool omitTypeTree,
                               LoadedFile* file, PointerFixup** pointerFixups, SwapFixup** swapFixups)
{
    PlatformConversion* conversion = BeginPlatformConversion(
        sourcePointerBits, sourceLittleEndian, targetPointerBits, targetLittleEndian, omitTypeTree, file,
        pointerFixups, swapFixups, nullptr);
    if (conversion)
        StoreConvertedFixups(conversion, pointerFixups, swapFixups);
    bool ok = conversion && FlattenConvertedSections(conversion, true);
    EndPlatformConversion(conversion);
    return ok;
}
