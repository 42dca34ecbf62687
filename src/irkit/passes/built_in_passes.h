#pragma once

#include <functional>

#include "irkit/ir/builder.h"

namespace irkit::ir {

// The passes the built-in shaders run before lowering, in their order:
// scalarisation with packed vectors kept; dead-operation removal and CSE
// (descriptor loads movable) repeated while CSE reports progress; float-mode
// cleanup. The check, when given, runs after every single pass with its
// name.
void runBuiltInPasses(Builder& builder, const std::function<void(const char* pass)>& check = nullptr);

}
