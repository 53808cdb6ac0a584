// What a plug-in library offers the host: class descriptors, scene exporters and the four
// library entry points the host looks up by name.
#pragma once

#include <windows.h>

#include "standin/max_animatable.h"

class Interface;

class ClassDesc : public MaxHeapOperators
{
public:
    virtual ~ClassDesc() = default;
    virtual int IsPublic() = 0;
    virtual void* Create(BOOL loading = 0) = 0;
    virtual const MCHAR* ClassName() = 0;
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual const MCHAR* Category() = 0;
};

// What the host hands an exporter besides the core interface.
class ExpInterface : public MaxHeapOperators
{
public:
    virtual ~ExpInterface() = default;
};

// Option bit of DoExport and SupportsOptions: export only the selected nodes.
constexpr DWORD SCENE_EXPORT_SELECTED = 1;

class SceneExport : public MaxHeapOperators
{
public:
    virtual ~SceneExport() = default;
    virtual int ExtCount() = 0;
    virtual const MCHAR* Ext(int n) = 0;
    virtual const MCHAR* LongDesc() = 0;
    virtual const MCHAR* ShortDesc() = 0;
    virtual const MCHAR* AuthorName() = 0;
    virtual const MCHAR* CopyrightMessage() = 0;
    virtual const MCHAR* OtherMessage1() = 0;
    virtual const MCHAR* OtherMessage2() = 0;
    virtual unsigned int Version() = 0;
    virtual void ShowAbout(HWND owner) = 0;
    // Nonzero when the export succeeded (or the user cancelled it).
    virtual int DoExport(const MCHAR* name, ExpInterface* ei, Interface* i, BOOL suppressPrompts = 0,
                         DWORD options = 0) = 0;
    virtual BOOL SupportsOptions(int ext, DWORD options) { return 0; }
    virtual void DeleteThis() { delete this; }
};

// The library entry points, exported undecorated.
typedef ULONG(__cdecl* LibVersionFunction)();
typedef const MCHAR*(__cdecl* LibDescriptionFunction)();
typedef int(__cdecl* LibNumberClassesFunction)();
typedef ClassDesc*(__cdecl* LibClassDescFunction)(int i);

#define PLUGIN_EXPORT extern "C" __declspec(dllexport)
