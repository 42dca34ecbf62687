#pragma once

#include "irkit/ir/builder.h"
#include "irkit/util/small_vector.h"

namespace irkit::ir {

// Turns scoped control flow (ScopedIf ... ScopedEndSwitch) into labelled
// blocks, each ended by one terminator, with selection and loop headers
// naming their merge and continue blocks in their Label.
class ConvertScopedCfgPass {
public:
  explicit ConvertScopedCfgPass(Builder& builder);
  ~ConvertScopedCfgPass();

  ConvertScopedCfgPass(const ConvertScopedCfgPass&) = delete;
  ConvertScopedCfgPass& operator=(const ConvertScopedCfgPass&) = delete;

  // False when the scoped input is malformed (a construct op that names no
  // open construct of its kind, a break or continue that would leave an
  // inner loop or switch too, a missing operand 0, a construct still open at
  // the end of its function) or a body already holds a Label; an error
  // naming the op is logged and the walk stops there.
  static bool runPass(Builder& builder);

  bool run();

private:
  struct ConstructEntry {
    SsaDef construct;
    SsaDef ifMerge;
    SsaDef ifThen;
    SsaDef ifElse;
    Op switchOp;
    SsaDef switchMerge;
    SsaDef loopHeader;
    SsaDef loopMerge;
    SsaDef loopBody;
    SsaDef loopContinue;
  };

  Builder& m_builder;
  SsaDef m_currentFunction;
  SsaDef m_currentBlock;
  util::small_vector<ConstructEntry, 64> m_constructs;
  bool m_failed = false;

  SsaDef handleFunction(SsaDef def);
  SsaDef handleFunctionEnd(SsaDef def);
  SsaDef handleLabel(SsaDef def);
  SsaDef handleReturn(SsaDef def);
  SsaDef handleIf(SsaDef def);
  SsaDef handleElse(SsaDef def);
  SsaDef handleEndIf(SsaDef def);
  SsaDef handleLoop(SsaDef def);
  SsaDef handleLoopBreak(SsaDef def);
  SsaDef handleLoopContinue(SsaDef def);
  SsaDef handleEndLoop(SsaDef def);
  SsaDef handleSwitch(SsaDef def);
  SsaDef handleSwitchCase(SsaDef def);
  SsaDef handleSwitchDefault(SsaDef def);
  SsaDef handleSwitchBreak(SsaDef def);
  SsaDef handleEndSwitch(SsaDef def);

  // The constructs an op may sit in, inside the one it names: none for the
  // ops that bracket a construct, ifs for a switch break, ifs and switches
  // for a loop break or continue. Leaving more than that is no structured
  // exit: the driver rejects the module.
  enum class Crossing {
    None,
    Ifs,
    IfsAndSwitches,
  };

  // The open construct that operand 0 of the op names, searched from the
  // innermost outwards; null after logging an error when none is open, when
  // it was opened by another opcode, or when a construct inside it is one
  // the op may not cross.
  ConstructEntry* findConstruct(SsaDef def, OpCode opener, Crossing crossing);

  // Block-form input would get a second entry label with nothing ending the
  // first block, and the clean-up would then delete the body.
  bool rejectLabels();

  // Checks that an opening op names its closing op, which names it back.
  bool checkOpener(SsaDef def, OpCode closer);

  // Ends the current block with a branch in place of the scoped op and
  // opens a fresh block after it.
  SsaDef branchAway(SsaDef def, SsaDef target);

  SsaDef addLabelAfter(SsaDef ref);

  SsaDef reject(SsaDef def, const char* reason);
};

}
