/*
 * Walks the code of a pixel shader once and deals with ops whose result depends on the
 * neighbouring invocations of a quad. The stage is read from the entry point at construction, and
 * the dominance and divergence analyses exist only for a pixel shader. Derivatives of quad-uniform
 * finite values become zero on the spot. An op in a block that a quad may enter only partly is
 * taken up the dominator chain, checked with canRecomputeAt and passed to scheduleHoist. Targets
 * recorded on the way are applied after the walk.
 */
#include "irkit/passes/derivative_pass.h"

#include <cmath>
#include <cstring>

namespace irkit::ir {

DerivativePass::DerivativePass(Builder& builder, const Options& options)
: m_builder(builder), m_options(options) {
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::EntryPoint) {
      uint32_t index = op.getFirstLiteralOperandIndex();
      if (index < op.getOperandCount())
        m_stage = ShaderStage(uint32_t(op.getOperand(index).getValue()));
      break;
    }
  }

  if (m_stage == ShaderStage::Pixel) {
    m_dominance = std::make_unique<DominanceGraph>(m_builder);
    m_divergence = std::make_unique<DivergenceAnalysis>(m_builder, *m_dominance);
  }
}

DerivativePass::~DerivativePass() {
  m_hoistTargets.clear();
  // The divergence analysis was built on the dominance graph, so it is released first.
  m_divergence.reset();
  m_dominance.reset();
}

bool DerivativePass::runPass(Builder& builder, const Options& options) {
  DerivativePass pass(builder, options);
  return pass.run();
}

bool DerivativePass::run() {
  // processDerivatives dereferences both analyses without a check, and they exist only for the
  // pixel stage.
  if (m_stage != ShaderStage::Pixel)
    return false;

  return processDerivatives();
}

bool DerivativePass::processDerivatives() {
  bool progress = false;
  Scope blockScope = Scope::Global;

  SsaDef def = m_builder.getCodeStart();

  while (def) {
    const Op& op = m_builder.getOp(def);
    OpCode opCode = op.getOpCode();

    if (opCode == OpCode::Label) {
      blockScope = m_divergence->getUniformScope(def);
    } else if (isBlockTerminator(opCode)) {
      blockScope = Scope::Global;
    } else if ((opCode == OpCode::DerivX || opCode == OpCode::DerivY)
            && isQuadUniformAndFinite(m_builder.getOperandOp(op, 0))) {
      SsaDef zero = m_builder.makeConstantZero(op.getType());
      // The def returned here is where the walk goes on, hence the continue that bypasses
      // getNextDef.
      def = m_builder.rewriteDef(def, zero);
      progress = true;
      continue;
    } else if (blockScope == Scope::Thread && needsImplicitDerivatives(op)) {
      // The op's own block is never quad-uniform here, so the target is a
      // strict dominator; only the first quad-uniform one is tried.
      SsaDef block = m_dominance->getBlockForDef(def);

      while (block) {
        if (m_divergence->getUniformScope(block) != Scope::Thread) {
          // A sample whose coordinate the quad shares is rewritten with
          // zero gradients and records nothing, yet the program changed.
          Op copy = op;
          if (canRecomputeAt(copy, block)) {
            scheduleHoist(copy, block);
            progress = true;
          }
          break;
        }

        block = m_dominance->getImmediateDominator(block);
      }
    }

    def = m_builder.getNextDef(def);
  }

  if (!m_hoistTargets.empty()) {
    applyHoists();
    return true;
  }

  return progress;
}

bool DerivativePass::needsImplicitDerivatives(const Op& op) {
  switch (op.getOpCode()) {
    case OpCode::DerivX:
    case OpCode::DerivY:
    case OpCode::ImageComputeLod:
      return true;
    case OpCode::ImageSample:
      if (op.getOperandCount() <= 5u)
        return true;
      // With nine operands or fewer there is no operand 9, so operand 5 alone decides. With more,
      // a sample counts as explicit when operand 5 is set or when both 8 and 9 are; one of those
      // two is not enough.
      if (op.getOperandCount() <= 9u || op.getOperandDef(5))
        return !op.getOperandDef(5);
      return !op.getOperandDef(8) || !op.getOperandDef(9);
    default:
      return false;
  }
}

bool DerivativePass::isQuadUniformAndFinite(const Op& value) const {
  if (value.getDef() && m_divergence->getUniformScope(value.getDef()) == Scope::Thread)
    return false;

  // A derivative is a difference between neighbours, and inf - inf is NaN rather than zero, so
  // both flags are required.
  if (hasAnyFlag(value.getFlags(), OpFlag::NoNan) && hasAnyFlag(value.getFlags(), OpFlag::NoInf))
    return true;

  // Without the flags, only an F32 constant can still qualify, and then each of its components
  // must be finite.
  if (value.getOpCode() != OpCode::Constant || value.getType().isVoidType()
   || value.getType().getBaseType(0).getBaseType() != ScalarType::F32)
    return false;

  for (const Operand& operand : value.getOperands()) {
    uint32_t bits = uint32_t(operand.getValue());
    float f;
    std::memcpy(&f, &bits, sizeof(f));

    if (!std::isfinite(f))
      return false;
  }

  return true;
}

SsaDef DerivativePass::addCreated(SsaDef ref, Op op) {
  SsaDef def = m_builder.addBefore(ref, std::move(op));
  m_created.insert(def);
  return def;
}

SsaDef DerivativePass::findBlock(SsaDef def) const {
  if (!m_created.count(def))
    return m_dominance->getBlockForDef(def);

  // Ops of this run stand right before the op they were made for.
  for (SsaDef at = def; at; at = m_builder.getPrevDef(at)) {
    if (m_builder.getOp(at).getOpCode() == OpCode::Label)
      return at;
  }

  return SsaDef();
}

}
