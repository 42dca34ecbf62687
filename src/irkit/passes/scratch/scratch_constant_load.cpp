// Reads of a promoted array Constant: a constant index folds, a computed
// one selects among the runs of equal values.

#include "irkit/passes/scratch/scratch_pass.h"

#include <algorithm>

namespace irkit::ir {

// Replaces one load of an array Constant by a folded Constant or by a chain of Selects, built
// separately for each scalar of the loaded type. For a computed index, equal neighbouring elements
// are gathered into runs, so a run costs one equality or range test however long it is. The load's
// def marks where the new ops go and is rewritten last. Its address needs a constant component,
// which tryPromoteArray checks beforehand.
void ScratchPass::lowerConstantLoad(const Op& load) {
  const Op& array = m_builder.getOperandOp(load, 0);
  ArrayAddress address = decomposeAddress(m_builder.getOperandOp(load, 1));
  const Type& arrayType = array.getType();
  uint32_t elements = arrayType.computeTopLevelMemberCount();
  uint32_t stride = arrayType.getSubType(0).computeFlattenedScalarCount();
  uint32_t scalars = load.getType().computeFlattenedScalarCount();
  uint32_t operandCount = array.getOperandCount();
  SsaDef def = load.getDef();

  // Scalars past the end read as zero. The index is 64-bit, so a large element number times the
  // stride cannot wrap back into the table.
  auto readScalar = [&](uint64_t index) {
    return index < operandCount ? array.getOperand(uint32_t(index)).getValue() : uint64_t(0);
  };

  if (!address.dynamicIndex) {
    Op constant(OpCode::Constant, load.getType());
    for (uint32_t k = 0; k < scalars; k++)
      constant.addOperand(readScalar(uint64_t(stride) * address.constantIndex + address.component + k));
    m_builder.rewriteDef(def, m_builder.add(std::move(constant)));
    return;
  }

  util::small_vector<SsaDef, 4> results;
  for (uint32_t i = 0; i < scalars; i++) {
    Type scalar(load.getType().resolveFlattenedScalarType(i));
    // Without InBounds the index may miss the array; no run test matches then, so the chain has to
    // start from zero.
    bool needsZero = !hasAnyFlag(load.getFlags(), OpFlag::InBounds);
    util::small_vector<ValueRun, 64> runs;

    for (uint32_t j = 0; j < elements; j++) {
      uint64_t value = readScalar(uint64_t(j) * stride + address.component + i);
      if (!value) {
        needsZero = true;
        continue;
      }
      // A run grows only when it ends right before j: elements 5, 5, 7, 5 give 5 at 0-1, 7 at 2
      // and 5 at 3.
      auto run = std::find_if(runs.begin(), runs.end(),
        [&](const ValueRun& r) { return r.value == value && r.first + r.count == j; });
      if (run != runs.end())
        run->count++;
      else
        runs.push_back(ValueRun { .value = value, .first = j, .count = 1 });
    }

    std::sort(runs.begin(), runs.end(), [](const ValueRun& a, const ValueRun& b) {
      return a.value != b.value ? a.value < b.value : a.first < b.first;
    });

    SsaDef current = needsZero ? m_builder.makeConstantZero(scalar) : SsaDef();
    for (const ValueRun& run : runs) {
      SsaDef c = m_builder.add(Op(OpCode::Constant, scalar).addOperand(run.value));
      // When no zero is needed, the first run becomes the default without a test: for 5, 5, 7, 5
      // only indices 3 and 2 are compared.
      if (!current) {
        current = c;
        continue;
      }

      SsaDef condition;
      if (run.count == 1) {
        condition = m_builder.addBefore(def, Op::IEq(ScalarType::Bool, address.dynamicIndex,
          m_builder.makeConstantU32(run.first)));
      } else {
        SsaDef hi = m_builder.addBefore(def, Op::ULt(ScalarType::Bool, address.dynamicIndex,
          m_builder.makeConstantU32(run.first + run.count)));
        SsaDef lo = m_builder.addBefore(def, Op(OpCode::UGe, ScalarType::Bool)
          .addOperand(address.dynamicIndex).addOperand(m_builder.makeConstantU32(run.first)));
        condition = m_builder.addBefore(def, Op::BAnd(ScalarType::Bool, lo, hi));
      }
      current = m_builder.addBefore(def, Op::Select(scalar, condition, c, current));
    }
    results.push_back(current);
  }

  if (scalars > 1) {
    Op construct(OpCode::CompositeConstruct, load.getType());
    for (SsaDef result : results)
      construct.addOperand(result);
    m_builder.rewriteOp(def, std::move(construct));
  } else {
    m_builder.rewriteDef(def, results.empty() ? SsaDef() : results[0]);
  }
}

}
