#include <gtest/gtest.h>

#include "irkit/passes/arithmetic/arithmetic_test.h"

namespace irkit::test {

namespace {

}

}
