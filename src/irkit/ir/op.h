#pragma once

#include <cassert>
#include <cstdint>
#include <string>

#include "irkit/ir/enums.h"
#include "irkit/ir/op_flag.h"
#include "irkit/ir/opcode.h"
#include "irkit/ir/operand.h"
#include "irkit/ir/ssa_def.h"
#include "irkit/ir/type.h"
#include "irkit/util/small_vector.h"

namespace irkit::ir {

// One IR instruction held by value. Ops are built here (by hand or through
// the factories below), moved into a Builder, which gives them their def, and
// read back from it; only the Builder changes stored ops.
class Op {
public:
  static constexpr uint32_t InlineOperands = 11;
  using OperandList = util::small_vector<Operand, InlineOperands>;

  // The empty op: null def, opcode 0, no flags, void Type, no operands.
  Op() = default;
  Op(OpCode opCode, Type type);

  Op(const Op&) = default;
  Op& operator=(const Op&) = default;

  // A moved-from op is the empty op.
  Op(Op&& other) noexcept;
  Op& operator=(Op&& other) noexcept;

  SsaDef getDef() const { return m_def; }
  void setDef(SsaDef def) { m_def = def; }

  OpCode getOpCode() const { return m_opCode; }
  bool isDeclarative() const { return ir::isDeclarative(m_opCode); }

  OpFlag getFlags() const { return m_flags; }
  Op& setFlags(OpFlag flags) { m_flags = flags; return *this; }

  const Type& getType() const { return m_type; }
  Op& setType(Type type) { m_type = std::move(type); return *this; }

  uint32_t getOperandCount() const { return m_operands.size(); }

  // Operands past the end read as 0, the null def for references.
  Operand getOperand(uint32_t index) const {
    return index < m_operands.size() ? m_operands[index] : Operand();
  }

  SsaDef getOperandDef(uint32_t index) const { return getOperand(index).getDef(); }

  const OperandList& getOperands() const { return m_operands; }

  Op& setOperand(uint32_t index, Operand operand) {
    assert(index < m_operands.size());
    m_operands[index] = operand;
    return *this;
  }

  Op& addOperand(Operand operand) {
    m_operands.push_back(operand);
    return *this;
  }

  Op& addOperandPair(SsaDef a, SsaDef b) {
    m_operands.reserve(m_operands.size() + 2u);
    m_operands.push_back(a);
    m_operands.push_back(b);
    return *this;
  }

  // Appends a string as literals, eight characters per operand with the
  // first in the lowest byte; the terminating zero is implied by padding.
  Op& addLiteralString(const char* str);

  // Rebuilds a string from the literals at index and after it.
  std::string getLiteralString(uint32_t index) const;

  // Number of leading operands that reference other ops.
  uint32_t getFirstLiteralOperandIndex() const;

  // The def takes no part: two stored ops under different defs can be equal.
  bool operator==(const Op& other) const;

  // Hash and equality change together (OpHash, OpEqual).
  uint32_t hash() const;

