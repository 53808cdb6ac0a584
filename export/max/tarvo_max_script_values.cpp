/*
 * Sorts script values into argument kinds and keeps 8-bit copies of the textual ones.
 */
#include "export/max/tarvo_max_script_values.h"

namespace {

script_argument_kind KindOf(Value* value)
{
    if (value == keyarg_marker)
        return ScriptArgumentMarker;
    if (is_string(value))
        return ScriptArgumentString;
    if (is_name(value))
        return ScriptArgumentName;
    return ScriptArgumentOther;
}

} // namespace

CStr ScriptValueText(Value* value) { return MSTR_to_8bit(value->to_string()); }

script_arguments::script_arguments(Value** values, int count)
{
    const size_t n = count > 0 ? size_t(count) : 0;
    // Items point into these texts; reserving the full count keeps the vector from reallocating
    // and moving them.
    texts_.reserve(n);
    items_.reserve(n);
    for (size_t i = 0; i < n; ++i)
    {
        const script_argument_kind kind = KindOf(values[i]);
        const bool textual = kind == ScriptArgumentString || kind == ScriptArgumentName;
        // Other kinds get an empty placeholder, which keeps both vectors in step.
        texts_.push_back(textual ? ScriptValueText(values[i]) : CStr());
        items_.push_back({kind, textual ? texts_.back().data() : nullptr});
    }
}
