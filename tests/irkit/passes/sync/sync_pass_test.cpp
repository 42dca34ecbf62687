/*
 * Runs SyncPass over small IR programs written as text and checks what it leaves behind. Apart
 * from the missing entry point test, programs are built by the shader helper, and makeSyncOptions
 * picks which parts of the pass run. The tests then compare either the op behind one source name
 * or the whole printed program. Barrier scopes and atomic simplifications are tables of cases,
 * while the rasterizer ordered wrapper has tests of its own.
 */
#include <gtest/gtest.h>

#include "irkit/ir/validator.h"
#include "irkit/passes/sync/sync_test_support.h"
#include "irkit/recording_logger.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::makeSyncOptions;
using irkit::test::printOpAt;

namespace {

// Both fragments are pasted in as they are, so each must be empty or end in a newline, or its last
// op runs into the next line. The names %ep, %c0, %c1, %main and %entry are taken.
std::string shader(uint32_t stage, const std::string& declarations, const std::string& code) {
  return "%ep = EntryPoint void %main " + std::to_string(stage) + "\n" + declarations
    + "%c0 = Constant u32 0\n%c1 = Constant u32 1\n"
    + "%main = Function void\n%entry = Label void 0\n" + code + "Return void\nFunctionEnd void\n";
}

// Comparing with an empty list instead of a flag makes a failure show the validator's errors next
// to the printed IR.
void expectValid(const Builder& builder) {
  EXPECT_EQ(std::vector<std::string> { }, Validator(builder).collectErrors()) << irkit::test::printIr(builder);
}

TEST(IrkitSyncPass, ShaderWithoutWritableMemoryIsUntouched) {
  IrProgram program = irkit::test::parseIr(shader(2, "%u = DclUav u32[] %ep 0 0 1 2 2\n",
    "Barrier void 3 3 3\n%d = DescriptorLoad void %u null\n%v = BufferLoad u32 %d %c0\n"));
  // Has to be taken before the pass, which rewrites the builder in place.
  std::string before = irkit::test::printIr(program.builder);

  // Every option is on, so the barrier would be widened if the UAV counted as writable; its flags
  // 2 are what prevent that.
  SyncPass::runPass(program.builder, makeSyncOptions(true, true, true, true));
  EXPECT_EQ(before, irkit::test::printIr(program.builder));
}

struct BarrierCase {
  const char* name;
  uint32_t stage;
  const char* uavFlags;
  bool workgroupScope;
  // Execution scope, memory scope and memory types, where type 1 is LDS and 2 is UAV. The last two
  // may be left out, as in ExecutionOnlyBarrier.
  const char* barrier;
  const char* expected;
};

class IrkitSyncPassBarrier : public testing::TestWithParam<BarrierCase> { };

TEST_P(IrkitSyncPassBarrier, GetsItsScope) {
  const BarrierCase& c = GetParam();
  IrProgram program = irkit::test::parseIr(shader(c.stage,
    std::string("%u = DclUav u32[] %ep 0 0 1 2 ") + c.uavFlags + "\n",
    std::string("%b = Barrier void ") + c.barrier + "\n"));

  // Barrier insertion is off, so only the source's own barrier can change. It must change under
  // its own def, or the name b no longer leads to it.
  SyncPass::runPass(program.builder, makeSyncOptions(false, false, false, c.workgroupScope));
  EXPECT_EQ(std::string("Barrier void ") + c.expected, printOpAt(program.builder, program["b"]));
  expectValid(program.builder);
}

// In 3 3 3 the types cover LDS and UAV, and the UAV part widens memory scope 3 to 4. With the
// workgroup option a compute shader, stage 32, gets 3 for UAVs instead, unless one is coherent:
// flags 1 keep 4, but flags 11 also hold the read-only bit 2 and do not count.
INSTANTIATE_TEST_SUITE_P(Scopes, IrkitSyncPassBarrier, testing::Values(
  BarrierCase { "LdsAndUavGetGlobal", 2, "0", false, "3 3 3", "3 4 3" },
  BarrierCase { "LdsAloneKeepsScope", 2, "0", false, "3 3 1", "3 3 1" },
  BarrierCase { "NoMemoryGetsThread", 2, "0", false, "3 3 0", "3 0 0" },
  BarrierCase { "ExecutionOnlyBarrier", 2, "0", false, "3", "3 0 0" },
  BarrierCase { "ComputeWorkgroupScope", 32, "0", true, "3 4 2", "3 3 2" },
  BarrierCase { "ComputeCoherentUavStaysGlobal", 32, "1", true, "3 3 2", "3 4 2" },
  BarrierCase { "CoherentReadOnlyDoesNotCount", 32, "11", true, "3 4 2", "3 3 2" },
  BarrierCase { "WorkgroupScopeOnlyInCompute", 1, "0", true, "3 3 2", "3 4 2" }),
  [](const testing::TestParamInfo<BarrierCase>& info) { return std::string(info.param.name); });

struct AtomicCase {
  const char* name;
  const char* atomic;    // "Opcode type resource address value op" with %r and %v
  const char* value;     // the value operand's definition
  bool used;
  // Written with source names such as %d, which the test replaces by the numbers of the parsed
  // program.
  const char* expected;
};

class IrkitSyncPassAtomic : public testing::TestWithParam<AtomicCase> { };

TEST_P(IrkitSyncPassAtomic, IsSimplified) {
  const AtomicCase& c = GetParam();
  std::string code = std::string(c.value) + "\n%d = DescriptorLoad void %u null\n%a = " + c.atomic + "\n";
  // This reader keeps the result alive. Without it the atomic counts as unused and can become a
  // store or a barrier.
  if (c.used)
    code += "%use = IAdd u32 %a %c1\n";

  IrProgram program = irkit::test::parseIr(shader(32,
    "%u = DclUav u32[] %ep 0 0 1 2 0\n%lds = DclLds u32[4] %ep\n", code));

  // Barrier insertion is off, so a barrier found at the atomic's def comes from the
  // simplification.
  SyncPass::runPass(program.builder, makeSyncOptions(false, false));

  std::string text = printOpAt(program.builder, program["a"]);
  std::string expected = c.expected;
  // Op numbers are known only after parsing, so they are filled in here. The first pair is spelled
  // out because the braced ones after it give no type to deduce.
  for (auto [name, replacement] : { std::pair<std::string, std::string>("%d", "d"), { "%lds", "lds" }, { "%v", "v" }, { "%c0", "c0" } }) {
    for (size_t at = expected.find(name); at != std::string::npos; at = expected.find(name, at + 1)) {
      std::stringstream def;
      def << program[replacement];
      expected.replace(at, name.size(), def.str());
    }
  }

  EXPECT_EQ(expected, text);
  expectValid(program.builder);
}

// Adding or or-ing 0 leaves memory as it was, so only a load remains, or a barrier when nobody
// reads it. UMin and And with 0 end in 0 whatever was stored, which makes them a store or an
// exchange. SMin with 0 still depends on the old value and stays. A compare exchange of 1 for 1
// changes nothing, while 1 and 0 can.
INSTANTIATE_TEST_SUITE_P(Atomics, IrkitSyncPassAtomic, testing::Values(
  AtomicCase { "AddZeroUnusedIsBarrier", "BufferAtomic u32 %d %c0 %v 4", "%v = Constant u32 0", false,
    "Barrier void 0 4 2" },
  AtomicCase { "LdsAddZeroUnusedIsLdsBarrier", "LdsAtomic u32 %lds %c0 %v 4", "%v = Constant u32 0", false,
    "Barrier void 0 3 1" },
  AtomicCase { "AddZeroUsedIsLoad", "BufferAtomic u32 %d %c0 %v 4", "%v = Constant u32 0", true,
    "BufferAtomic u32 %d %c0 null 0" },
  AtomicCase { "OrZeroUsedIsLoad", "LdsAtomic u32 %lds %c0 %v 11", "%v = Constant u32 0", true,
    "LdsAtomic u32 %lds %c0 null 0" },
  AtomicCase { "UMinZeroUnusedIsStore", "BufferAtomic u32 %d %c0 %v 8", "%v = Constant u32 0", false,
    "BufferAtomic void %d %c0 %v 1" },
  AtomicCase { "UMinZeroUsedIsExchange", "BufferAtomic u32 %d %c0 %v 8", "%v = Constant u32 0", true,
    "BufferAtomic u32 %d %c0 %v 2" },
  AtomicCase { "AndZeroUnusedIsStore", "LdsAtomic u32 %lds %c0 %v 10", "%v = Constant u32 0", false,
    "LdsAtomic void %lds %c0 %v 1" },
  AtomicCase { "ExchangeUnusedIsStore", "BufferAtomic u32 %d %c0 %v 2", "%v = Constant u32 7", false,
    "BufferAtomic void %d %c0 %v 1" },
  AtomicCase { "ExchangeUsedStays", "BufferAtomic u32 %d %c0 %v 2", "%v = Constant u32 7", true,
    "BufferAtomic u32 %d %c0 %v 2" },
  AtomicCase { "CompareExchangeSameValuesIsBarrier", "BufferAtomic u32 %d %c0 %v 3",
    "%v = CompositeConstruct u32x2 %c1 %c1", false, "Barrier void 0 4 2" },
  AtomicCase { "CompareExchangeDifferentValuesStays", "BufferAtomic u32 %d %c0 %v 3",
    "%v = CompositeConstruct u32x2 %c1 %c0", false, "BufferAtomic void %d %c0 %v 3" },
  AtomicCase { "AddNonZeroStays", "BufferAtomic u32 %d %c0 %v 4", "%v = Constant u32 3", true,
    "BufferAtomic u32 %d %c0 %v 4" },
  AtomicCase { "SMinZeroStays", "BufferAtomic u32 %d %c0 %v 6", "%v = Constant u32 0", true,
    "BufferAtomic u32 %d %c0 %v 6" }),
  [](const testing::TestParamInfo<AtomicCase>& info) { return std::string(info.param.name); });

TEST(IrkitSyncPass, RasterizerOrderedPixelShaderIsWrapped) {
  IrProgram program = irkit::test::parseIr(shader(1, "%u = DclUav u32[] %ep 0 0 1 2 8\n",
    "%d = DescriptorLoad void %u null\nBufferStore void %d %c0 %c1 4\n"));

  SyncPass::runPass(program.builder, makeSyncOptions(false, false, true));
  expectValid(program.builder);

  const Builder& builder = program.builder;
  std::vector<SsaDef> functions;
  SsaDef locked;

  // The locked function is created by the pass and has no source name, so its DebugName is used to
  // find it. If there is none, locked stays null and the comparison below fails.
  for (SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def)) {
    const Op& op = builder.getOp(def);
    if (op.getOpCode() == OpCode::Function)
      functions.push_back(def);
    if (op.getOpCode() == OpCode::DebugName && op.getLiteralString(1) == "main_rov_locked")
      locked = op.getOperandDef(0);
  }

