/*
 * Applies component swizzles to shader outputs after the shader's own code has run. The entry
 * function's code is split off into a new function, and the entry function becomes a wrapper that
 * calls it, reads the outputs back and stores the swizzled values. A return in the old body leads
 * back to the wrapper, so the swizzle code is needed in one place only. With identity swizzles
 * alone the program is not touched.
 */
#include "irkit/passes/io/io_pass.h"
#include "irkit/util/half.h"
#include "irkit/util/logger.h"

namespace irkit::ir {

namespace {

// The constant one of a scalar kind; kinds without one, and selectors
// outside 0-4, write zero.
SsaDef makeOne(Builder& builder, ScalarType scalar) {
  uint64_t bits;
  switch (scalar) {
    case ScalarType::I8: case ScalarType::I16: case ScalarType::I32: case ScalarType::I64:
    case ScalarType::U8: case ScalarType::U16: case ScalarType::U64:
      bits = 1;
      break;
    case ScalarType::U32:
      return builder.makeConstantU32(1);
    case ScalarType::F16:
      bits = util::f32tof16(1.0f);
      break;
    case ScalarType::F32:
      bits = 0x3f800000u;
      break;
    case ScalarType::F64:
      bits = 0x3ff0000000000000ull;
      break;
    default:
      return builder.makeConstantZero(scalar);
  }
  Op constant(OpCode::Constant, scalar);
  constant.addOperand(bits);
  return builder.add(std::move(constant));
}

SsaDef swizzledComponent(Builder& builder, SsaDef output, BasicType type, uint8_t selector) {
  ScalarType scalar = type.getBaseType();
  // A component the output does not have reads as zero: selector 3 on a two-component output falls
  // through to the last return.
  if (selector < 4u && selector < type.getVectorSize()) {
    SsaDef index = type.isVector() ? builder.makeConstantU32(selector) : SsaDef();
    return builder.add(Op::OutputLoad(scalar, output, index));
  }
  if (selector == 4u)
    return makeOne(builder, scalar);
  return builder.makeConstantZero(scalar);
}

}

bool IoPass::applyOutputSwizzles(uint32_t count, const OutputSwizzle* swizzles) {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < count; i++) {
    if (!swizzles[i].isIdentity())
      mask |= 1u << (i % 32u);
  }
  if (!mask)
    return true;

  const Op* entryPoint = nullptr;
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::EntryPoint) {
      entryPoint = &op;
      break;
    }
  }
  if (!entryPoint || !entryPoint->getOperandCount() || !entryPoint->getOperandDef(0)) {
    util::Logger::log(util::LogLevel::Error, "No entry point found.");
    return false;
  }
  SsaDef function = entryPoint->getOperandDef(0);

  util::small_vector<SsaDef, 8> outputs;
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::DclOutput)
      outputs.push_back(op.getDef());
  }

  // Placed directly behind the entry function's op, the new function op takes over the ops that
  // followed it, so the old body now belongs to the new function.
  SsaDef body = m_builder.addAfter(function, Op::Function(Type()));
  m_builder.add(Op::DebugName(body, "main_pre_swizzle"));

  m_builder.setCursor(function);
  m_builder.add(Op::Label());
  m_builder.add(Op::FunctionCall(Type(), body));
  for (SsaDef output : outputs) {
    const Op& op = m_builder.getOp(output);
    uint32_t location = uint32_t(op.getOperand(1).getValue());
    // A mask bit stands for every 32nd location, so the separate comparison with `count` is what
    // keeps the access to `swizzles` in range.
    if (!(mask & (1u << (location % 32u))) || location >= count)
      continue;
    const Type& type = op.getType();
    if (!type.getStructMemberCount() || type.getBaseType(0).isVoid())
      continue;
    BasicType basic = type.getBaseType(0);
    uint32_t n = basic.getVectorSize();
    SsaDef values[4];
    // The loads all come before the first store. With selectors 2, 1, 0, 3, storing component 0
    // right away would make the load for component 2 return the swapped value instead of the
    // shader's.
    for (uint32_t k = 0; k < n; k++)
      values[k] = swizzledComponent(m_builder, output, basic, swizzles[location].selectors[k]);
    for (uint32_t k = 0; k < n; k++) {
      SsaDef index = basic.isVector() ? m_builder.makeConstantU32(k) : SsaDef();
      m_builder.add(Op::OutputStore(output, index, values[k]));
    }
  }
  m_builder.add(Op(OpCode::Return, Type()));
  SsaDef end = m_builder.add(Op::FunctionEnd());
  // Moves the finished wrapper to the end of the program, behind the function it calls.
  m_builder.moveRangeBefore(SsaDef(), function, end);
  return true;
}

}
