#pragma once
// The scene exporter the host offers in its export command.

#include "standin/max.h"

class tarvo_max_exporter : public SceneExport
{
public:
    int ExtCount() override { return 1; }
    const MCHAR* Ext(int n) override { return n == 0 ? _M("tv2") : nullptr; }
    const MCHAR* LongDesc() override { return _M("Tarvo model and animation file"); }
    const MCHAR* ShortDesc() override { return _M("Tarvo Run-time"); }
    const MCHAR* AuthorName() override { return _M("Velkron Software, Inc."); }
    const MCHAR* CopyrightMessage() override { return _M("Copyright Velkron Software, Inc."); }
    const MCHAR* OtherMessage1() override { return _M(""); }
    const MCHAR* OtherMessage2() override { return _M(""); }
    unsigned int Version() override { return 200; }
    void ShowAbout(HWND) override {}
    // Exporting only the selected nodes is the one option offered.
    BOOL SupportsOptions(int, DWORD options) override { return options & SCENE_EXPORT_SELECTED; }
    int DoExport(const MCHAR* name, ExpInterface* ei, Interface* host, BOOL suppressPrompts,
                 DWORD options) override;
};
