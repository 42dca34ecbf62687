/*
 * Opens and closes helper functions ahead of the code being generated, carrying the generator's
 * cursor from the begin call to the end call in VexaBuiltInFunction.
 */
#include "backend/builtin/builtin_functions.h"

namespace vexa {

using irkit::ir::Builder;
using irkit::ir::Op;
using irkit::ir::SsaDef;
using irkit::ir::Type;

VexaBuiltInFunction beginBuiltInFunction(Builder& builder, const Type& returnType,
    std::initializer_list<SsaDef> parameters, const std::string& name) {
  Op header = Op::Function(returnType);
  for (SsaDef parameter : parameters) {
    // Null parameters are skipped, so a caller can pass an optional one unconditionally.
    if (parameter)
      header.addOperand(parameter);
  }
  VexaBuiltInFunction result;
  result.function = builder.addBefore(builder.getCodeStart(), std::move(header));
  builder.add(Op::DebugName(result.function, name.c_str()));
  // Must be read before setCursor moves into the new function, or the generator's position is
  // lost.
  result.savedCursor = builder.getCursor();
  builder.setCursor(result.function);
  builder.add(Op::Label());
  return result;
}

void endBuiltInFunction(Builder& builder, const VexaBuiltInFunction& function, const Type& returnType,
    SsaDef value) {
  builder.add(Op::Return(returnType, value));
  builder.add(Op::FunctionEnd());
  builder.setCursor(function.savedCursor);
}

}  // namespace vexa
