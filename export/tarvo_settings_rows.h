#pragma once
// The row form in which the vocabulary tables are written: one row per
// setting in creation order, with its kind, detail level, default, limits
// or options, dependency and help text.

#include "export/shared/tarvo_requester.h"

#include <cstddef>

enum class row_kind : uint8_t
{
    boolean,
    number,
    number_from_ints,
    range,
    separator,
    combobox, // options listed alphabetically
    unsorted_combobox, // options listed in creation order
};

// A dependency on the setting handed to the builder rather than on a row.
constexpr uint32_t DependsOnEnabling = 0xFFFFFFFFu;

struct setting_row;
struct options_table;

struct row_span
{
    const setting_row* Rows;
    uint32_t Count;
};

struct option_row
{
    uint32_t Id;
    const char* Name;
    const char* Help;
    row_span Settings; // settings the option owns
};

struct options_table
{
    uint32_t ContainerId;
    const char* ContainerName;
    const option_row* Options;
    uint32_t Count;
    uint32_t DefaultOption;
};

struct setting_row
{
    uint32_t Id;
    const char* Name;
    row_kind Kind;
    uint32_t Detail;
    float Default; // bool 0/1, number value, range index
    float Minimum;
    float Maximum;
    range_mapping* Mapping;
    uint32_t DependsOn; // id of an earlier setting of the same group, or 0
    const options_table* Options;
    const char* Help;
};

template <size_t N>
constexpr row_span Rows(const setting_row (&rows)[N])
{
    return {rows, (uint32_t)N};
}

template <size_t N>
constexpr options_table Options(uint32_t containerId, const char* containerName,
                                const option_row (&options)[N], uint32_t defaultOption)
{
    return {containerId, containerName, options, (uint32_t)N, defaultOption};
}

constexpr setting_row Bool(uint32_t id, const char* name, uint32_t detail, uint32_t byDefault,
                           uint32_t dependsOn, const char* help)
{
    return {id, name, row_kind::boolean, detail, (float)byDefault, 0, 1, nullptr, dependsOn, nullptr, help};
}

constexpr setting_row Number(uint32_t id, const char* name, uint32_t detail, float byDefault, float minimum,
                             float maximum, uint32_t dependsOn, const char* help)
{
    return {id,      name,    row_kind::number, detail,  byDefault, minimum,
            maximum, nullptr, dependsOn,        nullptr, help};
}

constexpr setting_row NumberFromInts(uint32_t id, const char* name, uint32_t detail, int32_t byDefault,
                                     int32_t minimum, int32_t maximum, uint32_t dependsOn, const char* help)
{
    return {id,
            name,
            row_kind::number_from_ints,
            detail,
            (float)byDefault,
            (float)minimum,
            (float)maximum,
            nullptr,
            dependsOn,
            nullptr,
            help};
}

constexpr setting_row Range(uint32_t id, const char* name, uint32_t detail, int32_t byDefault,
                            int32_t minimum, int32_t maximum, range_mapping* mapping, uint32_t dependsOn,
                            const char* help)
{
    return {id,      name,      row_kind::range, detail, (float)byDefault, (float)minimum, (float)maximum,
            mapping, dependsOn, nullptr,         help};
}

constexpr setting_row Separator(uint32_t id, uint32_t dependsOn = 0)
{
    return {id, nullptr, row_kind::separator, 0, 0, 0, 0, nullptr, dependsOn, nullptr, nullptr};
}

constexpr setting_row Combobox(uint32_t id, const char* name, uint32_t detail, const options_table* options,
                               uint32_t dependsOn, const char* help)
{
    return {id, name, row_kind::combobox, detail, 0, 0, 0, nullptr, dependsOn, options, help};
}

constexpr setting_row UnsortedCombobox(uint32_t id, const char* name, uint32_t detail,
                                       const options_table* options, uint32_t dependsOn, const char* help)
{
    return {id, name, row_kind::unsorted_combobox, detail, 0, 0, 0, nullptr, dependsOn, options, help};
}

// Creates the rows under group, in order; enabling answers DependsOnEnabling.
// Stops at the first row that cannot be created.
bool AddSettingRows(requester* group, row_span rows, setting* enabling = nullptr);
// A combobox's container and options from a table, with the default option
// selected.
bool AddComboboxOptions(MemoryArena* arena, StackAllocator* requesterPool, StackAllocator* settingPool,
                        setting* combobox, const options_table& table);
// A fresh group requester without parent.
requester* NewGroup(MemoryArena* arena, StackAllocator* requesterPool, StackAllocator* settingPool,
                    uint32_t id, const char* name, const char* help);
