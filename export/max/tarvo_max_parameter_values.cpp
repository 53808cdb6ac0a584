/*
 * Reads a recorded parameter's name and its values at the tool's current time. A record is served
 * by its host parameter block if it has one, otherwise by its sampler, which is asked for a single
 * output by passing null for the others. With neither source the name is empty and the values stay
 * as the caller left them.
 */
#include "export/max/tarvo_max_parameter_values.h"

#include "export/max/tarvo_max_text.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_string_table.h"

#include <algorithm>
#include <initializer_list>

namespace {

// The value starts zeroed, so a read that stores nothing gives zeros. GetValue narrows the
// interval it is handed, so every read starts again from FOREVER.
template <class Value>
Value ReadBlockValue(IParamBlock2* block, ParamID id, TimeValue t)
{
    Value value{};
    Interval valid = FOREVER;
    block->GetValue(id, t, value, valid);
    return value;
}

void PutComponents(float* values, std::initializer_list<float> components)
{
    std::copy(components.begin(), components.end(), values);
}

// The cases must stay in step with ParameterComponentCount, whose result the walk stores in the
// record: type 3 counts 3 and writes values[0] to values[2], type 22 counts 4 and writes values[3]
// as well. Integer types are converted, so 7 is stored as 7.0.
void SampleBlockParameter(float* values, IParamBlock2* block, ParamID id, TimeValue t)
{
    switch (block->GetParameterType(id))
    {
    case 0:
    case 5:
    case 6:
    case 7:
    case 11:
        values[0] = ReadBlockValue<float>(block, id, t);
        break;
    case 1:
    case 4:
    case 12:
    case 13:
    case 19:
        values[0] = float(ReadBlockValue<int>(block, id, t));
        break;
    case 2:
    case 10: {
        const Color color = ReadBlockValue<Color>(block, id, t);
        PutComponents(values, {color.r, color.g, color.b});
        break;
    }
    case 3: {
        const Point3 point = ReadBlockValue<Point3>(block, id, t);
        PutComponents(values, {point.x, point.y, point.z});
        break;
    }
    case 22: {
        const Point4 point = ReadBlockValue<Point4>(block, id, t);
        PutComponents(values, {point.x, point.y, point.z, point.w});
        break;
    }
    case 23: {
        const AColor color = ReadBlockValue<AColor>(block, id, t);
        PutComponents(values, {color.r, color.g, color.b, color.a});
        break;
    }
    default:
        break; // a type without a track writes nothing
    }
}

} // namespace

// The caller's buffer must hold ParameterNameCapacity bytes, since the last of them is written
// whatever the name's length.
void ParameterHostName(max_tool_interface* tool, parameter_record* parameter, char* name)
{
    name[0] = 0;
    if (parameter->HostParameterBlock)
    {
        IParamBlock2* block = static_cast<IParamBlock2*>(parameter->HostParameterBlock);
        MSTR local = block->GetLocalName(ParamID(parameter->ParameterId));
        HostTextToNarrow(local.data(), name, ParameterNameCapacity);
    }
    else if (parameter->Sampler)
    {
        parameter->Sampler(tool, parameter, nullptr, nullptr, name);
    }
    name[ParameterNameCapacity - 1] = 0;
}

const char* ToolGetParameterName(max_tool_interface* tool, parameter_record* parameter, StringTable* strings)
{
    char name[ParameterNameCapacity];
    ParameterHostName(tool, parameter, name);
    // Interning gives the caller a name that outlives the stack buffer.
    return StringTableIntern(strings, name);
}

void ToolSampleParameter(float* values, max_tool_interface* tool, parameter_record* parameter)
{
    if (parameter->HostParameterBlock)
        SampleBlockParameter(values, static_cast<IParamBlock2*>(parameter->HostParameterBlock),
                             ParamID(parameter->ParameterId), tool->CurrentTime);
    else if (parameter->Sampler)
        parameter->Sampler(tool, parameter, nullptr, values, nullptr);
}

bool ToolIsParameterAlwaysKept(max_tool_interface* tool, parameter_record* parameter)
{
    return parameter->AlwaysKept != 0;
}
