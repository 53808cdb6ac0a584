// The blocks that several settings groups share: inclusion and art-tool
// data, and the placement of a record type in a file section.

#include "export/tarvo_settings_vocabulary.h"

#include "export/tarvo_settings_rows.h"
#include "rt/tv2/tarvo_file_format.h"

// ------------------------------------------------------ inclusion block

static const setting_row InclusionRows[] = {
    //   id  name                           detail default depends
    Bool(75, "Include reference in export", 0, 1, 0,
         "This checkbox controls whether or not there is any mention of this item in the "
         "exported file whatsoever.  If it is not checked, neither a record for this item nor "
         "its data will appear in the file."),
    Bool(2, "Include data in export", 1, 1, 75,
         "This checkbox controls whether or not the data of this item will be stored.  If it is "
         "checked, the data will be stored.  If it is not checked, a reference that this object "
         "existed can still be stored, but the data will not be."),
};

static const setting_row ArtToolRows[] = {
    Bool(66, "Include art tool specific data", 1, 1, 0,
         "If this checkbox is checked, the properties that the art tool keeps for this item "
         "(user-defined properties, custom attributes and parameters) are stored with it as "
         "extended data.  Uncheck it to leave them out of the file."),
};

// Kept apart from ArtToolRows so that a caller can leave it out. Its row depends on setting 66, so
// it must be added after that table.
static const setting_row UserAttributeRows[] = {
    Bool(251, "Only User Attributes", 1, 0, 66,
         "If this checkbox is checked, only the attributes that a user added to this item are "
         "stored as extended data, not the parameters that the art tool itself defines."),
};

static const setting_row InclusionEndRows[] = {
    Separator(80),
};

// Adds the block in a fixed order: 75 and 2, then the art tool settings, then separator 80. If the
// first rows fail, the rest is skipped, so a group never gets the later parts without them.
void AddInclusionSettings(requester* group, bool withUserAttributes)
{
    if (!AddSettingRows(group, Rows(InclusionRows)))
        return;
    AddArtToolSettings(group, withUserAttributes);
    AddSettingRows(group, Rows(InclusionEndRows));
}

void AddArtToolSettings(requester* group, bool withUserAttributes)
{
    // The && makes the user attribute row conditional on setting 66 having been added, since it
    // depends on it.
    if (AddSettingRows(group, Rows(ArtToolRows)) && withUserAttributes)
        AddSettingRows(group, Rows(UserAttributeRows));
}

// ---------------------------------------------------- section placement

static const char SectionHelp[] = "A section in the file format.";
static const char DefaultPlacementHelp[] =
    "When this option is selected, then the type will be stored wherever it would normally go "
    "in the file format, which is in part determined by where other types are going.  Select "
    "a specific section instead if you want to force this type and its descendents into "
    "another section.";

// Makes a combobox with one option for the default placement and one for each standard section. A
// null result means that some step failed; what was made before the failure is not undone here.
setting* AddSectionPlacementSetting(MemoryArena* arena, StackAllocator* requesterPool,
                                    StackAllocator* settingPool, requester* group, uint32_t id,
                                    const char* name)
{
    setting* placement = NewComboboxSetting(
        group, id, 1, name, "This combobox selects the file section in which to put this type of data.");
    // The offset keeps the container's id apart from the setting's own: a setting with id 200 gets
    // a container with id 200 + 32768 = 32968.
    requester* container = placement ? NewRequester(arena, requesterPool, settingPool,
                                                    id + PlacementContainerOffset, name, nullptr, nullptr)
                                     : nullptr;
    if (!container)
        return nullptr;
    SetComboboxOptions(placement, container);
    requester* standard = NewRequester(arena, requesterPool, settingPool, DefaultPlacementOptionId,
                                       "(allow default placement)", container, DefaultPlacementHelp);
    SetComboboxSelection(placement, standard);
    // The section can be recovered from an option id by subtracting SectionPlacementBase; section
    // 2 gets 0x20002. The test of standard skips the loop when the default option could not be
    // made.
    for (uint32_t section = 0; section < StandardSectionCount && standard; ++section)
    {
        if (!NewRequester(arena, requesterPool, settingPool, SectionPlacementBase + section,
                          StandardSectionName(section), container, SectionHelp))
            return nullptr;
    }
    // Covers the case where the loop was skipped, so that a placement without its default option
    // is reported as a failure.
    return standard ? placement : nullptr;
}
