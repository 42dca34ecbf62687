/*
 * Keeps the push-data members in one flat list by appending a declaration's members and rotating
 * them into place. A later addDeclaration can shift the numbers findMember returned, so lookups
 * belong after the last one.
 */
#include "irkit/spirv/push_data_layout.h"

#include <algorithm>

namespace irkit::spirv {

void PushDataLayout::addDeclaration(ir::SsaDef declaration, const ir::Type& type, uint32_t base) {
  auto position = std::upper_bound(m_members.begin(), m_members.end(), base,
    [] (uint32_t offset, const PushDataMember& entry) { return offset < entry.offset; });
  // Kept as an index because push_back may reallocate and invalidate the iterator.
  uint32_t insertAt = uint32_t(position - m_members.begin());
  uint32_t oldSize = m_members.size();

  if (type.isStructType()) {
    for (uint32_t i = 0; i < type.getStructMemberCount(); i++) {
      m_members.push_back(PushDataMember {
        .declaration = declaration, .member = i, .offset = base + type.byteOffset(i) });
    }
  } else {
    m_members.push_back(PushDataMember { .declaration = declaration, .member = 0, .offset = base });
  }

  // With offsets 0, 16, 32 and a new base of 16, insertAt is 2 and the rotation moves 32 behind
  // the new run.
  std::rotate(m_members.begin() + insertAt, m_members.begin() + oldSize, m_members.end());
}

std::optional<uint32_t> PushDataLayout::findMember(ir::SsaDef declaration, uint32_t member) const {
  for (uint32_t i = 0; i < m_members.size(); i++) {
    if (m_members[i].declaration == declaration && m_members[i].member == member)
      return i;
  }
  return std::nullopt;
}

}
