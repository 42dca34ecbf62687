#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "irkit/ir/ssa_def.h"
#include "irkit/ir/type.h"
#include "irkit/util/small_vector.h"

namespace irkit::spirv {

// One member of the push-data block: a push-data declaration, or one struct
// member of it, at its absolute byte offset.
struct PushDataMember {
  ir::SsaDef declaration;
  uint32_t member = 0;
  uint32_t offset = 0;
};

// The members of the single push-data block of a module, ordered by offset.
// A member's position in the list is its member number in the block.
class PushDataLayout {
public:
  // A struct declaration adds one member per struct member, any other type
  // one member. They go in as one run after every member at or below base,
  // so declarations at equal offsets keep their program order.
  void addDeclaration(ir::SsaDef declaration, const ir::Type& type, uint32_t base);

  std::span<const PushDataMember> getMembers() const {
    return { m_members.data(), m_members.size() };
  }

  // Block member number of a declaration's member, if it was declared.
  std::optional<uint32_t> findMember(ir::SsaDef declaration, uint32_t member) const;

private:
  util::small_vector<PushDataMember, 64> m_members;
};

}
