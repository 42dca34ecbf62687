/*
 * Executes a function of an IR program op by op and reports what it returned and left in outputs,
 * buffers and images. Both run and call go through runFunction, which binds a Machine to a fresh
 * RunResult, runs callFunction and then finish. callFunction gives each active call its own Frame
 * of op results and parameters, follows branches through enterBlock and hands value ops to
 * evaluate. Variables and constants live in the Machine, so nested calls share them. The first
 * fail sets the status, and the loops of the active calls then stop one after the other.
 */
#include "irkit/interp/interpreter.h"

#include <sstream>

#include "irkit/interp/machine.h"

namespace irkit::test::interp {

using ir::OpCode;
using ir::SsaDef;

const char* statusName(Status status) {
  switch (status) {
    case Status::Ok: return "Ok";
    case Status::StepLimit: return "StepLimit";
    case Status::UndefinedControl: return "UndefinedControl";
    case Status::Malformed: return "Malformed";
    case Status::Unsupported: return "Unsupported";
  }
  return "Status(?)";
}

// Bytes past the end count as 0, just like undefined ones, so a read that straddles the end still
// gives its low bytes: offset 2 of a 4-byte memory holding 01 02 03 04 gives 0x0403.
uint32_t Memory::readU32(uint32_t offset) const {
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4 && offset + i < bytes.size(); i++)
    value |= uint32_t(defined[offset + i] ? bytes[offset + i] : 0) << (8 * i);
  return value;
}

// Bytes that would land past the end are dropped and the memory does not grow. What is written
// becomes defined.
void Memory::writeU32(uint32_t offset, uint32_t value) {
  for (uint32_t i = 0; i < 4 && offset + i < bytes.size(); i++) {
    bytes[offset + i] = uint8_t(value >> (8 * i));
    defined[offset + i] = 1;
  }
}

Image Image::filled(uint32_t width, uint32_t height, uint32_t layers, ir::BasicType texel) {
  Image image { .width = width, .height = height, .layers = layers, .texel = texel, .texels = { } };
  image.texels.assign(width * height * layers, Value::fromBits(texel, std::vector<uint64_t>(4, 0)));
  return image;
}

// Starts from an undefined value, so scalars without a literal operand stay undefined. Operand i
// fills flattened scalar i, normalized to that scalar's own type, which may differ within a
// struct.
Value constantValue(const ir::Op& op) {
  Value value = Value::undefined(op.getType());
  for (uint32_t i = 0; i < value.scalars.size() && i < op.getOperandCount(); i++)
    value.scalars[i] = Scalar::of(normalizeBits(value.scalarType(i), op.getOperand(i).getValue()));
  return value;
}

Machine::Machine(const ir::Builder& builder, Environment& environment, RunResult& result)
: m_builder(builder), m_environment(environment), m_result(result) { }

// The first failure wins. Later calls, for example from an outer frame or after a failed
// evaluation, leave status and message alone, so the message names the op where things first went
// wrong.
void Machine::fail(Status status, const ir::Op& op, const std::string& what) {
  if (failed())
    return;
  std::ostringstream message;
  message << op.getDef() << " " << op.getOpCode() << ": " << what;
  m_result.status = status;
  m_result.message = message.str();
}

// Looks in the innermost frame only, keyed by the id of the parameter's declaration. Recursive
// calls of one function thus see their own arguments. The pointer refers into that frame and ends
// with it.
const Value* Machine::findParameter(SsaDef param) const {
  if (m_frames.empty())
    return nullptr;
  auto entry = m_frames.back()->parameters.find(param.getId());
  return entry == m_frames.back()->parameters.end() ? nullptr : &entry->second;
}

// Storage appears at the first access, one Scalar per flattened scalar of the declared type, and
// lasts as long as the Machine. Since it is not tied to a frame, a value stored in a callee is
// visible to its caller.
std::vector<Scalar>& Machine::variable(SsaDef declaration) {
  auto entry = m_variables.find(declaration.getId());
  if (entry == m_variables.end()) {
    uint32_t count = m_builder.getOp(declaration).getType().computeFlattenedScalarCount();
    entry = m_variables.emplace(declaration.getId(), std::vector<Scalar>(count)).first;
  }
  return entry->second;
}

