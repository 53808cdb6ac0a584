// Export and import of the stand-in SDK's symbols. The stand-in is one DLL per host
// version, shared by the host program and every plug-in it loads, so that the core
// interface, the listener and the keyword-argument marker exist once in the process.
#pragma once

// The Windows headers rename some host operations (GetClassName among them) by text
// width; every module must see the same names, so they come first, everywhere.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#if defined(TARVO_STANDIN_BUILD)
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API __declspec(dllimport)
#endif
