#pragma once
// Values that identify the product to its users and to the crash collection service.
// They live here alone so that a release changes one file, and so that tests can point
// the collector at a server of their own.

#include <cstdint>

// One crash collection service: a host (numeric IPv4 address or host name) and a port.
struct crash_endpoint
{
    const char* host;
    const char* port;
};

inline constexpr uint32_t kCollectorEndpointCount = 3;

// Where users send crash dumps they keep and report export failures.
const char* TarvoSupportAddress();

// The documentation site (scheme and host) that the help pages' paths follow.
const char* TarvoDocumentationAddress();

// The endpoints the crash reporter tries, in order: always kCollectorEndpointCount of them.
const crash_endpoint* CollectorEndpoints();

// Replaces the endpoints with kCollectorEndpointCount entries of the caller's, which must
// stay alive while installed; null restores the product's own.
void SetCollectorEndpoints(const crash_endpoint* endpoints);