// Operands 1 and 2 of the declaration are its register space and index. The element is carried
// apart from the index, and findRegister adds the two when there is no exact entry.
ResourceSlot Machine::slotOf(const DescriptorRef& descriptor) const {
  const ir::Op& declaration = m_builder.getOp(SsaDef(descriptor.declaration));
  return ResourceSlot {
    .kind = declaration.getOpCode(),
    .space = uint32_t(declaration.getOperand(1).getValue()),
    .index = uint32_t(declaration.getOperand(2).getValue()),
    .element = descriptor.element,
  };
}

Memory* Machine::findBuffer(const DescriptorRef& descriptor) {
  return findRegister(m_environment.buffers, slotOf(descriptor));
}

Image* Machine::findImage(const DescriptorRef& descriptor) {
  return findRegister(m_environment.images, slotOf(descriptor));
}

// Constants, undefs and specialization constants are built on first use and kept by id, as they
// are not executed in any frame. Other defs read the slot of the given frame, which holds a
// default Value until the op has run.
const Value& Machine::valueOf(Frame& frame, SsaDef def) {
  static const Value none;
  const ir::Op& op = m_builder.getOp(def);
  if (op.getOpCode() == OpCode::Constant || op.getOpCode() == OpCode::Undef || op.getOpCode() == OpCode::DclSpecConstant) {
    auto entry = m_constants.find(def.getId());
    if (entry == m_constants.end()) {
      Value value = op.getOpCode() == OpCode::Constant ? constantValue(op)
        : op.getOpCode() == OpCode::DclSpecConstant ? specConstantValue(op) : Value::undefined(op.getType());
      entry = m_constants.emplace(def.getId(), std::move(value)).first;
    }
    return entry->second;
  }
  if (def.getId() < frame.values.size())
    return frame.values[def.getId()];
  return none;
}

// Copies the operands up to the first literal one; literals have no def and are read from the op
// itself. The old contents of the vector are dropped, so callers can reuse it.
bool Machine::gatherOperands(Frame& frame, const ir::Op& op, std::vector<Value>& operands) {
  uint32_t count = op.getFirstLiteralOperandIndex();
  operands.clear();
  for (uint32_t i = 0; i < count; i++)
    operands.push_back(valueOf(frame, op.getOperandDef(i)));
  return true;
}

// Phis read the values of the block left, all at once, before any of them
// is written.
bool Machine::enterBlock(Frame& frame, SsaDef label, SsaDef from, SsaDef& next) {
  const ir::Op& labelOp = m_builder.getOp(label);
  if (labelOp.getOpCode() != OpCode::Label) {
    fail(Status::Malformed, labelOp, "branch target is no Label");
    return false;
  }
  std::vector<std::pair<SsaDef, Value>> incoming;
  // Phis are taken as the unbroken run directly after the Label; the first other op ends it.
  SsaDef def = m_builder.getNextDef(label);
  for (; def && m_builder.getOp(def).getOpCode() == OpCode::Phi; def = m_builder.getNextDef(def)) {
    const ir::Op& phi = m_builder.getOp(def);
    bool found = false;
    // Operands come in pairs of source block and value. A phi without a pair for the block just
    // left makes the program malformed.
    for (uint32_t i = 0; i + 1 < phi.getOperandCount(); i += 2) {
      if (phi.getOperandDef(i) == from) {
        incoming.emplace_back(def, valueOf(frame, phi.getOperandDef(i + 1)));
        found = true;
        break;
      }
    }
    if (!found) {
      fail(Status::Malformed, phi, "no value for the block entered from");
      return false;
    }
  }
  // If %a takes %b and %b takes %a, holding 1 and 2, the collected values give 2 and 1. Writing %a
  // at once would give 2 and 2.
  for (auto& [phi, value] : incoming)
    frame.values[phi.getId()] = std::move(value);
  // Execution resumes behind the phis, so neither they nor a Label reached by a branch count as
  // steps.
  next = def;
  return true;
}

