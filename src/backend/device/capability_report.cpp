/*
 * Formats a device's capabilities as one multi-line string and returns it without logging it.
 * capabilityReport writes the sections in order into a single stream that the helpers share, so a
 * formatting flag left set by one helper would carry over into later output. Memory types are
 * grouped by heap, and features by the extension that brings them.
 */
#include "backend/device/capability_report.h"

#include <iomanip>
#include <sstream>

#include "backend/device/device_capabilities.h"
#include "backend/device/device_feature_table.h"
#include "backend/device/memory_text.h"

namespace vexa {

namespace {

void writeQueue(std::ostream& out, const char* label, const VexaQueueSelection& queue) {
  out << label << "(" << queue.family << ", " << queue.index << ")\n";
}

void writeMemory(std::ostream& out, const VexaDeviceCapabilities& capabilities) {
  const VkPhysicalDeviceMemoryProperties& memory = capabilities.memoryProperties().memoryProperties;
  const bool budget = capabilities.featuresSupported().extMemoryBudget;
  out << "Memory:\n";
  // The bound also stops at the Vulkan array size, so a larger count cannot read past the end.
  for (uint32_t heap = 0; heap < memory.memoryHeapCount && heap < VK_MAX_MEMORY_HEAPS; heap++) {
    out << "  Heap " << heap << ": " << formatMemorySize(memory.memoryHeaps[heap].size);
    if (memory.memoryHeaps[heap].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
      out << " (DEVICE_LOCAL)";
    out << "\n";
    if (budget)
      out << "  Budget: " << formatMemorySize(capabilities.memoryBudget().heapBudget[heap]) << "\n";
    // Scans the types again for each heap; a type names one heap, so it is printed at most once,
    // under that heap.
    for (uint32_t type = 0; type < memory.memoryTypeCount && type < VK_MAX_MEMORY_TYPES; type++) {
      if (memory.memoryTypes[type].heapIndex != heap)
        continue;
      out << "    Type " << std::setw(2) << type << ": "
          << memoryPropertyNames(memory.memoryTypes[type].propertyFlags) << "\n";
    }
  }
}

void writeFeatures(std::ostream& out, const VexaDeviceCapabilities& capabilities) {
  out << "Enabled features:\n";
  const VkExtensionProperties* previous = nullptr;
  for (const VexaDeviceFeatureEntry& entry : capabilities.getFeatureTable()) {
    // The heading appears when the extension pointer changes, so entries of one extension must be
    // adjacent in the table and share one VkExtensionProperties object, or the heading repeats.
    // Entries without an extension print no heading.
    if (entry.enabledExtension && entry.enabledExtension != previous)
      out << entry.enabledExtension->extensionName << ":\n";
    previous = entry.enabledExtension;
    // std::left stays in force until changed, hence the std::right after the name; setw applies to
    // one field.
    out << "  " << std::left << std::setw(30) << entry.name << std::right << " : " << *entry.enabledFeature << "\n";
  }
}

}  // namespace

std::string capabilityReport(const VexaDeviceCapabilities& capabilities) {
  const VexaDeviceProperties& properties = capabilities.properties();
  std::ostringstream out;
  out << properties.core.properties.deviceName << ":\n";
  out << "  Driver   : " << properties.vk12.driverName << " " << properties.driverVersion << "\n";

  out << "Queues:\n";
  writeQueue(out, "  Graphics : ", capabilities.graphicsQueue());
  writeQueue(out, "  Transfer : ", capabilities.transferQueue());
  writeQueue(out, "  Sparse   : ", capabilities.sparseQueue());

  writeMemory(out, capabilities);

  out << "Enabled extensions:\n";
  for (const VkExtensionProperties* extension : capabilities.enabledExtensionList())
    out << "  " << extension->extensionName << "\n";

  writeFeatures(out, capabilities);
  return out.str();
}

}  // namespace vexa
