// The thunk the export sweep and the call fuzzer call every i686 export
// through sees each rule of the calling convention a callee breaks: these
// callees each break one, and a well-behaved one breaks none at any stack
// alignment.
#include "glide/glide_checked_call.h"

#include <gtest/gtest.h>

#include <cstdint>

#if defined(__i386__)
extern "C" {
void CheckedCallKeepsAll();
void CheckedCallPopsTooLittle();
void CheckedCallPopsTooMuch();
void CheckedCallClobbersEbx();
void CheckedCallClobbersEsi();
void CheckedCallClobbersEdi();
void CheckedCallClobbersEbp();
void CheckedCallSetsDirection();
}

// Callees of two argument words: each returns with ret $8 unless it is
// meant to get the stack wrong, and restores all it touches but the one
// register it is meant to break.
asm(R"(
  .text
_CheckedCallKeepsAll:
  movl 4(%esp), %eax
  addl 8(%esp), %eax
  ret $8
_CheckedCallPopsTooLittle:
  ret $4
_CheckedCallPopsTooMuch:
  ret $12
_CheckedCallClobbersEbx:
  xorl %ebx, %ebx
  ret $8
_CheckedCallClobbersEsi:
  xorl %esi, %esi
  ret $8
_CheckedCallClobbersEdi:
  xorl %edi, %edi
  ret $8
_CheckedCallClobbersEbp:
  xorl %ebp, %ebp
  ret $8
_CheckedCallSetsDirection:
  std
  ret $8
)");

namespace vexa {
namespace {

struct BrokenRule {
  const char* name;
  void (*callee)();
  uint32_t faults;
};

class GlideCheckedCallTest : public testing::TestWithParam<BrokenRule> {};

TEST_P(GlideCheckedCallTest, SeesTheRuleTheCalleeBreaks) {
  const uint32_t words[2] = {1, 2};
  for (uint32_t misalign = 0; misalign < 16; misalign += 4)
    EXPECT_EQ(GetParam().faults,
              GlideCheckedCall(reinterpret_cast<const void*>(GetParam().callee), words, 2, misalign))
        << misalign;
}

INSTANTIATE_TEST_SUITE_P(Callees, GlideCheckedCallTest,
                         testing::Values(BrokenRule{"keeps", &CheckedCallKeepsAll, 0},
                                         BrokenRule{"short", &CheckedCallPopsTooLittle, test::kGlideCallStack},
                                         BrokenRule{"long", &CheckedCallPopsTooMuch, test::kGlideCallStack},
                                         BrokenRule{"ebx", &CheckedCallClobbersEbx, test::kGlideCallEbx},
                                         BrokenRule{"esi", &CheckedCallClobbersEsi, test::kGlideCallEsi},
                                         BrokenRule{"edi", &CheckedCallClobbersEdi, test::kGlideCallEdi},
                                         BrokenRule{"ebp", &CheckedCallClobbersEbp, test::kGlideCallEbp},
                                         BrokenRule{"direction", &CheckedCallSetsDirection,
                                                    test::kGlideCallDirection}),
                         [](const testing::TestParamInfo<BrokenRule>& info) { return std::string(info.param.name); });

TEST(GlideCheckedCallFaults, AreNamed) {
  EXPECT_EQ("", test::DescribeCallFaults(0));
  EXPECT_EQ("stack pointer, EBP, direction flag",
            test::DescribeCallFaults(test::kGlideCallStack | test::kGlideCallEbp | test::kGlideCallDirection));
}

}  // namespace
}  // namespace vexa
#endif
