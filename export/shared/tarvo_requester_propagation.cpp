/*
 * Copies requester trees, trims one tree to what another also has, and passes values from tree to
 * tree. Records of two trees are matched by id. A copy takes two passes: the first creates the
 * records and leaves in each source setting a link to its copy, the second follows those links to
 * move the dependencies over, and the links are cleared last. Propagation ends in ApplySetting,
 * where the lock is tested, and that calls back into ApplyRequesterValues for the contents of
 * comboboxes.
 */
#include "export/shared/tarvo_requester_propagation.h"

#include "export/shared/tarvo_requester_lookup.h"
#include "export/shared/tarvo_setting_value.h"

// ------------------------------------------------------------------- copy

// Copy links are scratch, null outside a running copy: a dependency outside
// what is being copied then resolves to none, never to an older copy.
static void ClearCopyLinks(const requester* group)
{
    if (!group)
        return;
    for (const setting* at = group->FirstSetting; at; at = at->Next)
    {
        at->CopyLink = nullptr;
        if (at->Kind == combobox_setting)
            ClearCopyLinks(at->Value.Combobox.Options);
    }
    for (const requester* child = group->FirstChild; child; child = child->NextSibling)
        ClearCopyLinks(child);
}

static requester* CopyTree(MemoryArena* arena, StackAllocator* requesterPool, StackAllocator* settingPool,
                           const requester* source, requester* parent);

// False means that memory ran out for this setting or somewhere inside its options. The setting
// may then already hang in copy, half filled, and CopyRequester has to cut the whole copy off.
static bool CopySetting(MemoryArena* arena, StackAllocator* requesterPool, StackAllocator* settingPool,
                        const setting* source, requester* copy)
{
    setting* created = NewSetting(copy, source->Id, source->DetailLevel, source->Name, source->Help);
    if (!created)
        return false;
    created->Kind = source->Kind;
    created->Locked = source->Locked;
    // Plain values are finished with this. For a combobox it also copies pointers into the source
    // tree, so one that has options gets a container and a selection of its own below.
    created->Value = source->Value;
    // Points into the source until the whole copy exists: ResolveCopiedDependencies then
    // moves it onto the copy, also for a dependency that is copied later.
    created->DependsOn = source->DependsOn;
    // Written although source is const, so the links are state shared by all copies of one source:
    // two copies of the same tree must not run at once.
    source->CopyLink = created;
    if (source->Kind != combobox_setting || !source->Value.Combobox.Options)
        return true;
    // No parent, because the container hangs from its setting and not in a child list.
    requester* options = CopyTree(arena, requesterPool, settingPool, source->Value.Combobox.Options, nullptr);
    created->Value.Combobox.Options = options;
    const requester* selected = source->Value.Combobox.Selection;
    // The selection is found again by id among the new options. If the id repeats there, the first
    // option wins.
    created->Value.Combobox.Selection = selected ? FindChildRequesterById(options, selected->Id) : nullptr;
    return options != nullptr;
}

static requester* CopyTree(MemoryArena* arena, StackAllocator* requesterPool, StackAllocator* settingPool,
                           const requester* source, requester* parent)
{
    requester* copy = NewRequester(arena, requesterPool, settingPool, source->Id, source->Name, parent,
                                   source->Help);
    if (!copy)
        return nullptr;
    bool complete = true;
    // The call stands to the left of the &&, so the settings after a failed one are still copied
    // and complete just remembers the failure. The child loop works the same way.
    for (const setting* at = source->FirstSetting; at; at = at->Next)
        complete = CopySetting(arena, requesterPool, settingPool, at, copy) && complete;
    for (const requester* child = source->FirstChild; child; child = child->NextSibling)
        complete = CopyTree(arena, requesterPool, settingPool, child, copy) && complete;
    // Null does not mean that nothing was made: the partial copy can already be linked under
    // parent.
    return complete ? copy : nullptr;
}

// A dependency outside the copied tree has no copy link and resolves to none.
static void ResolveCopiedDependencies(requester* copy)
{
    for (setting* at = copy->FirstSetting; at; at = at->Next)
    {
        // DependsOn still points at a source setting here, and that setting's link leads to its
        // copy. The pass must run once per copy, since a second run would look for links in the
        // copy itself.
        at->DependsOn = at->DependsOn ? at->DependsOn->CopyLink : nullptr;
        if (at->Kind == combobox_setting && at->Value.Combobox.Options)
            ResolveCopiedDependencies(at->Value.Combobox.Options);
    }
    for (requester* child = copy->FirstChild; child; child = child->NextSibling)
        ResolveCopiedDependencies(child);
}

