/*
 * Searches a requester tree by following its child and setting links. Groups and options are the
 * same record type, so a combobox's options are matched as the children of its container. The
 * child and option lookups look one level down, while the two setting lookups share one recursive
 * walk and differ in the test they hand to it. A null group gives null, so the result of one
 * lookup can be passed on to the next.
 */
#include "export/shared/tarvo_requester_lookup.h"

#include "rt/base/tarvo_string.h"

requester* FindChildRequesterById(const requester* group, uint32_t id)
{
    if (!group)
        return nullptr;
    for (requester* child = group->FirstChild; child; child = child->NextSibling)
    {
        if (child->Id == id)
            return child;
    }
    return nullptr;
}

requester* FindOptionByName(const requester* container, const char* name)
{
    if (!container)
        return nullptr;
    for (requester* option = container->FirstChild; option; option = option->NextSibling)
    {
        if (StringsMatchIgnoringCase(option->Name, name))
            return option;
    }
    return nullptr;
}

// Compares addresses, not ids: an option with the same id in another copy of the container does
// not count.
bool IsOptionOf(const requester* container, const requester* option)
{
    if (!container || !option)
        return false;
    for (const requester* child = container->FirstChild; child; child = child->NextSibling)
    {
        if (child == option)
            return true;
    }
    return false;
}

// Own settings in order, searching into each non-matching combobox's whole
// container, then each child group: the order every lookup depends on when
// an identifier repeats.
template <typename Matches>
static setting* FindSettingDepthFirst(const requester* group, const Matches& matches)
{
    if (!group)
        return nullptr;
    for (setting* at = group->FirstSetting; at; at = at->Next)
    {
        if (matches(at))
            return at;
        // The container is a requester too, so the recursion reaches its own settings and those of
        // its options. A null container gives null and the walk goes on.
        if (at->Kind == combobox_setting)
        {
            if (setting* inside = FindSettingDepthFirst(at->Value.Combobox.Options, matches))
                return inside;
        }
    }
    for (requester* child = group->FirstChild; child; child = child->NextSibling)
    {
        if (setting* inside = FindSettingDepthFirst(child, matches))
            return inside;
    }
    return nullptr;
}

setting* FindSettingById(const requester* group, uint32_t id)
{
    return FindSettingDepthFirst(group, [id](const setting* at) { return at->Id == id; });
}

setting* FindSettingByName(const requester* group, const char* name)
{
    if (!name)
        return nullptr; // separators have no name and must never match
    return FindSettingDepthFirst(
        group, [name](const setting* at) { return StringsMatchIgnoringCase(at->Name, name); });
}
