// Driver of the resource layout inference: every candidate's layout is
// inferred from the accesses as the shader wrote them before any
// declaration is rewritten, then the declarations are rewritten in def
// order and the vector buffer loads widened.

#include "irkit/passes/resource_type/resource_type_pass.h"

#include <map>

#include "irkit/ir/enums.h"
#include "irkit/passes/consume_as_lowering.h"
#include "irkit/passes/scalarize_pass.h"

namespace irkit::ir {

namespace {

// One scalar or vector member of unknown type under the array dimensions.
bool hasUnknownElement(const Type& type) {
  Type element = ResourceTypePass::stripOuterDimensions(type, type.getDimensionCount());
  return element.getStructMemberCount() == 1 && element.getBaseType(0).getBaseType() == ScalarType::Unknown;
}

}

bool isStructuredOrRawBuffer(const Op& declaration) {
  // The kind is the fourth literal operand. The check below keeps a declaration with fewer
  // operands from being read past its end.
  uint32_t kindOperand = declaration.getFirstLiteralOperandIndex() + 3u;
  if (kindOperand >= declaration.getOperandCount())
    return false;
  auto kind = ResourceKind(declaration.getOperand(kindOperand).getValue());
  return kind == ResourceKind::BufferStructured || kind == ResourceKind::BufferRaw;
}

void ResourceTypePass::runPass(Builder& builder, const Options& options) {
  ResourceTypePass pass(builder, options);
  pass.run();
}

void ResourceTypePass::runBufferLoadWidening(Builder& builder) {
  ResourceTypePass pass(builder, Options { });
  pass.widenBufferLoads();
}

// Works in phases that must not be interleaved: infer, rewrite, widen, clean up. The map holds the
// layouts between the first two and is keyed by def id, which gives the rewrite its order.
void ResourceTypePass::run() {
  std::map<uint32_t, ResourceInfo> infos;
  for (const Op& op : m_builder.getDeclarations()) {
    if (!isCandidateDeclaration(op))
      continue;
    inferResourceLayout(op, infos[op.getDef().getId()]);
  }

  for (const auto& [def, info] : infos)
    rewriteDeclaration(SsaDef(def), info);

  widenBufferLoads();

  // Either cleanup can expose work for the other, so both run in each round until neither reports
  // a change.
  bool progress = true;
  while (progress) {
    progress = ScalarizePass::runVectorCleanupPass(m_builder);
    progress |= ConsumeAsLowering::runResolvePass(m_builder);
  }
}

bool ResourceTypePass::isCandidateDeclaration(const Op& op) {
  switch (op.getOpCode()) {
    case OpCode::DclCbv:
    case OpCode::DclLds:
    case OpCode::DclScratch:
      return hasUnknownElement(op.getType());
    case OpCode::DclSrv:
    case OpCode::DclUav:
      return isStructuredOrRawBuffer(op) && hasUnknownElement(op.getType());
    // Only arrays are taken, and the first member's type decides.
    case OpCode::Constant:
      return op.getType().isArrayType() && op.getType().getStructMemberCount()
          && op.getType().getBaseType(0).getBaseType() == ScalarType::Unknown;
    default:
      return false;
  }
}

// Builds the layout record for one declaration without touching the IR, so it can run for all
// candidates before the first rewrite.
void ResourceTypePass::inferResourceLayout(const Op& op, ResourceInfo& info) {
  info.declaredType = op.getType();
  // A constant buffer is one object, so its whole array is the element: sixteen vec4 make 64
  // dwords. The same type as group-shared memory has an element of 4 dwords and an outer dimension
  // of 16.
  if (info.declaredType.isArrayType() && op.getOpCode() != OpCode::DclCbv)
    info.declaredOuterDims = 1;
  // This has to happen before gathering, because recordAccess counts an index beyond dwords as
  // dynamic.
  info.dwords.resize(info.getDeclaredElementType().byteSize() / 4u);

  gatherAccesses(op, info);

  switch (op.getOpCode()) {
    case OpCode::Constant:
      // Constant arrays keep their access types and are never flattened, whatever the options say.
      info.finalizeMemoryLayout(false, true, false);
      break;
    case OpCode::DclCbv:
      info.finalizeConstantBufferLayout(m_options.packConstantBuffers);
      break;
    case OpCode::DclSrv:
    case OpCode::DclUav: {
      uint32_t kindOperand = op.getFirstLiteralOperandIndex() + 3u;
      bool structured = kindOperand < op.getOperandCount()
        && ResourceKind(op.getOperand(kindOperand).getValue()) == ResourceKind::BufferStructured;
      // Raw buffers are never split, even with the option on.
      info.finalizeBufferLayout(m_options.splitStructuredBuffers && structured);
      break;
    }
    case OpCode::DclLds:
      // Flattening needs an outer index to scale, so unit dimensions are dropped only on the other
      // path, and only if the accesses allow it.
      if (m_options.flattenLds)
        info.finalizeMemoryLayout(true, m_options.keepAccessTypes, false);
      else
        info.finalizeMemoryLayout(false, m_options.keepAccessTypes, hasOnlyZeroOuterIndices(op));
      break;
    case OpCode::DclScratch:
      info.finalizeMemoryLayout(m_options.flattenScratch, m_options.keepAccessTypes, false);
      break;
    default:
      break;
  }
}

}
