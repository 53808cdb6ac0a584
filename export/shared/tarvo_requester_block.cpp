/*
 * Flattens a requester tree into a block and reads such a block back into a tree that already
 * exists. A block is the magic word, a count with its setting entries, then a count with its child
 * entries; an entry is an id, a size and a body, and comboboxes and child groups nest whole blocks
 * in theirs. Reading matches entries by id, steps over unknown ones by their size, and walks the
 * data once to check it and again to store it. The writer has no bound of its own, so the buffer
 * must first be sized with RequesterBlockSize.
 */
#include "export/shared/tarvo_requester_block.h"

#include "export/shared/tarvo_requester_lookup.h"
#include "export/shared/tarvo_setting_value.h"
#include "rt/base/tarvo_log.h"

#include <cstring>

namespace {

// The id word and the size word in front of each body.
constexpr uint32_t EntryHeaderBytes = 8;
// The lock word and the value word.
constexpr uint32_t PairPayloadBytes = 8;
constexpr uint32_t LockOnlyPayloadBytes = 4;

// Sizing and writing both filter through this test; if they disagreed, the computed size would not
// match the bytes written.
bool IsSerialised(const setting* at)
{
    return at->Kind == bool_setting || at->Kind == number_setting || at->Kind == range_setting ||
           at->Kind == combobox_setting;
}

uint32_t FloatBits(float value)
{
    // Copying the bytes keeps the exact bit pattern without breaking the aliasing rules; 1.0f
    // becomes 0x3F800000.
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float BitsFloat(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// Must match what WritePayload emits, because the size is written ahead of the payload. A bool
// takes 8 bytes; a combobox whose container is empty takes 8 + 12 = 20.
uint32_t PayloadSize(const setting* at)
{
    if (at->Kind != combobox_setting)
        return PairPayloadBytes;
    if (!at->Value.Combobox.Options)
        return LockOnlyPayloadBytes;
    return PairPayloadBytes + RequesterBlockSize(at->Value.Combobox.Options);
}

uint8_t* WritePayload(const setting* at, uint8_t* out)
{
    switch (at->Kind)
    {
    case bool_setting:
        out = WriteBlockWord(out, at->Locked ? 1 : 0);
        return WriteBlockWord(out, at->Value.Bool.Value ? 1 : 0);
    case number_setting:
        // A number setting stores its lock as a float, unlike the other kinds, and ReadPayload
        // decodes it the same way.
        out = WriteBlockWord(out, FloatBits(at->Locked ? 1.0f : 0.0f));
        return WriteBlockWord(out, FloatBits(at->Value.Number.Value));
    case range_setting:
        out = WriteBlockWord(out, at->Locked ? 1 : 0);
        // The index is stored rather than the mapped value, so reading needs no reverse mapping.
        return WriteBlockWord(out, (uint32_t)at->Value.Range.Index);
    default: {
        const combobox_value& combo = at->Value.Combobox;
        out = WriteBlockWord(out, at->Locked ? 1 : 0);
        if (!combo.Options)
            return out;
        // Id 0 means no selection, so selectable options need non-zero ids.
        out = WriteBlockWord(out, combo.Selection ? combo.Selection->Id : 0);
        return WriteRequesterBlock(combo.Options, out);
    }
    }
}

uint32_t ReadWordAt(const uint8_t* at)
{
    // Assembled byte by byte, so neither alignment nor the machine's byte order matters: 2A 01 00
    // 00 gives 298. Callers make sure that four bytes are there.
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

// A nested block bounded by its entry: damage stays inside it.
void ReadNestedBlock(requester* group, const uint8_t* data, uint32_t size, bool apply)
{
    // The failure is not passed on, so the outer walk continues. Logging only while applying
    // avoids a second report from the checking walk.
    if (!ReadBoundedRequesterBlock(group, data, size, apply) && apply)
        TARVO_LOG_ERROR(LogCategoryExporter, TARVO_CORRUPTED_SETTINGS_TEXT);
}

bool ReadComboboxPayload(setting* target, const uint8_t* payload, uint32_t size, bool apply)
{
    // Accepts exactly 4 bytes or at least 8; sizes such as 0 or 6 fail the enclosing block.
    if (size != LockOnlyPayloadBytes && size < PairPayloadBytes)
        return false;
    combobox_value& combo = target->Value.Combobox;
    if (apply)
        target->Locked = ReadWordAt(payload) != 0;
    if (size == LockOnlyPayloadBytes || !combo.Options)
        return true;
    uint32_t selectedId = ReadWordAt(payload + 4);
    ReadNestedBlock(combo.Options, payload + PairPayloadBytes, size - PairPayloadBytes, apply);
    // A stored 0 leaves the present selection as it is.
    if (apply && selectedId != 0)
        combo.Selection = FindChildRequesterById(combo.Options, selectedId);
    return true;
}

bool ReadPayload(setting* target, const uint8_t* payload, uint32_t size, bool apply)
{
    if (target->Kind == combobox_setting)
        return ReadComboboxPayload(target, payload, size, apply);
    if (!IsSerialised(target))
        return true; // never written; whatever is stored is skipped
    // A longer payload passes and its tail is ignored, since the cursor has already moved by the
    // stored size.
    if (size < PairPayloadBytes)
        return false;
    // The check covers sizes only. Values outside the limits do not reject a block; they are
    // fitted when applied.
    if (!apply)
        return true;
    uint32_t first = ReadWordAt(payload);
    uint32_t second = ReadWordAt(payload + 4);
    switch (target->Kind)
    {
    case bool_setting:
        target->Locked = first != 0;
        target->Value.Bool.Value = second != 0;
        break;
    case number_setting: {
        float lock = BitsFloat(first);
        target->Locked = lock == lock && lock != 0.0f; // NaN reads as unlocked
        // The block carries no limits, so the value is fitted to those of the existing setting.
        target->Value.Number.Value = ClampNumber(target->Value.Number, BitsFloat(second));
        break;
    }
    default:
        target->Locked = first != 0;
        target->Value.Range.Index = ClampRangeIndex(target->Value.Range, (int32_t)second);
        break;
    }
    return true;
}

bool WalkSettingEntries(block_cursor& cursor, requester* group)
{
    uint32_t count;
    if (!ReadBlockEntryCount(cursor, &count))
        return false;
    for (uint32_t entry = 0; entry < count; ++entry)
    {
        uint32_t id, size;
        const uint8_t* payload;
        if (!ReadBlockEntry(cursor, &id, &payload, &size))
            return false;
        // An id the group does not know is no error: ReadBlockEntry has already moved past its
        // body.
        setting* target = FindSettingById(group, id);
        if (target && !ReadPayload(target, payload, size, cursor.Apply))
            return false;
    }
    return true;
}

bool WalkChildEntries(block_cursor& cursor, requester* group)
{
    uint32_t count;
    if (!ReadBlockEntryCount(cursor, &count))
        return false;
    for (uint32_t entry = 0; entry < count; ++entry)
    {
        uint32_t id, size;
        const uint8_t* body;
        if (!ReadBlockEntry(cursor, &id, &body, &size))
            return false;
        if (requester* child = FindChildRequesterById(group, id))
            ReadNestedBlock(child, body, size, cursor.Apply);
    }
    return true;
}

} // namespace

uint8_t* WriteBlockWord(uint8_t* at, uint32_t word)
{
    at[0] = (uint8_t)word;
    at[1] = (uint8_t)(word >> 8);
    at[2] = (uint8_t)(word >> 16);
    at[3] = (uint8_t)(word >> 24);
    return at + 4;
}

bool ReadBlockWord(block_cursor& cursor, uint32_t* word)
{
    // Comparing the distance avoids forming a pointer beyond the end of the data.
    if (cursor.End - cursor.At < 4)
        return false;
    *word = ReadWordAt(cursor.At);
    cursor.At += 4;
    return true;
}

// A null group counts 12 bytes, just as the writer emits the magic and two zero counts for it. A
// group with one bool setting and one empty child takes 12 + (8 + 8) + (8 + 12) = 48.
uint32_t RequesterBlockSize(const requester* group)
{
    uint32_t size = 12; // magic and the two counts
    if (!group)
        return size;
    for (const setting* at = group->FirstSetting; at; at = at->Next)
    {
        if (IsSerialised(at))
            size += EntryHeaderBytes + PayloadSize(at);
    }
    for (const requester* child = group->FirstChild; child; child = child->NextSibling)
        size += EntryHeaderBytes + RequesterBlockSize(child);
    return size;
}

uint8_t* WriteRequesterBlock(const requester* group, uint8_t* buffer)
{
    uint8_t* out = WriteBlockWord(buffer, RequesterBlockMagic);
    // The count's place is held open and filled after the loop, when the number of settings that
    // were not skipped is known.
    uint8_t* settingCount = out;
    out += 4;
    uint32_t entries = 0;
    for (const setting* at = group ? group->FirstSetting : nullptr; at; at = at->Next)
    {
        if (!IsSerialised(at))
            continue;
        out = WriteBlockWord(out, at->Id);
        out = WriteBlockWord(out, PayloadSize(at));
        out = WritePayload(at, out);
        ++entries;
    }
    WriteBlockWord(settingCount, entries);
    uint8_t* childCount = out;
    out += 4;
    entries = 0;
    for (const requester* child = group ? group->FirstChild : nullptr; child; child = child->NextSibling)
    {
        out = WriteBlockWord(out, child->Id);
        out = WriteBlockWord(out, RequesterBlockSize(child));
        out = WriteRequesterBlock(child, out);
        ++entries;
    }
    WriteBlockWord(childCount, entries);
    return out;
}

// Each entry needs at least its header: a count the bytes left cannot hold
// is damage, caught before any loop runs over it.
bool ReadBlockEntryCount(block_cursor& cursor, uint32_t* count)
{
    uint32_t stored;
    if (!ReadBlockWord(cursor, &stored))
        return false;
    // A negative count reads as an empty list, not as damage: 0xFFFFFFFF becomes -1 and then 0.
    int32_t signedCount = (int32_t)stored;
    *count = signedCount > 0 ? (uint32_t)signedCount : 0;
    // With 20 bytes left, at most 2 entries can follow.
    return *count <= (uint32_t)(cursor.End - cursor.At) / EntryHeaderBytes;
}

bool ReadBlockEntry(block_cursor& cursor, uint32_t* id, const uint8_t** body, uint32_t* size)
{
    if (!ReadBlockWord(cursor, id) || !ReadBlockWord(cursor, size))
        return false;
    // The size is compared with the bytes left before it is added, so a huge value cannot carry
    // the cursor out of the data.
    if (*size > (uint32_t)(cursor.End - cursor.At))
        return false;
    *body = cursor.At;
    cursor.At += *size;
    return true;
}

bool WalkRequesterBlock(block_cursor& cursor, requester* group)
{
    uint32_t magic;
    if (!ReadBlockWord(cursor, &magic) || magic != RequesterBlockMagic)
        return false;
    // The order is fixed: the setting walk must leave the cursor on the child count.
    return WalkSettingEntries(cursor, group) && WalkChildEntries(cursor, group);
}

bool ReadBoundedRequesterBlock(requester* group, const uint8_t* data, uint32_t size, bool apply)
{
    if (!data)
        return false;
    block_cursor check = {data, data + size, false};
    if (!WalkRequesterBlock(check, group))
        return false;
    if (!apply)
        return true;
    // The second walk starts again at data, as the first one has used up its own cursor.
    block_cursor cursor = {data, data + size, true};
    return WalkRequesterBlock(cursor, group);
}

const uint8_t* ReadRequesterBlock(requester* group, const uint8_t* data, uint32_t size)
{
    block_cursor check = {data, data ? data + size : data, false};
    if (!data || !WalkRequesterBlock(check, group))
    {
        TARVO_LOG_ERROR(LogCategoryExporter, TARVO_CORRUPTED_SETTINGS_TEXT);
        return nullptr;
    }
    block_cursor cursor = {data, data + size, true};
    // The result needs no test, because the same bytes have just passed the same structural
    // checks.
    WalkRequesterBlock(cursor, group);
    // May lie before data + size, since bytes after the block are allowed and left to the caller.
    return cursor.At;
}