// A copy that ran out of memory halfway must not stay in its parent: its settings still
// point into the source. Its records stay in the pools until they are released.
static void DetachChildrenAfter(requester* parent, requester* lastKept)
{
    // lastKept was the last child before the copy began, so whatever follows it belongs to the
    // failed copy. If there was none, the list becomes empty and both of its ends must be null.
    if (lastKept)
        lastKept->NextSibling = nullptr;
    else
        parent->FirstChild = nullptr;
    parent->LastChild = lastKept;
}

requester* CopyRequester(MemoryArena* arena, StackAllocator* requesterPool, StackAllocator* settingPool,
                         const requester* source, requester* parent)
{
    if (!source)
        return nullptr;
    // Read before CopyTree runs, because it marks where the parent's list has to end again if the
    // copy fails.
    requester* const lastChild = parent ? parent->LastChild : nullptr;
    requester* copy = CopyTree(arena, requesterPool, settingPool, source, parent);
    if (copy)
        ResolveCopiedDependencies(copy);
    else if (parent)
        DetachChildrenAfter(parent, lastChild);
    // Has to follow ResolveCopiedDependencies, which reads the links, and is needed after a failed
    // copy too, when part of them are set.
    ClearCopyLinks(source);
    return copy;
}

// ----------------------------------------------------------- intersection

static void IntersectCombobox(const setting* found, setting* target)
{
    combobox_value& combo = target->Value.Combobox;
    // A counterpart of another kind, or one without options, has no option in common with the
    // target. That case is decided here because IntersectRequester leaves its target alone when
    // other is null.
    const requester* otherOptions = found->Kind == combobox_setting ? found->Value.Combobox.Options : nullptr;
    if (!otherOptions)
        combo.Options = nullptr;
    else if (combo.Options)
        IntersectRequester(otherOptions, combo.Options);
    // The selection must stay one of the remaining options.
    if (!IsOptionOf(combo.Options, combo.Selection))
        combo.Selection = nullptr;
}

static void IntersectSettings(const requester* other, requester* target)
{
    // The last setting kept, not the last one visited. With A, B and C in target and A alone in
    // other, removing B makes A.Next point to C; removing C then makes A.Next null and A the last
    // setting.
    setting* previous = nullptr;
    for (setting* at = target->FirstSetting; at;)
    {
        // Read first, because removal clears at->Next and the walk would stop there.
        setting* next = at->Next;
        // Searches the whole of other, including its options and child requesters, so a setting
        // that sits deeper there still counts as present.
        const setting* found = FindSettingById(other, at->Id);
        if (!found)
        {
            if (previous)
                previous->Next = next;
            else
                target->FirstSetting = next;
            if (target->LastSetting == at)
                target->LastSetting = previous;
            at->Next = nullptr;
        }
        else
        {
            if (at->Kind == combobox_setting)
                IntersectCombobox(found, at);
            previous = at;
        }
        at = next;
    }
}

static void IntersectChildren(const requester* other, requester* target)
{
    requester* previous = nullptr;
    for (requester* child = target->FirstChild; child;)
    {
        requester* next = child->NextSibling;
        // Unlike settings, a child is matched against the direct children of other alone.
        const requester* match = FindChildRequesterById(other, child->Id);
        if (!match)
        {
            if (previous)
                previous->NextSibling = next;
            else
                target->FirstChild = next;
            if (target->LastChild == child)
                target->LastChild = previous;
            // The child is unlinked, not freed, and its own contents stay as they were.
            child->NextSibling = nullptr;
        }
        else
        {
            IntersectRequester(match, child);
            previous = child;
        }
        child = next;
    }
}

// A null other changes nothing, whereas an other that exists but is empty removes all settings and
// children from target.
void IntersectRequester(const requester* other, requester* target)
{
    if (!other || !target)
        return;
    IntersectSettings(other, target);
    IntersectChildren(other, target);
}

// ------------------------------------------------------------ propagation

