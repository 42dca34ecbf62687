#pragma once

#include <string>

namespace vexa {

class VexaDeviceCapabilities;

// The report that precedes every device creation: device and driver, the
// chosen queues, memory heaps with their types, enabled extensions and the
// enabled value of every feature of the feature table.
std::string capabilityReport(const VexaDeviceCapabilities& capabilities);

}  // namespace vexa