// Runs one function to its end, calling itself for each FunctionCall. False means the status is
// set, and the caller must then not use the returned value. The checks before the frame is pushed
// may return early; after the push, every way out of the loop leads to the pop at the end.
bool Machine::callFunction(SsaDef function, std::vector<Value> arguments, Value& returned) {
  const ir::Op& functionOp = m_builder.getOp(function);
  if (functionOp.getOpCode() != OpCode::Function) {
    fail(Status::Malformed, functionOp, "call of something that is no Function");
    return false;
  }
  // With a limit of 64, 64 frames can be active and the next call fails. This bounds the native
  // recursion too, which the step budget alone would allow to go very deep.
  if (m_frames.size() >= m_environment.callDepthLimit) {
    fail(Status::StepLimit, functionOp, "call depth limit");
    return false;
  }
  if (arguments.size() != functionOp.getOperandCount()) {
    fail(Status::Malformed, functionOp, "argument count");
    return false;
  }

  Frame frame;
  frame.function = function;
  // Slots are indexed by def id across the whole program, so the highest id needs one slot more
  // than its value.
  frame.values.resize(m_builder.getMaxDef() + 1u);
  for (uint32_t i = 0; i < arguments.size(); i++)
    frame.parameters[functionOp.getOperandDef(i).getId()] = std::move(arguments[i]);
  // The list holds a pointer to this local frame, so it must be popped before the function
  // returns.
  m_frames.push_back(&frame);

  bool finished = false;
  SsaDef block;
  SsaDef pos = m_builder.getNextDef(function);
  // The leading Label marks a body in block form. Without it the block stays null, which is how
  // the loop recognizes a scoped body.
  if (m_builder.getOp(pos).getOpCode() == OpCode::Label) {
    block = pos;
    pos = m_builder.getNextDef(pos);
  }

  std::vector<Value> operands;
  while (!failed()) {
    const ir::Op& op = m_builder.getOp(pos);

    // A scoped body has no blocks and no final Return: it ends where the
    // function does.
    if (pos && op.getOpCode() == OpCode::FunctionEnd && !block) {
      if (!functionOp.getType().isVoidType())
        returned = Value::undefined(functionOp.getType());
      break;
    }

    if (!pos || op.getOpCode() == OpCode::FunctionEnd || op.getOpCode() == OpCode::Function) {
      fail(Status::Malformed, op, "control reaches the end of the function");
      break;
    }
    // The counter belongs to the result, so nested calls draw on the same budget. It is raised
    // before the test: a budget of 1000 runs 1000 ops and stops with steps at 1001.
    if (++m_result.steps > m_environment.stepBudget) {
      fail(Status::StepLimit, op, "step budget used up");
      break;
    }

    // At most one of these is set by an op: target enters a block and resolves its phis, jump
    // moves within a scoped body. With both null, the next op follows.
    SsaDef target;
    SsaDef jump;
    switch (op.getOpCode()) {
      case OpCode::Label:
        // Falling into a block without a branch.
        target = pos;
        break;
      case OpCode::Branch:
        target = op.getOperandDef(0);
        break;
      case OpCode::BranchConditional: {
        const Value& condition = valueOf(frame, op.getOperandDef(0));
        if (condition.scalars.size() != 1 || !condition.scalars[0].defined) {
          fail(Status::UndefinedControl, op, "undefined condition");
          break;
        }
        target = op.getOperandDef(condition.scalars[0].bits ? 1 : 2);
        break;
      }
      case OpCode::Switch: {
        const Value& selector = valueOf(frame, op.getOperandDef(0));
        if (selector.scalars.size() != 1 || !selector.scalars[0].defined) {
          fail(Status::UndefinedControl, op, "undefined selector");
          break;
        }
        // Operand 1 is the default label, followed by pairs of case value and label. The first
        // pair with equal bits replaces the default.
        target = op.getOperandDef(1);
        for (uint32_t i = 2; i + 1 < op.getOperandCount(); i += 2) {
          const Value& label = valueOf(frame, op.getOperandDef(i));
          if (!label.scalars.empty() && label.scalars[0].bits == selector.scalars[0].bits) {
            target = op.getOperandDef(i + 1);
            break;
          }
        }
        break;
      }
      case OpCode::Return:
        if (op.getOperandCount())
          returned = valueOf(frame, op.getOperandDef(0));
        finished = true;
        break;
      case OpCode::Unreachable:
        fail(Status::UndefinedControl, op, "Unreachable reached");
        break;
      case OpCode::FunctionCall: {
        gatherOperands(frame, op, operands);
        // Operand 0 is the called function and not an argument, so it is left out.
        std::vector<Value> callArguments(operands.begin() + (operands.empty() ? 0 : 1), operands.end());
        Value value;
        if (callFunction(op.getOperandDef(0), std::move(callArguments), value))
          frame.values[pos.getId()] = std::move(value);
        break;
      }
      default: {
        // The test relies on the scoped opcodes being contiguous in the enum.
        if (ir::isInRange(op.getOpCode(), OpCode::ScopedIf, OpCode::ScopedEndSwitch)) {
          stepScoped(frame, op, jump);
          break;
        }
        gatherOperands(frame, op, operands);
        Value value;
        if (!evaluate(op, operands, value)) {
          fail(Status::Unsupported, op, "no semantics");
          break;
        }
        frame.values[pos.getId()] = std::move(value);
        break;
      }
    }

    // A break inside the switch leaves just the switch, so failure and Return are tested again
    // here to leave the loop.
    if (failed() || finished)
      break;
    if (target) {
      // The block being left must be saved before it is overwritten, as the phis of the target
      // select by it. A failure in enterBlock needs no check, because the loop condition sees it.
      SsaDef from = block;
      block = target;
      enterBlock(frame, target, from, pos);
    } else if (jump) {
      pos = jump;
    } else {
      pos = m_builder.getNextDef(pos);
    }
  }

  m_frames.pop_back();
  return !failed();
}

