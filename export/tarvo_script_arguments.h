#pragma once
// The layout of a script command's arguments: positional arguments first, then the keyword
// marker and key and value pairs. The host side describes its script values in a neutral
// list (what kind each is and, for strings and names, its 8-bit text); the layouts below
// only give positions in that list, and never one past its end, whatever the list holds.

#include <cstdint>

enum script_argument_kind : uint8_t
{
    ScriptArgumentOther = 0, // numbers, booleans, scene objects, undefined
    ScriptArgumentString = 1,
    ScriptArgumentName = 2,
    ScriptArgumentMarker = 3,
};

struct script_argument
{
    script_argument_kind Kind;
    const char* Text; // the 8-bit text of a string or a name; null for every other kind
};

// 1-based position of the first keyword marker; 0 when there is none.
uint32_t FindKeywordMarker(const script_argument* arguments, uint32_t count);

enum keyed_layout_error : uint8_t
{
    KeyedLayoutOk = 0,
    // No arguments, no marker, or a key without its value: the command's keyed-argument text.
    KeyedLayoutNoKeyedArgument = 1,
    // A marker, but not where the command wants it: the command's usage text.
    KeyedLayoutMisplacedMarker = 2,
};

struct keyed_layout
{
    keyed_layout_error Error;
    uint32_t FirstKey; // index of the first key; key i is at FirstKey + 2i, its value after it
    uint32_t PairCount; // at least 1 when Ok
};

// A command whose first marker must stand at markerPosition (1-based) and be followed by
// complete key and value pairs.
keyed_layout ReadKeyedLayout(const script_argument* arguments, uint32_t count, uint32_t markerPosition);

enum export_layout_error : uint8_t
{
    ExportLayoutOk = 0,
    // "Arguments: <fileName> [attach:<attachFileName>]"
    ExportLayoutNoFileName = 1,
    // "Arguments: [-synthetic/-localSynthetic <name>] <fileName> [attach:<attachFileName>]"
    ExportLayoutBadArguments = 2,
};

struct export_layout
{
    export_layout_error Error;
    uint32_t FileName; // index; with one or two arguments it may be of any kind
    int32_t AttachFileName; // index of a string, -1 for none
    int32_t SceneRootBoneName; // index of a string, -1 for none
    uint8_t LocalRoot;
};

// [-synthetic <name> | -localSynthetic <name>] <fileName> [attach:<attachFileName>]
export_layout ReadExportLayout(const script_argument* arguments, uint32_t count);

// A key a command accepts and what it means to that command.
struct script_key
{
    const char* Text; // null ends a table
    uint32_t Role;
};

// The first row whose text matches the argument's text ignoring ASCII case; null for an
// argument without text or when no row matches.
const script_key* FindScriptKey(const script_key* table, const script_argument& key);
