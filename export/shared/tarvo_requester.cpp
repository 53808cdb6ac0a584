/*
 * Builds groups and settings from stack allocators, then reads, changes and formats their values.
 * Each typed builder goes through NewSetting, which zeroes a record and appends it to its group's
 * list, and then fills in the union member for its kind. The accessors switch on that kind,
 * because it alone tells which union member is valid. The integer and float accessors pass kinds
 * to each other for conversion, and a range setting stores an index that its mapping turns into
 * the value others read.
 */
#include "export/shared/tarvo_requester.h"

#include "export/shared/tarvo_setting_value.h"
#include "rt/base/tarvo_number_text.h"
#include "rt/base/tarvo_stack_allocator.h"
#include "rt/base/tarvo_string.h"

#include <cstring>

int32_t IdentityMapping(int32_t index) { return index; }

// Index 4 gives 16 and so does index 36; index -1 is masked to 31 and sets only the sign bit.
int32_t PowerOfTwoMapping(int32_t index)
{
    // Masking keeps negative indices defined; the wrap is the mapping's own.
    return (int32_t)(1u << ((uint32_t)index & 31u));
}

// ---------------------------------------------------------------- builders

requester* NewRequester(MemoryArena* arena, StackAllocator* requesterPool, StackAllocator* settingPool,
                        uint32_t id, const char* name, requester* parent, const char* help)
{
    requester* group = (requester*)StackAllocatorPush(requesterPool, nullptr);
    if (!group)
        return nullptr;
    // The links must be null before the record is used, since the append code and the list walks
    // take null as the end.
    memset(group, 0, sizeof(*group));
    group->OwnerArena = arena;
    group->RequesterPool = requesterPool;
    group->SettingPool = settingPool;
    group->Name = name;
    group->Help = help;
    group->Id = id;
    // Appending at the tail keeps children in creation order. Without a parent the group is a root
    // that only the caller can reach.
    if (parent)
    {
        if (parent->LastChild)
            parent->LastChild->NextSibling = group;
        else
            parent->FirstChild = group;
        parent->LastChild = group;
    }
    return group;
}

setting* NewSetting(requester* group, uint32_t id, uint32_t detailLevel, const char* name, const char* help)
{
    // A null group is passed on as null, so the result of a failed NewRequester can be used here
    // without a test in between.
    if (!group)
        return nullptr;
    setting* created = (setting*)StackAllocatorPush(group->SettingPool, nullptr);
    if (!created)
        return nullptr;
    // Zeroing also leaves the kind at button_setting, the setting unlocked and without a
    // dependency; typed builders then overwrite the kind.
    memset(created, 0, sizeof(*created));
    created->Name = name;
    created->Help = help;
    created->Id = id;
    created->DetailLevel = detailLevel;
    if (group->LastSetting)
        group->LastSetting->Next = created;
    else
        group->FirstSetting = created;
    group->LastSetting = created;
    return created;
}

setting* NewBoolSetting(requester* group, uint32_t id, uint32_t detailLevel, const char* name,
                        uint8_t defaultValue, const char* help)
{
    setting* created = NewSetting(group, id, detailLevel, name, help);
    if (created)
    {
        created->Kind = bool_setting;
        // Normalised to 0 or 1, so a default of 5 is stored as 1.
        created->Value.Bool.Default = defaultValue ? 1 : 0;
        created->Value.Bool.Value = created->Value.Bool.Default;
    }
    return created;
}

setting* NewNumberSetting(requester* group, uint32_t id, uint32_t detailLevel, const char* name,
                          float minimum, float maximum, float defaultValue, const char* help)
{
    setting* created = NewSetting(group, id, detailLevel, name, help);
    if (created)
    {
        created->Kind = number_setting;
        created->Value.Number.Maximum = maximum;
        created->Value.Number.Minimum = minimum;
        // The default is stored as given and not clamped here, so it has to lie within the limits
        // already.
        created->Value.Number.Default = defaultValue;
        created->Value.Number.Value = defaultValue;
    }
    return created;
}

setting* NewNumberSettingFromInts(requester* group, uint32_t id, uint32_t detailLevel, const char* name,
                                  int32_t minimum, int32_t maximum, int32_t defaultValue, const char* help)
{
    // A float holds integers exactly only up to 16777216; 16777217 would be stored as 16777216.
    return NewNumberSetting(group, id, detailLevel, name, (float)minimum, (float)maximum, (float)defaultValue,
                            help);
}

setting* NewRangeSetting(requester* group, uint32_t id, uint32_t detailLevel, const char* name,
                         int32_t minimum, int32_t maximum, int32_t defaultIndex, range_mapping* mapping,
                         const char* help)
{
    setting* created = NewSetting(group, id, detailLevel, name, help);
    if (created)
    {
        created->Kind = range_setting;
        created->Value.Range.Maximum = maximum;
        created->Value.Range.Minimum = minimum;
        // The default is an index, not a mapped value: with PowerOfTwoMapping, a default of 3
        // reads as 8.
        created->Value.Range.Default = defaultIndex;
        created->Value.Range.Index = defaultIndex;
        // Never left null, because GetSettingInt calls the mapping without testing it.
        created->Value.Range.Mapping = mapping ? mapping : IdentityMapping;
    }
    return created;
}

setting* NewSeparatorSetting(requester* group, uint32_t id)
{
    setting* created = NewSetting(group, id, 0, nullptr, nullptr);
    if (created)
        created->Kind = separator_setting;
    return created;
}

static setting* NewComboboxWithOrder(requester* group, uint32_t id, uint32_t detailLevel, const char* name,
                                     const char* help, uint8_t sorted)
{
    setting* created = NewSetting(group, id, detailLevel, name, help);
    if (created)
    {
        created->Kind = combobox_setting;
        // Options and Selection stay null from the zeroing until their setters are called.
        created->Value.Combobox.Sorted = sorted;
    }
    return created;
}