// Returns whether the op is known, not whether it succeeded: a missing parameter fails the run and
// still returns true. The families are asked in order until one accepts the op.
bool Machine::evaluate(const ir::Op& op, std::span<const Value> operands, Value& result) {
  switch (op.getOpCode()) {
    case OpCode::ParamLoad: {
      const Value* value = findParameter(op.getOperandDef(1));
      if (!value)
        fail(Status::Malformed, op, "no such parameter");
      else
        result = *value;
      return true;
    }
    // One invocation runs at a time: ordering and locking change nothing.
    case OpCode::Barrier:
    case OpCode::Drain:
    case OpCode::RovScopedLockBegin:
    case OpCode::RovScopedLockEnd:
      result = Value();
      return true;
    default:
      break;
  }
  return evalFloatOp(*this, op, operands, result)
      || evalIntegerOp(*this, op, operands, result)
      || evalCompareOp(*this, op, operands, result)
      || evalConvertOp(*this, op, operands, result)
      || evalCompositeOp(*this, op, operands, result)
      || evalMemoryOp(*this, op, operands, result)
      || evalImageOp(*this, op, operands, result);
}

// Also runs after a failure, so the result then shows the state reached so far. An output that was
// never touched gets its storage from variable here and is still listed.
void Machine::finish() {
  for (const ir::Op& op : m_builder.getDeclarations()) {
    IoSlot slot;
    if (op.getOpCode() == OpCode::DclOutput)
      slot = IoSlot::user(uint32_t(op.getOperand(1).getValue()), uint32_t(op.getOperand(2).getValue()));
    else if (op.getOpCode() == OpCode::DclOutputBuiltIn)
      slot = IoSlot::of(ir::BuiltIn(op.getOperand(1).getValue()));
    else
      continue;
    Value value = Value::undefined(op.getType());
    value.scalars = variable(op.getDef());
    m_result.outputs[slot] = std::move(value);
  }
  m_result.buffers = m_environment.buffers;
  m_result.images = m_environment.images;
}

namespace {

RunResult runFunction(const ir::Builder& builder, SsaDef function, std::vector<Value> arguments,
    Environment& environment) {
  RunResult result;
  Machine machine(builder, environment, result);
  machine.callFunction(function, std::move(arguments), result.returnValue);
  machine.finish();
  return result;
}

}

// Starts the first EntryPoint found, without arguments; a function that declares parameters
// therefore ends as Malformed. The environment is taken by value, so the caller's buffers and
// images stay as they were.
RunResult run(const ir::Builder& builder, Environment environment) {
  for (const ir::Op& op : builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::EntryPoint)
      return runFunction(builder, op.getOperandDef(0), { }, environment);
  }
  RunResult result;
  result.status = Status::Malformed;
  result.message = "no EntryPoint";
  return result;
}

RunResult call(const ir::Builder& builder, SsaDef function, std::vector<Value> arguments, Environment environment) {
  return runFunction(builder, function, std::move(arguments), environment);
}

}