static void CopyValue(const setting* source, setting* destination)
{
    // The source is read by the destination's kind, so both kinds must be equal, which
    // ApplySetting checks. Limits are the destination's own: a source number of 80 becomes 50
    // where the destination's maximum is 50.
    switch (destination->Kind)
    {
    case bool_setting:
        destination->Value.Bool.Value = source->Value.Bool.Value ? 1 : 0;
        break;
    case number_setting:
        destination->Value.Number.Value = ClampNumber(destination->Value.Number, source->Value.Number.Value);
        break;
    case range_setting:
        destination->Value.Range.Index = ClampRangeIndex(destination->Value.Range, source->Value.Range.Index);
        break;
    case combobox_setting: {
        // The option is looked up by id in the destination's own container. A source without a
        // selection, or with one the destination lacks, clears the destination's selection.
        const requester* selected = source->Value.Combobox.Selection;
        destination->Value.Combobox.Selection =
            selected ? FindChildRequesterById(destination->Value.Combobox.Options, selected->Id) : nullptr;
        break;
    }
    default:
        break;
    }
}

void ApplySetting(const setting* source, setting* destination, bool force)
{
    if (!source || !destination)
        return;
    // The lock is tested before it is overwritten. After an unforced write from a locked source
    // the destination is locked as well, so the next unforced write leaves it alone. The lock is
    // taken over even when the kinds differ and the value is not.
    if (force || !destination->Locked)
    {
        destination->Locked = source->Locked ? 1 : 0;
        if (source->Kind == destination->Kind)
            CopyValue(source, destination);
    }
    // Settings inside the options have locks of their own.
    if (source->Kind == combobox_setting && destination->Kind == combobox_setting)
        ApplyRequesterValues(source->Value.Combobox.Options, destination->Value.Combobox.Options, force);
}

void ApplySettingToRequester(const setting* source, requester* destination, bool force)
{
    if (!source || !destination)
        return;
    // An id that destination lacks gives null here, which ApplySetting ignores.
    ApplySetting(source, FindSettingById(destination, source->Id), force);
}

// One step of a path: own settings, then inside each combobox's container,
// then each child group.
static setting* FindPathStep(const requester* group, uint32_t id)
{
    // This level's own settings are all tested before a combobox is entered, while FindSettingById
    // enters a combobox before it tries the settings behind it. If a combobox holds a setting 5
    // and the group has its own setting 5 after it, this returns the group's own.
    for (setting* at = group->FirstSetting; at; at = at->Next)
    {
        if (at->Id == id)
            return at;
    }
    for (setting* at = group->FirstSetting; at; at = at->Next)
    {
        if (at->Kind != combobox_setting)
            continue;
        if (setting* inside = FindSettingById(at->Value.Combobox.Options, id))
            return inside;
    }
    for (const requester* child = group->FirstChild; child; child = child->NextSibling)
    {
        if (setting* inside = FindSettingById(child, id))
            return inside;
    }
    return nullptr;
}

// The path {10, 3, 20} finds setting 10, which must be a combobox, goes into its option 3 and
// applies source to setting 20 found there. The path {10, 3} stops at an option and changes
// nothing.
void ApplySettingByPath(const setting* source, requester* destination, uint32_t pathLength,
                        const uint32_t* path, bool force)
{
    if (!source || !destination || !path || pathLength == 0)
        return;
    const requester* group = destination;
    setting* found = nullptr;
    for (uint32_t step = 0; step < pathLength; ++step)
    {
        found = FindPathStep(group, path[step]);
        if (!found)
            return;
        if (step + 1 == pathLength)
            break;
        // The path goes on: the next id names an option of this combobox.
        if (found->Kind != combobox_setting)
            return;
        // The ++step here uses up the option id, and the loop's own ++step then moves on to the
        // next setting id.
        group = FindChildRequesterById(found->Value.Combobox.Options, path[++step]);
        if (!group || step + 1 == pathLength)
            return;
    }
    // The path alone picks the destination; the id of source is not compared with it.
    ApplySetting(source, found, force);
}

// The destination leads: what source alone has is passed over. Settings inside options are reached
// through ApplySetting, not by this loop. A child without a counterpart gets a null source and is
// skipped together with everything below it.
void ApplyRequesterValues(const requester* source, requester* destination, bool force)
{
    if (!source || !destination)
        return;
    for (setting* at = destination->FirstSetting; at; at = at->Next)
    {
        if (const setting* from = FindSettingById(source, at->Id))
            ApplySetting(from, at, force);
    }
    for (requester* child = destination->FirstChild; child; child = child->NextSibling)
        ApplyRequesterValues(FindChildRequesterById(source, child->Id), child, force);
}