setting* NewComboboxSetting(requester* group, uint32_t id, uint32_t detailLevel, const char* name,
                            const char* help)
{
    return NewComboboxWithOrder(group, id, detailLevel, name, help, 1);
}

setting* NewUnsortedComboboxSetting(requester* group, uint32_t id, uint32_t detailLevel, const char* name,
                                    const char* help)
{
    return NewComboboxWithOrder(group, id, detailLevel, name, help, 0);
}

void SetComboboxOptions(setting* combobox, requester* container)
{
    // The kind test protects the union: in a number setting the same bytes hold its limits and
    // value.
    if (combobox && combobox->Kind == combobox_setting)
        combobox->Value.Combobox.Options = container;
}

// The option is not looked up in the container. It should be one of its children, because a block
// stores only the option's id and reading searches for that id among them.
void SetComboboxSelection(setting* combobox, requester* option)
{
    if (combobox && combobox->Kind == combobox_setting)
        combobox->Value.Combobox.Selection = option;
}

// Returns the target so that a builder call can be wrapped directly; a null dependency removes the
// condition.
setting* SetSettingDependsOn(setting* target, setting* dependency)
{
    if (target)
        target->DependsOn = dependency;
    return target;
}

// ------------------------------------------------------------------ values

int32_t GetSettingInt(const setting* target)
{
    if (!target)
        return 0;
    switch (target->Kind)
    {
    case bool_setting:
        return target->Value.Bool.Value;
    case number_setting:
        // Half is added before the conversion, so 2.6 becomes 3.1 and reads as 3.
        return SaturateToInt32(target->Value.Number.Value + 0.5f);
    case range_setting:
        return target->Value.Range.Mapping(target->Value.Range.Index);
    default:
        return 0;
    }
}

float GetSettingFloat(const setting* target)
{
    if (!target)
        return 0.0f;
    switch (target->Kind)
    {
    case number_setting:
        return target->Value.Number.Value;
    case bool_setting:
    case range_setting:
        // Both kinds hold integers, so the integer accessor does the work and a range setting
        // yields its mapped value, not its index.
        return (float)GetSettingInt(target);
    default:
        return 0.0f;
    }
}

void SetSettingInt(setting* target, int32_t value)
{
    if (!target)
        return;
    switch (target->Kind)
    {
    case bool_setting:
        target->Value.Bool.Value = value != 0 ? 1 : 0;
        break;
    case number_setting:
        // Goes through the float setter to share its clamping. The two setters cannot call each
        // other endlessly, since each passes on only kinds that the other stores itself.
        SetSettingFloat(target, (float)value);
        break;
    case range_setting:
        // The value is in the terms GetSettingInt returns, so it has to be turned back into an
        // index before it is stored.
        target->Value.Range.Index = RangeIndexForValue(target->Value.Range, value);
        break;
    default:
        break;
    }
}

void SetSettingFloat(setting* target, float value)
{
    if (!target)
        return;
    switch (target->Kind)
    {
    case number_setting:
        target->Value.Number.Value = ClampNumber(target->Value.Number, value);
        break;
    case bool_setting:
    case range_setting:
        SetSettingInt(target, SaturateToInt32(value + 0.5f));
        break;
    default:
        break;
    }
}

// Returns true for null text as well, which is copied as an empty string; a filestring without
// text therefore still counts as formatted.
static bool CopyText(const char* text, char* buffer, uint32_t bufferSize)
{
    CopyStringBounded(buffer, bufferSize, text ? text : "");
    return true;
}

bool FormatSettingValue(const setting* target, char* buffer, uint32_t bufferSize)
{
    if (!target || !buffer || bufferSize == 0)
        return false;
    // Numbers and mapped range values share one path through a double, which represents every
    // float and int32_t exactly.
    double number = 0.0;
    switch (target->Kind)
    {
    case bool_setting:
        return CopyText(target->Value.Bool.Value ? "true" : "false", buffer, bufferSize);
    case filestring_setting:
        return CopyText(target->Value.FileString.Text, buffer, bufferSize);
    case combobox_setting:
        if (!target->Value.Combobox.Selection)
            return false;
        return CopyText(target->Value.Combobox.Selection->Name, buffer, bufferSize);
    case number_setting:
        number = target->Value.Number.Value;
        break;
    case range_setting:
        number = GetSettingInt(target);
        break;
    default:
        return false;
    }
    uint32_t length = FormatReal64(bufferSize, buffer, number, 10, 6, LowerCaseDigits);
    // The terminator is kept inside the buffer: with 8 bytes, a length of 3 ends at index 3 and a
    // length of 12 at index 7.
    buffer[length < bufferSize ? length : bufferSize - 1] = 0;
    return true;
}

// Every setting further along the chain must read as non-zero, while the target's own value does
// not count. If A depends on B and B on C, a zero C disables A and B but not C. A combobox reads
// as 0 and so disables whatever depends on it.
bool IsSettingEnabled(const setting* target)
{
    // The chain is walked, not recursed: a block can never make it cyclic,
    // but a long chain should not cost stack.
    for (const setting* at = target; at && at->DependsOn; at = at->DependsOn)
    {
        if (GetSettingInt(at->DependsOn) == 0)
            return false;
    }
    return true;
}

// Counts links, not settings: 0 without a dependency or for null, and 2 for A when A depends on B
// and B on C.
uint32_t GetDependencyDepth(const setting* target)
{
    uint32_t depth = 0;
    for (const setting* at = target; at && at->DependsOn; at = at->DependsOn)
        ++depth;
    return depth;
}
