// Scoped control-flow conversion. Front ends write structured control flow
// as bracketing ops (ScopedIf ... ScopedEndIf) around plain code; the block
// passes and the SPIR-V lowering need labelled blocks that each end in one
// terminator, with headers naming their merge and continue blocks. Every
// scoped op keeps its def and becomes the terminator that replaces it; new
// labels go in around it. Malformed input is rejected rather than guessed
// at: a construct op that names no open construct would otherwise pop or
// rewrite another construct's ops, and a break out of an inner loop would
// branch to a merge block no structured exit can reach.

#include "irkit/passes/convert_scoped_cfg_pass.h"

#include <sstream>

#include "irkit/util/logger.h"

namespace irkit::ir {

ConvertScopedCfgPass::ConvertScopedCfgPass(Builder& builder)
: m_builder(builder) { }

ConvertScopedCfgPass::~ConvertScopedCfgPass() = default;

bool ConvertScopedCfgPass::runPass(Builder& builder) {
  ConvertScopedCfgPass pass(builder);
  return pass.run();
}

bool ConvertScopedCfgPass::run() {
  // This has to come before the walk: once it passes, any Label the walk meets is one this pass
  // added, and handleLabel relies on that. A rejection here leaves the code untouched, while a
  // later one leaves the ops already visited rewritten.
  if (!rejectLabels())
    return false;

  SsaDef def = m_builder.getCodeStart();

  // The handlers change the code under the walk, so each one returns where to go on. Those that
  // open a block return its label, which sends the walk through handleLabel and keeps
  // m_currentBlock correct. A rejection returns a null def, which ends the loop.
  while (def && !m_failed) {
    switch (m_builder.getOp(def).getOpCode()) {
      case OpCode::Function: def = handleFunction(def); break;
      case OpCode::FunctionEnd: def = handleFunctionEnd(def); break;
      case OpCode::Label: def = handleLabel(def); break;
      case OpCode::Return:
      case OpCode::Unreachable: def = handleReturn(def); break;
      case OpCode::ScopedIf: def = handleIf(def); break;
      case OpCode::ScopedElse: def = handleElse(def); break;
      case OpCode::ScopedEndIf: def = handleEndIf(def); break;
      case OpCode::ScopedLoop: def = handleLoop(def); break;
      case OpCode::ScopedLoopBreak: def = handleLoopBreak(def); break;
      case OpCode::ScopedLoopContinue: def = handleLoopContinue(def); break;
      case OpCode::ScopedEndLoop: def = handleEndLoop(def); break;
      case OpCode::ScopedSwitch: def = handleSwitch(def); break;
      case OpCode::ScopedSwitchCase: def = handleSwitchCase(def); break;
      case OpCode::ScopedSwitchDefault: def = handleSwitchDefault(def); break;
      case OpCode::ScopedSwitchBreak: def = handleSwitchBreak(def); break;
      case OpCode::ScopedEndSwitch: def = handleEndSwitch(def); break;
      default: def = m_builder.getNextDef(def); break;
    }
  }

  if (!m_failed && m_currentFunction)
    reject(m_currentFunction, "has no FunctionEnd");

  return !m_failed;
}

SsaDef ConvertScopedCfgPass::reject(SsaDef def, const char* reason) {
  std::stringstream message;
  message << "ConvertScopedCfgPass: " << m_builder.getOp(def).getOpCode() << " " << def << " " << reason << ".";
  util::Logger::log(util::LogLevel::Error, message.str().c_str());
  m_failed = true;
  return SsaDef();
}

bool ConvertScopedCfgPass::rejectLabels() {
  for (SsaDef def = m_builder.getCodeStart(); def; def = m_builder.getNextDef(def)) {
    if (m_builder.getOp(def).getOpCode() == OpCode::Label) {
      reject(def, "is in the input, which must be scoped");
      return false;
    }
  }
  return true;
}

SsaDef ConvertScopedCfgPass::addLabelAfter(SsaDef ref) {
  return m_builder.addAfter(ref, Op::Label());
}

SsaDef ConvertScopedCfgPass::handleFunction(SsaDef def) {
  if (m_currentFunction)
    return reject(def, "opens a function inside another one");

  m_currentFunction = def;
  return addLabelAfter(def);
}

SsaDef ConvertScopedCfgPass::handleFunctionEnd(SsaDef def) {
  if (!m_currentFunction)
    return reject(def, "closes no function");

  // An opener becomes its terminator only when its closing op is handled, so a construct left open
  // here would leave a scoped op in the finished body.
  if (!m_constructs.empty())
    return reject(m_constructs.back().construct, "is still open at the end of its function");

  Type returnType = m_builder.getOp(m_currentFunction).getType();

  // Ends the function's last open block. When the body already ends in a Return, handleReturn has
  // opened an empty block behind it, and this second Return terminates that one. A non-void
  // function returns an undefined value here.
  Op ret(OpCode::Return, returnType);
  if (!returnType.isVoidType())
    ret.addOperand(m_builder.add(Op(OpCode::Undef, returnType)));
  m_builder.addBefore(def, std::move(ret));

  // With no current block between functions, checkOpener can reject a construct that starts there.
  m_currentBlock = SsaDef();
  m_currentFunction = SsaDef();
  return m_builder.getNextDef(def);
}

SsaDef ConvertScopedCfgPass::handleLabel(SsaDef def) {
  m_currentBlock = def;
  return m_builder.getNextDef(def);
}

// The op is a terminator already and stays as it is. What follows needs a block of its own, even
// if that is just a ScopedEndIf, which turns into a branch.
SsaDef ConvertScopedCfgPass::handleReturn(SsaDef def) {
  if (!m_currentFunction)
    return m_builder.getNextDef(def);
  return addLabelAfter(def);
}

ConvertScopedCfgPass::ConstructEntry* ConvertScopedCfgPass::findConstruct(
    SsaDef def, OpCode opener, Crossing crossing) {
  SsaDef construct = m_builder.getOp(def).getOperandDef(0);

  if (!construct) {
    reject(def, "has no operand 0");
    return nullptr;
  }

  // i is the entry's index plus one, so the constructs opened inside the match start at index i.
  // With a loop holding an if, a break naming the loop matches at i = 1, and the inner scan sees
  // the if at index 1, which it may cross.
  for (size_t i = m_constructs.size(); i > 0; i--) {
    ConstructEntry& entry = m_constructs[i - 1u];
    if (entry.construct != construct)
      continue;

    // The opcode can still be compared because an opener keeps its scoped form until its closing
    // op rewrites it.
    if (m_builder.getOp(construct).getOpCode() != opener) {
      reject(def, "names a construct of another kind");
      return nullptr;
    }

    if (crossing == Crossing::None && i != m_constructs.size()) {
      reject(def, "is not in the innermost open construct");
      return nullptr;
    }

    for (size_t j = i; j < m_constructs.size(); j++) {
      OpCode inner = m_builder.getOp(m_constructs[j].construct).getOpCode();
      if (inner == OpCode::ScopedLoop) {
        reject(def, "leaves an inner loop");
        return nullptr;
      }
      if (inner == OpCode::ScopedSwitch && crossing != Crossing::IfsAndSwitches) {
        reject(def, "leaves an inner switch");
        return nullptr;
      }
    }
    return &entry;
  }

  reject(def, "names no open construct");
  return nullptr;
}

bool ConvertScopedCfgPass::checkOpener(SsaDef def, OpCode closer) {
  if (!m_currentBlock) {
    reject(def, "lies outside a function");
    return false;
  }

  // The link is checked both ways because the opening handlers place their merge label behind the
  // op named here, long before the walk reaches it.
  const Op& end = m_builder.getOperandOpOfDef(def, 0);
  if (end.getOpCode() != closer || end.getOperandDef(0) != def) {
    reject(def, "does not name its closing op");
    return false;
  }
  return true;
}

// The code behind the jump, up to the next scoped op, lands in the new block. No branch to that
// block is made here, but it keeps every op inside a labelled block.
SsaDef ConvertScopedCfgPass::branchAway(SsaDef def, SsaDef target) {
  SsaDef next = addLabelAfter(def);
  m_builder.rewriteOp(def, Op::Branch(target));
  return next;
}

SsaDef ConvertScopedCfgPass::handleIf(SsaDef def) {
  if (!checkOpener(def, OpCode::ScopedEndIf))
    return SsaDef();

  ConstructEntry& entry = m_constructs.emplace_back();
  entry.construct = def;
  entry.ifMerge = addLabelAfter(m_builder.getOp(def).getOperandDef(0));
  entry.ifThen = addLabelAfter(def);
  // Until an else turns up, the false edge goes straight to the merge block. handleElse takes this
  // equality to mean that no else has been seen.
  entry.ifElse = entry.ifMerge;

  // The ScopedIf will end the current block, which makes that block the header, so the merge
  // information goes on its label. m_currentBlock must therefore name the block that holds def.
  m_builder.rewriteOp(m_currentBlock, Op(OpCode::Label, Type())
    .addOperand(entry.ifMerge)
    .addOperand(uint64_t(Construct::StructuredSelection)));
  return entry.ifThen;
}

SsaDef ConvertScopedCfgPass::handleElse(SsaDef def) {
  ConstructEntry* entry = findConstruct(def, OpCode::ScopedIf, Crossing::None);
  if (!entry)
    return SsaDef();

  if (entry->ifElse != entry->ifMerge)
    return reject(def, "is the second else of its construct");

  entry->ifElse = addLabelAfter(def);
  m_builder.rewriteOp(def, Op::Branch(entry->ifMerge));
  return entry->ifElse;
}

SsaDef ConvertScopedCfgPass::handleEndIf(SsaDef def) {
  ConstructEntry* entry = findConstruct(def, OpCode::ScopedIf, Crossing::None);
  if (!entry)
    return SsaDef();

  // The condition is read first, as rewriting the opener replaces its operands.
  SsaDef condition = m_builder.getOp(entry->construct).getOperandDef(1);
  m_builder.rewriteOp(def, Op::Branch(entry->ifMerge));
  m_builder.rewriteOp(entry->construct, Op::BranchConditional(condition, entry->ifThen, entry->ifElse));

  // Copied out before pop_back destroys the entry.
  SsaDef next = entry->ifMerge;
  m_constructs.pop_back();
  return next;
}

SsaDef ConvertScopedCfgPass::handleLoop(SsaDef def) {
  if (!checkOpener(def, OpCode::ScopedEndLoop))
    return SsaDef();

  SsaDef end = m_builder.getOp(def).getOperandDef(0);

  ConstructEntry& entry = m_constructs.emplace_back();
  entry.construct = def;
  // Each label lands directly behind its reference op, so the one added last comes first. The
  // result reads: ScopedLoop, header, branch to body, body label, the loop's code, ScopedEndLoop,
  // continue label, branch to header, merge label.
  entry.loopMerge = addLabelAfter(end);
  entry.loopContinue = addLabelAfter(end);
  entry.loopBody = addLabelAfter(def);
  entry.loopHeader = m_builder.addAfter(def, Op(OpCode::Label, Type())
    .addOperand(entry.loopMerge)
    .addOperand(entry.loopContinue)
    .addOperand(uint64_t(Construct::StructuredLoop)));

  m_builder.addAfter(entry.loopHeader, Op::Branch(entry.loopBody));
  m_builder.addAfter(entry.loopContinue, Op::Branch(entry.loopHeader));
  // The walk resumes at the body and never visits the header. An if or switch at the very start of
  // the loop thus rewrites the body's label and not the header's, which would lose the loop's
  // merge and continue blocks.
  return entry.loopBody;
}

SsaDef ConvertScopedCfgPass::handleLoopBreak(SsaDef def) {
  ConstructEntry* entry = findConstruct(def, OpCode::ScopedLoop, Crossing::IfsAndSwitches);
  return entry ? branchAway(def, entry->loopMerge) : SsaDef();
}

SsaDef ConvertScopedCfgPass::handleLoopContinue(SsaDef def) {
  ConstructEntry* entry = findConstruct(def, OpCode::ScopedLoop, Crossing::IfsAndSwitches);
  return entry ? branchAway(def, entry->loopContinue) : SsaDef();
}

SsaDef ConvertScopedCfgPass::handleEndLoop(SsaDef def) {
  ConstructEntry* entry = findConstruct(def, OpCode::ScopedLoop, Crossing::None);
  if (!entry)
    return SsaDef();

  m_builder.rewriteOp(def, Op::Branch(entry->loopContinue));
  // The opener ends the block ahead of the loop, and its branch is the entry edge into the header.
  // The back edge comes from the continue block.
  m_builder.rewriteOp(entry->construct, Op::Branch(entry->loopHeader));

  SsaDef next = entry->loopMerge;
  m_constructs.pop_back();
  return next;
}

SsaDef ConvertScopedCfgPass::handleSwitch(SsaDef def) {
  if (!checkOpener(def, OpCode::ScopedEndSwitch))
    return SsaDef();

  ConstructEntry& entry = m_constructs.emplace_back();
  entry.construct = def;
  entry.switchMerge = addLabelAfter(m_builder.getOp(def).getOperandDef(0));
  // The Switch is collected here while the cases are walked. Operand 0 is the selector and operand
  // 1 the default target, at first the merge block; value and label pairs follow from operand 2.
  // Cases 3 and 7 give: selector, default, 3, its label, 7, its label.
  entry.switchOp = Op(OpCode::Switch, Type());
  entry.switchOp.addOperandPair(m_builder.getOp(def).getOperandDef(1), entry.switchMerge);

  m_builder.rewriteOp(m_currentBlock, Op(OpCode::Label, Type())
    .addOperand(entry.switchMerge)
    .addOperand(uint64_t(Construct::StructuredSelection)));
  // This block takes any code ahead of the first case. The Switch has no edge to it, and the next
  // case, default or closing op ends it with a branch.
  return addLabelAfter(def);
}

SsaDef ConvertScopedCfgPass::handleSwitchCase(SsaDef def) {
  ConstructEntry* entry = findConstruct(def, OpCode::ScopedSwitch, Crossing::None);
  if (!entry)
    return SsaDef();

  const Op& selector = m_builder.getOperandOpOfDef(entry->construct, 1);

  // The case value takes the selector's type, so both sides of the comparison agree.
  Op constant(OpCode::Constant, selector.getType());
  constant.addOperand(m_builder.getOp(def).getOperand(1));
  SsaDef value = m_builder.add(std::move(constant));

  SsaDef label = addLabelAfter(def);

  // The scoped switch runs the first case of a value; a second pair of the
  // same value would leave the choice to the driver.
  bool repeated = false;
  // Pairs start at operand 2, behind the selector and default. Values are compared by def, which
  // relies on m_builder.add returning the same def for equal constants.
  for (uint32_t i = 2; i < entry->switchOp.getOperandCount(); i += 2u)
    repeated = repeated || entry->switchOp.getOperandDef(i) == value;

  if (!repeated)
    entry->switchOp.addOperandPair(value, label);

  // Ends the block above by falling through into this case. A repeated value still gets its label
  // and block, which are then entered only by that fall-through.
  m_builder.rewriteOp(def, Op::Branch(label));
  return label;
}

SsaDef ConvertScopedCfgPass::handleSwitchDefault(SsaDef def) {
  ConstructEntry* entry = findConstruct(def, OpCode::ScopedSwitch, Crossing::None);
  if (!entry)
    return SsaDef();

  // A default target other than the merge block means an earlier default has already set it.
  if (entry->switchOp.getOperandDef(1) != entry->switchMerge)
    return reject(def, "is the second default of its switch");

  SsaDef label = addLabelAfter(def);
  entry->switchOp.setOperand(1, label);
  m_builder.rewriteOp(def, Op::Branch(label));
  return label;
}

SsaDef ConvertScopedCfgPass::handleSwitchBreak(SsaDef def) {
  ConstructEntry* entry = findConstruct(def, OpCode::ScopedSwitch, Crossing::Ifs);
  return entry ? branchAway(def, entry->switchMerge) : SsaDef();
}

SsaDef ConvertScopedCfgPass::handleEndSwitch(SsaDef def) {
  ConstructEntry* entry = findConstruct(def, OpCode::ScopedSwitch, Crossing::None);
  if (!entry)
    return SsaDef();

  m_builder.rewriteOp(def, Op::Branch(entry->switchMerge));
  // The case list is complete only now, so the opener is rewritten here. The op is moved out of
  // the entry before the entry is popped.
  m_builder.rewriteOp(entry->construct, std::move(entry->switchOp));

  SsaDef next = entry->switchMerge;
  m_constructs.pop_back();
  return next;
}

}
