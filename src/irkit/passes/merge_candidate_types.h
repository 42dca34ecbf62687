#pragma once

#include "irkit/ir/type.h"

namespace irkit::ir {

// The one type a value should get when a (the evidence so far) and b (new
// evidence) were both seen for it. Not symmetric: a wins ties.
BasicType mergeCandidateTypes(BasicType a, BasicType b);

}
