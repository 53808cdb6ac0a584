// Random typed argument lists, as a script may pass them, through every layout the commands
// read. Each layout must give a usage error or a parse whose positions lie inside the list
// and hold what the parse says they hold.
//
// Each input byte is one argument: its low two bits choose the kind, the rest the text of a
// string or a name among a few that the layouts look for.

#include "export/tarvo_script_arguments.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

const char* const Texts[] = {"-synthetic", "-localSynthetic", "attach", "ATTACH", "out.tv2",
                             "",           "-SYNTHETIC",      "mesh"};

void Require(bool holds)
{
    if (!holds)
        __builtin_trap();
}

void CheckKeyed(const std::vector<script_argument>& arguments, uint32_t markerPosition)
{
    const uint32_t count = uint32_t(arguments.size());
    const keyed_layout layout = ReadKeyedLayout(arguments.data(), count, markerPosition);
    if (layout.Error != KeyedLayoutOk)
        return;
    Require(layout.PairCount >= 1);
    Require(layout.FirstKey == markerPosition);
    Require(arguments[markerPosition - 1].Kind == ScriptArgumentMarker);
    Require(FindKeywordMarker(arguments.data(), count) == markerPosition);
    Require(layout.FirstKey + 2 * layout.PairCount == count);
}

void CheckExport(const std::vector<script_argument>& arguments)
{
    const uint32_t count = uint32_t(arguments.size());
    const export_layout layout = ReadExportLayout(arguments.data(), count);
    if (layout.Error != ExportLayoutOk)
        return;
    Require(layout.FileName < count);
    if (count >= 3)
        Require(arguments[layout.FileName].Kind == ScriptArgumentString);
    for (int32_t index : {layout.AttachFileName, layout.SceneRootBoneName})
    {
        Require(index >= -1 && index < int32_t(count));
        if (index >= 0)
            Require(arguments[uint32_t(index)].Kind == ScriptArgumentString &&
                    arguments[uint32_t(index)].Text);
    }
    Require(layout.LocalRoot <= 1 && (layout.SceneRootBoneName >= 0 || layout.LocalRoot == 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<script_argument> arguments;
    arguments.reserve(size);
    for (size_t i = 0; i < size; ++i)
    {
        const script_argument_kind kind = script_argument_kind(data[i] & 3);
        const bool textual = kind == ScriptArgumentString || kind == ScriptArgumentName;
        arguments.push_back(
            {kind, textual ? Texts[(data[i] >> 2) % (sizeof(Texts) / sizeof(Texts[0]))] : nullptr});
    }
    // Exactly sized, so that a read past the list is a sanitizer's finding.
    arguments.shrink_to_fit();
    for (uint32_t marker = 1; marker <= 3; ++marker)
        CheckKeyed(arguments, marker);
    CheckExport(arguments);
    const script_key keys[] = {{"attach", 1}, {"mesh", 2}, {nullptr, 0}};
    for (const script_argument& argument : arguments)
    {
        const script_key* key = FindScriptKey(keys, argument);
        Require(!key || argument.Text);
    }
    return 0;
}
