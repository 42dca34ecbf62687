#include "irkit/passes/io/io_pass.h"

namespace irkit::ir {

namespace {

constexpr uint32_t FlatMode = uint32_t(InterpolationMode::Flat);
constexpr uint32_t CentroidMode = uint32_t(InterpolationMode::Centroid);
constexpr uint32_t SampleMode = uint32_t(InterpolationMode::Sample);

uint32_t vertexCount(PrimitiveType primitive) {
  switch (primitive) {
    case PrimitiveType::Points: return 1;
    case PrimitiveType::Lines: return 2;
    case PrimitiveType::LinesAdj: return 4;
    case PrimitiveType::Triangles: return 3;
    case PrimitiveType::TrianglesAdj: return 6;
    default: return uint32_t(primitive) - 6u;
  }
}

}

void IoPass::enableSampleRateShading() {
  for (const Op& op : m_builder.getDeclarations()) {
    uint32_t modeOperand;
    if (op.getOpCode() == OpCode::DclInput) {
      modeOperand = 3;
    } else if (op.getOpCode() == OpCode::DclInputBuiltIn && op.getOperandCount() >= 2u) {
      auto builtIn = BuiltIn(op.getOperand(1).getValue());
      if (builtIn != BuiltIn::ClipDistance && builtIn != BuiltIn::CullDistance)
        continue;
      modeOperand = 2;
    } else {
      continue;
    }
    if (op.getOperandCount() <= modeOperand)
      continue;
    uint32_t mode = uint32_t(op.getOperand(modeOperand).getValue());
    if (mode & FlatMode)
      continue;
    Op copy = op;
    copy.setOperand(modeOperand, uint64_t((mode & ~CentroidMode) | SampleMode));
    m_builder.rewriteOp(op.getDef(), std::move(copy));
  }
}

void IoPass::forceFlatInputs(uint32_t locationMask) {
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() != OpCode::DclInput)
      continue;
    uint32_t location = uint32_t(op.getOperand(1).getValue());
    if (!(locationMask & (1u << (location % 32u))))
      continue;
    Op copy = op;
    while (copy.getOperandCount() < 4u)
      copy.addOperand(uint64_t(0));
    copy.setOperand(3, uint64_t(FlatMode));
    m_builder.rewriteOp(op.getDef(), std::move(copy));
  }
}

bool IoPass::changeGsInputPrimitive(PrimitiveType primitive) {
  SsaDef setter;
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::SetGsInputPrimitive) {
      setter = op.getDef();
      break;
    }
  }
  if (!setter)
    return false;
  const Op& old = m_builder.getOp(setter);
  if (PrimitiveType(old.getOperand(1).getValue()) == primitive)
    return true;
  Op rewritten(OpCode::SetGsInputPrimitive, Type());
  rewritten.addOperand(old.getOperandDef(0)).addOperand(primitive);
  m_builder.rewriteOp(setter, std::move(rewritten));

  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() != OpCode::DclInput && op.getOpCode() != OpCode::DclInputBuiltIn)
      continue;
    const Type& type = op.getType();
    if (!type.isArrayType())
      continue;
    Type resized;
    if (type.getStructMemberCount() && !type.getBaseType(0).isVoid())
      resized.addStructMember(type.getBaseType(0));
    for (uint32_t i = 0; i + 1u < type.getDimensionCount(); i++)
      resized.addArrayDimension(type.getArraySize(i));
    resized.addArrayDimension(vertexCount(primitive));
    Op copy = op;
    copy.setType(std::move(resized));
    m_builder.rewriteOp(op.getDef(), std::move(copy));
  }
  return true;
}

void IoPass::lowerSampleCountInput(uint32_t specId) {
  SsaDef constant;
  SsaDef def = m_builder.getFirstDef();
  while (def && def != m_builder.getCodeStart()) {
    const Op& op = m_builder.getOp(def);
    if (op.getOpCode() != OpCode::DclInputBuiltIn || BuiltIn(op.getOperand(1).getValue()) != BuiltIn::SampleCount) {
      def = m_builder.getNextDef(def);
      continue;
    }
    if (!constant) {
      Op specConstant(OpCode::DclSpecConstant, ScalarType::U32);
      specConstant.addOperand(op.getOperandDef(0)).addOperand(uint64_t(specId)).addOperand(uint64_t(4));
      constant = m_builder.add(std::move(specConstant));
      m_builder.add(Op::DebugName(constant, "SampleCount"));
    }
    util::small_vector<SsaDef, 256> users;
    m_builder.getUses(def, users);
    for (SsaDef user : users) {
      if (m_builder.getOp(user).getOpCode() == OpCode::InputLoad)
        m_builder.rewriteDef(user, constant);
      else
        m_builder.remove(user);
    }
    def = m_builder.remove(def);
  }
}

}
