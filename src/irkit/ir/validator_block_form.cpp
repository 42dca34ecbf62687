// The block-form check of the validator. Scoped control flow is valid IR,
// so this check is asked for separately by whoever expects blocks: the
// control-flow passes' tests and the SPIR-V lowering's callers.

#include "irkit/ir/validator.h"

#include <algorithm>
#include <sstream>
#include <unordered_map>

namespace irkit::ir {

namespace {

bool isScopedControlFlow(OpCode opCode) {
  return isInRange(opCode, OpCode::ScopedIf, OpCode::ScopedEndSwitch);
}

// What walk gathers for one Label. A null terminator means none was found, and predecessors names
// a block once however many edges lead from it.
struct BlockRecord {
  SsaDef function;
  SsaDef terminator;
  std::vector<SsaDef> predecessors;
};

// Works in two stages, because a branch may name a block further down: walk records the blocks,
// links their predecessors and checks the phis, then checkBlock judges each record. Messages from
// checkBlock come in no fixed order, as the map is unordered.
class BlockFormCheck {
public:
  BlockFormCheck(const Builder& builder, std::vector<std::string>& errors)
  : m_builder(builder), m_errors(errors) { }

  void run() {
    walk();
    for (auto& [id, record] : m_blocks)
      checkBlock(SsaDef(id), record);
  }

private:
  const Builder& m_builder;
  std::vector<std::string>& m_errors;
  std::unordered_map<uint32_t, BlockRecord> m_blocks;
  // Held back until predecessors are complete, since a phi in a loop header names a block that
  // comes later.
  std::vector<SsaDef> m_phis;

  template<typename... Args>
  void report(SsaDef def, const Args&... args) {
    std::stringstream line;
    line << def << " " << m_builder.getOp(def).getOpCode() << ": ";
    (line << ... << args);
    m_errors.push_back(line.str());
  }

  const BlockRecord* findBlock(SsaDef def) const {
    auto entry = m_blocks.find(def.getId());
    return entry != m_blocks.end() ? &entry->second : nullptr;
  }

  void walk() {
    // These three are the state of the walk. function and block are null while none is open, and
    // phisDone tells whether the open block has passed its phis.
    SsaDef function;
    SsaDef block;
    bool phisDone = false;

    for (SsaDef def = m_builder.getCodeStart(); def; def = m_builder.getNextDef(def)) {
      const Op& op = m_builder.getOp(def);
      OpCode opCode = op.getOpCode();

      if (opCode == OpCode::Function) {
        if (function)
          report(def, "opens a function inside ", function);
        function = def;
        block = SsaDef();
      } else if (opCode == OpCode::FunctionEnd) {
        if (block)
          report(block, "block has no terminator");
        if (!function)
          report(def, "closes no function");
        function = SsaDef();
        block = SsaDef();
      } else if (opCode == OpCode::Label) {
        if (block)
          report(block, "block has no terminator");
        if (!function)
          report(def, "lies outside a function");
        block = def;
        phisDone = false;
        m_blocks[def.getId()].function = function;
      } else if (!block) {
        // Function, FunctionEnd and Label, which may stand between blocks, are handled before this
        // test. The branches after it can rely on block being set.
        report(def, "lies outside a block");
      } else if (isBlockTerminator(opCode)) {
        m_blocks[block.getId()].terminator = def;
        block = SsaDef();
      } else if (isScopedControlFlow(opCode)) {
        report(def, "is scoped control flow");
      } else if (opCode == OpCode::Phi) {
        if (phisDone)
          report(def, "follows a non-phi op of its block");
        // Only a phi inside an open block gets here, so checkPhi can walk back and be sure to meet
        // a Label.
        m_phis.push_back(def);
      } else {
        phisDone = true;
      }
    }

    if (function)
      report(function, "has no FunctionEnd");

    for (auto& [id, record] : m_blocks) {
      forEachTarget(record.terminator, [this, id] (SsaDef target) {
        // Uses find because operator[] would give a record to a target that is no block, and
        // inserting could invalidate the running iteration. checkBlock reports such targets.
        auto entry = m_blocks.find(target.getId());
        if (entry == m_blocks.end())
          return;
        auto& preds = entry->second.predecessors;
        // A BranchConditional with two equal targets adds one predecessor, which matches the
        // single pair a phi has for it.
        if (std::find(preds.begin(), preds.end(), SsaDef(id)) == preds.end())
          preds.push_back(SsaDef(id));
      });
    }

    for (SsaDef phi : m_phis)
      checkPhi(phi);
  }