  // Stops the test on a wrong count, because the next lines index both entries.
  ASSERT_EQ(2u, functions.size());
  EXPECT_EQ(locked, functions[0]);
  EXPECT_EQ(program["main"], functions[1]);
  // The wrapper keeps main's def, so the entry point needs no change; it is the old body that
  // moves.
  EXPECT_EQ(program["main"], builder.getOp(program["ep"]).getOperandDef(0));

  // The former body moved into the locked function whole.
  EXPECT_EQ(program["entry"], builder.getNextDef(locked));

  std::stringstream call;
  call << "Label void 0 | RovScopedLockBegin void 2 2 | FunctionCall void " << locked
       << " | RovScopedLockEnd void 2 | Return void";
  // The last def is main's FunctionEnd, which the exclusive range leaves out of the text.
  EXPECT_EQ(call.str(), irkit::test::printOpsBetween(builder, program["main"], builder.getLastDef()));
}

TEST(IrkitSyncPass, RasterizerOrderedWrapperOnlyWhenAsked) {
  // Each round lacks one of the two conditions: stage 1 is a pixel shader with the option off,
  // stage 2 has the option on but is no pixel shader.
  for (uint32_t stage : { 1u, 2u }) {
    bool rov = stage == 2u;
    IrProgram program = irkit::test::parseIr(shader(stage, "%u = DclUav u32[] %ep 0 0 1 2 8\n", ""));
    std::string before = irkit::test::printIr(program.builder);
    SyncPass::runPass(program.builder, makeSyncOptions(false, false, rov));
    EXPECT_EQ(before, irkit::test::printIr(program.builder)) << stage;
  }
}

TEST(IrkitSyncPass, MissingEntryPointIsReported) {
  // Must be alive before the pass runs, or it misses the message.
  irkit::test::RecordingLogger logger;
  // Written out in full because the shader helper always adds an entry point.
  IrProgram program = irkit::test::parseIr(R"(
    %lds = DclLds u32[4] null
    %main = Function void
    %entry = Label void 0
    Barrier void 3 3 3
    Return void
    FunctionEnd void
  )");

  SyncPass::runPass(program.builder, makeSyncOptions(true, true, true));
  EXPECT_EQ(std::vector<std::string> { "No entry point found" }, logger.errors);
}

}
