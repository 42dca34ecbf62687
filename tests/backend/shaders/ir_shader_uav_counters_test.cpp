/*
 * Builds small shaders as IR text, lowers them and checks where their UAV counters end up: as
 * 64-bit addresses in push data or as descriptors in set 4. countingShader writes the text,
 * lowerFixture lowers it, and the tests compare the records kept by counterBindings, the push data
 * block and a dump of chosen opcodes. The dumps hold literal value numbers, so a change in the
 * order in which lowering adds instructions fails them even if the shader still works the same.
 */
#include <gtest/gtest.h>

#include <regex>

#include "ir_counter_fixture.h"
#include "ir_lowering_support.h"

namespace vexa {
namespace {

using irkit::ir::OpCode;
using test::describeBindings;
using test::describeBlock;
using test::lowerFixture;

// Counted buffers at the given registers in a shader of one IR stage; the
// counter of each is incremented, and decremented where asked, into the
// view's own buffer.
std::string countingShader(uint32_t irStage, const std::string& own, std::initializer_list<uint32_t> registers,
                           bool decrement, uint32_t arraySize = 1) {
  std::string declarations = irStage == 32 ? "SetCsWorkgroupSize void %ep 1 1 1\n" : "";
  declarations += own;
  std::string body;
  // A load of an array names its element.
  const std::string index = arraySize == 1 ? "null" : "%c0";
  // Views are declared and used in the order given, so {5, 2} puts register 5 first, and a result
  // sorted by register is the work of the lowering.
  for (uint32_t r : registers) {
    const std::string n = std::to_string(r);
    declarations += "%u" + n + " = DclUav u32[] %ep 0 " + n + " " + std::to_string(arraySize) + " 2 0\n" +
                    "%k" + n + " = DclUavCounter u32 %ep %u" + n + "\n";
    // One descriptor load serves both atomics. The increment (13) stores its result in element 0
    // of the view, the decrement (14) in element 1.
    body += "%d" + n + " = DescriptorLoad void %k" + n + " " + index + "\n%up" + n + " = CounterAtomic u32 %d" + n +
            " 13\n" + "%b" + n + " = DescriptorLoad void %u" + n + " " + index + "\nBufferStore void %b" + n + " %c0 %up" +
            n + " 4\n";
    if (decrement)
      body += "%down" + n + " = CounterAtomic u32 %d" + n + " 14\nBufferStore void %b" + n + " %c1 %down" + n + " 4\n";
  }
  return "%ep = EntryPoint void %main " + std::to_string(irStage) + "\n" + declarations +
         "%main = Function void\n" + body + "FunctionEnd void\n%c0 = Constant u32 0\n%c1 = Constant u32 1\n";
}

// The counter records, one a line.
std::string counterBindings(const VexaBindingLayout& layout) {
  // Type 7 alone does not single out the counters, so records in set 3 are dropped; the counters
  // expected below lie in set 0 or 4.
  std::string text;
  for (const VexaShaderBinding& b : layout.getBindings())
    text += b.descriptorType == 7 && b.set != 3 ? test::describeBinding(b) + "\n" : "";
  return text;
}

TEST(IrShaderUavCounters, CountersOfSingleViewsGetAddressesInRegisterOrder) {
  const test::LoweredIr l = lowerFixture(countingShader(32, "", {5, 2}, true));
  EXPECT_EQ(
      "{type 7 stages 0x20 index 2602 view 255 access 0x60 info 0x0 flags 4 set 0 binding 0 arrayIndex 0 size 1 push 32}\n"
      "{type 7 stages 0x20 index 2605 view 255 access 0x60 info 0x0 flags 4 set 0 binding 0 arrayIndex 0 size 1 push 40}\n",
      counterBindings(l.layout));
  // The block starts at 32 and holds two 8-byte addresses, register 2 at 32 and register 5 at 40.
  // Its mask has one bit for 4 bytes, so 16 bytes give 0xf.
  EXPECT_EQ("{0x20, 8, 32, 16, 0xf}", describeBlock(l.layout.getPushData(0)));
  // The body uses register 5 first, so the load of member %c1 comes before that of %c0. Both views
  // call the same two functions, %27 and %44, and differ only in the address passed.
  const std::string golden = l.golden({OpCode::DclUavCounter, OpCode::DclPushData, OpCode::DebugMemberName,
                                       OpCode::PushDataLoad, OpCode::CounterAtomic, OpCode::FunctionCall});
  // Register 2's counter is member 0; the counter declarations are gone.
  EXPECT_EQ(
      "%23 = DclPushData {u64,u64} %ep 0 32\n"
      "%24 = DebugMemberName void %23 0 \"6\"\n"
      "%6 = DebugMemberName void %23 1 \"4\"\n"
      "%8 = PushDataLoad u64 %23 %c1\n"
      "%9 = FunctionCall u32 %27 %8\n"
      "%12 = FunctionCall u32 %44 %8\n"
      "%14 = PushDataLoad u64 %23 %c0\n"
      "%15 = FunctionCall u32 %27 %14\n"
      "%18 = FunctionCall u32 %44 %14\n",
      golden);
  // The decrement answers the value it leaves.
  const std::string functions = l.golden({OpCode::DebugName, OpCode::MemoryAtomic, OpCode::ISub});
  EXPECT_NE(std::string::npos, functions.find("\"uav_ctr_inc\""));
  EXPECT_NE(std::string::npos, functions.find("\"uav_ctr_dec\""));
  // The dump holds only the chosen opcodes, which is what puts the two lines next to each other
  // for the pattern. The atomic answers the old value: a counter at 5 gives 5, and ISub makes it
  // 4.
  EXPECT_TRUE(std::regex_search(functions, std::regex("= MemoryAtomic u32 %[0-9]+ null null 14\n%[0-9]+ = ISub u32 %([0-9]+) %c1\n")))
      << functions;
}

TEST(IrShaderUavCounters, CountersKeepDescriptorsWhereAddressesCannotGo) {
  VexaIrShaderCreateInfo threshold;
  threshold.bufferLoweringThreshold = 5;
  // A counter that stays a descriptor has flags 0, push 0 and a place in set 4 at its view's
  // register; an address has flags 4 and a push offset instead.
  const std::string descriptors =
      "{type 7 stages 0x20 index 2602 view 255 access 0x60 info 0x0 flags 0 set 4 binding 2 arrayIndex 0 size 1 push 0}\n"
      "{type 7 stages 0x20 index 2605 view 255 access 0x60 info 0x0 flags 0 set 4 binding 5 arrayIndex 0 size 1 push 0}\n";
  const test::LoweredIr kept = lowerFixture(countingShader(32, "", {5, 2}, true), threshold);
  EXPECT_EQ(descriptors, counterBindings(kept.layout));
  // The records are sorted by register, but the declarations stay in the order of the shader text.
  EXPECT_EQ("%k5 = DclUavCounter u32 %ep %u5\n%k2 = DclUavCounter u32 %ep %u2\n", kept.golden({OpCode::DclUavCounter}));
  EXPECT_EQ(0u, kept.layout.getPushDataMask());

  // One array view keeps every counter out of push data.
  const test::LoweredIr arrays = lowerFixture(countingShader(32, "", {5, 2}, false, 2));
  // DclUavCounter has no count of its own in the text; size 2 is taken from the view.
  EXPECT_EQ(
      "{type 7 stages 0x20 index 2602 view 255 access 0x60 info 0x0 flags 0 set 4 binding 2 arrayIndex 0 size 2 push 0}\n"
      "{type 7 stages 0x20 index 2605 view 255 access 0x60 info 0x0 flags 0 set 4 binding 5 arrayIndex 0 size 2 push 0}\n",
      counterBindings(arrays.layout));
}

// A counter's record takes its own view's count, also where that view
// aliases a smaller one whose record was made first.
TEST(IrShaderUavCounters, ACounterOfMoreThan255DescriptorsIsRefused) {
  // The alias at register 2 has one descriptor and %u2 has 300. With the alias's count the counter
  // would fit and the shader would lower, which ends in FAIL.
  const std::string text = countingShader(32, "%alias = DclUav u32[] %ep 0 2 1 2 0\n", {2}, false, 300);
  try {
    lowerFixture(text);
    FAIL() << "a counter of 300 descriptors lowered";
  } catch (const VexaError& e) {
    EXPECT_EQ("fixture: DclUav at register 2 declares 300 descriptors, more than 255", e.message());
  }
}

TEST(IrShaderUavCounters, AVertexShaderPlacesWhatItsBudgetHolds) {
  // The shader's own 29 bytes round up to 32, so the first counter takes bytes 32 to 39 and the
  // block is 40 bytes long. A second address would need 48, so registers 3 and 4 keep descriptors.
  const test::LoweredIr some = lowerFixture(countingShader(2, "%own = DclPushData u8[29] %ep 0 2\n", {1, 3, 4}, false));
  EXPECT_EQ(
      "{type 7 stages 0x1 index 2601 view 255 access 0x60 info 0x0 flags 4 set 0 binding 0 arrayIndex 0 size 1 push 64}\n"
      "{type 7 stages 0x1 index 2603 view 255 access 0x60 info 0x0 flags 0 set 4 binding 3 arrayIndex 0 size 1 push 0}\n"
      "{type 7 stages 0x1 index 2604 view 255 access 0x60 info 0x0 flags 0 set 4 binding 4 arrayIndex 0 size 1 push 0}\n",
      counterBindings(some.layout));
  // Bytes 32 to 39 are the 4-byte words 8 and 9, hence mask 0x300.
  EXPECT_EQ("{0x1, 8, 32, 40, 0x300}", describeBlock(some.layout.getPushData(1)));

  // Nine u32 take 36 bytes, so even one 8-byte address would end past byte 40 and none is placed.
  const test::LoweredIr none = lowerFixture(countingShader(2, "%own = DclPushData u32[9] %ep 0 2\n", {1, 3, 4}, false));
  EXPECT_EQ(
      "{type 7 stages 0x1 index 2601 view 255 access 0x60 info 0x0 flags 0 set 4 binding 1 arrayIndex 0 size 1 push 0}\n"
      "{type 7 stages 0x1 index 2603 view 255 access 0x60 info 0x0 flags 0 set 4 binding 3 arrayIndex 0 size 1 push 0}\n"
      "{type 7 stages 0x1 index 2604 view 255 access 0x60 info 0x0 flags 0 set 4 binding 4 arrayIndex 0 size 1 push 0}\n",
      counterBindings(none.layout));
}

TEST(IrShaderUavCounters, IncrementsAloneGenerateOnlyTheIncrementFunction) {
  // DebugName, Function and ISub are in the list, so a decrement function would add lines and fail
  // the comparison. For address 0 the entry block %21 branches straight to %20, where the phi
  // picks %c0 and no memory is touched.
  const test::LoweredIr l = lowerFixture(countingShader(32, "", {3}, false));
  // The increment answers the value before it, and 0 for a null address.
  EXPECT_EQ(
      "%14 = DebugName void %13 \"4\"\n"
      "%15 = DclParam u64\n"
      "%16 = DebugName void %15 \"va\"\n"
      "%18 = DebugName void %17 \"uav_ctr_inc\"\n"
      "%17 = Function u32 %15\n"
      "%21 = Label void %20 1\n"
      "%22 = ParamLoad u64 %17 %15\n"
      "%24 = INe bool %22 %23\n"
      "%25 = BranchConditional void %24 %19 %20\n"
      "%19 = Label void 0\n"
      "%26 = Pointer u32 %22 0\n"
      "%27 = MemoryAtomic u32 %26 null null 13\n"
      "%28 = Branch void %20\n"
      "%20 = Label void 0\n"
      "%29 = Phi u32 %19 %27 %21 %c0\n"
      "%30 = Return u32 %29\n"
      "%31 = FunctionEnd void\n"
      "%main = Function void\n"
      "%7 = FunctionCall u32 %17 %6\n"
      "%10 = FunctionEnd void\n",
      l.golden({OpCode::Function, OpCode::DclParam, OpCode::DebugName, OpCode::Label, OpCode::ParamLoad,
                          OpCode::INe, OpCode::BranchConditional, OpCode::Pointer, OpCode::MemoryAtomic, OpCode::ISub,
                          OpCode::Branch, OpCode::Phi, OpCode::Return, OpCode::FunctionEnd, OpCode::FunctionCall}));
}

TEST(IrShaderUavCounters, CountersFollowTheShadersOwnPushData) {
  Rc<VexaIrShader> shader = new VexaIrShader({}, new test::TextConverter("cs_counters", test::CounterResultShader));
  EXPECT_TRUE(irkit::test::passesSpirvVal(shader->getCode(nullptr, nullptr).words()));
  // The result address at 0, the counters' at 8 and 16.
  EXPECT_EQ("{0x20, 8, 32, 24, 0x3c}", describeBlock(shader->getLayout().getPushData(0)));
  // Push offsets add the start of the block: 32 + 8 gives 40 and 32 + 16 gives 48.
  EXPECT_EQ(
      "{type 7 stages 0x20 index 2600 view 255 access 0x60 info 0x0 flags 4 set 0 binding 0 arrayIndex 0 size 1 push 40}\n"
      "{type 7 stages 0x20 index 2601 view 255 access 0x60 info 0x0 flags 4 set 0 binding 0 arrayIndex 0 size 1 push 48}\n",
      counterBindings(shader->getLayout()));
}

TEST(IrShaderUavCounters, LoweredCountersPassSpirvVal) {
  EXPECT_TRUE(test::compilesToValidSpirv(countingShader(32, "", {5, 2}, true)));
  VexaIrShaderCreateInfo threshold;
  threshold.bufferLoweringThreshold = 5;
  EXPECT_TRUE(test::compilesToValidSpirv(countingShader(32, "", {5, 2}, true), threshold));
}

}  // namespace
}  // namespace vexa
