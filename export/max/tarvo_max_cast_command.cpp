/*
 * Turns keyed script arguments into cast parameters and two node lists, then runs the cast on
 * graphs built from those lists. The pairs are read one by one into a cast_request, whose
 * parameters point into texts and arrays that the request itself owns. A cast_scene then builds
 * both graphs through one tool object and passes them to RunNormalCasting. Errors leave as
 * exceptions, so cleanup rests on destructors and on the order in which the locals are declared.
 */
#include "export/max/tarvo_max_cast_command.h"

#include "export/max/tarvo_max_help_command.h"
#include "export/max/tarvo_max_scene_walk.h"
#include "export/max/tarvo_max_script_scopes.h"
#include "export/max/tarvo_max_script_values.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_cast_options.h"
#include "export/tarvo_downcast.h"
#include "export/winxx/tarvo_export_operations.h"

#include <deque>
#include <vector>

namespace {

constexpr const char* kCastingPage = "/tarvo/casting.html";

[[noreturn]] void RaiseWithHelpPage(const MCHAR* message)
{
    OpenDocumentationPage(kCastingPage);
    throw RuntimeError(message);
}

// What the arguments make of a cast: its parameters, the texts and name lists they point
// at, and the two node lists.
struct cast_request
{
    cast_parameters Parameters;
    // State keeps raw pointers into these two arrays, so they must not be resized after
    // construction, and a copied request would still point into the original.
    std::vector<const char*> Channels;
    std::vector<const char*> Materials;
    cast_option_state State;
    std::deque<CStr> Texts; // a deque: the parameters point into texts already taken
    INodeTab LowRes;
    INodeTab HighRes;

    explicit cast_request(int32_t room) : Channels(size_t(room)), Materials(size_t(room))
    {
        InitCastParameters(&Parameters);
        State = {Channels.data(), Materials.data(), room, 1.0f};
    }
};

cast_option_value ConvertValue(cast_request* request, cast_value_kind kind, Value* value)
{
    cast_option_value converted = {};
    switch (kind)
    {
    case CastValueInteger:
        converted.Integer = value->to_int();
        break;
    case CastValueFloat:
        converted.Float = value->to_float();
        break;
    case CastValueBoolean:
        converted.Boolean = value->to_bool() ? 1 : 0;
        break;
    case CastValueText:
        request->Texts.push_back(ScriptValueText(value));
        converted.Text = request->Texts.back().data();
        break;
    default:
        break;
    }
    return converted;
}

void ReadOption(cast_request* request, const script_argument& key, Value* value)
{
    const script_key* row = FindScriptKey(CastOptionKeys, key);
    if (!row)
    {
        OpenDocumentationPage(kCastingPage);
        ListenerPrint(_M("Unrecognized option \"%hs\"\n"), key.Text ? key.Text : "");
        throw RuntimeError(_M("Unrecognized option"));
    }
    const cast_value_kind kind = CastOptionValueKind(row->Role);
    // Nodes never reach ApplyCastOption: they are appended to a list, so repeating the toMesh key
    // adds another low-resolution mesh instead of replacing the first.
    if (kind == CastValueNode)
    {
        INode* node = value->to_node();
        (row->Role == CastOptionToMesh ? request->LowRes : request->HighRes).Append(1, &node);
        return;
    }
    switch (
        ApplyCastOption(&request->Parameters, &request->State, row->Role, ConvertValue(request, kind, value)))
    {
    // No break is needed after either error case, because RaiseWithHelpPage does not return.
    case CastOptionBadOutputFormat:
        RaiseWithHelpPage(_M("Unrecognized bump output format"));
    case CastOptionBadSide:
        RaiseWithHelpPage(_M("uPixels and vPixels take 1 to 32767 texels"));
    default:
        break;
    }
}

// The tool object and the two graphs, freed on every way out.
class cast_scene
{
public:
    explicit cast_scene(cast_request* request)
    {
        tool_ = ToolCreateObject(0, nullptr, 0);
        if (!tool_)
            throw RuntimeError(_M("Unable to parse MAX DAG"));
        low_ = ToolBuildNodeGraphFromNodes(tool_, request->LowRes);
        // The second graph is tried only when the first was built, so one test below covers both
        // failures.
        high_ = low_ ? ToolBuildNodeGraphFromNodes(tool_, request->HighRes) : nullptr;
        if (!low_ || !high_)
        {
            // A constructor that throws never gets its destructor run, so whatever was built so
            // far has to be freed here.
            Free();
            throw RuntimeError(_M("Unable to create MAX scene graph"));
        }
    }
    ~cast_scene() { Free(); }
    cast_scene(const cast_scene&) = delete;
    cast_scene& operator=(const cast_scene&) = delete;

    void Cast(const cast_parameters* parameters)
    {
        RunNormalCasting(tool_, GetCOREInterface()->GetMAXHWnd(), low_, high_, parameters);
    }

private:
    // The graphs go before the tool object, which is needed to free them. Clearing the pointers
    // makes a second call harmless.
    void Free()
    {
        if (low_)
            ToolFreeNodeGraph(tool_, low_);
        if (high_)
            ToolFreeNodeGraph(tool_, high_);
        if (tool_)
            ToolFreeObject(tool_);
        low_ = high_ = nullptr;
        tool_ = nullptr;
    }

    max_tool_interface* tool_ = nullptr;
    tool_node_graph* low_ = nullptr;
    tool_node_graph* high_ = nullptr;
};

} // namespace

// True once the cast has run, also when it was cancelled or made nothing.
Value* TarvoCastCommand(Value** args, int count)
{
    // Declared first so that it is destroyed last, after the request and the scene have given back
    // their memory.
    leak_check_scope leaks;
    const script_arguments arguments(args, count);
    // A key without its value is no keyed argument either: pairs are read two at a time.
    const keyed_layout layout = ReadKeyedLayout(arguments.Items(), arguments.Count(), 1);
    if (layout.Error != KeyedLayoutOk)
        RaiseWithHelpPage(
            _M("TarvoCast accepts only keyed arguments (arguments of the form <type>:<object>)."));
    // A pair takes two arguments, so half the count is room enough even if every pair names a
    // channel or a material.
    cast_request request(count / 2);
    for (uint32_t pair = 0; pair < layout.PairCount; ++pair)
    {
        // With FirstKey 1 and five arguments, pairs 0 and 1 have their keys at 1 and 3 and their
        // values at 2 and 4.
        const uint32_t key = layout.FirstKey + 2 * pair;
        ReadOption(&request, arguments[key], args[key + 1]);
    }
    if (request.LowRes.Count() == 0)
        RaiseWithHelpPage(_M("TarvoCast requires at least one lowres mesh"));
    // Declared after the request and so destroyed before it; the request's texts stay alive for
    // the whole cast.
    cast_scene scene(&request);
    scene.Cast(&request.Parameters);
    return true_value;
}
