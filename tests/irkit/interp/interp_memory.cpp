/*
 * Evaluates the interpreter's memory ops one at a time. The dispatcher at the end finds the op's
 * declaration and either copies flattened scalars to or from a variable, reads bytes from push
 * data, or hands buffers and LDS atomics to their own evaluators. All paths turn an address
 * operand into a position through resolveAddress. An access that doesn't resolve or lies out of
 * range doesn't stop the run by itself: loads leave their result undefined and stores are dropped.
 * Malformed ops and undefined values that would steer the run are reported through machine.fail
 * instead.
 */
#include "irkit/interp/interp_address.h"
#include "irkit/interp/interp_sparse.h"
#include "irkit/interp/interp_typed_buffer.h"
#include "irkit/interp/machine.h"
#include "irkit/ir/descriptor_utils.h"
#include "irkit/ir/literal.h"

// Variables (temporaries, scratch, LDS, inputs, outputs), push data,
// constant arrays, buffers and their atomics. Variables hold flattened
// scalars; buffers and push data are bytes in the layout of the declared
// Type.
namespace irkit::test::interp {

using ir::OpCode;
using ir::SsaDef;

namespace {

// Gives the address operand, or null when the op has too few operands or names a null def there,
// as an output store to a whole variable does. Callers pass that null on to resolveAddress or, for
// descriptors, take it as no index.
const Value* addressOf(const ir::Op& op, std::span<const Value> operands, uint32_t index) {
  if (index >= operands.size() || !op.getOperandDef(index))
    return nullptr;
  return &operands[index];
}

// Expects result to arrive sized for its type and fully undefined, because an early return leaves
// it as it is. The scalar count of result decides how many scalars are copied.
void loadScalars(const std::vector<Scalar>& storage, const ir::Type& declared, const Value* address, Value& result) {
  AddressedPart part = resolveAddress(declared, address);
  // The last test covers the whole run and not just its start: four scalars from position 2 of a
  // five-scalar storage need 6 and are refused.
  if (!part.valid || !part.inRange || part.firstScalar + result.scalars.size() > storage.size())
    return;
  for (uint32_t i = 0; i < result.scalars.size(); i++) {
    result.scalars[i] = storage[part.firstScalar + i];
    // The stored bits may have been written as another kind, so they are brought to the form of
    // the result's kind. A u32 0xffffffff read as i32 becomes 0xffffffffffffffff. The defined flag
    // is copied unchanged.
    result.scalars[i].bits = normalizeBits(result.scalarType(i), result.scalars[i].bits);
  }
}

// Copies scalars with their defined flags, so storing an undefined value makes that part of the
// variable undefined again. A store that doesn't fit is dropped whole, never in part.
void storeScalars(std::vector<Scalar>& storage, const ir::Type& declared, const Value* address, const Value& value) {
  AddressedPart part = resolveAddress(declared, address);
  if (!part.valid || !part.inRange || part.firstScalar + value.scalars.size() > storage.size())
    return;
  for (uint32_t i = 0; i < value.scalars.size(); i++)
    storage[part.firstScalar + i] = value.scalars[i];
}

// Builds the key under which the environment holds the input: the built-in for built-in
// declarations, otherwise operands 1 and 2 of the declaration. Tests must fill the environment
// with the same key.
IoSlot inputSlot(const ir::Op& declaration) {
  if (declaration.getOpCode() == OpCode::DclInputBuiltIn)
    return IoSlot::of(ir::BuiltIn(declaration.getOperand(1).getValue()));
  return IoSlot::user(uint32_t(declaration.getOperand(1).getValue()), uint32_t(declaration.getOperand(2).getValue()));
}

// Computes the new memory value from the old one and tells through store whether it is to be
// written. The result may carry bits above the width, which the caller cuts off when it builds the
// value to write. An empty result means that the operation can't be evaluated.
std::optional<uint64_t> atomicResult(ir::AtomicOp atomicOp, uint32_t width, uint64_t old, const Value& value,
    bool& store) {
  // A signed type's bits come sign-extended; compares and unsigned orders
  // see the memory's width only.
  uint64_t mask = width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
  old &= mask;
  uint64_t v = value.scalars.empty() ? 0 : value.scalars[0].bits & mask;
  // The signed orders need the sign back after masking: at 32 bits 0xffffffff compares as -1 here,
  // but as 4294967295 in the unsigned minimum and maximum.
  int64_t sOld = int64_t(ir::signExtend(old, width));
  int64_t sV = int64_t(ir::signExtend(v, width));
  store = true;
  switch (atomicOp) {
    case ir::AtomicOp::Load: store = false; return old;
    case ir::AtomicOp::Store:
    case ir::AtomicOp::Exchange: return v;
    // Scalar 0 is the value compared with and scalar 1 the replacement. Memory is written only on
    // a match, though the replacement is returned either way.
    case ir::AtomicOp::CompareExchange:
      if (value.scalars.size() < 2)
        return std::nullopt;
      store = old == v;
      return value.scalars[1].bits & mask;
    case ir::AtomicOp::Add: return old + v;
    case ir::AtomicOp::Sub: return old - v;
    case ir::AtomicOp::SMin: return uint64_t(std::min(sOld, sV));
    case ir::AtomicOp::SMax: return uint64_t(std::max(sOld, sV));
    case ir::AtomicOp::UMin: return std::min(old, v);
    case ir::AtomicOp::UMax: return std::max(old, v);
    case ir::AtomicOp::And: return old & v;
    case ir::AtomicOp::Or: return old | v;
    case ir::AtomicOp::Xor: return old ^ v;
    // Wraps at the memory's width once the caller truncates: at 32 bits 0xffffffff + 1 gives
    // 0x100000000, which is written as 0.
    case ir::AtomicOp::Inc: return old + 1;
    case ir::AtomicOp::Dec: return old - 1;
  }
  return std::nullopt;
}

// Reads, changes and writes one integer at a byte offset; the result is the
// value before the change.
void atomicOnBytes(Machine& machine, const ir::Op& op, std::vector<uint8_t>& bytes, std::vector<uint8_t>& defined,
    uint64_t offset, const Value& value, Value& result) {
  // The operation kind is the op's last operand, a literal.
  ir::AtomicOp atomicOp = ir::AtomicOp(op.getOperand(op.getOperandCount() - 1).getValue());
  // An atomic whose result is unused has a void type, so the width of the access comes from the
  // value operand instead.
  ir::Type type = op.getType().isVoidType() ? ir::Type(value.type.getBaseType(0).getBaseType()) : op.getType();
  Value old = readBytes(type, bytes, &defined, offset);
  result = op.getType().isVoidType() ? Value() : old;
  // Undefined memory can't give a definite new value, so the run fails rather than going on with a
  // guess. Load, increment and decrement ignore the value operand and therefore accept an
  // undefined one.
  if (old.scalars.empty() || !old.isDefined() || (atomicOp != ir::AtomicOp::Load && atomicOp != ir::AtomicOp::Inc &&
      atomicOp != ir::AtomicOp::Dec && !value.isDefined())) {
    machine.fail(Status::UndefinedControl, op, "atomic on undefined memory or with an undefined value");
    return;
  }
  bool store = false;
  std::optional<uint64_t> next = atomicResult(atomicOp, bitWidth(old.scalarType(0)), old.scalars[0].bits, value, store);
  if (!next) {
    machine.fail(Status::Malformed, op, "atomic operation");
    return;
  }
  // Loads and failed compare-exchanges skip the write and leave both the bytes and their defined
  // marks alone.
  if (store)
    writeBytes(Value::fromBits(type, { *next }), bytes, defined, offset);
}

// Checks the descriptor first, then resolves the address once for all buffer ops. It returns true
// even after a failure, since the op was recognised and the failure is already recorded in the
// machine.
bool evalBufferOp(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result) {
  if (operands.empty()) {
    machine.fail(Status::Malformed, op, "no descriptor");
    return true;
  }
  const DescriptorRef& descriptor = operands[0].descriptor;
  const ir::Op& declaration = machine.builder().getOp(SsaDef(descriptor.declaration));
  if (!descriptor.declaration || !ir::isInRange(declaration.getOpCode(), OpCode::DclCbv, OpCode::DclUav)) {
    machine.fail(Status::Malformed, op, "buffer access without a buffer descriptor");
    return true;
  }
  bool typed = isTypedBufferView(declaration);
  if (typed && !isU32TexelView(declaration)) {
    machine.fail(Status::Unsupported, op, "typed buffer views of formats other than u32");
    return true;
  }
  // A typed view is addressed as an array of dwords, whatever its declared type says, so element 3
  // lies at byte 12.
  const ir::Type layout = typed ? texelViewLayout() : declaration.getType();
  Memory* memory = machine.findBuffer(descriptor);
  AddressedPart part = resolveAddress(layout, addressOf(op, operands, 1));
  // No memory bound to the descriptor counts like an address out of range: the accesses below skip
  // the memory.
  bool usable = memory && part.valid && part.inRange;

  switch (op.getOpCode()) {
    case OpCode::BufferLoad: {
      ir::Type type = getLoadedValueType(op);
      Value value = Value::undefined(type);
      // The address gives the dword of x; the other components are filled in and not read from
      // memory.
      if (usable && typed)
        value = readTexel(type, *memory, part.byteOffset);
      else if (usable)
        value = readBytes(type, memory->bytes, &memory->defined, part.byteOffset);
      // The sparse code is added even when the value is undefined, so an out-of-range sparse load
      // still reports a defined code.
      result = makeLoadResult(op, value);
      return true;
    }
    case OpCode::BufferStore:
      result = Value();
      if (usable && operands.size() > 2)
        writeBytes(typed ? texelX(operands[2]) : operands[2], memory->bytes, memory->defined, part.byteOffset);
      return true;
    case OpCode::BufferAtomic:
      result = Value::undefined(op.getType());
      // When the access is usable, atomicOnBytes replaces this undefined result with the old
      // value.
      if (usable && operands.size() > 2)
        atomicOnBytes(machine, op, memory->bytes, memory->defined, part.byteOffset, operands[2], result);
      return true;
    default: {
      // Elements of the outermost (runtime) array that fit in the memory.
      result = Value::undefined(op.getType());
      // A layout that isn't an array has no stride, and its size stays undefined. With a stride of
      // 16, a memory of 40 bytes gives 2, as the partial element doesn't count.
      uint32_t stride = layout.isArrayType() ? layout.getSubType(0).byteSize() : 0;
      if (memory && stride && !result.scalars.empty())
        result.scalars[0] = Scalar::of(memory->size() / stride);
      return true;
    }
  }
}

// Runs the atomic on a temporary byte copy of one scalar, so LDS and buffers share the same atomic
// rules. The scalar is then read back into the variable.
bool evalLdsAtomic(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result) {
  const ir::Op& declaration = machine.builder().getOp(op.getOperandDef(0));
  std::vector<Scalar>& storage = machine.variable(declaration.getDef());
  AddressedPart part = resolveAddress(declaration.getType(), addressOf(op, operands, 1));
  result = Value::undefined(op.getType());
  if (!part.valid || !part.inRange || part.firstScalar >= storage.size() || operands.size() < 3)
    return true;
  // Falls back to u32 when the addressed part has no type of its own.
  ir::Type scalarType(part.type.isVoidType() ? ir::ScalarType::U32 : part.type.getBaseType(0).getBaseType());
  Value cell = Value::undefined(scalarType);
  cell.scalars[0] = storage[part.firstScalar];
  uint32_t width = bitWidth(cell.scalarType(0));
  std::vector<uint8_t> bytes(width / 8);
  std::vector<uint8_t> defined(width / 8);
  writeBytes(cell, bytes, defined, 0);
  atomicOnBytes(machine, op, bytes, defined, 0, operands[2], result);
  // Runs even if nothing was written; the bytes then still hold the scalar copied in above.
  storage[part.firstScalar] = readBytes(scalarType, bytes, &defined, 0).scalars[0];
  return true;
}

}

// Returns false only for opcodes that aren't handled here. True means handled, not successful:
// failures go through machine.fail.
bool evalMemoryOp(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result) {
  const ir::Builder& builder = machine.builder();
  switch (op.getOpCode()) {
    case OpCode::TmpLoad:
    case OpCode::ScratchLoad:
    case OpCode::LdsLoad:
    case OpCode::OutputLoad: {
      const ir::Op& declaration = builder.getOp(op.getOperandDef(0));
      result = Value::undefined(op.getType());
      loadScalars(machine.variable(declaration.getDef()), declaration.getType(), addressOf(op, operands, 1), result);
      return true;
    }
    // Temporaries are stored whole: there is no address operand, so the value is operand 1 and not
    // operand 2 as in the stores below.
    case OpCode::TmpStore: {
      const ir::Op& declaration = builder.getOp(op.getOperandDef(0));
      if (operands.size() < 2) {
        machine.fail(Status::Malformed, op, "no value stored");
        return true;
      }
      storeScalars(machine.variable(declaration.getDef()), declaration.getType(), nullptr, operands[1]);
      result = Value();
      return true;
    }
    case OpCode::ScratchStore:
    case OpCode::LdsStore:
    case OpCode::OutputStore: {
      const ir::Op& declaration = builder.getOp(op.getOperandDef(0));
      if (operands.size() < 3) {
        machine.fail(Status::Malformed, op, "no value stored");
        return true;
      }
      storeScalars(machine.variable(declaration.getDef()), declaration.getType(), addressOf(op, operands, 1), operands[2]);
      result = Value();
      return true;
    }
    // One invocation sees one sample at its centre: interpolation at another
    // position reads the input as a plain load does.
    case OpCode::InputLoad:
    case OpCode::InterpolateAtCentroid:
    case OpCode::InterpolateAtSample:
    case OpCode::InterpolateAtOffset: {
      const ir::Op& declaration = builder.getOp(op.getOperandDef(0));
      result = Value::undefined(op.getType());
      auto input = machine.environment().inputs.find(inputSlot(declaration));
      // An input the environment doesn't supply reads as undefined and isn't an error.
      if (input != machine.environment().inputs.end())
        loadScalars(input->second.scalars, declaration.getType(), addressOf(op, operands, 1), result);
      return true;
    }
    case OpCode::PushDataLoad: {
      const ir::Op& declaration = builder.getOp(op.getOperandDef(0));
      AddressedPart part = resolveAddress(declaration.getType(), addressOf(op, operands, 1));
      result = Value::undefined(op.getType());
      // Operand 1 of the declaration is the block's base in the push data: base 16 and a member at
      // byte 8 read from byte 24. No defined marks are passed, as the environment keeps only
      // bytes.
      if (part.valid && part.inRange)
        result = readBytes(op.getType(), machine.environment().pushData, nullptr,
          declaration.getOperand(1).getValue() + part.byteOffset);
      return true;
    }
    case OpCode::ConstantLoad: {
      result = Value::undefined(op.getType());
      // The constant's own scalars serve as the storage and its type as the layout.
      if (operands.size() == 2)
        loadScalars(operands[0].scalars, operands[0].type, &operands[1], result);
      return true;
    }
    // Reads no memory: the result only names a declaration and an element, which the buffer ops
    // later use to find the memory.
    case OpCode::DescriptorLoad: {
      result = Value();
      result.descriptor.declaration = op.getOperandDef(0).getId();
      const Value* index = addressOf(op, operands, 1);
      // An undefined index could select any buffer, so the run stops here.
      if (index && (index->scalars.empty() || !index->scalars[0].defined)) {
        machine.fail(Status::UndefinedControl, op, "undefined descriptor index");
        return true;
      }
      // Without an element a load of an array names the whole array, which
      // the lowering makes the array's variable: no one descriptor.
      if (!index && ir::getDescriptorArraySize(machine.builder(), machine.builder().getOp(op.getOperandDef(0))) != 1u) {
        machine.fail(Status::Malformed, op, "undefined descriptor element");
        return true;
      }
      result.descriptor.element = index ? uint32_t(index->scalars[0].bits) : 0;
      return true;
    }
    case OpCode::BufferLoad:
    case OpCode::BufferStore:
    case OpCode::BufferAtomic:
    case OpCode::BufferQuerySize:
      return evalBufferOp(machine, op, operands, result);
    case OpCode::LdsAtomic:
      return evalLdsAtomic(machine, op, operands, result);
    default:
      return false;
  }
}

}
