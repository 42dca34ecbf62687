/*
 * Joins sampler and SRV declarations that differ only in register and count and whose register
 * ranges overlap. mergeOverlappingDeclarations sorts and pairs them, mergeDeclarations widens one
 * of the two to cover both, and redirectDescriptorLoads points the loads of both at the widened
 * one, adding an offset to the index where the start has moved.
 */
#include "irkit/passes/descriptor_phi_pass.h"

#include <algorithm>

#include "irkit/util/small_vector.h"

namespace irkit::ir {

namespace {

uint32_t readLiteral(const Op& op, uint32_t index) {
  return uint32_t(op.getOperand(index).getValue());
}

bool hasRegisterIndex(const Op& op) {
  return op.getOperandCount() >= 3u;
}

// A count of 0 declares an unbounded array: it reaches to the end of the
// register space.
uint64_t getRangeEnd(const Op& op) {
  uint32_t count = readLiteral(op, 3);
  // The end of an unbounded range is 2^32, which does not fit in 32 bits, hence the wider type.
  return count ? uint64_t(readLiteral(op, 2)) + count : uint64_t(1) << 32;
}

}

bool DescriptorPhiPass::mergeOverlappingDeclarations() {
  util::small_vector<SsaDef, 256> declarations;

  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::DclSampler || op.getOpCode() == OpCode::DclSrv)
      declarations.push_back(op.getDef());
  }

  // Highest register first, ties by def so that the merge is the same on
  // every run.
  std::sort(declarations.begin(), declarations.end(), [this] (SsaDef a, SsaDef b) {
    const Op& opA = m_builder.getOp(a);
    const Op& opB = m_builder.getOp(b);
    uint32_t indexA = hasRegisterIndex(opA) ? readLiteral(opA, 2) : 0u;
    uint32_t indexB = hasRegisterIndex(opB) ? readLiteral(opB, 2) : 0u;
    return indexA != indexB ? indexA > indexB : a < b;
  });

  bool progress = false;

  // After round j, matching entries that survive up to j no longer overlap one another. A merge in
  // a later round therefore adds a range that is disjoint from the remaining earlier ones, and a
  // single sweep is enough.
  for (uint32_t j = 1; j < declarations.size(); j++) {
    for (uint32_t i = 0; i < j; i++) {
      if (!declarations[i])
        continue;

      // Both are fetched again on each step, because a merge rewrites the declaration at j and its
      // wider range counts for the next i.
      const Op& b = m_builder.getOp(declarations[j]);
      const Op& a = m_builder.getOp(declarations[i]);

      if (!declarationsMatch(b, a) || readLiteral(a, 1) != readLiteral(b, 1))
        continue;

      // The ranges are half-open: registers 0 to 3 and 4 to 7 touch but do not overlap.
      if (readLiteral(a, 2) >= getRangeEnd(b) || readLiteral(b, 2) >= getRangeEnd(a))
        continue;

      progress = mergeDeclarations(b, a) || progress;
      declarations[i] = SsaDef();
    }
  }

  return progress;
}

bool DescriptorPhiPass::mergeDeclarations(const Op& target, const Op& source) {
  uint32_t indexB = readLiteral(target, 2);
  uint32_t indexA = readLiteral(source, 2);
  bool unbounded = !readLiteral(target, 3) || !readLiteral(source, 3);

  // Registers 4 to 6 and 6 to 9 give base 4, end 10 and count 6; loads of the second declaration
  // then move by 2.
  uint32_t base = std::min(indexA, indexB);
  uint64_t end = std::max(getRangeEnd(target), getRangeEnd(source));
  uint32_t count = unbounded ? 0u : uint32_t(end - base);

  SsaDef targetDef = target.getDef();
  SsaDef sourceDef = source.getDef();

  // Widened first: the redirects read the target's new size.
  Op widened = m_builder.getOp(targetDef);
  widened.setOperand(2, uint64_t(base));
  widened.setOperand(3, uint64_t(count));
  m_builder.rewriteOp(targetDef, widened);

  bool progress = redirectDescriptorLoads(m_builder.getOp(targetDef), m_builder.getOp(targetDef), indexB - base);
  return redirectDescriptorLoads(m_builder.getOp(sourceDef), m_builder.getOp(targetDef), indexA - base) || progress;
}

bool DescriptorPhiPass::redirectDescriptorLoads(const Op& source, const Op& target, uint32_t offset) {
  SsaDef sourceDef = source.getDef();
  SsaDef targetDef = target.getDef();

  // Without an index a load names the whole declaration, which is one
  // descriptor only while the declaration has one.
  bool wholeIsOne = readLiteral(target, 3) == 1u;

  // The uses are collected up front, since rewriting a load changes who uses the declaration.
  util::small_vector<SsaDef, 256> uses;
  m_builder.getUses(sourceDef, uses);

  bool progress = false;

  for (SsaDef use : uses) {
    const Op& user = m_builder.getOp(use);

    if (user.getOpCode() != OpCode::DescriptorLoad)
      continue;

    SsaDef index = user.getOperandDef(1);

    // When the target is redirected to itself, a load can stay if its start did not move and it
    // still names a single descriptor.
    if (sourceDef == targetDef && !offset && (index || wholeIsOne))
      continue;

    Op replacement(user.getOpCode(), user.getType());
    replacement.setFlags(user.getFlags());
    replacement.addOperand(targetDef);

    // A load without index read element 0 of its register, so the offset
    // alone is its index in the target.
    if (offset || (!index && !wholeIsOne)) {
      SsaDef constant = m_builder.add(Op(OpCode::Constant, Type(ScalarType::U32)).addOperand(uint64_t(offset)));

      if (index) {
        // The index may have another type, so it is converted before the U32 addition. With offset
        // 2, index 3 becomes 5.
        const Type& type = m_builder.getOp(index).getType();
        index = convertToUnsignedIndex(index, type.isVoidType() ? BasicType() : type.getBaseType(0),
          BasicType(ScalarType::U32), use);
        index = m_builder.addBefore(use, Op::IAdd(Type(ScalarType::U32), index, constant));
      } else {
        index = constant;
      }
    }

    replacement.addOperand(index);
    m_builder.rewriteOp(use, replacement);
    progress = true;
  }

  return progress;
}

}
