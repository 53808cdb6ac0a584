#include "export/max/plugin/tarvo_max_exporter.h"

#include "export/max/tarvo_max_export_entry.h"
#include "export/max/tarvo_max_text.h"

int tarvo_max_exporter::DoExport(const MCHAR* name, ExpInterface*, Interface*, BOOL suppressPrompts,
                                 DWORD options)
{
    // A path cut to fit would write somewhere the user never chose.
    char path[1024];
    if (!HostTextToNarrow(name, path, sizeof path))
        return 0;
    return ExportEntry(path, nullptr, nullptr, 0, suppressPrompts ? 0 : 1, 1,
                       (options & SCENE_EXPORT_SELECTED) ? 1 : 0);
}
