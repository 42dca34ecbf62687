/*
 * Builds ops as plain values: an opcode, a result type, then operands in a fixed order that
 * readers address by index. Factories with operands go through makeOp, while those without call
 * the Op constructor directly. The result type is the caller's choice and is not derived from the
 * operands. Where an op mixes references and literals, the references come first, and that order
 * has to agree with getFirstLiteralOperandIndex, which tells the two apart from the opcode and
 * operand count alone.
 */
#include "irkit/ir/op.h"

namespace irkit::ir {

namespace {

// Operand's implicit constructors let one braced list mix defs, integers and enumerants: a def is
// stored as its id, an enumerant as its numeric value. List order becomes operand index, so { a, b
// } puts a at 0 and b at 1. A null def still takes a slot, as 0, which keeps the operands after it
// at their usual index.
Op makeOp(OpCode opCode, const Type& type, std::initializer_list<Operand> operands) {
  Op op(opCode, type);
  for (Operand operand : operands)
    op.addOperand(operand);
  return op;
}

}

// Operand 0 is the def being named and the characters start at operand 1, which is the index to
// pass to getLiteralString. A nine-character name such as "position0" takes two literals, so that
// op has three operands.
Op Op::DebugName(SsaDef def, const char* name) {
  Op op = makeOp(OpCode::DebugName, Type(), { def });
  op.addLiteralString(name);
  return op;
}

// The entry point is the one reference; offset and stages follow as literals at 1 and 2, matching
// the literal index of 1 for this opcode. With the entry point placed last, offset would be read
// as a def.
Op Op::DclPushData(const Type& type, SsaDef entryPoint, uint32_t offset, ShaderStage stages) {
  return makeOp(OpCode::DclPushData, type, { entryPoint, uint64_t(offset), stages });
}

Op Op::DclParam(const Type& type) {
  return Op(OpCode::DclParam, type);
}

Op Op::Function(const Type& returnType) {
  return Op(OpCode::Function, returnType);
}

Op Op::FunctionEnd() {
  return Op(OpCode::FunctionEnd, Type());
}

// Operand 0 is the function called. Since addOperand returns the op, a caller can chain more
// operands after it, and they count as references because this opcode has no literals.
Op Op::FunctionCall(const Type& type, SsaDef function) {
  return makeOp(OpCode::FunctionCall, type, { function });
}

// The construct is the last operand of a Label, so a plain block still carries None, here at index
// 0. References added to a label belong before it, since the literal index is count - 1.
Op Op::Label() {
  return makeOp(OpCode::Label, Type(), { Construct::None });
}

Op Op::Branch(SsaDef target) {
  return makeOp(OpCode::Branch, Type(), { target });
}

// Readers tell the two targets apart by position alone: condition at 0, true block at 1, false
// block at 2.
Op Op::BranchConditional(SsaDef condition, SsaDef trueBlock, SsaDef falseBlock) {
  return makeOp(OpCode::BranchConditional, Type(), { condition, trueBlock, falseBlock });
}

Op Op::Unreachable() {
  return Op(OpCode::Unreachable, Type());
}

// The operand is stored even when value is null, so the operand count does not tell whether a
// value is returned.
Op Op::Return(const Type& type, SsaDef value) {
  return makeOp(OpCode::Return, type, { value });
}

// All three operands are enumerants, so a stored 1 must not be taken for the def %1; the literal
// index for this opcode is 0.
Op Op::Barrier(Scope execScope, Scope memScope, MemoryType memoryTypes) {
  return makeOp(OpCode::Barrier, Type(), { execScope, memScope, memoryTypes });
}

Op Op::ConvertFtoI(const Type& type, SsaDef value) {
  return makeOp(OpCode::ConvertFtoI, type, { value });
}

Op Op::ConvertItoF(const Type& type, SsaDef value) {
  return makeOp(OpCode::ConvertItoF, type, { value });
}

Op Op::ConvertItoI(const Type& type, SsaDef value) {
  return makeOp(OpCode::ConvertItoI, type, { value });
}

Op Op::ConvertF32toPackedF16(const Type& type, SsaDef value) {
  return makeOp(OpCode::ConvertF32toPackedF16, type, { value });
}

Op Op::Cast(const Type& type, SsaDef value) {
  return makeOp(OpCode::Cast, type, { value });
}

Op Op::ConsumeAs(const Type& type, SsaDef value) {
  return makeOp(OpCode::ConsumeAs, type, { value });
}

Op Op::CompositeExtract(const Type& type, SsaDef composite, SsaDef index) {
  return makeOp(OpCode::CompositeExtract, type, { composite, index });
}

// The overloads share one opcode and differ only in operand count, one operand per argument.
Op Op::CompositeConstruct(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::CompositeConstruct, type, { a, b });
}

Op Op::CompositeConstruct(const Type& type, SsaDef a, SsaDef b, SsaDef c) {
  return makeOp(OpCode::CompositeConstruct, type, { a, b, c });
}

Op Op::CompositeConstruct(const Type& type, SsaDef a, SsaDef b, SsaDef c, SsaDef d) {
  return makeOp(OpCode::CompositeConstruct, type, { a, b, c, d });
}

Op Op::ParamLoad(const Type& type, SsaDef function, SsaDef param) {
  return makeOp(OpCode::ParamLoad, type, { function, param });
}

