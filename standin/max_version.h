// What differs between host versions. TARVO_MAX_VERSION is the build parameter (9 for
// the oldest host, then the release year); every other difference follows from it.
#pragma once

#include <cstdint>

#ifndef TARVO_MAX_VERSION
#error "TARVO_MAX_VERSION must name the host version of the build"
#endif

// Host text is 8-bit before 2013 and wide from 2013 on.
#define MAX_TEXT_IS_WIDE (TARVO_MAX_VERSION >= 2013)
// The host's containers verify every index from 2013 on and throw past the end.
#define MAX_TAB_CHECKS_INDEX (TARVO_MAX_VERSION >= 2013)
// Scene files may cross-reference other scene files by file name up to 2009.
#define MAX_HAS_XREF_FILES (TARVO_MAX_VERSION <= 2009)

namespace max_version {

constexpr uint32_t host_sdk_version_word()
{
    switch (TARVO_MAX_VERSION)
    {
    case 9:
        return 0x23281500u;
    case 2008:
        return 0x27101700u;
    case 2009:
        return 0x2AF81900u;
    case 2010:
        return 0x2EE02100u;
    case 2011:
        return 0x32C82300u;
    case 2012:
        return 0x36B02600u;
    default:
        return 0x3A982800u;
    }
}

// The release number the host reports of itself (9 for the oldest, 15 for 2013).
constexpr uint32_t host_release()
{
    return TARVO_MAX_VERSION == 9 ? 9u : uint32_t(TARVO_MAX_VERSION) - 1998u;
}

// The particle-object interface changed its identifier in 2012.
constexpr uint32_t particle_interface_id() { return TARVO_MAX_VERSION >= 2012 ? 0x10D0u : 0x1050u; }

} // namespace max_version

// The version word a plug-in built against this SDK answers from LibVersion.
#define HOST_SDK_VERSION (max_version::host_sdk_version_word())
