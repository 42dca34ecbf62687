/*
 * Checks how resource declarations and descriptor loads are lowered to SPIR-V variables, types,
 * decorations and capabilities. Most tests write a short IR program as text, lower it through
 * SpirvLowering and then follow ids from a named definition to its variable, pointer and pointee
 * type. Programs whose ops need descriptor types or flags that the text does not give are parsed
 * first, rewritten, and then moved into the lowering. The table-driven suites cover UAV flags,
 * texel formats, image kinds, the choice between uniform and storage buffers, and dynamic indexing
 * of descriptor arrays.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::spirv::DescriptorBinding;
using irkit::spirv::SpirvBuilder;
using irkit::test::SpirvLowering;
using irkit::test::hasCapability;
using irkit::test::Named;

namespace {

// 32 selects the compute stage; it is also the stage mask that the push data test expects to be
// handed to the mapping.
std::string computeProgram(const std::string& declarations) {
  return test::makeShader(32, declarations);
}

// The type a variable holds.
uint32_t pointeeIdOf(const SpirvLowering& l, uint32_t variable) {
  // Operands include the result and type ids. Operand 0 of OpVariable is its pointer type, and
  // operand 2 of OpTypePointer, after its own id and the storage class, is the pointee.
  return l.definition(l.definition(variable).operands.at(0)).operands.at(2);
}

// OpVariable holds type, result id, storage class and an optional initializer, in that order.
spv::StorageClass storageClassOf(const SpirvLowering& l, uint32_t variable) {
  return spv::StorageClass(l.definition(variable).operands.at(2));
}

// Records every call, answering with set 2 and a binding of 10 + call.
class RecordingMapping : public spirv::ResourceMapping {
public:
  // The call is stored before the binding is computed, hence the minus one: the first call gives
  // 10 and the fifth gives 14.
  DescriptorBinding mapDescriptor(ir::ScalarType resourceClass, uint32_t space, uint32_t index) override {
    std::ostringstream call;
    call << resourceClass << " " << space << " " << index;
    calls.push_back(call.str());
    return DescriptorBinding { .set = 2, .binding = 10u + uint32_t(calls.size()) - 1u };
  }

  // Answers with a fixed offset of 256, which has to reappear in the push data layout if the
  // answer is used.
  uint32_t mapPushData(ir::ShaderStage stages) override {
    pushDataCalls.push_back(uint32_t(stages));
    return 256;
  }

  // Both lists keep the order of the calls, so a test can check the order and the number of
  // requests at once.
  std::vector<std::string> calls;
  std::vector<uint32_t> pushDataCalls;
};

}

// The declarations use different spaces and registers, so a swapped or repeated request would show
// in the recorded strings.
TEST(SpirvResources, MappingIsAskedOncePerDeclarationInProgramOrder) {
  RecordingMapping mapping;
  SpirvLowering l(computeProgram(R"(
    %smp = DclSampler void %ep 1 2 1
    %cb = DclCbv f32x4[4] %ep 3 4 1
    %tex = DclSrv f32 %ep 5 6 1 5
    %uav = DclUav u32[] %ep 7 8 1 1 0
    %ctr = DclUavCounter u32 %ep %uav
    %lds = DclLds u32[4] %ep
    %push = DclPushData u32x4 %ep 0 32
  )"), { }, &mapping);
  ASSERT_TRUE(l.succeeded) << l.describe();

  // The counter names only %uav, so it is asked for with the space and register of that UAV but
  // under a class of its own. The shared array has no descriptor and makes no call.
  EXPECT_EQ((std::vector<std::string> { "sampler 1 2", "cbv 3 4", "srv 5 6", "uav 7 8", "uav_ctr 7 8" }),
    mapping.calls);
  EXPECT_EQ((std::vector<uint32_t> { 32 }), mapping.pushDataCalls);

  const char* names[] = { "smp", "cb", "tex", "uav", "ctr" };
  // The position in names doubles as the call number, so names must stay in declaration order:
  // "tex" is the third call and must carry binding 12.
  for (uint32_t i = 0; i < std::size(names); i++) {
    EXPECT_EQ((std::vector<std::vector<uint32_t>> {
      { uint32_t(spv::Decoration::DescriptorSet), 2 }, { uint32_t(spv::Decoration::Binding), 10 + i } }),
      l.decorations(l.id(names[i]))) << names[i];
  }

  auto members = l.access.getPushDataLayout().getMembers();
  ASSERT_EQ(1u, members.size());
  EXPECT_EQ(256u, members[0].offset);
}

TEST(SpirvResources, SamplersShareTheOneSamplerType) {
  SpirvLowering l(computeProgram(R"(
    %a = DclSampler void %ep 0 0 1
    %b = DclSampler void %ep 0 1 1
  )"));
  ASSERT_TRUE(l.succeeded);

  // SPIR-V forbids declaring the same non-aggregate type twice, so both variables must reach a
  // single OpTypeSampler.
  ASSERT_EQ(1u, l.find(spv::Op::OpTypeSampler).size());
  EXPECT_NE(l.id("a"), l.id("b"));
  EXPECT_EQ(pointeeIdOf(l, l.id("a")), pointeeIdOf(l, l.id("b")));
  EXPECT_EQ(spv::Op::OpTypeSampler, l.definition(pointeeIdOf(l, l.id("a"))).op);
}

// Runs with and without debug names, because the names may add OpMemberName but must not change
// the types or the layout.
TEST(SpirvResources, ConstantBufferArrayIsWrappedInABlock) {
  for (bool names : { false, true }) {
    SpirvLowering l(computeProgram("%cb = DclCbv f32x4[4] %ep 0 0 1\n"),
      SpirvBuilder::Options { .includeDebugNames = names });
    ASSERT_TRUE(l.succeeded);

    uint32_t block = pointeeIdOf(l, l.id("cb"));
    auto wrapper = l.definition(block);
    ASSERT_EQ(spv::Op::OpTypeStruct, wrapper.op);
    // OpTypeStruct lists its own id and then the member types, so two operands mean exactly one
    // member.
    ASSERT_EQ(2u, wrapper.operands.size());
    EXPECT_EQ(spv::Op::OpTypeArray, l.definition(wrapper.operands[1]).op);
    // Each entry is member index, decoration and value: member 0 lies at offset 0.
    EXPECT_EQ((std::vector<std::vector<uint32_t>> { { 0, uint32_t(spv::Decoration::Offset), 0 } }),
      l.memberDecorations(block));
    EXPECT_TRUE(l.hasDecoration(block, spv::Decoration::Block));
    EXPECT_EQ(spv::StorageClass::Uniform, storageClassOf(l, l.id("cb")));
    EXPECT_EQ(names ? 1u : 0u, l.find(spv::Op::OpMemberName).size());
  }
}

// A descriptor count of 0 declares an unbounded array, which becomes a runtime array and needs a
// capability of its own; a count of 4 gives a sized array.
TEST(SpirvResources, DescriptorArraysAreSizedOrUnbounded) {
  SpirvLowering l(computeProgram(R"(
    %unbounded = DclCbv f32x4[4] %ep 0 0 0
    %four = DclCbv f32x4[4] %ep 0 1 4
  )"));
  ASSERT_TRUE(l.succeeded);

  auto runtime = l.definition(pointeeIdOf(l, l.id("unbounded")));
  auto sized = l.definition(pointeeIdOf(l, l.id("four")));
  EXPECT_EQ(spv::Op::OpTypeRuntimeArray, runtime.op);
  ASSERT_EQ(spv::Op::OpTypeArray, sized.op);
  // An array's length is the id of a constant, not a literal. The constant holds type, id and
  // value, so the 4 is found at operand 2.
  EXPECT_EQ(4u, l.definition(sized.operands[2]).operands.at(2));
  EXPECT_TRUE(hasCapability(l, spv::Capability::RuntimeDescriptorArray));

  // Neither the descriptor arrays nor the blocks are reused.
  EXPECT_NE(runtime.operands[1], sized.operands[1]);
  // Descriptors have no byte layout, so the array must not carry an ArrayStride as an array inside
  // a block would.
  EXPECT_TRUE(l.decorations(runtime.operands[0]).empty());
}

// One row per flags value, with the decorations and capabilities it must lead to. Value 2 forbids
// writes, 4 forbids reads and 6 does both; 16 gives the image a fixed format, which makes both
// formatless capabilities unnecessary.
struct UavFlagCase {
  uint32_t flags;
  bool nonWritable;
  bool nonReadable;
  bool readWithoutFormat;
  bool writeWithoutFormat;
};

class SpirvUavFlags : public testing::TestWithParam<UavFlagCase> { };

TEST_P(SpirvUavFlags, DecorateAccessAndRequestFormatlessAccess) {
  // The flags are the last operand of the declaration. The image is never accessed, so the
  // capabilities must follow from the declaration alone.
  SpirvLowering l(computeProgram("%uav = DclUav f32 %ep 0 0 1 5 " + std::to_string(GetParam().flags) + "\n"));
  ASSERT_TRUE(l.succeeded);

  EXPECT_EQ(GetParam().nonWritable, l.hasDecoration(l.id("uav"), spv::Decoration::NonWritable));
  EXPECT_EQ(GetParam().nonReadable, l.hasDecoration(l.id("uav"), spv::Decoration::NonReadable));
  EXPECT_EQ(GetParam().readWithoutFormat, hasCapability(l, spv::Capability::StorageImageReadWithoutFormat));
  EXPECT_EQ(GetParam().writeWithoutFormat, hasCapability(l, spv::Capability::StorageImageWriteWithoutFormat));
}

// Value 1 expects the same as 0: it changes neither the access decorations nor the formatless
// capabilities.
INSTANTIATE_TEST_SUITE_P(Table, SpirvUavFlags, testing::Values(
  UavFlagCase { .flags = 0, .nonWritable = false, .nonReadable = false, .readWithoutFormat = true,
    .writeWithoutFormat = true },
  UavFlagCase { .flags = 1, .nonWritable = false, .nonReadable = false, .readWithoutFormat = true,
    .writeWithoutFormat = true },
  UavFlagCase { .flags = 2, .nonWritable = true, .nonReadable = false, .readWithoutFormat = true,
    .writeWithoutFormat = false },
  UavFlagCase { .flags = 4, .nonWritable = false, .nonReadable = true, .readWithoutFormat = false,
    .writeWithoutFormat = true },
  UavFlagCase { .flags = 6, .nonWritable = true, .nonReadable = true, .readWithoutFormat = false,
    .writeWithoutFormat = false },
  UavFlagCase { .flags = 16, .nonWritable = false, .nonReadable = false, .readWithoutFormat = false,
    .writeWithoutFormat = false }
));

// Pairs a texel type with the format chosen under flags value 16, and with the extensions that
// format pulls in. The 64-bit formats need one; the others expect an empty list.
struct FormatCase {
  const char* type;
  spv::ImageFormat format;
  std::vector<std::string> extensions;
};

class SpirvUavFormats : public testing::TestWithParam<FormatCase> { };

TEST_P(SpirvUavFormats, FixedFormatFollowsTheTexelType) {
  SpirvLowering l(computeProgram(std::string("%uav = DclUav ") + GetParam().type + " %ep 0 0 1 5 16\n"));
  ASSERT_TRUE(l.succeeded);

  auto image = l.definition(pointeeIdOf(l, l.id("uav")));
  ASSERT_EQ(spv::Op::OpTypeImage, image.op);
  // OpTypeImage holds id, sampled type, dim, depth, arrayed, multisampled, sampled and format, so
  // the format is operand 7. Operand 6 is 2 for an image used without a sampler.
  EXPECT_EQ(uint32_t(GetParam().format), image.operands.at(7));
  EXPECT_EQ(2u, image.operands.at(6));

  // A type without a matching format, such as u16 here, falls back to Unknown. Access is then
  // formatless again and needs the capability in spite of the flag.
  bool unknown = GetParam().format == spv::ImageFormat::Unknown;
  EXPECT_EQ(unknown, hasCapability(l, spv::Capability::StorageImageReadWithoutFormat));
  EXPECT_EQ(GetParam().extensions, l.extensions());
}

INSTANTIATE_TEST_SUITE_P(Table, SpirvUavFormats, testing::Values(
  FormatCase { .type = "i32", .format = spv::ImageFormat::R32i, .extensions = { } },
  FormatCase { .type = "u32", .format = spv::ImageFormat::R32ui, .extensions = { } },
  FormatCase { .type = "f32", .format = spv::ImageFormat::R32f, .extensions = { } },
  FormatCase { .type = "i64", .format = spv::ImageFormat::R64i, .extensions = { "SPV_EXT_shader_image_int64" } },
  FormatCase { .type = "u64", .format = spv::ImageFormat::R64ui, .extensions = { "SPV_EXT_shader_image_int64" } },
  FormatCase { .type = "u16", .format = spv::ImageFormat::Unknown, .extensions = { } }
));

// Expected shape and capabilities of one resource kind. Shader as the capability means that the
// kind needs nothing extra, since every program here declares it already.
struct KindCase {
  uint32_t kind;
  spv::Dim dim;
  uint32_t arrayed;
  uint32_t multisampled;
  spv::Capability srvCapability;
  spv::Capability uavCapability;
};

class SpirvImageKinds : public testing::TestWithParam<KindCase> { };

TEST_P(SpirvImageKinds, ShapeTheImageType) {
  const KindCase& c = GetParam();
  std::string kind = std::to_string(c.kind);

  // The UAV passes flags 16 so that its f32 texels get a fixed format; otherwise the formatless
  // capabilities would join the list compared below.
  for (bool uav : { false, true }) {
    SpirvLowering l(computeProgram(uav ? "%r = DclUav f32 %ep 0 0 1 " + kind + " 16\n"
                                       : "%r = DclSrv f32 %ep 0 0 1 " + kind + "\n"));
    ASSERT_TRUE(l.succeeded);

    auto image = l.definition(pointeeIdOf(l, l.id("r")));
    ASSERT_EQ(spv::Op::OpTypeImage, image.op);
    // The range covers dim, depth, arrayed, multisampled and sampled. Kind 7 as an SRV gives { 1,
    // 0, 0, 1, 1 }, and as a UAV the last value is 2.
    EXPECT_EQ((std::vector<uint32_t> { uint32_t(c.dim), 0, c.arrayed, c.multisampled, uav ? 2u : 1u }),
      std::vector<uint32_t>(image.operands.begin() + 2, image.operands.begin() + 7)) << kind;

    // Beyond the memory model's three, only the kind's own capability.
    std::vector<uint32_t> capabilities = l.capabilities();
    spv::Capability expected = uav ? c.uavCapability : c.srvCapability;
    // Only the count is checked when nothing extra is expected. Otherwise the whole list is
    // compared in order, so the kind's capability has to come last.
    if (expected == spv::Capability::Shader)
      EXPECT_EQ(3u, capabilities.size()) << kind;
    else
      EXPECT_EQ((std::vector<uint32_t> { 1, 5347, 5345, uint32_t(expected) }), capabilities) << kind;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SpirvImageKinds, testing::Values(
  KindCase { .kind = 0, .dim = spv::Dim::Buffer, .arrayed = 0, .multisampled = 0,
    .srvCapability = spv::Capability::SampledBuffer, .uavCapability = spv::Capability::ImageBuffer },
  KindCase { .kind = 3, .dim = spv::Dim::Dim1D, .arrayed = 0, .multisampled = 0,
    .srvCapability = spv::Capability::Sampled1D, .uavCapability = spv::Capability::Image1D },
  KindCase { .kind = 4, .dim = spv::Dim::Dim1D, .arrayed = 1, .multisampled = 0,
    .srvCapability = spv::Capability::Sampled1D, .uavCapability = spv::Capability::Image1D },
  KindCase { .kind = 5, .dim = spv::Dim::Dim2D, .arrayed = 0, .multisampled = 0,
    .srvCapability = spv::Capability::Shader, .uavCapability = spv::Capability::Shader },
  KindCase { .kind = 6, .dim = spv::Dim::Dim2D, .arrayed = 1, .multisampled = 0,
    .srvCapability = spv::Capability::Shader, .uavCapability = spv::Capability::Shader },
  KindCase { .kind = 7, .dim = spv::Dim::Dim2D, .arrayed = 0, .multisampled = 1,
    .srvCapability = spv::Capability::Shader, .uavCapability = spv::Capability::Shader },
  KindCase { .kind = 8, .dim = spv::Dim::Dim2D, .arrayed = 1, .multisampled = 1,
    .srvCapability = spv::Capability::Shader, .uavCapability = spv::Capability::Shader },
  KindCase { .kind = 9, .dim = spv::Dim::Cube, .arrayed = 0, .multisampled = 0,
    .srvCapability = spv::Capability::Shader, .uavCapability = spv::Capability::Shader },
  KindCase { .kind = 10, .dim = spv::Dim::Cube, .arrayed = 1, .multisampled = 0,
    .srvCapability = spv::Capability::SampledCubeArray, .uavCapability = spv::Capability::SampledCubeArray },
  KindCase { .kind = 11, .dim = spv::Dim::Dim3D, .arrayed = 0, .multisampled = 0,
    .srvCapability = spv::Capability::Shader, .uavCapability = spv::Capability::Shader }
));

// Both views share one storage class, so the NonWritable decoration on the variable is what tells
// the read-only view from the UAV.
TEST(SpirvResources, BufferViewsAreStorageBufferBlocks) {
  SpirvLowering l(computeProgram(R"(
    %srv = DclSrv {u32,f32}[] %ep 0 0 1 1
    %raw = DclUav u32[] %ep 0 0 1 2 1
  )"));
  ASSERT_TRUE(l.succeeded);

  EXPECT_EQ(spv::StorageClass::StorageBuffer, storageClassOf(l, l.id("srv")));
  EXPECT_EQ(spv::StorageClass::StorageBuffer, storageClassOf(l, l.id("raw")));
  EXPECT_TRUE(l.hasDecoration(l.id("srv"), spv::Decoration::NonWritable));
  EXPECT_FALSE(l.hasDecoration(l.id("raw"), spv::Decoration::NonWritable));
  EXPECT_TRUE(l.hasDecoration(pointeeIdOf(l, l.id("srv")), spv::Decoration::Block));
}

// The program is spelled out because input attachments belong to the pixel stage (1), while
// computeProgram builds compute shaders. The last operand is the attachment index: 3 is used as it
// is, -1 leaves the decoration out, and a missing operand counts as 0.
TEST(SpirvResources, InputTargetsTakeTheirAttachmentIndex) {
  SpirvLowering l(R"(
    %ep = EntryPoint void %main 1
    %plain = DclInputTarget f32 %ep 0 0 1 5 3
    %negative = DclInputTarget f32 %ep 0 1 1 5 -1
    %missing = DclInputTarget f32 %ep 0 2 1 7
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )");
  ASSERT_TRUE(l.succeeded) << l.describe();

  // Collects every matching value, so an empty result means no decoration and a duplicate would
  // show as a second entry.
  auto attachmentIndex = [&l] (const char* name) {
    std::vector<uint32_t> values;
    for (const auto& decoration : l.decorations(l.id(name))) {
      if (decoration[0] == uint32_t(spv::Decoration::InputAttachmentIndex))
        values.push_back(decoration.at(1));
    }
    return values;
  };

  EXPECT_EQ((std::vector<uint32_t> { 3 }), attachmentIndex("plain"));
  EXPECT_EQ((std::vector<uint32_t> { }), attachmentIndex("negative"));
  EXPECT_EQ((std::vector<uint32_t> { 0 }), attachmentIndex("missing"));

  auto single = l.definition(pointeeIdOf(l, l.id("plain")));
  auto multisampled = l.definition(pointeeIdOf(l, l.id("missing")));
  // The dimension is SubpassData for both, whatever the declared kind; only the multisampled
  // operand still follows it, 0 for kind 5 and 1 for kind 7.
  EXPECT_EQ(uint32_t(spv::Dim::SubpassData), single.operands.at(2));
  EXPECT_EQ(0u, single.operands.at(5));
  EXPECT_EQ(1u, multisampled.operands.at(5));
  EXPECT_TRUE(hasCapability(l, spv::Capability::InputAttachment));
}

TEST(SpirvResources, SharedAndPrivateArraysStartAsZero) {
  SpirvLowering l(computeProgram(R"(
    %lds = DclLds u32[64] %ep
    %scratch = DclScratch f32x4[4] %ep
    DebugName void %lds "shared_data"
  )"), Named);
  ASSERT_TRUE(l.succeeded);

  auto lds = l.definition(l.id("lds"));
  auto scratch = l.definition(l.id("scratch"));
  // The fourth operand is the optional initializer, so its presence has to be asserted before
  // operands[3] is read.
  ASSERT_EQ(4u, lds.operands.size());
  EXPECT_EQ(uint32_t(spv::StorageClass::Workgroup), lds.operands[2]);
  EXPECT_EQ(uint32_t(spv::StorageClass::Private), scratch.operands[2]);
  EXPECT_EQ(spv::Op::OpConstantNull, l.definition(lds.operands[3]).op);
  EXPECT_EQ(spv::Op::OpConstantNull, l.definition(scratch.operands.at(3)).op);
  EXPECT_EQ("shared_data", l.name(l.id("lds")));
  // Shared memory is not a descriptor, so its variable must get neither a set nor a binding.
  EXPECT_TRUE(l.decorations(l.id("lds")).empty());
}

TEST(SpirvResources, UavCounterIsAStorageBlockOfItsScalar) {
  SpirvLowering l(computeProgram(R"(
    %uav = DclUav u32[] %ep 0 3 4 1 0
    %ctr = DclUavCounter u32 %ep %uav
  )"));
  // The counter declaration states no count of its own; the 4 comes from %uav.
  ASSERT_TRUE(l.succeeded);

  EXPECT_EQ(spv::StorageClass::StorageBuffer, storageClassOf(l, l.id("ctr")));

  // Counters come in arrays like the UAV they count.
  auto array = l.definition(pointeeIdOf(l, l.id("ctr")));
  ASSERT_EQ(spv::Op::OpTypeArray, array.op);
  // OpTypeArray holds id, element type and length, so operand 1 is the counter block.
  uint32_t block = array.operands[1];
  EXPECT_TRUE(l.hasDecoration(block, spv::Decoration::Block));
  // The block has a single member, and its type is the same id that the builder uses for a plain
  // U32.
  EXPECT_EQ((std::vector<uint32_t> { block, l.access.getTypeId(ir::ScalarType::U32) }), l.definition(block).operands);
}

// One set of limits with the constant buffers expected to move to storage buffers. Names serve as
// test names, so they may hold only letters, digits and underscores and must be unique.
struct SelectionCase {
  const char* name;
  // Size in bytes up to which a constant buffer may stay uniform; 0 sets no limit.
  uint32_t maxSize;
  // A negative value sets no limit, and 0 leaves no uniform buffer except the fixed one.
  int32_t maxCount;
  const char* declarations;
  // Listed in the iteration order of the program's names, not in declaration order: count_limit
  // declares c2 first but expects c1 before c2.
  std::vector<std::string> storageBuffers;
  // The buffer the host fixes as a uniform buffer; none without a name.
  const char* fixedUniform = nullptr;
};

class SpirvCbvSelection : public testing::TestWithParam<SelectionCase> { };

TEST_P(SpirvCbvSelection, MovesConstantBuffersBeyondTheLimitsToStorageBuffers) {
  // Parsed here and not by the lowering, because fixedUniformCbv is a definition that can only be
  // looked up in the parsed program. The lookup has to come before the program is moved away.
  test::IrProgram program = test::parseIr(computeProgram(GetParam().declarations));
  test::resolveDescriptorTypes(program);
  SpirvBuilder::Options options { .maxUniformBufferSize = GetParam().maxSize,
    .maxUniformBufferCount = GetParam().maxCount };
  if (GetParam().fixedUniform)
    options.fixedUniformCbv = program[GetParam().fixedUniform];
  SpirvLowering l(std::move(program), options);
  ASSERT_TRUE(l.succeeded) << l.describe();

  std::vector<std::string> storageBuffers;
  for (const auto& [name, def] : l.program.names) {
    if (l.program.builder.getOp(def).getOpCode() != ir::OpCode::DclCbv)
      continue;

    bool storage = storageClassOf(l, l.id(name)) == spv::StorageClass::StorageBuffer;
    // Shaders only read constant buffers, so each one placed in a storage buffer must be marked
    // NonWritable, and one left uniform must not be.
    EXPECT_EQ(storage, l.hasDecoration(l.id(name), spv::Decoration::NonWritable)) << name;
    if (storage)
      storageBuffers.push_back(name);
  }
  EXPECT_EQ(GetParam().storageBuffers, storageBuffers);
}

// Buffers are ranked by space, then register, and a limit of N keeps N - 1 of them uniform. In
// count_limit the order is c0, c1, c2, so a limit of 2 keeps c0; in spaces_before_registers,
// register 5 of space 0 beats register 0 of space 1. The size limit is inclusive: 4096 * 16 =
// 65536 bytes stay, 4097 * 16 = 65552 move. An unbounded array moves under any count limit tested,
// even 100, but stays without one. With the limit of 3, low and high use up the two places and the
// fixed buffer needs none.
INSTANTIATE_TEST_SUITE_P(Table, SpirvCbvSelection, testing::Values(
  SelectionCase { .name = "count_limit", .maxSize = 0, .maxCount = 2, .declarations = R"(
    %c2 = DclCbv f32x4[4] %ep 0 2 1
    %c0 = DclCbv f32x4[4] %ep 0 0 1
    %c1 = DclCbv f32x4[4] %ep 0 1 1
  )", .storageBuffers = { "c1", "c2" } },
  SelectionCase { .name = "size_limit", .maxSize = 65536, .maxCount = -1, .declarations = R"(
    %small = DclCbv f32x4[4096] %ep 0 0 1
    %large = DclCbv f32x4[4097] %ep 0 1 1
  )", .storageBuffers = { "large" } },
  SelectionCase { .name = "unbounded_arrays_while_counting", .maxSize = 0, .maxCount = 100, .declarations = R"(
    %array = DclCbv f32x4[4] %ep 0 0 0
    %single = DclCbv f32x4[4] %ep 0 1 1
  )", .storageBuffers = { "array" } },
  SelectionCase { .name = "spaces_before_registers", .maxSize = 0, .maxCount = 2, .declarations = R"(
    %a = DclCbv f32x4[4] %ep 1 0 1
    %b = DclCbv f32x4[4] %ep 0 5 1
  )", .storageBuffers = { "a" } },
  SelectionCase { .name = "no_limits", .maxSize = 0, .maxCount = -1, .declarations = R"(
    %a = DclCbv f32x4[4] %ep 0 0 0
  )", .storageBuffers = { } },
  SelectionCase { .name = "fixed_uniform_under_a_count_of_0", .maxSize = 0, .maxCount = 0, .declarations = R"(
    %cb = DclCbv f32x4[4] %ep 0 0 1
    %specialization = DclCbv f32x4[4] %ep 7 0 1
  )", .storageBuffers = { "cb" }, .fixedUniform = "specialization" },
  SelectionCase { .name = "fixed_uniform_takes_nothing_of_the_count", .maxSize = 0, .maxCount = 3,
    .declarations = R"(
    %low = DclCbv f32x4[4] %ep 0 0 1
    %specialization = DclCbv f32x4[4] %ep 7 0 1
    %high = DclCbv f32x4[4] %ep 8 0 1
  )", .storageBuffers = { }, .fixedUniform = "specialization" }
), [] (const auto& info) { return std::string(info.param.name); });

TEST(SpirvResources, EqualRegistersKeepProgramOrderInTheSelection) {
  // Enough declarations that an unstable sort would shuffle them.
  std::string declarations;
  // All forty share space 0 and register 0, so the ranking sees only ties and declaration order
  // alone can decide.
  for (uint32_t i = 0; i < 40; i++)
    declarations += "%c" + std::to_string(i) + " = DclCbv f32x4[4] %ep 0 0 1\n";

  SpirvLowering l(computeProgram(declarations), SpirvBuilder::Options { .maxUniformBufferCount = 10 });
  ASSERT_TRUE(l.succeeded);

  for (uint32_t i = 0; i < 40; i++) {
    std::string name = "c" + std::to_string(i);
    // A limit of 10 keeps nine uniform buffers, so c8 is the last of them and c9 the first storage
    // buffer.
    auto expected = i < 9 ? spv::StorageClass::Uniform : spv::StorageClass::StorageBuffer;
    EXPECT_EQ(expected, storageClassOf(l, l.id(name))) << name;
  }
}

// With a count of 1 there is no array to index, and buffer accesses start from a pointer to the
// block. The load therefore emits nothing and its result takes the id of the variable.
TEST(SpirvDescriptorLoad, BlockWithoutArrayIsItsVariable) {
  SpirvLowering l(computeProgram(R"(
    %buf = DclUav u32[] %ep 0 0 1 1 0
    %cb = DclCbv f32x4[4] %ep 0 0 1
    %b = DescriptorLoad void %buf null
    %c = DescriptorLoad void %cb null
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();

  EXPECT_EQ(l.id("buf"), l.id("b"));
  EXPECT_EQ(l.id("cb"), l.id("c"));
  EXPECT_TRUE(l.find(spv::Op::OpAccessChain).empty());
  EXPECT_TRUE(l.find(spv::Op::OpLoad).empty());
}

TEST(SpirvDescriptorLoad, ArraysAreIndexedAndNonUniformIsDecorated) {
  test::IrProgram p = test::parseIr(computeProgram(R"(
    %tex = DclSrv f32 %ep 0 0 0 5
    %cbs = DclCbv f32x4[4] %ep 0 0 8
    %i = Constant u32 2
    %t = DescriptorLoad void %tex %i
    %c = DescriptorLoad void %cbs %i
  )"));
  // The text gives DescriptorLoad a void type, so the concrete descriptor types are set by hand.
  // Only the image load is flagged NonUniform, which leaves the constant buffer as the
  // counter-check.
  p.builder.rewriteOp(p["t"], ir::Op(p.builder.getOp(p["t"]))
    .setType(ir::ScalarType::Srv).setFlags(ir::OpFlag::NonUniform));
  p.builder.rewriteOp(p["c"], ir::Op(p.builder.getOp(p["c"])).setType(ir::ScalarType::Cbv));

  SpirvLowering l(std::move(p), { });
  ASSERT_TRUE(l.succeeded) << l.describe();

  // Chains are found in program order: first the one for the image, then the one for the constant
  // buffer.
  auto chains = l.find(spv::Op::OpAccessChain);
  ASSERT_EQ(2u, chains.size());

  // The image: chain to one UniformConstant element, then load it.
  uint32_t imageType = pointeeIdOf(l, l.id("tex"));
  // The pointee is the runtime array of descriptors; one more step leads to the image type, its
  // element.
  imageType = l.definition(imageType).operands.at(1);
  auto imagePointer = l.definition(chains[0].operands[0]);
  EXPECT_EQ((std::vector<uint32_t> { chains[0].operands[0], uint32_t(spv::StorageClass::UniformConstant), imageType }),
    imagePointer.operands);
  // OpAccessChain starts with type and result id; what follows must be the variable and exactly
  // one index.
  EXPECT_EQ((std::vector<uint32_t> { l.id("tex"), l.id("i") }),
    std::vector<uint32_t>(chains[0].operands.begin() + 2, chains[0].operands.end()));

  auto load = l.definition(l.id("t"));
  ASSERT_EQ(spv::Op::OpLoad, load.op);
  // The load reads through the id of the chain, and %t names the loaded image, not the pointer.
  EXPECT_EQ((std::vector<uint32_t> { imageType, l.id("t"), chains[0].operands[1] }), load.operands);
  EXPECT_TRUE(l.hasDecoration(l.id("t"), spv::Decoration::NonUniform));
  EXPECT_TRUE(hasCapability(l, spv::Capability::ShaderNonUniform));

  // The constant buffer: the chain itself is the result, a Uniform pointer.
  EXPECT_EQ(l.id("c"), chains[1].operands[1]);
  auto blockPointer = l.definition(chains[1].operands[0]);
  EXPECT_EQ(uint32_t(spv::StorageClass::Uniform), blockPointer.operands.at(1));
  // The decoration follows the flag of each load; it must not spread to a load that merely uses
  // the same index.
  EXPECT_FALSE(l.hasDecoration(l.id("c"), spv::Decoration::NonUniform));
}

namespace {

// One kind of descriptor array with the capability it needs for a computed index, and the further
// one for a non-uniform index.
struct IndexingCase {
  const char* name;
  // %r, an array of four descriptors.
  const char* declarations;
  spv::Capability capability;
  spv::Capability nonUniformCapability;
  // Setting this to 0 pushes constant buffers into storage buffers, which also changes the
  // indexing capabilities they need.
  int32_t maxUniformBufferCount = -1;

  // Lets GoogleTest print the name of a failing case instead of its raw bytes; it is found through
  // argument-dependent lookup.
  friend void PrintTo(const IndexingCase& c, std::ostream* os) { *os << c.name; }
};

class SpirvDynamicIndexing : public testing::TestWithParam<IndexingCase> { };

enum class Index { Constant, Computed, NonUniform };

// A pixel shader that loads %r at a constant index and, where asked, at an
// index from push data, marked non-uniform where asked.
SpirvLowering lowerIndexed(const IndexingCase& c, Index index) {
  // The load at constant index 1 is present in every variant, so a capability requested for
  // constant indices would show up in the Constant run.
  std::string declarations = std::string(c.declarations) + "\n%pd = DclPushData u32 %ep 0 1\n%c1 = Constant u32 1\n";
  std::string body = "%k = PushDataLoad u32 %pd null\n%fixed = DescriptorLoad void %r %c1\n";
  if (index != Index::Constant)
    body += "%computed = DescriptorLoad void %r %k\n";

  // Stage 1 is the pixel stage, which the input target case depends on.
  test::IrProgram p = test::parseIr(test::makeShader(1, declarations, body));
  test::resolveDescriptorTypes(p);
  // The op is copied after the descriptor types are resolved, so the flag is added without losing
  // its type. %computed exists only when the index is not constant, which holds here.
  if (index == Index::NonUniform)
    p.builder.rewriteOp(p["computed"], ir::Op(p.builder.getOp(p["computed"])).setFlags(ir::OpFlag::NonUniform));
  return SpirvLowering(std::move(p), SpirvBuilder::Options { .maxUniformBufferCount = c.maxUniformBufferCount });
}

TEST_P(SpirvDynamicIndexing, AnIndexThatIsNoConstantDeclaresTheCapabilitiesOfItsType) {
  // Every indexing capability is listed, not only those of the case, so a capability declared for
  // the wrong descriptor type fails as well.
  const spv::Capability all[] = { spv::Capability::UniformBufferArrayDynamicIndexing,
    spv::Capability::SampledImageArrayDynamicIndexing, spv::Capability::StorageBufferArrayDynamicIndexing,
    spv::Capability::StorageImageArrayDynamicIndexing, spv::Capability::InputAttachmentArrayDynamicIndexing,
    spv::Capability::UniformTexelBufferArrayDynamicIndexing, spv::Capability::StorageTexelBufferArrayDynamicIndexing,
    spv::Capability::UniformBufferArrayNonUniformIndexing, spv::Capability::SampledImageArrayNonUniformIndexing,
    spv::Capability::StorageBufferArrayNonUniformIndexing, spv::Capability::StorageImageArrayNonUniformIndexing,
    spv::Capability::InputAttachmentArrayNonUniformIndexing, spv::Capability::UniformTexelBufferArrayNonUniformIndexing,
    spv::Capability::StorageTexelBufferArrayNonUniformIndexing };
  for (Index index : { Index::Constant, Index::Computed, Index::NonUniform }) {
    SpirvLowering l = lowerIndexed(GetParam(), index);
    ASSERT_TRUE(l.succeeded) << l.describe();
    EXPECT_TRUE(test::passesSpirvVal(l.words)) << l.describe();
    EXPECT_EQ(index == Index::NonUniform, hasCapability(l, spv::Capability::ShaderNonUniform));
    for (spv::Capability capability : all) {
      // A non-uniform index needs both capabilities, a computed one only the first. SampledImages
      // thus expects none, one and two of the list over the three runs.
      bool declared = (index != Index::Constant && capability == GetParam().capability)
        || (index == Index::NonUniform && capability == GetParam().nonUniformCapability);
      EXPECT_EQ(declared, hasCapability(l, capability)) << "index " << int(index) << " capability " << uint32_t(capability);
    }
  }
}

// Samplers share the capabilities of sampled images, while raw and structured buffers and counters
// all count as storage buffers. Typed buffers (kind 0) have texel buffer capabilities of their
// own.
INSTANTIATE_TEST_SUITE_P(Table, SpirvDynamicIndexing, testing::Values(
  IndexingCase { "ConstantBuffers", "%r = DclCbv f32x4[4] %ep 0 0 4", spv::Capability::UniformBufferArrayDynamicIndexing,
    spv::Capability::UniformBufferArrayNonUniformIndexing },
  IndexingCase { "ConstantBuffersAsStorageBuffers", "%r = DclCbv f32x4[4] %ep 0 0 4",
    spv::Capability::StorageBufferArrayDynamicIndexing, spv::Capability::StorageBufferArrayNonUniformIndexing, 0 },
  IndexingCase { "SampledImages", "%r = DclSrv f32 %ep 0 0 4 5", spv::Capability::SampledImageArrayDynamicIndexing,
    spv::Capability::SampledImageArrayNonUniformIndexing },
  IndexingCase { "Samplers", "%r = DclSampler void %ep 0 0 4", spv::Capability::SampledImageArrayDynamicIndexing,
    spv::Capability::SampledImageArrayNonUniformIndexing },
  IndexingCase { "TexelBuffers", "%r = DclSrv u32 %ep 0 0 4 0", spv::Capability::UniformTexelBufferArrayDynamicIndexing,
    spv::Capability::UniformTexelBufferArrayNonUniformIndexing },
  IndexingCase { "RawBuffers", "%r = DclSrv u32[] %ep 0 0 4 2", spv::Capability::StorageBufferArrayDynamicIndexing,
    spv::Capability::StorageBufferArrayNonUniformIndexing },
  IndexingCase { "StorageImages", "%r = DclUav f32 %ep 0 0 4 5 4", spv::Capability::StorageImageArrayDynamicIndexing,
    spv::Capability::StorageImageArrayNonUniformIndexing },
  IndexingCase { "StorageTexelBuffers", "%r = DclUav u32 %ep 0 0 4 0 4",
    spv::Capability::StorageTexelBufferArrayDynamicIndexing, spv::Capability::StorageTexelBufferArrayNonUniformIndexing },
  IndexingCase { "StructuredUavs", "%r = DclUav u32[] %ep 0 0 4 1 0", spv::Capability::StorageBufferArrayDynamicIndexing,
    spv::Capability::StorageBufferArrayNonUniformIndexing },
  IndexingCase { "Counters", "%u = DclUav u32[] %ep 0 0 4 2 0\n%r = DclUavCounter u32 %ep %u",
    spv::Capability::StorageBufferArrayDynamicIndexing, spv::Capability::StorageBufferArrayNonUniformIndexing },
  IndexingCase { "InputTargets", "%r = DclInputTarget f32 %ep 0 0 4 5 0",
    spv::Capability::InputAttachmentArrayDynamicIndexing, spv::Capability::InputAttachmentArrayNonUniformIndexing }),
  [] (const testing::TestParamInfo<IndexingCase>& info) { return std::string(info.param.name); });

}
