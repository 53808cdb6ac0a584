/*
 * Runs the script commands that read, list, set and lock exporter settings. Each command passes a
 * constant form to RunValueCommand, which checks the argument layout, fills a value_request and
 * gives key and value pairs to OnKeyedArgument. The key decides where the settings item comes
 * from: a scope around one host object, or a parsed scene for global categories and textures by
 * name. RunWorker then applies the form's operation to that item. Changing commands go through all
 * pairs and answer whether one took effect, while reading commands answer from the first pair
 * alone.
 */
#include "export/max/tarvo_max_value_commands.h"

#include "export/max/tarvo_max_script_scopes.h"
#include "export/max/tarvo_max_script_values.h"
#include "export/max/tarvo_max_settings_context.h"
#include "export/max/tarvo_max_settings_store.h"
#include "export/shared/tarvo_requester_lookup.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_settings_vocabulary.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_string.h"

namespace {

// ChangesSettings divides these into two groups: set and lock write, the other three read. A new
// worker needs a place there as well as in RunWorker.
enum value_worker : uint8_t
{
    SetWorker,
    GetWorker,
    ListWorker,
    ListComboboxWorker,
    LockWorker,
};

// Keys that name a node, each with the kind of settings it means on that node; any node is
// accepted, and the kind alone decides which chunk is read and written.
const script_key object_key_table[] = {
    {"bone", BoneSettingsKind},
    {"boneanim", BoneAnimationSettingsKind},
    {"mesh", MeshSettingsKind},
    {"model", ModelSettingsKind},
    {"modelanim", TrackGroupSettingsKind},
    {"morph_track", MorphTrackSettingsKind},
    {nullptr, 0},
};

// The values serve as bit positions in OtherKeys, so they must stay below 32.
enum other_key : uint32_t
{
    GlobalKey,
    QuietKey,
    TextureKey,
    TextureNameKey,
    MaterialKey,
};

// Searched after object_key_table, so a name present in both would be taken as a node key. The
// null row ends the search.
const script_key other_key_table[] = {
    {"global", GlobalKey},     {"quiet", QuietKey}, {"texture", TextureKey}, {"texture_name", TextureNameKey},
    {"material", MaterialKey}, {nullptr, 0},
};

constexpr uint32_t KeyBit(other_key key) { return 1u << key; }

// What differs between the commands; the rest of the path is shared.
struct value_command_form
{
    value_worker Worker;
    // One more than the number of plain arguments. Set has 3: the setting name is args[0], the new
    // value args[1], and the marker before the keys comes third.
    uint32_t MarkerPosition; // 1-based
    uint32_t OtherKeys; // KeyBit of each key of other_key_table the command takes
    // KeyedText is raised when no keyed argument is given, UsageText when the marker is not at its
    // position; KeyList is printed for a key that is refused.
    const MCHAR* KeyedText;
    const MCHAR* UsageText;
    const char* KeyList;
};

// Printed text only. Which keys a command accepts is decided by object_key_table and the form's
// OtherKeys, so a new key has to be added in both places.
const char SetKeyList[] =
    "Possible values are: bone boneanim mesh model modelanim texture material global quiet\n";
const char GetKeyList[] = "Possible values are: bone boneanim mesh model modelanim texture material global\n";

// The one form that takes texture_name.
const value_command_form SetValueForm = {
    SetWorker,
    3,
    KeyBit(GlobalKey) | KeyBit(QuietKey) | KeyBit(TextureKey) | KeyBit(TextureNameKey) | KeyBit(MaterialKey),
    _M("TarvoSetValue requires at least one keyed argument."),
    _M("TarvoSetValue requires at least four parameters: <setting name> <new value> <type>:<object> "
       "[<type>:<object> ...]"),
    SetKeyList,
};
// Quiet is not among the keys here, so giving it to a reading command raises the unknown key
// error.
const value_command_form GetValueForm = {
    GetWorker,
    2,
    KeyBit(GlobalKey) | KeyBit(TextureKey) | KeyBit(MaterialKey),
    _M("TarvoGetValue requires at least one keyed argument."),
    _M("TarvoGetValue requires at least three parameters: <setting name> <new value> <type>:<object> "
       "[<type>:<object> ...]"),
    GetKeyList,
};
// Position 1 means that no setting name comes before the keys, and RunValueCommand then leaves
// SettingName null.
const value_command_form ListValuesForm = {
    ListWorker,
    1,
    KeyBit(GlobalKey) | KeyBit(TextureKey) | KeyBit(MaterialKey),
    _M("TarvoListValues requires at least one keyed argument."),
    _M("TarvoListValues take 2 parameters: <type>:<object> [<type>:<object> ...]"),
    GetKeyList,
};
const value_command_form ListComboboxForm = {
    ListComboboxWorker,
    2,
    KeyBit(GlobalKey) | KeyBit(TextureKey) | KeyBit(MaterialKey),
    _M("TarvoListComboboxValues requires at least one keyed argument."),
    _M("TarvoListComboboxValues take 3 parameters: <setting name> <type>:<object> [<type>:<object> ...]"),
    GetKeyList,
};
// Shared by the lock and unlock commands, which differ only in the lock argument they pass to
// RunValueCommand.
const value_command_form LockValueForm = {
    LockWorker,
    2,
    KeyBit(GlobalKey) | KeyBit(QuietKey) | KeyBit(TextureKey) | KeyBit(MaterialKey),
    _M("Tarvo[Un]LockValue requires at least one keyed argument."),
    _M("Tarvo[Un]LockValue requires at least three parameters: <setting name> <type>:<object> "
       "[<type>:<object> ...]"),
    SetKeyList,
};

// One invocation of a value command.
struct value_request
{
    const value_command_form* Form;
    uint8_t SelectedOnly;
    uint8_t Lock; // the lock state the lock commands give
    // Kept beside its text because script errors need the name as a host value, while the lookups
    // need 8-bit text.
    Value* SettingName; // as the command received it; null for the list of values
    CStr SettingText;
    Value* NewValue; // the set commands only
    // Turned on by a quiet key, and so in force only for the pairs after it.
    bool Quiet;
    // Set to true on success and not cleared again, so one success among several pairs makes the
    // whole command answer true.
    bool Result; // a setting was changed or locked
};

bool ChangesSettings(const value_request& request)
{
    return request.Form->Worker == SetWorker || request.Form->Worker == LockWorker;
}

// Gives printing an empty string where the item has no name.
const char* ItemName(const settings_item* item) { return item->Name ? item->Name : ""; }

// Takes the new value as the name of an option. If none matches, the setting and result stay as
// they were, and the listener shows the names that would have worked unless quiet is on.
void SetOption(settings_item* item, setting* combobox, Value* newValue, bool quiet, bool& result)
{
    const CStr text = ScriptValueText(newValue);
    const requester* options = combobox->Value.Combobox.Options;
    requester* option = FindOptionByName(options, text.data());
    if (!option)
    {
        if (quiet)
            return;
        ListenerPrint(_M("Error: %hs does not have an option called %hs. Try:\n"), ItemName(item),
                      text.data());
        for (const requester* at = options ? options->FirstChild : nullptr; at; at = at->NextSibling)
            ListenerPrint(_M("    %hs\n"), at->Name ? at->Name : "");
        return;
    }
    SetComboboxSelection(combobox, option);
    // The selection has to be made first, because this call carries the setting's new state to the
    // item tree.
    ApplySettingToItemTree(combobox, item, true, false);
    result = true;
    if (!quiet)
        ListenerPrint(_M("%hs set to %hs\n"), ItemName(item), option->Name ? option->Name : "");
}

// Finds the setting by name and stores the value by the setting's kind: comboboxes go through
// SetOption, all others through a float or integer setter. Result becomes true only after a value
// has been stored.
void SetValueOnItem(settings_item* item, const char* name, Value* newValue, bool quiet, bool& result)
{
    leak_check_scope leaks;
    setting* target = FindItemSettingByName(item, name);
    if (!target)
    {
        if (!quiet)
            ListenerPrint(_M("Warning: %hs does not have a setting called %hs\n"), ItemName(item), name);
        return;
    }
    if (target->Kind == combobox_setting)
    {
        SetOption(item, target, newValue, quiet, result);
        return;
    }
    // The script value's type picks the setter, not the setting's kind: 2.5 is stored as a float,
    // 2 as an integer. Text that is no number ends in the host's conversion error.
    const bool real = is_float(newValue);
    if (real)
        SetSettingFloat(target, newValue->to_float());
    else
        SetSettingInt(target, newValue->to_int());
    ApplySettingToItemTree(target, item, true, false);
    result = true;
    if (quiet)
        return;
    // The number is read back from the setting, so the listener shows what was stored and not what
    // was asked for.
    if (real)
        ListenerPrint(_M("Set \"%hs::%hs\" to %f\n"), ItemName(item), name, double(GetSettingFloat(target)));
    else
        ListenerPrint(_M("Set \"%hs::%hs\" to %d\n"), ItemName(item), name, int(GetSettingInt(target)));
}

// Hosts with wide text hand out floats through intern; the others need a new object. Callers see a
// plain Value in both cases.
Value* NumberValue(float value)
{
#if MAX_TEXT_IS_WIDE
    return Float::intern(value);
#else
    return new Float(value);
#endif
}

// A missing setting raises a script error here, where the setting commands only warn. Booleans
// come back as script booleans and comboboxes as the name of the selected option; the remaining
// kinds come back as floats, so a stored 3 is read as 3.0.
Value* GetValueOfItem(const settings_item* item, const char* name, Value* settingName)
{
    const setting* target = FindItemSettingByName(item, name);
    if (!target)
        throw RuntimeError(_M("Warning: item does not have a setting called "), settingName->to_string());
    if (target->Kind == bool_setting)
        return bool_result(target->Value.Bool.Value != 0);
    if (target->Kind != combobox_setting)
        return NumberValue(GetSettingFloat(target));
    // A combobox may have nothing selected, and there is then no name to answer with.
    const requester* selected = target->Value.Combobox.Selection;
    if (!selected)
        throw RuntimeError(_M("Warning: item does not have an option called "), settingName->to_string());
    return Name::intern(MSTR_from_8bit(selected->Name ? selected->Name : ""));
}

// Changes the flag on this item's setting only. Unlike a set command, it does not pass the change
// on to the item tree.
void LockValueOnItem(const settings_item* item, const char* name, uint8_t lock, bool& result)
{
    leak_check_scope leaks;
    setting* target = FindItemSettingByName(item, name);
    if (!target)
    {
        ListenerPrint(_M("Warning: %hs does not have a setting called %hs\n"), ItemName(item), name);
        return;
    }
    target->Locked = lock;
    result = true;
}

// Doubles as the filter of ListItemValues: a kind that gets null here is left out of the list.
const MCHAR* ListedKindName(setting_kind kind)
{
    switch (kind)
    {
    case bool_setting:
        return _M("bool");
    case number_setting:
        return _M("number");
    case range_setting:
        return _M("range");
    case filestring_setting:
        return _M("filestring");
    case combobox_setting:
        return _M("combobox");
    default:
        return nullptr;
    }
}

// Answers a flat array in which each setting takes two entries, name and then kind, or false when
// nothing can be listed.
Value* ListItemValues(const settings_item* item)
{
    const requester* group = item->Requester;
    uint32_t listed = 0;
    // A first pass counts, so that the array starts at its full size: three settings, one of an
    // unlisted kind, give listed = 2 and room for four entries.
    for (const setting* at = group ? group->FirstSetting : nullptr; at; at = at->Next)
        listed += ListedKindName(at->Kind) != nullptr;
    if (listed == 0)
        return false_value;
    Array* list = new Array(int(2 * listed));
    // The group needs no null test any more, since a null one leaves listed at 0 and has returned
    // above.
    for (const setting* at = group->FirstSetting; at; at = at->Next)
    {
        const MCHAR* kindName = ListedKindName(at->Kind);
        if (!kindName)
            continue;
        list->append(new String(MSTR_from_8bit(at->Name ? at->Name : "")));
        list->append(new String(kindName));
    }
    return list;
}

// False means that there is no such combobox or that it has no option list; an option list without
// entries gives an empty array instead.
Value* ListItemComboboxValues(const settings_item* item, const char* name)
{
    const setting* target = FindItemSettingByName(item, name);
    if (!target || target->Kind != combobox_setting || !target->Value.Combobox.Options)
        return false_value;
    Array* list = new Array(0);
    for (const requester* at = target->Value.Combobox.Options->FirstChild; at; at = at->NextSibling)
        list->append(new String(MSTR_from_8bit(at->Name ? at->Name : "")));
    return list;
}

// The worker's answer for the read commands, null for the commands that change settings.
Value* RunWorker(value_request& request, settings_item* item)
{
    // Points into the request's own text, so it is valid for as long as the request.
    const char* name = request.SettingText.data();
    switch (request.Form->Worker)
    {
    case SetWorker:
        SetValueOnItem(item, name, request.NewValue, request.Quiet, request.Result);
        return nullptr;
    case LockWorker:
        LockValueOnItem(item, name, request.Lock, request.Result);
        return nullptr;
    case GetWorker:
        return GetValueOfItem(item, name, request.SettingName);
    case ListWorker:
        return ListItemValues(item);
    case ListComboboxWorker:
        return ListItemComboboxValues(item, name);
    }
    return nullptr;
}

// What a keyed argument that finds nothing gives: the read commands answer false, the others
// go on with their next keyed argument.
Value* NothingFound(const value_request& request) { return ChangesSettings(request) ? nullptr : false_value; }

// Runs the worker on the settings of one host object, with kind choosing which of its settings are
// meant. A null object is no script error: it gives a warning, and then NothingFound decides the
// answer.
Value* OnHostObject(value_request& request, Animatable* host, const MCHAR* hostName, uint32_t kind)
{
    if (!host)
    {
        if (!ChangesSettings(request))
            ListenerPrint(_M("Warning: INode is not a valid object - set ignored\n"));
        else if (!request.Quiet)
            ListenerPrint(_M("Warning: INode is not a valid - set ignored\n"));
        return NothingFound(request);
    }
    const CStr name = MSTR_to_8bit(hostName);
    // The name is declared before the scope and so is destroyed after it, which keeps the text
    // valid for the scope's whole life. The item comes from the scope and is used only inside it.
    object_settings_scope context(name.data(), host, kind);
    Value* answer = RunWorker(request, context.Item());
    if (ChangesSettings(request))
        SetSaveRequiredFlag(1, 1);
    return answer;
}

// Looks at direct children only, ignores case and returns the first match; children without a name
// are passed over.
settings_item* FindNamedChild(const settings_item* parent, const char* name)
{
    for (settings_item* child = parent->FirstChild; child; child = child->NextSibling)
    {
        if (child->Name && StringsMatchIgnoringCase(child->Name, name))
            return child;
    }
    return nullptr;
}

// Every track group of every animation takes the value, except where the setting is locked.
void SetOnTrackGroups(value_request& request, const settings_item* root)
{
    const settings_item* animations = FindNamedChild(root, "Animations");
    if (!animations)
    {
        ListenerPrint(_M("Warning: Unable to find Animations global, exceptionally weird."));
        return;
    }
    for (const settings_item* animation = animations->FirstChild; animation;
         animation = animation->NextSibling)
    {
        // The match is on the label, not the name, and a child without a label is skipped.
        if (!animation->Label || !StringsMatchIgnoringCase(animation->Label, "Track Groups"))
            continue;
        for (settings_item* group = animation->FirstChild; group; group = group->NextSibling)
        {
            // Items that are not track groups can sit among the children; the requester's id tells
            // them apart.
            if (!group->Requester || group->Requester->Id != TrackGroupSettingsGroupId)
                continue;
            const setting* target = FindItemSettingByName(group, request.SettingText.data());
            // A group that lacks the setting still goes to the worker, which then prints its usual
            // warning for that group.
            if (!target || !target->Locked)
                RunWorker(request, group);
        }
    }
}

// Handles the global key. For a set command the text Track Groups is no category but stands for
// all track groups at once; the other commands look it up like any other name.
Value* OnCategory(value_request& request, Value* value)
{
    const CStr text = ScriptValueText(value);
    // The parsed scene and its settings items belong to this scope, so changes must be stored
    // before the function returns.
    scene_scope scene(request.SelectedOnly, 0);
    Value* answer = nullptr;
    if (request.Form->Worker == SetWorker && StringsMatchIgnoringCase(text.data(), "Track Groups"))
    {
        SetOnTrackGroups(request, scene.Parser()->RootSettings);
    }
    else if (settings_item* category = FindNamedChild(scene.Parser()->RootSettings, text.data()))
    {
        answer = RunWorker(request, category);
        if (ChangesSettings(request))
            SetSaveRequiredFlag(1, 1);
    }
    else
    {
        if (!request.Quiet)
            ListenerPrint(_M("Warning: \"%hs\" is not a global Tarvo settings category - set ignored\n"),
                          text.data());
        answer = NothingFound(request);
    }
    // Changes made so far exist only in the parsed scene; storing them is what makes them last.
    // The track group branch relies on this block for its save flag as well.
    if (ChangesSettings(request) && request.Result)
    {
        StoreSceneParserSettings(scene.Parser());
        SetSaveRequiredFlag(1, 1);
    }
    return answer;
}

// Looks the texture up by name in the graph of a freshly parsed scene, so the script needs no map
// object at hand. A record without a settings item counts as not found.
void OnTextureName(value_request& request, Value* value)
{
    const CStr text = ScriptValueText(value);
    scene_scope scene(request.SelectedOnly, 0);
    const texture_record* record = FindTextureRecordByName(scene.Parser()->Graph, text.data());
    if (!record || !record->SettingsItem)
    {
        ListenerPrint(_M("Warning: Unable to find texture named: %hs\n"), text.data());
        return;
    }
    RunWorker(request, record->SettingsItem);
    StoreSceneParserSettings(scene.Parser());
    SetSaveRequiredFlag(1, 1);
}

// Prints the refused key and the possible ones, then throws. Because it does not return,
// OnKeyedArgument can use its table row after the check without another null test.
[[noreturn]] void RaiseUnknownKey(const value_request& request, const char* keyText, Value* key)
{
    ListenerPrint(_M("Unrecognized key \"%hs\"\n"), keyText);
    ListenerPrint(_M("%hs"), request.Form->KeyList);
    throw RuntimeError(_M("Unrecognized key"), key);
}

// Handles one pair: args[key] is the name and args[key + 1] its value, so key must not be the last
// index. The answer matters only to reading commands; RunValueCommand drops it for the others.
Value* OnKeyedArgument(value_request& request, const script_arguments& arguments, Value** args, uint32_t key)
{
    const char* keyText = arguments[key].Text;
    if (!keyText)
        args[key]->to_string(); // keys are names: the host refuses anything else with its conversion error
    Value* value = args[key + 1];
    // Node keys come first and are open to all the commands, as OtherKeys does not cover them.
    if (const script_key* row = FindScriptKey(object_key_table, arguments[key]))
    {
        INode* node = value->to_node();
        return OnHostObject(request, node, node ? node->GetName() : nullptr, row->Role);
    }
    const script_key* row = FindScriptKey(other_key_table, arguments[key]);
    // Refuses unknown names and also known ones that the form leaves out. For texture_name the bit
    // is 1 << 3 = 8, and the get form's mask is 1 + 4 + 16 = 21, so the test gives 0 and the key
    // is refused.
    if (!row || !(request.Form->OtherKeys & KeyBit(other_key(row->Role))))
        RaiseUnknownKey(request, keyText, args[key]);
    switch (row->Role)
    {
    case GlobalKey:
        return OnCategory(request, value);
    case QuietKey:
        // A false value changes nothing: once on, quiet stays on for the rest of the command.
        if (value->to_bool())
            request.Quiet = true;
        return nullptr;
    case TextureKey: {
        Texmap* map = value->to_texmap();
        return OnHostObject(request, map, map ? map->GetName().data() : nullptr, TextureSettingsKind);
    }
    case TextureNameKey:
        OnTextureName(request, value);
        return nullptr;
    // Only the material key is left here, since the check above has refused all that the table or
    // the form does not know.
    default: {
        Mtl* material = value->to_mtl();
        return OnHostObject(request, material, material ? material->GetName().data() : nullptr,
                            MaterialSettingsKind);
    }
    }
}

// Checks the layout before it reads any argument, so a malformed call raises a script error
// without changing a setting.
Value* RunValueCommand(const value_command_form& form, Value** args, int count, uint8_t selectedOnly,
                       uint8_t lock)
{
    leak_check_scope leaks;
    const script_arguments arguments(args, count);
    const keyed_layout layout = ReadKeyedLayout(arguments.Items(), arguments.Count(), form.MarkerPosition);
    if (layout.Error == KeyedLayoutNoKeyedArgument)
        throw RuntimeError(form.KeyedText);
    if (layout.Error == KeyedLayoutMisplacedMarker)
        throw RuntimeError(form.UsageText);
    value_request request = {&form, selectedOnly, lock, nullptr, CStr(), nullptr, false, false};
    // From position 2 on, the layout check has made sure that args[0] is the setting name.
    if (form.MarkerPosition >= 2)
    {
        request.SettingName = args[0];
        request.SettingText = ScriptValueText(args[0]);
    }
    // The set form puts its marker third, so args[1] exists here.
    if (form.Worker == SetWorker)
        request.NewValue = args[1];
    // Only the first pair is read; further pairs are ignored.
    if (!ChangesSettings(request))
        return OnKeyedArgument(request, arguments, args, layout.FirstKey);
    // Keys and values alternate, hence the step of two: with FirstKey 3 and two pairs the keys are
    // args[3] and args[5], their values args[4] and args[6]. An error raised by a later pair does
    // not undo the earlier ones.
    for (uint32_t pair = 0; pair < layout.PairCount; ++pair)
        OnKeyedArgument(request, arguments, args, layout.FirstKey + 2 * pair);
    return bool_result(request.Result);
}

} // namespace