  // Factories: a fresh op with no flags and exactly the listed operands.
  static Op DebugName(SsaDef def, const char* name);
  static Op DclPushData(const Type& type, SsaDef entryPoint, uint32_t offset, ShaderStage stages);
  static Op DclParam(const Type& type);
  static Op Function(const Type& returnType);
  static Op FunctionEnd();
  static Op FunctionCall(const Type& type, SsaDef function);
  static Op Label();
  static Op Branch(SsaDef target);
  static Op BranchConditional(SsaDef condition, SsaDef trueBlock, SsaDef falseBlock);
  static Op Unreachable();
  static Op Return(const Type& type, SsaDef value);
  static Op Barrier(Scope execScope, Scope memScope, MemoryType memoryTypes);
  static Op ConvertFtoI(const Type& type, SsaDef value);
  static Op ConvertItoF(const Type& type, SsaDef value);
  static Op ConvertItoI(const Type& type, SsaDef value);
  static Op ConvertF32toPackedF16(const Type& type, SsaDef value);
  static Op Cast(const Type& type, SsaDef value);
  static Op ConsumeAs(const Type& type, SsaDef value);
  static Op CompositeExtract(const Type& type, SsaDef composite, SsaDef index);
  static Op CompositeConstruct(const Type& type, SsaDef a, SsaDef b);
  static Op CompositeConstruct(const Type& type, SsaDef a, SsaDef b, SsaDef c);
  static Op CompositeConstruct(const Type& type, SsaDef a, SsaDef b, SsaDef c, SsaDef d);
  static Op ParamLoad(const Type& type, SsaDef function, SsaDef param);
  static Op PushDataLoad(const Type& type, SsaDef decl, SsaDef address);
  static Op OutputLoad(const Type& type, SsaDef decl, SsaDef index);
  static Op OutputStore(SsaDef decl, SsaDef index, SsaDef value);
  static Op DescriptorLoad(const Type& type, SsaDef decl, SsaDef index);
  static Op ImageLoad(const Type& type, SsaDef descriptor, SsaDef mip, SsaDef layer,
    SsaDef coord, SsaDef sample, SsaDef offset);
  static Op FEq(const Type& type, SsaDef a, SsaDef b);
  static Op FNe(const Type& type, SsaDef a, SsaDef b);
  static Op FLe(const Type& type, SsaDef a, SsaDef b);
  static Op FIsNan(const Type& type, SsaDef a);
  static Op IEq(const Type& type, SsaDef a, SsaDef b);
  static Op INe(const Type& type, SsaDef a, SsaDef b);
  static Op SLt(const Type& type, SsaDef a, SsaDef b);
  static Op ULt(const Type& type, SsaDef a, SsaDef b);
  static Op BAnd(const Type& type, SsaDef a, SsaDef b);
  static Op BOr(const Type& type, SsaDef a, SsaDef b);
  static Op BEq(const Type& type, SsaDef a, SsaDef b);
  static Op BNe(const Type& type, SsaDef a, SsaDef b);
  static Op BNot(const Type& type, SsaDef a);
  static Op Select(const Type& type, SsaDef condition, SsaDef a, SsaDef b);
  static Op FNeg(const Type& type, SsaDef a);
  static Op FAdd(const Type& type, SsaDef a, SsaDef b);
  static Op FSub(const Type& type, SsaDef a, SsaDef b);
  static Op FMul(const Type& type, SsaDef a, SsaDef b);
  static Op FMad(const Type& type, SsaDef a, SsaDef b, SsaDef c);
  static Op FDiv(const Type& type, SsaDef a, SsaDef b);
  static Op FRcp(const Type& type, SsaDef a);
  static Op FRsq(const Type& type, SsaDef a);
  static Op FFract(const Type& type, SsaDef a);
  static Op FRound(const Type& type, SsaDef value, RoundMode mode);
  static Op FMin(const Type& type, SsaDef a, SsaDef b);
  static Op FMax(const Type& type, SsaDef a, SsaDef b);
  static Op FDot(const Type& type, SsaDef a, SsaDef b);
  static Op FPow(const Type& type, SsaDef a, SsaDef b);
  static Op IAnd(const Type& type, SsaDef a, SsaDef b);
  static Op IBitInsert(const Type& type, SsaDef base, SsaDef insert, SsaDef offset, SsaDef count);
  static Op UBitExtract(const Type& type, SsaDef value, SsaDef offset, SsaDef count);
  static Op SShr(const Type& type, SsaDef value, SsaDef count);
  static Op UShr(const Type& type, SsaDef value, SsaDef count);
  static Op IAdd(const Type& type, SsaDef a, SsaDef b);
  static Op ISub(const Type& type, SsaDef a, SsaDef b);
  static Op IMul(const Type& type, SsaDef a, SsaDef b);
  static Op SMin(const Type& type, SsaDef a, SsaDef b);
  static Op SMax(const Type& type, SsaDef a, SsaDef b);
  static Op UMin(const Type& type, SsaDef a, SsaDef b);
  static Op UMax(const Type& type, SsaDef a, SsaDef b);

private:
  SsaDef m_def;
  OpCode m_opCode = OpCode(0);
  OpFlag m_flags = OpFlag(0);
  Type m_type;
  OperandList m_operands;
};

// Hash and equality functors of the Builder's constant set.
struct OpHash {
  size_t operator()(const Op& op) const { return op.hash(); }
};

struct OpEqual {
  bool operator()(const Op& a, const Op& b) const { return a == b; }
};

}
