/*
 * Shares driver-registered border colour indices between sampler slots. Registering finds or makes
 * an entry in m_colors, whose position is the driver's index, and notes that index in
 * m_slotColors; releasing reads it back from there and unregisters it at the last use. One lock
 * covers both tables.
 */
#include "backend/memory/sampler_border_registry.h"

#include <cstring>
#include <mutex>

#include "util/log.h"

namespace vexa {

uint32_t VexaBorderColorRegistry::registerColor(uint32_t slot, const VkSamplerCustomBorderColorCreateInfoEXT& color) {
  std::lock_guard lock(m_lock);
  const uint32_t index = findOrRegister(color);
  if (slot >= m_slotColors.size())
    m_slotColors.resize(slot + 1, None);
  // An index already noted here is overwritten without being given back, so a slot must be
  // released before it registers again.
  m_slotColors[slot] = index;
  return index;
}

// Runs under the lock its caller holds.
uint32_t VexaBorderColorRegistry::findOrRegister(const VkSamplerCustomBorderColorCreateInfoEXT& color) {
  uint32_t words[4];
  std::memcpy(words, &color.customBorderColor, sizeof(words));
  for (uint32_t i = 0; i < m_colors.size(); i++) {
    Entry& entry = m_colors[i];
    // Compared bit for bit, so 0.0 and -0.0 are different colours. A free entry (useCount 0) keeps
    // its old contents and must not match.
    if (entry.useCount && entry.format == color.format && !std::memcmp(entry.color, words, sizeof(words))) {
      entry.useCount++;
      return i;
    }
  }

  for (uint32_t i = 0; i < m_limit; i++) {
    if (i < m_colors.size() && m_colors[i].useCount)
      continue;
    uint32_t index = i;
    // A refused index is skipped and the next free one tried. With a limit of 0 the loop never
    // runs and the result is None.
    if (m_vkd->vkRegisterCustomBorderColorEXT(m_vkd->device(), &color, VK_TRUE, &index) != VK_SUCCESS)
      continue;
    if (i >= m_colors.size())
      m_colors.resize(i + 1);
    Entry& entry = m_colors[i];
    entry.format = color.format;
    std::memcpy(entry.color, words, sizeof(words));
    entry.useCount = 1;
    return i;
  }
  Logger::err("Failed to register border color");
  return None;
}

void VexaBorderColorRegistry::release(uint32_t slot) {
  std::lock_guard lock(m_lock);
  if (slot >= m_slotColors.size() || m_slotColors[slot] == None)
    return;
  const uint32_t index = m_slotColors[slot];
  m_slotColors[slot] = None;
  if (--m_colors[index].useCount == 0)
    m_vkd->vkUnregisterCustomBorderColorEXT(m_vkd->device(), index);
}

}  // namespace vexa
