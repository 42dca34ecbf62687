#pragma once

#include "irkit/ir/builder.h"

namespace irkit::ir {

// Phi maintenance for passes that change control-flow edges. A Phi holds
// (block, value) pairs; these rewrite the pairs naming oldBlock to name
// newBlock, or drop them when newBlock is null. A Phi left with one pair is
// replaced by its value; one left without a pair, or whose only value is the
// Phi itself, is replaced by an Undef of its type, so its users never end up
// naming the null def or a removed op.
void rewritePhiBlockOperand(Builder& builder, SsaDef phi, SsaDef oldBlock, SsaDef newBlock);

// The block of an op in block form: the nearest Label before it, or null
// when a Function or a terminator comes first.
SsaDef findContainingBlock(const Builder& builder, SsaDef def);

// Applies rewritePhiBlockOperand to every Phi that uses oldBlock.
void rewritePhiPredecessor(Builder& builder, SsaDef oldBlock, SsaDef newBlock);

// The same, limited to the Phis of one block.
void rewritePhiPredecessorInBlock(Builder& builder, SsaDef block, SsaDef oldBlock, SsaDef newBlock);

}
