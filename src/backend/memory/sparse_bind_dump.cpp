// The text of a failed sparse bind, so a driver's refusal can be matched
// with the ranges that were asked for.

#include <sstream>

#include "backend/memory/sparse_bind_batch.h"

namespace vexa {

namespace {

// Writes a VkBindSparseInfo as indented text, one headed section per kind of entry, with handles
// as decimal numbers. describeBindSparseInfo() sets the order: waits, buffer binds, opaque binds,
// image binds, signals; a section whose count is zero is left out. submit() passes the structure
// it gave to the queue, so one line may stand for a merged bind covering many pages. The arrays
// are read through their pointers, so they must still be alive during the call.
template <typename Handle>
uint64_t dumpedHandle(Handle handle) {
  // Vulkan defines these handles as pointers on 64-bit targets and as integers on others; the cast
  // makes both print alike.
  return uint64_t(handle);
}

void describeSemaphores(std::ostringstream& out, const char* label, uint32_t count, const VkSemaphore* semaphores,
                        const uint64_t* values) {
  if (!count)
    return;
  out << "  " << label << " (" << count << "):\n";
  // Without a value array each semaphore shows 0, which looks the same as a real value of 0.
  for (uint32_t i = 0; i < count; i++)
    out << "    " << dumpedHandle(semaphores[i]) << " (" << (values ? values[i] : 0) << ")\n";
}

template <typename Info>
void describeOpaque(std::ostringstream& out, const char* label, const char* type, uint32_t count, const Info* infos,
                    auto resourceOf) {
  if (!count)
    return;
  out << "  " << label << " (" << count << "):\n";
  for (uint32_t i = 0; i < count; i++) {
    // The accessor is needed because the buffer and image infos name their handle member
    // differently.
    out << "    " << type << " " << dumpedHandle(resourceOf(infos[i])) << " (" << infos[i].bindCount << "):\n";
    for (uint32_t j = 0; j < infos[i].bindCount; j++) {
      const VkSparseMemoryBind& b = infos[i].pBinds[j];
      // Binding 131072 bytes at resource offset 65536 to memory 7 at offset 0 prints "65536 -> 7
      // (0,131072)"; an unbind shows 0 as its memory.
      out << "        " << b.resourceOffset << " -> " << dumpedHandle(b.memory) << " (" << b.memoryOffset << ","
          << b.size << ")\n";
    }
  }
}

}  // namespace

std::string describeBindSparseInfo(const VkBindSparseInfo& info, const VkTimelineSemaphoreSubmitInfo* values) {
  std::ostringstream out;
  out << "VkBindSparseInfo:\n";
  describeSemaphores(out, "Wait semaphores", info.waitSemaphoreCount, info.pWaitSemaphores,
                     values ? values->pWaitSemaphoreValues : nullptr);
  describeOpaque(out, "Buffer binds", "VkBuffer", info.bufferBindCount, info.pBufferBinds,
                 [](const VkSparseBufferMemoryBindInfo& i) { return i.buffer; });
  describeOpaque(out, "Opaque image binds", "VkImage", info.imageOpaqueBindCount, info.pImageOpaqueBinds,
                 [](const VkSparseImageOpaqueMemoryBindInfo& i) { return i.image; });
  // Image binds need a loop of their own, as they carry a subresource and a texel box in place of
  // a byte range.
  if (info.imageBindCount) {
    out << "  Image binds (" << info.imageBindCount << "):\n";
    for (uint32_t i = 0; i < info.imageBindCount; i++) {
      const VkSparseImageMemoryBindInfo& image = info.pImageBinds[i];
      out << "    VkImage " << dumpedHandle(image.image) << " (" << image.bindCount << "):\n";
      for (uint32_t j = 0; j < image.bindCount; j++) {
        const VkSparseImageMemoryBind& b = image.pBinds[j];
        // std::hex stays in force on the stream, so without std::dec the numbers after it would
        // come out in hexadecimal too.
        out << "        Aspect 0x" << std::hex << b.subresource.aspectMask << std::dec << ", Mip "
            << b.subresource.mipLevel << ", Layer " << b.subresource.arrayLayer << ":\n";
        out << "        " << b.offset.x << "," << b.offset.y << "," << b.offset.z << ":" << b.extent.width << "x"
            << b.extent.height << "x" << b.extent.depth << " -> " << dumpedHandle(b.memory) << " ("
            << b.memoryOffset << ")\n";
      }
    }
  }
  describeSemaphores(out, "Signal semaphores", info.signalSemaphoreCount, info.pSignalSemaphores,
                     values ? values->pSignalSemaphoreValues : nullptr);
  return out.str();
}

}  // namespace vexa