Op Op::PushDataLoad(const Type& type, SsaDef decl, SsaDef address) {
  return makeOp(OpCode::PushDataLoad, type, { decl, address });
}

Op Op::OutputLoad(const Type& type, SsaDef decl, SsaDef index) {
  return makeOp(OpCode::OutputLoad, type, { decl, index });
}

// The op's own type is void, so the type being stored is found through the def at operand 2.
Op Op::OutputStore(SsaDef decl, SsaDef index, SsaDef value) {
  return makeOp(OpCode::OutputStore, Type(), { decl, index, value });
}

Op Op::DescriptorLoad(const Type& type, SsaDef decl, SsaDef index) {
  return makeOp(OpCode::DescriptorLoad, type, { decl, index });
}

// All six slots are filled on each call, so a null def for one leaves the rest in place: offset is
// at 5 even when sample at 4 is null.
Op Op::ImageLoad(const Type& type, SsaDef descriptor, SsaDef mip, SsaDef layer,
    SsaDef coord, SsaDef sample, SsaDef offset) {
  return makeOp(OpCode::ImageLoad, type, { descriptor, mip, layer, coord, sample, offset });
}

Op Op::FIsNan(const Type& type, SsaDef a) {
  return makeOp(OpCode::FIsNan, type, { a });
}

Op Op::BNot(const Type& type, SsaDef a) {
  return makeOp(OpCode::BNot, type, { a });
}

Op Op::FNeg(const Type& type, SsaDef a) {
  return makeOp(OpCode::FNeg, type, { a });
}

Op Op::FRcp(const Type& type, SsaDef a) {
  return makeOp(OpCode::FRcp, type, { a });
}

Op Op::FRsq(const Type& type, SsaDef a) {
  return makeOp(OpCode::FRsq, type, { a });
}

Op Op::FFract(const Type& type, SsaDef a) {
  return makeOp(OpCode::FFract, type, { a });
}

Op Op::FEq(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::FEq, type, { a, b });
}

Op Op::FNe(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::FNe, type, { a, b });
}

Op Op::FLe(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::FLe, type, { a, b });
}

Op Op::IEq(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::IEq, type, { a, b });
}

Op Op::INe(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::INe, type, { a, b });
}

Op Op::SLt(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::SLt, type, { a, b });
}

Op Op::ULt(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::ULt, type, { a, b });
}

Op Op::BAnd(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::BAnd, type, { a, b });
}

Op Op::BOr(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::BOr, type, { a, b });
}

Op Op::BEq(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::BEq, type, { a, b });
}

Op Op::BNe(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::BNe, type, { a, b });
}

Op Op::FAdd(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::FAdd, type, { a, b });
}

// Subtraction does not commute, so a pass that reorders operands must keep a at 0 and b at 1.
Op Op::FSub(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::FSub, type, { a, b });
}

Op Op::FMul(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::FMul, type, { a, b });
}

Op Op::FDiv(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::FDiv, type, { a, b });
}

Op Op::FMin(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::FMin, type, { a, b });
}

Op Op::FMax(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::FMax, type, { a, b });
}

Op Op::FDot(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::FDot, type, { a, b });
}

Op Op::FPow(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::FPow, type, { a, b });
}

Op Op::IAnd(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::IAnd, type, { a, b });
}

Op Op::IAdd(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::IAdd, type, { a, b });
}

Op Op::ISub(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::ISub, type, { a, b });
}

Op Op::IMul(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::IMul, type, { a, b });
}

Op Op::SMin(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::SMin, type, { a, b });
}

Op Op::SMax(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::SMax, type, { a, b });
}

Op Op::UMin(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::UMin, type, { a, b });
}

Op Op::UMax(const Type& type, SsaDef a, SsaDef b) {
  return makeOp(OpCode::UMax, type, { a, b });
}

// The condition comes first, so a is at 1 and b at 2, one higher than in the two-operand ops.
Op Op::Select(const Type& type, SsaDef condition, SsaDef a, SsaDef b) {
  return makeOp(OpCode::Select, type, { condition, a, b });
}

Op Op::FMad(const Type& type, SsaDef a, SsaDef b, SsaDef c) {
  return makeOp(OpCode::FMad, type, { a, b, c });
}

// mode is a literal at index 1, so code that remaps defs must stop after operand 0.
Op Op::FRound(const Type& type, SsaDef value, RoundMode mode) {
  return makeOp(OpCode::FRound, type, { value, mode });
}

// offset and count are defs, not literals, so a fixed bit position must already exist as an op of
// its own. The same holds for UBitExtract.
Op Op::IBitInsert(const Type& type, SsaDef base, SsaDef insert, SsaDef offset, SsaDef count) {
  return makeOp(OpCode::IBitInsert, type, { base, insert, offset, count });
}

Op Op::UBitExtract(const Type& type, SsaDef value, SsaDef offset, SsaDef count) {
  return makeOp(OpCode::UBitExtract, type, { value, offset, count });
}

Op Op::SShr(const Type& type, SsaDef value, SsaDef count) {
  return makeOp(OpCode::SShr, type, { value, count });
}

Op Op::UShr(const Type& type, SsaDef value, SsaDef count) {
  return makeOp(OpCode::UShr, type, { value, count });
}

}
