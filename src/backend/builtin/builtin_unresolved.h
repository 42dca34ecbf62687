#pragma once

#include "irkit/ir/builder.h"

namespace vexa {

// The first op of a generated program that names the null def where it
// needs a value, or declares an interface or resource without a Type: what
// the emit helpers leave behind for a format without a table record, or a
// declaration made before the entry point. Null when there is none.
const irkit::ir::Op* findUnresolvedOperand(const irkit::ir::Builder& builder);

}  // namespace vexa
