/*
 * Checks the binding records the lowering makes for shader resources, uniform buffers and UAVs,
 * and how uniform buffers may be read through an address in push data instead of a descriptor.
 * Shader text from resourceShader() or a fixture is lowered, and the layout is compared in printed
 * form, often together with the IR. Several tests compile the shader as well, because the
 * descriptor types in the records have to agree with the variables the SPIR-V module declares.
 * Sizes, count limits and flags reach the lowering through VexaIrShaderCreateInfo.
 */
#include <gtest/gtest.h>

#include "backend/pipelines/layout_fixture.h"
#include "backend/pipelines/pipeline_bindings.h"
#include "ir_cbv_fixture.h"
#include "ir_lowering_support.h"
#include <map>
#include <regex>

#include "util/error.h"

namespace vexa {
namespace {

using irkit::ir::OpCode;
using irkit::ir::OpFlag;
using test::describeBinding;
using test::describeBindings;
using test::describeBlock;
using test::lowerFixture;

// A shader of one IR stage as a converter writes it: the declarations,
// then %main in scoped form.
std::string resourceShader(uint32_t irStage, const std::string& declarations, const std::string& body = "") {
  // The operand after EntryPoint is the IR stage bit: 1 pixel, 2 vertex, 32 compute. The constants
  // %c0 and %c1 are defined for every body; other constants are appended by the tests that use
  // them.
  return "%ep = EntryPoint void %main " + std::to_string(irStage) + "\n" + declarations +
         "\n%main = Function void\n" + body + "\nFunctionEnd void\n" +
         "%c0 = Constant u32 0\n%c1 = Constant u32 1\n";
}

// Uniform buffers of at most maxSize bytes and no count limit: the size
// alone picks each one's descriptor type.
VexaIrShaderCreateInfo sizeLimitedInfo(uint32_t maxSize = 65536) {
  VexaIrShaderCreateInfo info;
  info.maxUniformBufferSize = maxSize;
  // Minus one turns the count limit off. Zero would not: it leaves no room for any uniform buffer.
  info.spirvLimit = -1;
  return info;
}

TEST(IrShaderResourceBindings, ShaderResourceRecordsByKind) {
  struct Case {
    const char* declarations;
    const char* record;
  };
  // The printed types, views and access bits are Vulkan's numbers: type 2 is a sampled image, 4 a
  // uniform texel buffer and 7 a storage buffer; view 1 is 2D and 5 is 2D array; access 0x20 is a
  // shader read. View 255 stands where no single view type applies. The index ends in the
  // register, as 2403 does for register 3.
  const Case cases[] = {
      // Two kinds on one register alias one descriptor of no fixed view type.
      {"%a = DclSrv f32x4 %ep 0 3 1 5\n%b = DclSrv f32x4 %ep 0 3 1 6",
       "{type 2 stages 0x10 index 2403 view 255 access 0x20 info 0x0 flags 0 set 2 binding 3 arrayIndex 0 size 1 push 0}"},
      {"%a = DclSrv f32x4 %ep 0 3 1 6",
       "{type 2 stages 0x10 index 2403 view 5 access 0x20 info 0x0 flags 0 set 2 binding 3 arrayIndex 0 size 1 push 0}"},
      {"%a = DclSrv u32[] %ep 1 4 2 1",
       "{type 7 stages 0x10 index 2404 view 255 access 0x20 info 0x0 flags 0 set 2 binding 4 arrayIndex 0 size 2 push 0}"},
      {"%a = DclSrv f32 %ep 0 5 1 0",
       "{type 4 stages 0x10 index 2405 view 255 access 0x20 info 0x0 flags 0 set 2 binding 5 arrayIndex 0 size 1 push 0}"},
      {"%a = DclSrv f32x4 %ep 0 6 1 7",
       "{type 2 stages 0x10 index 2406 view 1 access 0x20 info 0x0 flags 2 set 2 binding 6 arrayIndex 0 size 1 push 0}"},
      {"%a = DclSrv f32x4 %ep 0 6 1 8",
       "{type 2 stages 0x10 index 2406 view 5 access 0x20 info 0x0 flags 2 set 2 binding 6 arrayIndex 0 size 1 push 0}"},
  };
  for (const Case& c : cases) {
    const test::LoweredIr l = lowerFixture(resourceShader(1, c.declarations));
    EXPECT_EQ(std::string(c.record) + "\n", describeBindings(l.layout)) << c.declarations;
  }
  const test::LoweredIr l = lowerFixture(resourceShader(1, "%a = DclSrv u32[] %ep 1 4 2 1"));
  ASSERT_EQ(1u, l.calls.size());
  // The last two numbers match the declared space 1 and register 4. The record's index, 2404,
  // shows the register but not the space.
  EXPECT_EQ((std::array<uint32_t, 4>{1, 24, 1, 4}), l.calls[0]);
}

TEST(IrShaderResourceBindings, SparseFeedbackReadsAreNoted) {
  const std::string text = resourceShader(1, "%tex = DclSrv f32 %ep 0 0 1 5",
                                          "%t = DescriptorLoad void %tex null\n"
                                          "%x = ImageLoad f32x4 %t %c0 null %coord null null\n") +
                           "%coord = Constant u32x2 0 0\n";
  EXPECT_FALSE(lowerFixture(text).metadata.flags.test(VexaShaderFlag::UsesSparseFeedback));
  // Both runs lower the same text. The edit marks the image load %x in the parsed program, so the
  // flag on that operation is what makes the difference.
  const test::LoweredIr sparse = lowerFixture(text, {}, [](irkit::test::IrProgram& p) {
    test::setOpFlag(p, "x", OpFlag::SparseFeedback);
  });
  EXPECT_TRUE(sparse.metadata.flags.test(VexaShaderFlag::UsesSparseFeedback));
}

TEST(IrShaderResourceBindings, UavAccessFollowsItsFlags) {
  // The last operand narrows the access: 2 leaves the read bit 0x20, 4 leaves the write bit 0x40,
  // and 0 keeps both as 0x60. The bodies are empty, so the access comes from the declaration
  // alone. The last two cases change the kind instead, which gives a storage image and a storage
  // texel buffer.
  const std::pair<const char*, const char*> cases[] = {
      {"%u = DclUav u32[] %ep 0 1 1 2 2",
       "{type 7 stages 0x20 index 2501 view 255 access 0x20 info 0x0 flags 0 set 3 binding 1 arrayIndex 0 size 1 push 0}"},
      {"%u = DclUav u32[] %ep 0 1 1 2 4",
       "{type 7 stages 0x20 index 2501 view 255 access 0x40 info 0x0 flags 0 set 3 binding 1 arrayIndex 0 size 1 push 0}"},
      {"%u = DclUav u32[] %ep 0 1 1 2 0",
       "{type 7 stages 0x20 index 2501 view 255 access 0x60 info 0x0 flags 0 set 3 binding 1 arrayIndex 0 size 1 push 0}"},
      {"%u = DclUav f32x4 %ep 0 1 1 6 0",
       "{type 3 stages 0x20 index 2501 view 5 access 0x60 info 0x0 flags 0 set 3 binding 1 arrayIndex 0 size 1 push 0}"},
      {"%u = DclUav f32 %ep 0 1 1 0 0",
       "{type 5 stages 0x20 index 2501 view 255 access 0x60 info 0x0 flags 0 set 3 binding 1 arrayIndex 0 size 1 push 0}"},
  };
  for (const auto& [declarations, record] : cases)
    EXPECT_EQ(std::string(record) + "\n", describeBindings(lowerFixture(resourceShader(32, declarations)).layout)) << declarations;
}

TEST(IrShaderResourceBindings, UavAccessInfoNamesTheOneKindOfWrite) {
  // Writes are described when they are all of one kind and nothing reads the buffer; a load, or an
  // atomic that returns the old value, resets the result to 0. Two stores must agree on the value
  // but not on the address. The bits of 1.0 are 0x3F800000: the top twelve, 0x3F8, are kept above
  // the low digit D, giving 0x3F8D. The value 4096 needs 13 bits and is not described. A shader
  // that merely loads gives 9.
  const std::pair<const char*, uint16_t> cases[] = {
      {"BufferAtomic void %d %c0 %c1 11", 1},
      {"BufferAtomic void %d %c0 %c1 11\n%x = BufferLoad u32 %d %c0 4", 0},
      {"BufferAtomic u32 %d %c0 %c1 11", 0},
      {"BufferAtomic void %d %c0 %c1 7\nBufferAtomic void %d %c1 %c0 7", 6},
      {"BufferAtomic void %d %c0 %c1 2", 0},
      {"BufferStore void %d %c1 %c0 4", 0xE},
      {"BufferStore void %d %c1 %all 4", 0xF},
      {"BufferStore void %d %c1 %one 4", 0x3F8D},
      {"BufferStore void %d %c1 %big 4", 0},
      {"BufferStore void %d %c1 %c0 4\nBufferStore void %d %c0 %c0 4", 0xE},
      {"BufferStore void %d %c1 %c0 4\nBufferStore void %d %c0 %c1 4", 0},
      {"BufferAtomic void %d %c0 %one 1", 0x3F8D},
      {"%x = BufferLoad u32 %d %c0 4", 9},
  };
  for (const auto& [body, info] : cases) {
    const std::string text = resourceShader(32, "%u = DclUav u32[] %ep 0 1 1 2 0",
                                    std::string("%d = DescriptorLoad void %u null\n") + body) +
                             "%all = Constant u32 -1\n%one = Constant f32 1.0\n%big = Constant u32 4096\n";
    const test::LoweredIr l = lowerFixture(text);
    // Stops the test before the first record is read from a layout that has none.
    ASSERT_EQ(1u, l.layout.getBindings().size());
    EXPECT_EQ(info, l.layout.getBindings()[0].accessInfo) << body;
  }
}

TEST(IrShaderResourceBindings, UniformBuffersAtTheSizeLimit) {
  // The limit is inclusive: 16 words are exactly 64 bytes and stay a uniform buffer with access
  // 0x8, while 17 words make 68 bytes and become a storage buffer with access 0x20.
  const test::LoweredIr l =
      lowerFixture(resourceShader(2, "%a = DclCbv u32[16] %ep 0 2 1\n%b = DclCbv u32[17] %ep 0 3 1"), sizeLimitedInfo(64));
  EXPECT_EQ(
      "{type 6 stages 0x1 index 2302 view 255 access 0x8 info 0x0 flags 1 set 1 binding 2 arrayIndex 0 size 1 push 0}\n"
      "{type 7 stages 0x1 index 2303 view 255 access 0x20 info 0x0 flags 1 set 1 binding 3 arrayIndex 0 size 1 push 0}\n",
      describeBindings(l.layout));
}

std::string describeTypes(const std::map<uint32_t, uint32_t>& types) {
  // The map iterates in order of binding, so two texts made here can be compared whatever order
  // their entries were added in.
  std::string text;
  for (const auto& [binding, type] : types)
    text += (text.empty() ? "" : " ") + std::to_string(binding) + ":" + std::to_string(type);
  return text;
}

// "register:type" of each uniform buffer the module reads through a
// descriptor (set 1 without a binding map), in register order: 6 for a
// Uniform variable, 7 for a StorageBuffer one.
std::string describeModuleUniformBuffers(const std::vector<uint32_t>& words) {
  std::map<uint32_t, uint32_t> sets;
  std::map<uint32_t, uint32_t> bindings;
  std::map<uint32_t, spv::StorageClass> classes;
  // OpDecorate holds target, decoration and value, and OpVariable holds type, result id and
  // storage class, hence the different operand positions. Decorations come before variables in a
  // SPIR-V module, so the three maps are filled first and joined by id after the loop.
  for (const irkit::test::SpirvInstruction& i : irkit::test::decodeSpirv(words)) {
    if (i.op == spv::Op::OpDecorate && i.operands.at(1) == uint32_t(spv::Decoration::DescriptorSet))
      sets[i.operands.at(0)] = i.operands.at(2);
    if (i.op == spv::Op::OpDecorate && i.operands.at(1) == uint32_t(spv::Decoration::Binding))
      bindings[i.operands.at(0)] = i.operands.at(2);
    if (i.op == spv::Op::OpVariable)
      classes[i.operands.at(1)] = spv::StorageClass(i.operands.at(2));
  }
  std::map<uint32_t, uint32_t> types;
  for (const auto& [id, set] : sets) {
    if (set == 1)
      types[bindings[id]] = classes[id] == spv::StorageClass::StorageBuffer ? 7 : 6;
  }
  return describeTypes(types);
}

// The same of the records that give a uniform buffer a descriptor.
std::string describeRecordedUniformBuffers(const VexaBindingLayout& layout) {
  std::map<uint32_t, uint32_t> types;
  for (const VexaShaderBinding& b : layout.getBindings()) {
    // Flag 4 marks a buffer with an address slot. The module reads it without a descriptor, so it
    // has no variable to compare with.
    if (b.set == 1 && !(b.flags & 4))
      types[b.binding] = b.descriptorType;
  }
  return describeTypes(types);
}

// The module picks storage buffers by size and by count among the buffers
// left with descriptors; each record must name the type the module
// declares, or the pipeline's layout does not fit it.
TEST(IrShaderResourceBindings, UniformBufferRecordsNameTheTypeTheModuleDeclares) {
  struct Case {
    const char* name;
    uint32_t maxSize;
    int32_t countLimit;
    std::vector<test::CbvDeclaration> cbvs;
    const char* types;
  };
  // Each buffer is given as register and count, where count 0 is an unbounded array. With a limit
  // of 2, buffer 0 alone stays uniform and the other two become storage buffers. In the array case
  // the four elements don't fit, yet the single buffer at register 5 after them still does. A size
  // limit of 0 means no limit, so even the unbounded array stays uniform there.
  const Case cases[] = {
      {"more_buffers_than_the_count_limit", 65536, 2, {{0, 1}, {1, 1}, {2, 1}}, "0:6 1:7 2:7"},
      {"no_count_with_a_size_limit", 65536, 0, {{0, 1}, {1, 1}}, "0:7 1:7"},
      {"unbounded_array", 65536, 16, {{0, 0}, {1, 1}}, "0:7 1:6"},
      {"an_array_counts_each_element", 65536, 4, {{0, 1}, {1, 4}, {5, 1}}, "0:6 1:7 5:6"},
      {"size_limit_alone", 32, -1, {{0, 1}, {1, 1}}, "0:7 1:7"},
      {"no_limits", 0, -1, {{0, 0}, {1, 1}}, "0:6 1:6"},
  };
  for (const Case& c : cases) {
    VexaIrShaderCreateInfo info;
    info.maxUniformBufferSize = c.maxSize;
    info.spirvLimit = c.countLimit;
    Rc<VexaIrShader> shader = new VexaIrShader(info, new test::FixtureConverter(test::uniformBufferCopyShader(c.cbvs), {}));
    // The layout is copied before getCode() is called, so the records are checked as they stand
    // without the compiled module.
    const VexaBindingLayout layout = shader->getLayout();
    EXPECT_EQ(c.types, describeModuleUniformBuffers(shader->getCode(nullptr, nullptr).words())) << c.name;
    EXPECT_EQ(c.types, describeRecordedUniformBuffers(layout)) << c.name;
    for (const VexaShaderBinding& b : layout.getBindings()) {
      if (b.set == 1) {
        // The access bit has to follow the chosen type: a uniform read for type 6, a shader read
        // for type 7.
        EXPECT_EQ(b.descriptorType == 6 ? 0x08 : 0x20, b.access) << c.name;
      }
    }
  }
}

// A pixel shader with own push data of the given size and one in-bounds
// uniform buffer that it loads.
std::string cbvShader(uint32_t ownBytes) {
  // ownBytes should be a multiple of 4, as it is divided down to whole words. The buffer itself is
  // four rows of 16 bytes, and the load reads row 1.
  return resourceShader(1,
                "%push = DclPushData u32[" + std::to_string(ownBytes / 4) + "] %ep 0 1\n" +
                    "%cb = DclCbv f32x4[4] %ep 0 2 1\nDebugMemberName void %cb 0 \"rows\"",
                "%d = DescriptorLoad void %cb null\n%v = BufferLoad f32x4 %d %c1 16");
}

test::IrEdit withInBoundsCbv(const char* name) {
  // The edit keeps the pointer, not a copy of the text, so the name has to live until the edit has
  // run. String literals do.
  return [name](irkit::test::IrProgram& p) { test::setOpFlag(p, name, OpFlag::InBounds); };
}

// Buffers that take an address slot leave the count: the module never
// declares them.
TEST(IrShaderResourceBindings, UniformBuffersWithAddressesLeaveTheCount) {
  VexaIrShaderCreateInfo info;
  info.flags = VexaIrFlagCbvAddresses;
  info.maxUniformBufferSize = 65536;
  info.spirvLimit = 2;
  Rc<VexaIrShader> shader =
      new VexaIrShader(info, new test::FixtureConverter(test::uniformBufferCopyShader({{0, 1}, {1, 1}, {2, 1}}),
                                                        withInBoundsCbv("cb0")));
  // Three buffers meet a limit of 2, and cb0 alone is marked in bounds. If it still counted,
  // buffer 1 would be a storage buffer, as in the first case of the test above that has the same
  // buffers and limit.
  EXPECT_EQ("1:6 2:7", describeModuleUniformBuffers(shader->getCode(nullptr, nullptr).words()));
  EXPECT_EQ("1:6 2:7", describeRecordedUniformBuffers(shader->getLayout()));
}

TEST(IrShaderResourceBindings, InBoundsUniformBuffersTakeAnAddressWhileTheBudgetLasts) {
  VexaIrShaderCreateInfo info = sizeLimitedInfo();
  info.flags = VexaIrFlagCbvAddresses;

  // An address takes 8 bytes and starts at a multiple of 8. After 44 bytes of own data it would
  // run from byte 48 to 56, which is over the budget, so the buffer keeps its descriptor and the
  // block stays at 44 bytes.
  const test::LoweredIr full = lowerFixture(cbvShader(44), info, withInBoundsCbv("cb"));
  EXPECT_EQ(
      "{type 6 stages 0x10 index 2302 view 255 access 0x8 info 0x0 flags 1 set 1 binding 2 arrayIndex 0 size 1 push 0}\n",
      describeBindings(full.layout));
  EXPECT_EQ("{0x10, 4, 32, 44, 0x0}", describeBlock(full.layout.getPushData(5)));

  // Both sizes put the address at byte 40, since 36 is rounded up, and the block ends at 48. The
  // record's push value counts from the start of all push data: 32 + 40 = 72. The mask 0xc00 sets
  // bits 10 and 11, the two words at bytes 40 and 44 that hold the address. Flags 5 is the usual 1
  // plus 4 for the address slot.
  for (uint32_t own : {36u, 40u}) {
    const test::LoweredIr l = lowerFixture(cbvShader(own), info, withInBoundsCbv("cb"));
    EXPECT_EQ(
        "{type 6 stages 0x10 index 2302 view 255 access 0x8 info 0x0 flags 5 set 1 binding 2 arrayIndex 0 size 1 push 72}\n",
        describeBindings(l.layout)) << own;
    EXPECT_EQ("{0x10, 8, 32, 48, 0xc00}", describeBlock(l.layout.getPushData(5))) << own;
    // The filter also lists the declaration, its debug name, the descriptor load and the buffer
    // load. None is printed, so all of them are gone, replaced by a pointer made from the loaded
    // address.
    EXPECT_EQ(
        "%push = DclPushData u32[" + std::to_string(own / 4) + "] %ep 0 1\n"
        "%3 = DclPushData u64 %ep 40 1\n"
        "%4 = PushDataLoad u64 %3 null\n"
        "%6 = Pointer f32x4[4] %4 2\n"
        "%7 = MemoryLoad f32x4 %6 %c1 16\n",
        l.golden({OpCode::DclCbv, OpCode::DclPushData, OpCode::DebugMemberName, OpCode::PushDataLoad,
                  OpCode::DescriptorLoad, OpCode::Pointer, OpCode::BufferLoad, OpCode::MemoryLoad}))
        << own;
  }

  // Without the in-bounds flag the buffer keeps its descriptor.
  const test::LoweredIr plain = lowerFixture(cbvShader(36), info);
  EXPECT_EQ(1, plain.layout.getBindings()[0].flags);
}

TEST(IrShaderResourceBindings, AddressSlotsWithoutRewritingKeepTheDescriptor) {
  VexaIrShaderCreateInfo info = sizeLimitedInfo();
  // Set in spirvFlags rather than flags. The record and the block come out the same as for a
  // rewritten buffer, with the slot reserved, but the IR goes on reading through the descriptor.
  info.spirvFlags = VexaIrSpirvFlagCbvAddressSlots;
  const test::LoweredIr l = lowerFixture(cbvShader(36), info, withInBoundsCbv("cb"));
  EXPECT_EQ(
      "{type 6 stages 0x10 index 2302 view 255 access 0x8 info 0x0 flags 5 set 1 binding 2 arrayIndex 0 size 1 push 72}\n",
      describeBindings(l.layout));
  EXPECT_EQ("{0x10, 8, 32, 48, 0xc00}", describeBlock(l.layout.getPushData(5)));
  EXPECT_EQ(
      "%cb = DclCbv f32x4[4] %ep 0 2 1\n"
      "DebugMemberName void %cb 0 \"rows\"\n"
      "%d = DescriptorLoad cbv %cb null\n"
      "%v = BufferLoad f32x4 %d %c1 16\n",
      std::regex_replace(l.golden({OpCode::DclCbv, OpCode::DebugMemberName, OpCode::DescriptorLoad, OpCode::BufferLoad}),
                         std::regex("^%[0-9]+ = DebugMemberName", std::regex::multiline), "DebugMemberName"));
}

// The host writes one address per element, 8 bytes apart from the slot:
// only a single buffer takes one; an array, bounded or not, keeps its
// descriptors and the index of each load.
TEST(IrShaderResourceBindings, OnlySingleUniformBuffersTakeAnAddress) {
  struct Case {
    const char* count;
    const char* index;
    const char* record;
    const char* block;
    const char* ir;
  };
  // With no own push data the single buffer's address starts the block: push is 32 + 0 and the
  // mask 0x3 covers words 0 and 1. The arrays leave the block empty. An unbounded array is
  // recorded with size 0.
  const Case cases[] = {
      {"1", "null",
       "{type 6 stages 0x20 index 2302 view 255 access 0x8 info 0x0 flags 5 set 1 binding 2 arrayIndex 0 size 1 push 32}",
       "{0x20, 8, 32, 8, 0x3}",
       "%2 = DclPushData u64 %ep 0 32\n"
       "%9 = PushDataLoad u64 %2 null\n"
       "%4 = Pointer f32x4[4] %9 2\n"
       "%5 = MemoryLoad f32x4 %4 %c1 16\n"},
      {"4", "%c1",
       "{type 6 stages 0x20 index 2302 view 255 access 0x8 info 0x0 flags 1 set 1 binding 2 arrayIndex 0 size 4 push 0}",
       "{0x0, 0, 0, 0, 0x0}",
       "%cb = DclCbv f32x4[4] %ep 0 2 4\n"
       "%d = DescriptorLoad cbv %cb %c1\n"
       "%v = BufferLoad f32x4 %d %c1 16\n"},
      {"0", "%c1",
       "{type 6 stages 0x20 index 2302 view 255 access 0x8 info 0x0 flags 1 set 1 binding 2 arrayIndex 0 size 0 push 0}",
       "{0x0, 0, 0, 0, 0x0}",
       "%cb = DclCbv f32x4[4] %ep 0 2 0\n"
       "%d = DescriptorLoad cbv %cb %c1\n"
       "%v = BufferLoad f32x4 %d %c1 16\n"},
  };
  VexaIrShaderCreateInfo info = sizeLimitedInfo();
  info.flags = VexaIrFlagCbvAddresses;
  for (const Case& c : cases) {
    const std::string text = resourceShader(32, std::string("%cb = DclCbv f32x4[4] %ep 0 2 ") + c.count,
                                            std::string("%d = DescriptorLoad void %cb ") + c.index +
                                                "\n%v = BufferLoad f32x4 %d %c1 16");
    const test::LoweredIr l = lowerFixture(text, info, withInBoundsCbv("cb"));
    EXPECT_EQ(std::string(c.record) + "\n", describeBindings(l.layout)) << c.count;
    // Compute keeps its own data in a different block from the pixel stage, so the index is asked
    // for instead of written out.
    const uint32_t ownBlock = VexaBindingLayout::getPushDataBlockIndex(VexaStageCompute);
    EXPECT_EQ(c.block, describeBlock(l.layout.getPushData(ownBlock))) << c.count;
    EXPECT_EQ(c.ir, l.golden({OpCode::DclCbv, OpCode::DclPushData, OpCode::PushDataLoad, OpCode::DescriptorLoad,
                              OpCode::Pointer, OpCode::BufferLoad, OpCode::MemoryLoad}))
        << c.count;

    // The pipeline places one address for each promoted element.
    test::HeapLayouts layouts;
    VexaPipelineBindings bindings(layouts, l.layout);
    const VexaLayoutBindings& complete = bindings.getLayoutBindings(VexaLayoutKind::Complete);
    EXPECT_EQ(c.count == std::string("1") ? 1u : 0u, complete.pushAddresses.size()) << c.count;
  }
}

// The binding record counts descriptors in eight bits.
TEST(IrShaderResourceBindings, ArraysOfMoreThan255DescriptorsAreRefused) {
  const char* declarations[] = {"%r = DclSrv f32x4 %ep 0 3 COUNT 5", "%r = DclUav u32[] %ep 0 3 COUNT 2 0",
                                "%r = DclCbv f32x4[4] %ep 0 3 COUNT"};
  for (const char* declaration : declarations) {
    // 255 is the largest count accepted. The others would turn into plausible values if narrowed
    // before the check: 256 becomes 0 in eight bits, the size recorded for an unbounded array, 300
    // becomes 44, and 0x100000001 becomes 1 even in 32 bits. The message must show the full count.
    for (uint64_t count : {uint64_t(255), uint64_t(256), uint64_t(300), uint64_t(0x100000001)}) {
      std::string text = declaration;
      text.replace(text.find("COUNT"), 5, std::to_string(count));
      if (count == 255) {
        const test::LoweredIr l = lowerFixture(resourceShader(32, text));
        ASSERT_EQ(1u, l.layout.getBindings().size()) << text;
        EXPECT_EQ(255, l.layout.getBindings()[0].arraySize) << text;
        continue;
      }
      // Skips the five characters of "%r = " and takes the operation name, which is six characters
      // long in all three declarations.
      const std::string opName = text.substr(5, 6);
      try {
        lowerFixture(resourceShader(32, text));
        // Records the failure without leaving the test, so the remaining counts and declarations
        // are still tried.
        ADD_FAILURE() << text << " lowered";
      } catch (const VexaError& e) {
        EXPECT_EQ("fixture: " + opName + " at register 3 declares " + std::to_string(count) +
                      " descriptors, more than 255",
                  e.message());
      }
    }
  }
}

TEST(IrShaderResourceBindings, AnUnknownDeclarationIsRefused) {
  const std::string text = resourceShader(1, "%t = DclInputTarget f32x4 %ep 0 0 5 0");
  irkit::test::IrProgram program = irkit::test::parseIr(text);
  test::TextConverter converter("fixture", text);
  VexaIrShaderLowering lowering(program.builder, converter, {}, makeEmptyIrMetadata());
  try {
    // Asked directly, without run(), because the lowering doesn't come here with an input target,
    // as the last check shows.
    lowering.getDescriptorType(program.builder.getOp(program["t"]));
    FAIL() << "an input target got a descriptor type";
  } catch (const VexaError& e) {
    EXPECT_EQ("Unhandled resource declaration: DclInputTarget", e.message());
  }
  // The lowering itself passes input targets over.
  EXPECT_NO_THROW(lowerFixture(text));
}

TEST(IrShaderResourceBindings, LoweredResourcesPassSpirvVal) {
  // One resource of each class is used: a uniform buffer and an image are read, and their sum is
  // stored in the UAV.
  const std::string compute = resourceShader(32, R"(
    SetCsWorkgroupSize void %ep 1 1 1
    %cb = DclCbv f32x4[4] %ep 0 0 1
    %uav = DclUav u32[] %ep 0 1 1 2 0
    %tex = DclSrv f32 %ep 0 2 1 5
  )", R"(
    %c = DescriptorLoad void %cb null
    %v = BufferLoad f32x4 %c %c1 16
    %x = CompositeExtract f32 %v %c0
    %t = DescriptorLoad void %tex null
    %texel = ImageLoad f32x4 %t %c0 null %coord null null
    %y = CompositeExtract f32 %texel %c0
    %s = FAdd f32 %x %y
    %u = Cast u32 %s
    %b = DescriptorLoad void %uav null
    BufferStore void %b %c0 %u 4
  )") + "%coord = Constant u32x2 0 0\n";
  VexaIrShaderCreateInfo info;
  info.maxUniformBufferSize = 65536;
  EXPECT_TRUE(test::compilesToValidSpirv(compute, info));
  // The same shader is validated a second time with %cb marked in bounds and addresses allowed,
  // which covers the pointer loads as well as the descriptor ones.
  info.flags = VexaIrFlagCbvAddresses;
  EXPECT_TRUE(test::compilesToValidSpirv(compute, info, withInBoundsCbv("cb")));
}

}  // namespace
}  // namespace vexa
