#pragma once
// Finding groups, options and settings inside a requester tree.

#include "export/shared/tarvo_requester.h"

// Lookups, null when nothing matches. Settings are searched depth first:
// a requester's own settings in order, each combobox's container and every
// option, then each child requester.
requester* FindChildRequesterById(const requester* group, uint32_t id);
requester* FindOptionByName(const requester* container, const char* name);
setting* FindSettingById(const requester* group, uint32_t id);
setting* FindSettingByName(const requester* group, const char* name);
bool IsOptionOf(const requester* container, const requester* option);
