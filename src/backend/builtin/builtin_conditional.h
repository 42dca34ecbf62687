#pragma once

#include "irkit/ir/builder.h"

namespace vexa {

// Splits the block at the cursor into a structured selection on condition:
// the ops added after the call run only when it holds. The cursor is left
// in the conditional block; the returned merge block holds what followed
// the cursor, and a caller that sets the cursor to it continues
// unconditionally. The cursor must lie inside a block (after its Label).
irkit::ir::SsaDef beginConditionalBlock(irkit::ir::Builder& builder, irkit::ir::SsaDef condition);

// The Label of the block that holds def; null when a function start or a
// terminator comes first, so def lies in no block.
irkit::ir::SsaDef findEnclosingLabel(const irkit::ir::Builder& builder, irkit::ir::SsaDef def);

}  // namespace vexa
