#include "crash/tarvo_product_values.h"

namespace {

// Documentation-range addresses and a reserved domain until the service is deployed: a
// build made before then cannot send a user's dump to a stranger's machine.
const crash_endpoint kProductEndpoints[kCollectorEndpointCount] = {
    {"192.0.2.41", "4096"},
    {"198.51.100.41", "4096"},
    {"crash.tarvo.example", "4096"},
};

const crash_endpoint* g_endpoints = kProductEndpoints;

} // namespace

const char* TarvoSupportAddress() { return "support@tarvo.example"; }

const char* TarvoDocumentationAddress() { return "https://docs.tarvo.example"; }

const crash_endpoint* CollectorEndpoints() { return g_endpoints; }

void SetCollectorEndpoints(const crash_endpoint* endpoints)
{
    g_endpoints = endpoints ? endpoints : kProductEndpoints;
}
