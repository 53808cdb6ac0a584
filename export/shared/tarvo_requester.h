#pragma once
// A requester is a named group of typed, lockable export settings that may
// own child groups. The same record serves as the template of a settings
// category, the working copy one scene object owns, a combobox's options
// container and each option inside it. Settings are known everywhere else by
// their numeric identifier.

#include <cstdint>

struct MemoryArena;
struct StackAllocator;
struct requester;
struct setting;

// Stored in blocks and compared by value: the numbers are part of the format.
enum setting_kind : uint32_t
{
    button_setting = 0,
    bool_setting = 1,
    number_setting = 2,
    label_setting = 3,
    range_setting = 4,
    filestring_setting = 5,
    separator_setting = 6,
    combobox_setting = 7,
};

// Maps a range setting's index to the value the rest of the system reads.
typedef int32_t range_mapping(int32_t index);
int32_t IdentityMapping(int32_t index);
int32_t PowerOfTwoMapping(int32_t index); // 1 << (index mod 32)

struct requester
{
    MemoryArena* OwnerArena; // kept for the owner, unused here
    StackAllocator* RequesterPool; // where this record and its copies come from
    StackAllocator* SettingPool;
    const char* Name; // static vocabulary text, not owned
    const char* Help; // or null
    uint32_t Id; // group id, or the option id a combobox reports
    requester* FirstChild;
    requester* LastChild;
    setting* FirstSetting; // creation order: pane order and block order
    setting* LastSetting;
    requester* NextSibling;
};

struct bool_value
{
    uint8_t Default;
    uint8_t Value;
};

struct number_value
{
    float Maximum;
    float Minimum;
    float Default;
    float Value;
};

struct range_value
{
    int32_t Maximum;
    int32_t Minimum;
    int32_t Default;
    int32_t Index;
    range_mapping* Mapping;
};

struct filestring_value
{
    void* Unused;
    const char* Text;
};

struct combobox_value
{
    requester* Options; // the container; its children are the options
    requester* Selection; // one of the options, or null
    uint8_t Sorted; // the pane lists the options alphabetically
};

struct setting
{
    const char* Name; // either may be null; a separator has neither
    const char* Help;
    uint32_t Id;
    uint8_t Locked; // 0 or 1: kept when values are propagated without force
    setting* DependsOn;
    mutable setting* CopyLink; // scratch of a running CopyRequester, else null
    uint32_t DetailLevel; // 0 always shown, 1 only in the detailed interface
    setting_kind Kind;
    union
    {
        bool_value Bool;
        number_value Number;
        range_value Range;
        filestring_value FileString;
        combobox_value Combobox;
    } Value;
    setting* Next;
};

// Builders: the new record, or null when a pool cannot grow or the
// requester is null.
requester* NewRequester(MemoryArena* arena, StackAllocator* requesterPool, StackAllocator* settingPool,
                        uint32_t id, const char* name, requester* parent, const char* help);
setting* NewSetting(requester* group, uint32_t id, uint32_t detailLevel, const char* name, const char* help);
setting* NewBoolSetting(requester* group, uint32_t id, uint32_t detailLevel, const char* name,
                        uint8_t defaultValue, const char* help);
setting* NewNumberSetting(requester* group, uint32_t id, uint32_t detailLevel, const char* name,
                          float minimum, float maximum, float defaultValue, const char* help);
setting* NewNumberSettingFromInts(requester* group, uint32_t id, uint32_t detailLevel, const char* name,
                                  int32_t minimum, int32_t maximum, int32_t defaultValue, const char* help);
setting* NewRangeSetting(requester* group, uint32_t id, uint32_t detailLevel, const char* name,
                         int32_t minimum, int32_t maximum, int32_t defaultIndex, range_mapping* mapping,
                         const char* help);
setting* NewSeparatorSetting(requester* group, uint32_t id);
setting* NewComboboxSetting(requester* group, uint32_t id, uint32_t detailLevel, const char* name,
                            const char* help);
setting* NewUnsortedComboboxSetting(requester* group, uint32_t id, uint32_t detailLevel, const char* name,
                                    const char* help);
// Both do nothing unless the setting is a combobox.
void SetComboboxOptions(setting* combobox, requester* container);
void SetComboboxSelection(setting* combobox, requester* option);
setting* SetSettingDependsOn(setting* target, setting* dependency);

// Values. Conversions to integers saturate; NaN converts to 0.
int32_t GetSettingInt(const setting* target);
float GetSettingFloat(const setting* target);
void SetSettingInt(setting* target, int32_t value);
void SetSettingFloat(setting* target, float value);
// Always NUL-terminates within the buffer; false (buffer untouched) when the
// value has no text: a combobox without selection, a button, a label or a
// separator.
bool FormatSettingValue(const setting* target, char* buffer, uint32_t bufferSize);
bool IsSettingEnabled(const setting* target);
uint32_t GetDependencyDepth(const setting* target);
