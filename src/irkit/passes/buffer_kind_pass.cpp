// Buffer kind conversion. Some targets read raw and structured buffers
// faster (or only) as typed u32 texel buffers, and sparse feedback exists
// only for texel fetches; others want a lone fixed-format typed UAV as a
// raw buffer. The declaration is rewritten in place, so its DescriptorLoads
// stay attached, and each access through them is rewritten to match; the
// typed rewriters are in buffer_kind_typed_*.cpp, the index arithmetic in
// buffer_kind_index.cpp.

#include "irkit/passes/buffer_kind_pass.h"

#include <sstream>

#include "irkit/ir/enums.h"
#include "irkit/ir/literal.h"
#include "irkit/util/logger.h"

namespace irkit::ir {

namespace {

struct DeclOperands {
  uint32_t kind;
  uint32_t count;
  uint32_t flags;
};

DeclOperands getDeclOperands(const Op& decl) {
  uint32_t l = decl.getFirstLiteralOperandIndex();
  return { .kind = l + 3u, .count = l + 2u, .flags = l + 4u };
}

bool hasOperand(const Op& op, uint32_t index) {
  return index < op.getOperandCount();
}

ResourceKind getKind(const Op& decl) {
  return ResourceKind(decl.getOperand(getDeclOperands(decl).kind).getValue());
}

UavFlag getUavFlags(const Op& decl) {
  return UavFlag(decl.getOperand(getDeclOperands(decl).flags).getValue());
}

bool hasFlag(UavFlag flags, UavFlag flag) {
  return (uint32_t(flags) & uint32_t(flag)) != 0;
}

// A load or store that the texel rewriters can split into components: its
// data (a stored value, a loaded value, or member 1 of a sparse-feedback
// load) is one scalar or vector.
bool isTexelDataType(const Type& type) {
  return !type.isArrayType() && type.getStructMemberCount() == 1u;
}

const char* describeKind(ResourceKind kind) {
  return kind == ResourceKind::BufferRaw ? "raw" : "structured";
}

}

bool BufferKindPass::isTexelData(const Op& access) const {
  if (access.getOpCode() == OpCode::BufferStore)
    return isTexelDataType(m_builder.getOperandOp(access, 2).getType());

  const Type& type = access.getType();
  if (!(uint32_t(access.getFlags()) & uint32_t(OpFlag::SparseFeedback)))
    return isTexelDataType(type);
  return !type.isArrayType() && type.getStructMemberCount() == 2u;
}

void BufferKindPass::runPass(Builder& builder, const Options& options) {
  BufferKindPass pass(builder, options);
  pass.run();
}

void BufferKindPass::run() {
  SsaDef def = m_builder.getFirstDef();
  while (def && def != m_builder.getCodeStart()) {
    OpCode opCode = m_builder.getOp(def).getOpCode();
    if (opCode == OpCode::DclSrv || opCode == OpCode::DclUav) {
      if (shouldConvertToTyped(def))
        convertToTyped(def);
      else if (shouldConvertToRaw(def))
        convertToRaw(def);
      else if (opCode == OpCode::DclUav)
        markLoadedUavFixedFormat(def);
    }
    def = m_builder.getNextDef(def);
  }
}

bool BufferKindPass::hasSparseFeedbackAccess(SsaDef decl) const {
  bool found = false;
  forEachAccess(decl, [&] (SsaDef access) {
    found |= (uint32_t(m_builder.getOp(access).getFlags()) & uint32_t(OpFlag::SparseFeedback)) != 0;
  });
  return found;
}

bool BufferKindPass::shouldConvertToTyped(SsaDef decl) {
  const Op& op = m_builder.getOp(decl);
  if (!hasOperand(op, getDeclOperands(op).kind))
    return false;

  ResourceKind kind = getKind(op);
  bool wanted = false;
  if (kind == ResourceKind::BufferRaw) {
    wanted = m_options.rawToTyped;
  } else if (kind == ResourceKind::BufferStructured) {
    wanted = m_options.structuredToTyped && (!m_options.structureAlignment
      || op.getType().byteSize() % m_options.structureAlignment != 0);
  } else {
    return false;
  }

  wanted = wanted || (m_options.sparseFeedbackToTyped && hasSparseFeedbackAccess(decl));
  return wanted && canConvertToTyped(decl);
}

// One u32 texel per 32-bit scalar: an element holding 8-, 16- or 64-bit
// scalars would read a neighbour's bytes or lose a high half, an access
// choosing a struct member at run time has no constant offset, and one that
// moves a whole struct has no single component type to split into. Such
// buffers keep their kind.
bool BufferKindPass::canConvertToTyped(SsaDef decl) const {
  const Op& op = m_builder.getOp(decl);
  Type element = op.getType().isArrayType() ? op.getType().getSubType(0) : op.getType();

  bool dwordScalars = element.getStructMemberCount() != 0;
  for (uint32_t i = 0; i < element.getStructMemberCount(); i++)
    dwordScalars = dwordScalars && scalarByteSize(element.getBaseType(i).getBaseType()) == 4u;

  bool runTimeMember = false;
  bool wholeStruct = false;
  if (dwordScalars) {
    forEachAccess(decl, [&] (SsaDef access) {
      const Op& accessOp = m_builder.getOp(access);
      OpCode opCode = accessOp.getOpCode();
      if (opCode == OpCode::BufferLoad || opCode == OpCode::BufferStore || opCode == OpCode::BufferAtomic)
        runTimeMember |= selectsMemberAtRunTime(op.getType(), accessOp.getOperandDef(1));
      if (opCode == OpCode::BufferLoad || opCode == OpCode::BufferStore)
        wholeStruct |= !isTexelData(accessOp);
    });
  }

  if (dwordScalars && !runTimeMember && !wholeStruct)
    return true;

  std::stringstream message;
  message << "BufferKindPass: " << decl << " stays a " << describeKind(getKind(op)) << " buffer: ";
  if (!dwordScalars)
    message << "its element " << element << " is not made of 32-bit scalars";
  else if (runTimeMember)
    message << "an access selects a struct member at run time";
  else
    message << "an access moves more than one scalar or vector";
  util::Logger::log(util::LogLevel::Warn, message.str().c_str());
  return false;
}

bool BufferKindPass::shouldConvertToRaw(SsaDef decl) {
  const Op& op = m_builder.getOp(decl);
  DeclOperands operands = getDeclOperands(op);
  if (op.getOpCode() != OpCode::DclUav || !m_options.typedUavToRaw || !hasOperand(op, operands.flags))
    return false;

  return op.getOperand(operands.count).getValue() == 1u
      && getKind(op) == ResourceKind::BufferTyped
      && hasFlag(getUavFlags(op), UavFlag::FixedFormat)
      && !hasSparseFeedbackAccess(decl);
}

void BufferKindPass::markLoadedUavFixedFormat(SsaDef decl) {
  const Op& op = m_builder.getOp(decl);
  if (!m_options.fixedFormatForLoadedUavs)
    return;

  ResourceKind kind = getKind(op);
  UavFlag flags = getUavFlags(op);
  if (kind == ResourceKind::BufferStructured || kind == ResourceKind::BufferRaw
   || hasFlag(flags, UavFlag::WriteOnly) || hasFlag(flags, UavFlag::FixedFormat))
    return;

  bool loaded = false;
  forEachAccess(decl, [&] (SsaDef access) {
    OpCode opCode = m_builder.getOp(access).getOpCode();
    loaded |= opCode == OpCode::BufferLoad || opCode == OpCode::ImageLoad;
  });
  if (!loaded)
    return;

  Op rewritten = op;
  rewritten.setOperand(getDeclOperands(op).flags, uint32_t(flags) | uint32_t(UavFlag::FixedFormat));
  m_builder.rewriteOp(decl, std::move(rewritten));
}

void BufferKindPass::convertToTyped(SsaDef decl) {
  Op op = m_builder.getOp(decl);
  Type oldType = op.getType();
  DeclOperands operands = getDeclOperands(op);

  op.setType(Type(ScalarType::U32));
  op.setOperand(operands.kind, ResourceKind::BufferTyped);
  if (op.getOpCode() == OpCode::DclUav && hasOperand(op, operands.flags))
    op.setOperand(operands.flags, uint32_t(op.getOperand(operands.flags).getValue()) | uint32_t(UavFlag::FixedFormat));
  m_builder.rewriteOp(decl, std::move(op));

  forEachAccess(decl, [&] (SsaDef access) {
    switch (m_builder.getOp(access).getOpCode()) {
      case OpCode::BufferLoad: rewriteTypedLoad(access, oldType); break;
      case OpCode::BufferStore: rewriteTypedStore(access, oldType); break;
      case OpCode::BufferAtomic: rewriteTypedAtomic(access, oldType); break;
      case OpCode::BufferQuerySize: rewriteTypedQuerySize(access, oldType); break;
      default: break;
    }
  });
}

void BufferKindPass::rewriteTypedQuerySize(SsaDef query, const Type& oldType) {
  // Elements are whole dwords here (canConvertToTyped), so this is exact.
  uint32_t dwords = oldType.getSubType(0).byteSize() / 4u;
  if (dwords <= 1u)
    return;

  Op copy = m_builder.getOp(query);
  SsaDef texels = m_builder.addBefore(query, std::move(copy));
  Op divide(OpCode::UDiv, Type(ScalarType::U32));
  divide.addOperand(texels).addOperand(m_builder.makeConstantU32(dwords));
  m_builder.rewriteOp(query, std::move(divide));
}

void BufferKindPass::convertToRaw(SsaDef decl) {
  Op op = m_builder.getOp(decl);
  DeclOperands operands = getDeclOperands(op);

  Type type = op.getType();
  type.addArrayDimension(0u);
  op.setType(std::move(type));
  op.setOperand(operands.kind, ResourceKind::BufferRaw);
  op.setOperand(operands.flags, uint32_t(op.getOperand(operands.flags).getValue()) & ~uint32_t(UavFlag::FixedFormat));
  m_builder.rewriteOp(decl, std::move(op));

  forEachAccess(decl, [&] (SsaDef access) {
    switch (m_builder.getOp(access).getOpCode()) {
      case OpCode::BufferLoad: rewriteRawLoad(access); break;
      case OpCode::BufferStore: rewriteRawStore(access); break;
      default: break;
    }
  });
}

// A one-component format reads as (x, 0, 0, 1) in Vulkan; the raw element
// fills the same components so the shader sees what the typed view gave.
void BufferKindPass::rewriteRawLoad(SsaDef load) {
  Op op = m_builder.getOp(load);
  Type type = op.getType();
  if (!type.isVectorType())
    return;

  Type component = type.getSubType(0);
  Op scalar = op;
  scalar.setType(component);
  if (hasOperand(scalar, 2u))
    scalar.setOperand(2u, uint64_t(4u));
  SsaDef x = m_builder.addBefore(load, std::move(scalar));

  SsaDef zero = m_builder.makeConstantZero(component);
  Op one(OpCode::Constant, component);
  one.addOperand(convertUnsignedToLiteral(component, 1u));
  SsaDef oneDef = m_builder.add(std::move(one));

  uint32_t count = type.getBaseType(0).getVectorSize();
  Op construct(OpCode::CompositeConstruct, type);
  construct.addOperand(x);
  for (uint32_t i = 1; i < count; i++)
    construct.addOperand(i == 3u ? oneDef : zero);
  m_builder.rewriteOp(load, std::move(construct));
}

void BufferKindPass::rewriteRawStore(SsaDef store) {
  Op op = m_builder.getOp(store);
  SsaDef value = op.getOperandDef(2);
  const Type& valueType = m_builder.getOp(value).getType();
  if (!valueType.isVectorType())
    return;

  Op extract = Op::CompositeExtract(valueType.getSubType(0), value, m_builder.makeConstantU32(0u));
  op.setOperand(2u, m_builder.addBefore(store, std::move(extract)));
  if (hasOperand(op, 3u))
    op.setOperand(3u, uint64_t(4u));
  m_builder.rewriteOp(store, std::move(op));
}

}
