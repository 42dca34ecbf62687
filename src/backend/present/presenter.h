#pragma once

#include "util/rc.h"

namespace vexa {

// Skeleton: the presenter with its surface, swap chain and frame thread is
// not built yet. The device only passes counted references to it along.
class Presenter : public RcObject {};

}  // namespace vexa
