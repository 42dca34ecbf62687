#pragma once

#include <initializer_list>
#include <string>

#include "irkit/ir/builder.h"

// Auxiliary functions of a generated shader (the sRGB encoding, the
// resolve of one aspect). Each is placed before the builder's first code
// op, so it precedes the entry function and becomes the first code op, and
// the generator's cursor is given back afterwards so its code goes on
// where it was.
namespace vexa {

struct VexaBuiltInFunction {
  irkit::ir::SsaDef function;
  irkit::ir::SsaDef savedCursor;
};

// Adds the named function of the parameters (DclParams already declared)
// and its first block; the cursor is left in that block.
VexaBuiltInFunction beginBuiltInFunction(irkit::ir::Builder& builder, const irkit::ir::Type& returnType,
  std::initializer_list<irkit::ir::SsaDef> parameters, const std::string& name);

// Returns the value, closes the function and restores the cursor.
void endBuiltInFunction(irkit::ir::Builder& builder, const VexaBuiltInFunction& function,
  const irkit::ir::Type& returnType, irkit::ir::SsaDef value);

}  // namespace vexa