  template<typename Visit>
  void forEachTarget(SsaDef terminator, const Visit& visit) const {
    const Op& op = m_builder.getOp(terminator);
    switch (op.getOpCode()) {
      case OpCode::Branch: visit(op.getOperandDef(0)); break;
      case OpCode::BranchConditional: visit(op.getOperandDef(1)); visit(op.getOperandDef(2)); break;
      case OpCode::Switch:
        // Targets stand at odd indices, with the default at 1. For 6 operands the visits are 1, 3
        // and 5, and checkBlock reads the case values at 2 and 4.
        for (uint32_t i = 1; i < op.getOperandCount(); i += 2u)
          visit(op.getOperandDef(i));
        break;
      default: break;
    }
  }

  void checkTarget(SsaDef from, SsaDef target, SsaDef function, const char* what) {
    const BlockRecord* record = findBlock(target);
    if (!record)
      report(from, what, " ", target, " is not a block");
    else if (record->function != function)
      report(from, what, " ", target, " is a block of another function");
  }

  void checkBlock(SsaDef block, const BlockRecord& record) {
    const Op& label = m_builder.getOp(block);
    // Block operands come before the construct literal, so the index of the first literal is both
    // their count and the position of the construct.
    uint32_t references = label.getFirstLiteralOperandIndex();
    auto construct = Construct(uint32_t(label.getOperand(references).getValue()));

    uint32_t expected = construct == Construct::StructuredLoop ? 2u
                      : construct == Construct::StructuredSelection ? 1u : 0u;
    // A construct value above 2 would expect no block operands and could pass on the count alone,
    // hence the second test.
    if (references != expected || uint32_t(construct) > 2u)
      report(block, "has ", references, " block operands for construct ", construct);

    if (references >= 1u)
      checkTarget(block, label.getOperandDef(0), record.function, "merge block");
    if (references >= 2u)
      checkTarget(block, label.getOperandDef(1), record.function, "continue block");

    if (!record.terminator)
      return;

    OpCode end = m_builder.getOp(record.terminator).getOpCode();
    if (construct == Construct::StructuredSelection && end != OpCode::BranchConditional && end != OpCode::Switch)
      report(block, "selection header ends in ", end);
    if (construct == Construct::StructuredLoop && end != OpCode::Branch && end != OpCode::BranchConditional)
      report(block, "loop header ends in ", end);

    forEachTarget(record.terminator, [&] (SsaDef target) {
      checkTarget(record.terminator, target, record.function, "target");
    });

    if (end == OpCode::Switch) {
      const Op& op = m_builder.getOp(record.terminator);
      for (uint32_t i = 2; i < op.getOperandCount(); i += 2u) {
        if (m_builder.getOperandOp(op, i).getOpCode() != OpCode::Constant)
          report(record.terminator, "case value ", op.getOperandDef(i), " is not a Constant");
      }
    }
  }

  void checkPhi(SsaDef phi) {
    SsaDef block = phi;
    while (m_builder.getOp(block).getOpCode() != OpCode::Label)
      block = m_builder.getPrevDef(block);

    const BlockRecord* record = findBlock(block);
    const Op& op = m_builder.getOp(phi);
    std::vector<SsaDef> named;

    // Even operands name the incoming blocks. The values at odd indices are not judged here.
    for (uint32_t i = 0; i < op.getOperandCount(); i += 2u) {
      SsaDef from = op.getOperandDef(i);
      if (std::find(named.begin(), named.end(), from) != named.end())
        report(phi, "names ", from, " twice");
      named.push_back(from);

      if (!record || std::find(record->predecessors.begin(), record->predecessors.end(), from)
          == record->predecessors.end())
        report(phi, from, " is not a predecessor of ", block);
    }

    if (!record)
      return;

    // The loop above asks for a predecessor behind each pair, this one for a pair behind each
    // predecessor. With predecessors 4 and 7 and pairs for 4 and 9, 9 is reported above and 7
    // here.
    for (SsaDef predecessor : record->predecessors) {
      if (std::find(named.begin(), named.end(), predecessor) == named.end())
        report(phi, "has no pair for predecessor ", predecessor);
    }
  }
};

}

// Covers block form alone; a caller who also wants the general checks has to call collectErrors as
// well.
std::vector<std::string> Validator::collectBlockFormErrors() const {
  std::vector<std::string> errors;
  BlockFormCheck(m_builder, errors).run();
  return errors;
}

}
