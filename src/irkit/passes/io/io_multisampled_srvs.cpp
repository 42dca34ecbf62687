/*
 * Turns multisampled image SRVs into their single-sampled counterparts and adapts the ops that
 * read them. A matching declaration is first checked for descriptors that travel through a phi,
 * select or call; if there are none, the reads behind its descriptor loads are rewritten, and then
 * the declaration gets its new kind. A declaration that fails the check stays multisampled while
 * the others are still converted, and the false result reports it.
 */
#include "irkit/passes/io/io_pass.h"

namespace irkit::ir {

namespace {

// Only image ops that read the descriptor load directly are rewritten; a
// descriptor passed on through a phi, a select or a call would keep its
// sample operand on a single-sampled image.
bool forwardsDescriptor(const Builder& builder, SsaDef declaration) {
  for (SsaDef load : builder.getUses(declaration)) {
    for (SsaDef use : builder.getUses(load)) {
      OpCode opCode = builder.getOp(use).getOpCode();
      if (opCode == OpCode::Phi || opCode == OpCode::Select || opCode == OpCode::FunctionCall)
        return true;
    }
  }
  return false;
}

void rewriteImageReads(Builder& builder, SsaDef load) {
  util::small_vector<SsaDef, 256> users;
  builder.getUses(load, users);
  for (SsaDef user : users) {
    const Op& op = builder.getOp(user);
    switch (op.getOpCode()) {
      case OpCode::ImageQuerySize: {
        Op copy = op;
        // A single-sampled image is addressed by mip level, which a multisampled one lacks, so the
        // mip operand must now name level 0.
        copy.setOperand(1, builder.makeConstantU32(0));
        builder.rewriteOp(user, std::move(copy));
        break;
      }
      case OpCode::ImageQuerySamples:
        // Only one sample is left, so the query folds to the constant 1.
        builder.rewriteDef(user, builder.makeConstantU32(1));
        break;
      case OpCode::ImageLoad: {
        Op copy = op;
        copy.setOperand(1, builder.makeConstantU32(0));
        // The null operand drops the sample index, which has no meaning on a single-sampled image.
        copy.setOperand(4, SsaDef());
        builder.rewriteOp(user, std::move(copy));
        break;
      }
      default:
        break;
    }
  }
}

}

bool IoPass::demoteMultisampledSrvs() {
  bool complete = true;
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() != OpCode::DclSrv)
      continue;
    uint32_t kindOperand = op.getFirstLiteralOperandIndex() + 3u;
    if (op.getOperandCount() <= kindOperand)
      continue;
    auto kind = ResourceKind(op.getOperand(kindOperand).getValue());
    if (kind != ResourceKind::Image2DMS && kind != ResourceKind::Image2DMSArray)
      continue;
    if (forwardsDescriptor(m_builder, op.getDef())) {
      complete = false;
      continue;
    }
    util::small_vector<SsaDef, 256> loads;
    m_builder.getUses(op.getDef(), loads);
    for (SsaDef load : loads)
      rewriteImageReads(m_builder, load);
    Op copy = op;
    copy.setOperand(kindOperand, kind == ResourceKind::Image2DMS ? ResourceKind::Image2D : ResourceKind::Image2DArray);
    m_builder.rewriteOp(op.getDef(), std::move(copy));
  }
  return complete;
}

}
