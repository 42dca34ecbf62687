// The load function that stands for a constant-buffer copy. It keeps the
// array's safety: an index out of range or of an element the shader never
// wrote reads 0. It reads no value of its callers: the buffer element and,
// when the caller computes it, the descriptor index come in as arguments.

#include "irkit/passes/scratch/scratch_pass.h"

#include <bit>

namespace irkit::ir {

bool ScratchPass::needsDescriptorArgument(const CbvElementSource& reference) const {
  SsaDef index(reference.descriptorIndex);
  return index && !m_builder.getOp(index).isDeclarative();
}

std::string ScratchPass::getCbvLoadFunctionName(SsaDef decl) const {
  for (SsaDef use : m_builder.getUses(decl)) {
    const Op& op = m_builder.getOp(use);
    if (op.getOpCode() == OpCode::DebugName)
      return "load_" + op.getLiteralString(op.getFirstLiteralOperandIndex()) + "_cbv";
  }
  return "load_scratch_cbv";
}

SsaDef ScratchPass::buildCbvLoadFunction(SsaDef decl, const CbvElementSource& reference, uint32_t referenceElement,
    uint32_t writtenMask) {
  const Type& declType = m_builder.getOp(decl).getType();
  uint8_t bits = declType.getStructMemberCount() ? declType.getBaseType(0).getBits() : uint8_t(0);
  ScalarType s = ScalarType(bits & 0x1fu);
  // An untyped array reads its elements as u32.
  if (s == ScalarType::Unknown)
    bits = uint8_t((bits & 0x60u) | uint8_t(ScalarType::U32));
  BasicType resultBasic = BasicType::fromBits(bits);
  s = resultBasic.getBaseType();
  uint32_t count = resultBasic.getVectorSize();
  Type resultType = resultBasic.isVoid() ? Type() : Type(resultBasic);
  Type scalarType = Type(s);

  uint32_t size = declType.getDimensionCount() ? declType.getArraySize(0) : 0u;
  uint32_t trailingOnes = uint32_t(std::countr_one(writtenMask));

  const Type& cbvType = m_builder.getOp(SsaDef(reference.cbvDecl)).getType();
  BasicType cbvBasic = cbvType.getStructMemberCount() ? cbvType.getBaseType(0) : BasicType();
  ScalarType c = cbvBasic.getBaseType();
  uint32_t alignment = c == ScalarType::Bool ? 0u : scalarByteSize(c);

  SsaDef p0 = m_builder.add(Op::DclParam(ScalarType::U32));
  m_builder.add(Op::DebugName(p0, "base"));
  SsaDef p1 = m_builder.add(Op::DclParam(ScalarType::U32));
  m_builder.add(Op::DebugName(p1, "index"));

  SsaDef p2;
  if (needsDescriptorArgument(reference)) {
    p2 = m_builder.add(Op::DclParam(ScalarType::U32));
    m_builder.add(Op::DebugName(p2, "descriptor"));
  }

  Op functionOp = Op::Function(resultType);
  functionOp.addOperand(p0).addOperand(p1);
  if (p2)
    functionOp.addOperand(p2);
  SsaDef function = m_builder.addBefore(m_builder.getCodeStart(), std::move(functionOp));
  m_builder.add(Op::DebugName(function, getCbvLoadFunctionName(decl).c_str()));

  m_builder.setCursor(function);
  m_builder.add(Op::Label());
  SsaDef base = m_builder.add(Op::ParamLoad(ScalarType::U32, function, p0));
  SsaDef index = m_builder.add(Op::ParamLoad(ScalarType::U32, function, p1));
  SsaDef descriptorIndex = p2 ? m_builder.add(Op::ParamLoad(ScalarType::U32, function, p2))
                              : SsaDef(reference.descriptorIndex);

  SsaDef condition = m_builder.makeConstantBool(true);
  if (m_options.boundsCheck) {
    SsaDef inRange = m_builder.add(Op::ULt(ScalarType::Bool, index, m_builder.makeConstantU32(size)));
    condition = m_builder.add(Op::BAnd(ScalarType::Bool, condition, inRange));
  }

  if (trailingOnes < size) {
    SsaDef bit = m_builder.add(Op::UBitExtract(ScalarType::U32, m_builder.makeConstantU32(writtenMask), index,
      m_builder.makeConstantU32(1)));
    SsaDef written = m_builder.add(Op::INe(ScalarType::Bool, m_builder.makeConstantU32(0), bit));
    condition = m_builder.add(Op::BAnd(ScalarType::Bool, condition, written));
  }

  SsaDef descriptor = m_builder.add(Op::DescriptorLoad(ScalarType::Cbv, SsaDef(reference.cbvDecl),
    descriptorIndex));
  SsaDef address = m_builder.add(Op::IAdd(ScalarType::U32, base, index));
  if (referenceElement)
    address = m_builder.add(Op::ISub(ScalarType::U32, address, m_builder.makeConstantU32(referenceElement)));

  Op load(OpCode::BufferLoad, cbvBasic.isVoid() ? Type() : Type(cbvBasic));
  load.addOperand(descriptor).addOperand(address).addOperand(uint64_t(alignment));
  SsaDef value = m_builder.add(std::move(load));

  util::small_vector<SsaDef, 4> components;
  for (uint32_t i = 0; i < count; i++) {
    SsaDef x = m_builder.add(Op::CompositeExtract(Type(c), value,
      m_builder.makeConstantU32(reference.componentIndex + i)));
    if (s != c)
      x = m_builder.add(Op::ConsumeAs(scalarType, x));
    x = m_builder.add(Op::Select(scalarType, condition, x, m_builder.makeConstantZero(scalarType)));
    components.push_back(x);
  }

  if (count == 1) {
    m_builder.add(Op::Return(resultType, components[0]));
  } else {
    Op construct(OpCode::CompositeConstruct, resultType);
    for (SsaDef component : components)
      construct.addOperand(component);
    m_builder.add(Op::Return(resultType, m_builder.add(std::move(construct))));
  }

  m_builder.add(Op::FunctionEnd());
  return function;
}

}
