/*
 * Turns a flat list of script arguments into positions that a command can index, and looks up the
 * keys found there. ReadKeyedLayout finds the marker and checks that whole pairs follow it;
 * FindScriptKey can then map each key to a table row. ReadExportLayout handles the export
 * command's own grammar.
 */
#include "export/tarvo_script_arguments.h"

#include "rt/base/tarvo_string.h"

namespace {

bool IsString(const script_argument& argument) { return argument.Kind == ScriptArgumentString; }

bool TextIs(const script_argument& argument, const char* text)
{
    return argument.Text != nullptr && StringsMatchIgnoringCase(argument.Text, text);
}

keyed_layout KeyedError(keyed_layout_error error) { return {error, 0, 0}; }

export_layout ExportError(export_layout_error error) { return {error, 0, -1, -1, 0}; }

} // namespace

uint32_t FindKeywordMarker(const script_argument* arguments, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (arguments[i].Kind == ScriptArgumentMarker)
            return i + 1;
    }
    return 0;
}

keyed_layout ReadKeyedLayout(const script_argument* arguments, uint32_t count, uint32_t markerPosition)
{
    const uint32_t marker = FindKeywordMarker(arguments, count);
    if (marker == 0)
        return KeyedError(KeyedLayoutNoKeyedArgument);
    if (marker != markerPosition)
        return KeyedError(KeyedLayoutMisplacedMarker);
    // Pairs are read two at a time: a lone key at the end has no value to read.
    const uint32_t keyed = count - marker;
    if (keyed == 0 || keyed % 2 != 0)
        return KeyedError(KeyedLayoutNoKeyedArgument);
    // The 1-based marker position is also the 0-based index of the argument after it. With 6
    // arguments and the marker at index 1, marker is 2, so the first key is at index 2 and 4 / 2
    // pairs follow.
    return {KeyedLayoutOk, marker, keyed / 2};
}

export_layout ReadExportLayout(const script_argument* arguments, uint32_t count)
{
    if (count == 0)
        return ExportError(ExportLayoutNoFileName);
    export_layout layout = {ExportLayoutOk, 0, -1, -1, 0};
    if (count <= 2)
        return layout;
    if (IsString(arguments[0]) && IsString(arguments[1]))
    {
        const bool local = TextIs(arguments[0], "-localSynthetic");
        if (local || TextIs(arguments[0], "-synthetic"))
        {
            layout.SceneRootBoneName = 1;
            layout.LocalRoot = local ? 1 : 0;
            layout.FileName = 2;
        }
    }
    // At least three arguments are present here, so even after a flag and its name there is one
    // left at first.
    const uint32_t first = layout.FileName;
    const uint32_t remaining = count - first;
    if (!IsString(arguments[first]))
        return ExportError(ExportLayoutNoFileName);
    if (remaining == 1)
        return layout;
    // remaining includes the file name, so 4 means name, marker, key and value. Testing it first
    // keeps first + 3 inside the list: with a flag and 6 arguments, first is 2 and the attach file
    // is at 5.
    const bool attached = remaining == 4 && arguments[first + 1].Kind == ScriptArgumentMarker &&
                          TextIs(arguments[first + 2], "attach") && IsString(arguments[first + 3]);
    if (!attached)
        return ExportError(ExportLayoutBadArguments);
    layout.AttachFileName = int32_t(first + 3);
    return layout;
}

const script_key* FindScriptKey(const script_key* table, const script_argument& key)
{
    if (key.Text == nullptr)
        return nullptr;
    for (const script_key* row = table; row->Text != nullptr; ++row)
    {
        if (StringsMatchIgnoringCase(row->Text, key.Text))
            return row;
    }
    return nullptr;
}