Value* TarvoSetValueCommand(Value** args, int count)
{
    return RunValueCommand(SetValueForm, args, count, 0, 0);
}
Value* TarvoGetValueCommand(Value** args, int count)
{
    return RunValueCommand(GetValueForm, args, count, 0, 0);
}
// Selected-only reaches no further than the scene parse, so it matters for the global and
// texture_name keys; a node, map or material given directly is used whether selected or not.
Value* TarvoSetValueSelectedCommand(Value** args, int count)
{
    return RunValueCommand(SetValueForm, args, count, 1, 0);
}
Value* TarvoGetValueSelectedCommand(Value** args, int count)
{
    return RunValueCommand(GetValueForm, args, count, 1, 0);
}
Value* TarvoListValuesCommand(Value** args, int count)
{
    return RunValueCommand(ListValuesForm, args, count, 0, 0);
}
Value* TarvoListComboboxValuesCommand(Value** args, int count)
{
    return RunValueCommand(ListComboboxForm, args, count, 0, 0);
}
Value* TarvoLockValueCommand(Value** args, int count)
{
    return RunValueCommand(LockValueForm, args, count, 0, 1);
}
// The last 0 is the lock state written to the setting, which makes this the unlock.
Value* TarvoUnlockValueCommand(Value** args, int count)
{
    return RunValueCommand(LockValueForm, args, count, 0, 0);
}
