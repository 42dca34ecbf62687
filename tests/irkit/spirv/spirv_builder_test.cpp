/*
 * Drives SpirvBuilder and checks whole modules, its failure handling and its bookkeeping of ids,
 * capabilities and imports. lowerProgram covers the usual path from a program to its words; tests
 * that need the builder itself construct it from a program, a BasicResourceMapping and options,
 * and SpirvBuilderTestAccess opens its inner methods. buildSpirvBinary has to succeed before
 * getSpirvBinary or copySpirvBinary have a module to give. Refusals are checked through the
 * messages RecordingLogger collects. Three larger programs, for the vertex, pixel and compute
 * stages, are lowered and validated as a whole.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "irkit/ir_text.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::spirv::BasicResourceMapping;
using irkit::spirv::SpirvBuilder;
using irkit::spirv::SpirvBuilderTestAccess;
using irkit::test::Lowering;
using irkit::test::RecordingLogger;
using irkit::test::decodeSpirv;
using irkit::test::describeSpirv;
using irkit::test::findInstructions;
using irkit::test::lowerProgram;
using irkit::test::parseIr;
using irkit::test::printIr;
using irkit::test::readLiteralString;

namespace {

// The first five words are the SPIR-V header: magic number, version 1.6, generator, id bound and
// schema. The bound is 1 because no id is in use and ids start at 1. An instruction's first word
// has its word count in the upper half and the opcode in the lower. The total of 5 + 2 + 2 + 2 + 3
// = 14 words, 56 bytes, is what the copy test relies on.
const std::vector<uint32_t> EmptyModule = {
  0x07230203u, 0x00010600u, 0u, 1u, 0u,
  0x00020011u, 1u,        // OpCapability Shader
  0x00020011u, 5347u,     // OpCapability PhysicalStorageBufferAddresses
  0x00020011u, 5345u,     // OpCapability VulkanMemoryModel
  0x0003000eu, 5348u, 3u, // OpMemoryModel PhysicalStorageBuffer64 Vulkan
};

// Programs of declarations with an empty entry function.
constexpr const char* VertexProgram = R"(
  %ep = EntryPoint void %main 2
  DebugName void %ep "vs_main"
  %pos_in = DclInput f32x4 %ep 0 0
  %uv_in = DclInput f32x2 %ep 1 0
  %id_in = DclInput u32 %ep 2 0
  %vid = DclInputBuiltIn u32 %ep 3
  %iid = DclInputBuiltIn u32 %ep 4
  %pos = DclOutputBuiltIn f32x4 %ep 0
  %clip = DclOutputBuiltIn f32[2] %ep 1
  %psize = DclOutputBuiltIn f32 %ep 27
  %uv = DclOutput f32x2 %ep 0 0
  %id = DclOutput u32 %ep 1 0
  %push = DclPushData {f32x4,u32} %ep 0 2
  %cb = DclCbv f32x4[4] %ep 0 0 1
  %tex = DclSrv f32 %ep 0 0 1 5
  %data = DclSrv {u32,f32}[] %ep 0 1 1 1
  %smp = DclSampler void %ep 0 0 1
  %scale = DclSpecConstant f32 %ep 3 1.5
  DebugName void %pos_in "position"
  Semantic void %uv 1 "TEXCOORD"
  DebugName void %cb "constants"
  DebugName void %data "records"
  DebugMemberName void %data 1 "weight"
  %main = Function void
  %entry = Label void 0
  Return void
  FunctionEnd void
)";

// The inputs %col to %np differ in their last operand, 0, 1, 2, 4 and 8, so that one module holds
// five variants of the declaration. %ctr names %ubuf as its UAV.
constexpr const char* PixelProgram = R"(
  %ep = EntryPoint void %main 1
  SetPsEarlyFragmentTest void %ep
  %frag = DclInputBuiltIn f32x4 %ep 0 0
  %front = DclInputBuiltIn bool %ep 19 0
  %sid = DclInputBuiltIn u32 %ep 16 1
  %col = DclInput f32x4 %ep 0 0 0
  %flat = DclInput u32 %ep 1 0 1
  %cent = DclInput f32x2 %ep 2 0 2
  %smp_in = DclInput f32 %ep 3 0 4
  %np = DclInput f32x2 %ep 4 0 8
  %target = DclOutput f32x4 %ep 0 0
  %target1 = DclOutput f32x4 %ep 1 0
  %depth = DclOutputBuiltIn f32 %ep 20
  %mask = DclOutputBuiltIn u32 %ep 18
  %it = DclInputTarget f32 %ep 0 0 1 5 0
  %uav = DclUav f32 %ep 0 0 1 5 0
  %uavu = DclUav u32 %ep 0 1 1 5 16
  %ubuf = DclUav u32[] %ep 0 2 1 1 0
  %ctr = DclUavCounter u32 %ep %ubuf
  %cbs = DclCbv f32x4[16] %ep 0 1 4
  %srvs = DclSrv f32 %ep 1 0 0 5
  %cube = DclSrv f32 %ep 0 2 1 9
  %smp = DclSampler void %ep 0 0 1
  %push = DclPushData f32x4 %ep 16 1
  DebugName void %ubuf "items"
  DebugName void %ctr "items_counter"
  Semantic void %target 0 "SV_TARGET"
  Semantic void %target1 1 "SV_TARGET"
  %main = Function void
  %entry = Label void 0
  Return void
  FunctionEnd void
)";

// SecondBuildKeepsTheFirstModule builds this program too and expects no errors and a single
// warning from two builds, so a declaration added here must not log anything.
constexpr const char* ComputeProgram = R"(
  %ep = EntryPoint void %main 32
  SetCsWorkgroupSize void %ep 8 8 1
  %gid = DclInputBuiltIn u32x3 %ep 24
  %lid = DclInputBuiltIn u32x3 %ep 25
  %lidx = DclInputBuiltIn u32 %ep 26
  %wg = DclInputBuiltIn u32x3 %ep 23
  %lds = DclLds u32[64] %ep
  %scratch = DclScratch f32[4] %ep
  %push = DclPushData u32x4 %ep 0 32
  %img = DclUav f32 %ep 0 0 1 6 4
  %raw = DclUav u32[] %ep 0 1 1 2 1
  %ro = DclUav u32[] %ep 0 3 1 1 2
  %tb = DclSrv u32 %ep 0 0 1 0
  %tbu = DclUav f32 %ep 0 2 1 0 0
  %vol = DclSrv f32 %ep 0 1 1 11
  %cubes = DclSrv f32 %ep 0 2 1 10
  %lines = DclSrv i32 %ep 0 3 1 4
  %ms = DclSrv f32 %ep 0 4 1 7
  %msa = DclSrv u32 %ep 0 5 1 8
  %cb = DclCbv {f32x4,u32x4} %ep 0 0 1
  %sc = DclSpecConstant u32 %ep 0 4
  %scb = DclSpecConstant bool %ep 1 0
  %c = Constant u32x4 1 2 3 4
  %u = Undef f32x4
  DebugName void %cb "params"
  DebugMemberName void %cb 0 "color"
  DebugMemberName void %cb 1 "extent"
  %main = Function void
  %entry = Label void 0
  Return void
  FunctionEnd void
)";

struct ProgramCase {
  const char* name;
  const char* text;
};

class SpirvBuilderPrograms : public testing::TestWithParam<std::tuple<ProgramCase, bool>> { };

}

TEST(SpirvBuilder, EmptyProgramIsHeaderCapabilitiesAndMemoryModel) {
  ir::Builder builder;
  Lowering lowering = lowerProgram(builder);

  ASSERT_TRUE(lowering.succeeded);
  EXPECT_EQ(EmptyModule, lowering.words);
}

// The return value tells whether the capability was new: Shader is there from the start and gives
// false, as does the second request for StencilExportEXT. The two interlock capabilities share one
// extension, so four added capabilities bring three extensions.
TEST(SpirvBuilder, CapabilitiesBringTheirExtensionOnce) {
  ir::Builder program;
  BasicResourceMapping mapping;
  SpirvBuilder builder(program, mapping, { });
  SpirvBuilderTestAccess access(builder);

  EXPECT_FALSE(access.enableCapability(spv::Capability::Shader));
  EXPECT_TRUE(access.enableCapability(spv::Capability::StencilExportEXT));
  EXPECT_FALSE(access.enableCapability(spv::Capability::StencilExportEXT));
  EXPECT_TRUE(access.enableCapability(spv::Capability::FragmentShaderPixelInterlockEXT));
  EXPECT_TRUE(access.enableCapability(spv::Capability::FragmentShaderSampleInterlockEXT));
  EXPECT_TRUE(access.enableCapability(spv::Capability::Int64ImageEXT));

  std::vector<uint32_t> words = access.getWords();

  std::vector<uint32_t> capabilities;
  for (const auto& instruction : findInstructions(words, spv::Op::OpCapability))
    capabilities.push_back(instruction.operands.at(0));
  // The three capabilities of an empty module come first, then the new ones in the order of
  // request.
  EXPECT_EQ((std::vector<uint32_t> { 1, 5347, 5345, 5013, 5378, 5363, 5016 }), capabilities);

  std::vector<std::string> extensions;
  for (const auto& instruction : findInstructions(words, spv::Op::OpExtension))
    extensions.push_back(readLiteralString(instruction.operands, 0));
  EXPECT_EQ((std::vector<std::string> { "SPV_EXT_shader_stencil_export",
    "SPV_EXT_fragment_shader_interlock", "SPV_EXT_shader_image_int64" }), extensions);
}

// The import is absent until getGlslStd450Id is called, so a module that doesn't ask for it
// doesn't carry it. The second call must return the same id instead of adding another import.
TEST(SpirvBuilder, GlslImportIsMadeOnceOnFirstRequest) {
  ir::Builder program;
  BasicResourceMapping mapping;
  SpirvBuilder builder(program, mapping, { });
  SpirvBuilderTestAccess access(builder);

  EXPECT_TRUE(findInstructions(access.getWords(), spv::Op::OpExtInstImport).empty());

  uint32_t id = access.getGlslStd450Id();
  EXPECT_EQ(id, access.getGlslStd450Id());

  auto imports = findInstructions(access.getWords(), spv::Op::OpExtInstImport);
  ASSERT_EQ(1u, imports.size());
  EXPECT_EQ(id, imports[0].operands.at(0));
  EXPECT_EQ("GLSL.std.450", readLiteralString(imports[0].operands, 1));
  // The operands leave out the instruction's first word, hence the + 1. The string has 12
  // characters and a terminating zero, 13 bytes, which fill 4 words; with the first word and the
  // id that makes 6.
  EXPECT_EQ(6u, imports[0].operands.size() + 1u);
}

// findIdForDef looks up without allocating and gives 0 when there is no id; a null definition
// gives 0 as well. Neither call uses up a number, since %b, asked for first, still gets 1. Ids
// follow the order of requests, not of definitions, so %a gets 2 and the next free id is 3.
TEST(SpirvBuilder, DefIdsAreMadeOnFirstReference) {
  test::IrProgram p = parseIr(R"(
    %a = Constant u32 1
    %b = Constant u32 2
  )");
  BasicResourceMapping mapping;
  SpirvBuilder builder(p.builder, mapping, { });
  SpirvBuilderTestAccess access(builder);

  EXPECT_EQ(0u, access.findIdForDef(p["b"]));
  EXPECT_EQ(0u, access.getIdForDef(ir::SsaDef()));

  uint32_t b = access.getIdForDef(p["b"]);
  uint32_t a = access.getIdForDef(p["a"]);
  EXPECT_EQ(1u, b);
  EXPECT_EQ(2u, a);
  EXPECT_EQ(b, access.getIdForDef(p["b"]));
  EXPECT_EQ(b, access.findIdForDef(p["b"]));
  EXPECT_EQ(3u, access.allocateId());
}

// program is IR text that parses but must not lower; error is a part of the one message expected
// in the log.
struct FailureCase {
  const char* name;
  const char* program;
  const char* error;
};

class SpirvBuilderFailures : public testing::TestWithParam<FailureCase> { };

// The lowering refuses the program: the reason goes to the library's logger
// and the caller gets no module at all.
TEST_P(SpirvBuilderFailures, ReportsTheFailureAndGivesNoModule) {
  test::IrProgram p = parseIr(GetParam().program);

  // The logger is not handed to the builder, yet it receives the builder's error, so it has to
  // exist before the build runs.
  RecordingLogger log;
  BasicResourceMapping mapping;
  SpirvBuilder builder(p.builder, mapping, { });

  EXPECT_FALSE(builder.buildSpirvBinary()) << printIr(p.builder);
  EXPECT_TRUE(builder.getSpirvBinary().empty());

  // A starting value other than 0 shows that copySpirvBinary writes the size itself when there is
  // no module.
  size_t size = 1234;
  builder.copySpirvBinary(&size, nullptr);
  EXPECT_EQ(0u, size);

  ASSERT_EQ(1u, log.errors.size()) << printIr(p.builder);
  EXPECT_NE(std::string::npos, log.errors[0].find("SpirvBuilder: Failed to lower")) << log.errors[0];
  EXPECT_NE(std::string::npos, log.errors[0].find(GetParam().error)) << log.errors[0];
}

// The rows cover opcodes, types, declarations, entry points and stage modes. Many add a minimal
// function for %main, so that the entry point is complete and the line under test is what gets
// refused. In uav_counter_cycle %a names %b as its UAV and %b names %a, so a search for the UAV
// behind a counter would go round without end if the cycle were not detected. gtest needs the row
// names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, SpirvBuilderFailures, testing::Values(
  FailureCase { .name = "legacy_multiply", .program = R"(
    %a = Constant f32 1.0
    %m = FMulLegacy f32 %a %a
  )", .error = "Invalid opcode FMulLegacy" },
  FailureCase { .name = "scoped_if", .program = R"(
    %t = Constant bool 1
    ScopedIf void %t
  )", .error = "Invalid opcode ScopedIf" },
  FailureCase { .name = "consume_as", .program = R"(
    %a = Constant f32 1.0
    %c = ConsumeAs u32 %a
  )", .error = "Invalid opcode ConsumeAs" },
  FailureCase { .name = "declaration_range_marker", .program = R"(
    OpCode(63) void
  )", .error = "Invalid opcode OpCode(63)" },
  FailureCase { .name = "opcode_range_marker", .program = R"(
    OpCode(993) void
  )", .error = "Invalid opcode OpCode(993)" },
  FailureCase { .name = "unknown_opcode", .program = R"(
    OpCode(5) void
  )", .error = "Unknown opcode OpCode(5)" },
  FailureCase { .name = "minimum_precision_type", .program = R"(
    %ep = EntryPoint void %main 32
    %lds = DclLds minf16[4] %ep
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", .error = "Unsupported scalar type minf16" },
  FailureCase { .name = "resource_kind_beyond_table", .program = R"(
    %ep = EntryPoint void %main 32
    %t = DclSrv f32 %ep 0 0 1 12
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", .error = "Unsupported resource kind" },
  FailureCase { .name = "vector_texel_type", .program = R"(
    %ep = EntryPoint void %main 32
    %t = DclSrv f32x4 %ep 0 0 1 5
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", .error = "Image declaration without a scalar texel type" },
  FailureCase { .name = "descriptor_load_of_a_non_descriptor", .program = R"(
    %ep = EntryPoint void %main 32
    %lds = DclLds u32[4] %ep
    %d = DescriptorLoad u32 %lds null
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", .error = "No descriptor declaration at %" },
  FailureCase { .name = "uav_counter_cycle", .program = R"(
    %ep = EntryPoint void %main 32
    %a = DclUavCounter u32 %ep %b
    %b = DclUavCounter u32 %ep %a
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", .error = "Cycle of UAV counters" },
  FailureCase { .name = "uav_counter_of_a_srv", .program = R"(
    %ep = EntryPoint void %main 32
    %srv = DclSrv u32[] %ep 0 0 1 1
    %c = DclUavCounter u32 %ep %srv
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", .error = "UAV counter without a UAV declaration" },
  FailureCase { .name = "built_in_without_spirv_form", .program = R"(
    %ep = EntryPoint void %main 1
    %n = DclInputBuiltIn u32 %ep 15 0
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", .error = "Unsupported built-in" },
  FailureCase { .name = "unknown_stage", .program = R"(
    %ep = EntryPoint void %main 3
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", .error = "Unsupported shader stage" },
  FailureCase { .name = "entry_point_without_function", .program = R"(
    %ep = EntryPoint void null 2
  )", .error = "EntryPoint without a function" },
  FailureCase { .name = "second_entry_point", .program = R"(
    %ep = EntryPoint void %main 2
    %ep2 = EntryPoint void %main 1
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", .error = "Second EntryPoint" },
  FailureCase { .name = "interface_before_entry_point", .program = R"(
    %in = DclInput f32 null 0 0
  )", .error = "Interface variable declared before the EntryPoint" },
  FailureCase { .name = "execution_mode_before_entry_point", .program = R"(
    SetPsEarlyFragmentTest void null
  )", .error = "Execution mode before the EntryPoint" },
  FailureCase { .name = "geometry_input_patch", .program = R"(
    %ep = EntryPoint void %main 4
    SetGsInputPrimitive void %ep 9
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", .error = "Unsupported geometry input primitive" },
  FailureCase { .name = "geometry_input_quads", .program = R"(
    %ep = EntryPoint void %main 4
    SetGsInputPrimitive void %ep 5
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", .error = "Unsupported geometry input primitive" },
  FailureCase { .name = "geometry_output_adjacency", .program = R"(
    %ep = EntryPoint void %main 4
    SetGsOutputPrimitive void %ep 2 1
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", .error = "Unsupported geometry output primitive" },
  FailureCase { .name = "tessellation_domain_adjacency", .program = R"(
    %ep = EntryPoint void %main 16
    SetTessDomain void %ep 4
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", .error = "Unsupported tessellation domain" },
  FailureCase { .name = "tessellation_partitioning", .program = R"(
    %ep = EntryPoint void %main 16
    SetTessPrimitive void %ep 3 0 3
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", .error = "Unsupported tessellation partitioning" },
  FailureCase { .name = "hull_without_patch_constant_function", .program = R"(
    %ep = EntryPoint void %main 8
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", .error = "Hull EntryPoint without a patch-constant function" },
  FailureCase { .name = "void_struct_member", .program = R"(
    %ep = EntryPoint void %main 32
    %cb = DclCbv {f32,void} %ep 0 0 1
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", .error = "Struct member of type void" },
  FailureCase { .name = "void_constant", .program = R"(
    %c = Constant void
  )", .error = "Constant of type void" }
), [] (const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The second call returns true and leaves the words as they were; it adds one warning and no error
// to the log.
TEST(SpirvBuilder, SecondBuildKeepsTheFirstModule) {
  test::IrProgram p = parseIr(ComputeProgram);

  RecordingLogger log;
  BasicResourceMapping mapping;
  SpirvBuilder builder(p.builder, mapping, { });

  ASSERT_TRUE(builder.buildSpirvBinary());
  std::vector<uint32_t> first = builder.getSpirvBinary();

  EXPECT_TRUE(builder.buildSpirvBinary());
  EXPECT_EQ(first, builder.getSpirvBinary());
  EXPECT_EQ(1u, log.warnings.size());
  EXPECT_TRUE(log.errors.empty());
}

// The failure is remembered: the second call returns false too, but the error is not logged again,
// so the log still has one entry.
TEST(SpirvBuilder, FailedBuildStaysFailed) {
  test::IrProgram p = parseIr(R"(
    %a = Constant f32 1.0
    %s = FMulLegacy f32 %a %a
  )");

  RecordingLogger log;
  BasicResourceMapping mapping;
  SpirvBuilder builder(p.builder, mapping, { });

  EXPECT_FALSE(builder.buildSpirvBinary());
  EXPECT_FALSE(builder.buildSpirvBinary());
  EXPECT_TRUE(builder.getSpirvBinary().empty());
  EXPECT_EQ(1u, log.errors.size());
}

// Sizes are in bytes and the copy is in whole words. 19 bytes hold four words, one short of the
// five-word header, and nothing is copied. 22 bytes take 5 words and leave 2 bytes over; 44 take
// 11. With 200 offered, the 14 words of the module are copied and the size is lowered to 56, while
// the smaller sizes are reported back unchanged.
TEST(SpirvBuilder, CopyHandsOutWholeWordsOfTheModule) {
  ir::Builder program;
  BasicResourceMapping mapping;
  SpirvBuilder builder(program, mapping, { });
  ASSERT_TRUE(builder.buildSpirvBinary());

  // A null buffer turns the call into a query for the size needed.
  size_t size = 0;
  builder.copySpirvBinary(&size, nullptr);
  EXPECT_EQ(EmptyModule.size() * 4u, size);

  struct CopyCase {
    size_t given;
    size_t reported;
    size_t wordsCopied;
  };

  for (CopyCase c : { CopyCase { .given = 19, .reported = 19, .wordsCopied = 0 },
                      CopyCase { .given = 22, .reported = 22, .wordsCopied = 5 },
                      CopyCase { .given = 44, .reported = 44, .wordsCopied = 11 },
                      CopyCase { .given = 200, .reported = 56, .wordsCopied = 14 } }) {
    // 50 words are 200 bytes, the largest size given, so the buffer is as long as the call is
    // told. The fill value reveals a write past the expected words.
    std::vector<uint32_t> buffer(50, 0xdeadbeefu);
    size = c.given;
    builder.copySpirvBinary(&size, buffer.data());
    EXPECT_EQ(c.reported, size) << "given " << c.given;

    for (size_t i = 0; i < buffer.size(); i++) {
      uint32_t expected = i < c.wordsCopied ? EmptyModule[i] : 0xdeadbeefu;
      EXPECT_EQ(expected, buffer[i]) << "given " << c.given << ", word " << i;
    }
  }
}

// Nothing but the DebugName refers to %a, and definitions get ids on first reference, so there is
// no id to name and no OpName. A name must not by itself pull a constant into the module.
TEST(SpirvBuilder, DebugNamesAloneContributeNothing) {
  const char* text = R"(
    %a = Constant u32 7
    DebugName void %a "seven"
  )";
  test::IrProgram p = parseIr(text);

  Lowering plain = lowerProgram(p.builder);
  Lowering named = lowerProgram(p.builder, SpirvBuilder::Options { .includeDebugNames = true });

  ASSERT_TRUE(plain.succeeded);
  EXPECT_EQ(plain.words, named.words);
  EXPECT_TRUE(findInstructions(named.words, spv::Op::OpName).empty());
}

// SPIR-V wants types declared ahead of the functions, but the pointer type for indexing the array
// %tex first comes up while the function body is being lowered. It has to go to the declarations
// and not to the place where code is being written.
TEST(SpirvBuilder, TypesAskedForInCodeLandInTheDeclarations) {
  test::IrProgram p = parseIr(R"(
    %ep = EntryPoint void %main 32
    SetCsWorkgroupSize void %ep 1 1 1
    %tex = DclSrv f32 %ep 0 0 8 5
    %i = Constant u32 3
    %main = Function void
    %main_block = Label void 0
    %d = DescriptorLoad void %tex %i
    Return void
    FunctionEnd void
  )");

  Lowering lowering = lowerProgram(p.builder);
  ASSERT_TRUE(lowering.succeeded);
  EXPECT_TRUE(test::passesSpirvVal(lowering.words));

  std::vector<test::SpirvInstruction> instructions = decodeSpirv(lowering.words);
  // 0 can stand for not found, because a module starts with a capability. The loop keeps the last
  // match of each kind.
  size_t chain = 0;
  size_t lastPointerType = 0;
  for (size_t i = 0; i < instructions.size(); i++) {
    if (instructions[i].op == spv::Op::OpAccessChain)
      chain = i;
    if (instructions[i].op == spv::Op::OpTypePointer)
      lastPointerType = i;
  }

  // The chain's pointer type (UniformConstant image) was first needed by
  // the chain, after the variable's array pointer.
  ASSERT_NE(0u, chain) << describeSpirv(lowering.words);
  EXPECT_LT(lastPointerType, chain) << describeSpirv(lowering.words);
  // The function ends in OpLoad, OpReturn and OpFunctionEnd, so the third instruction from the end
  // is the load of the descriptor.
  EXPECT_EQ(spv::Op::OpLoad, instructions[instructions.size() - 3].op);
  // Operand 0 is the result id of the pointer type, but the result type of the access chain;
  // equality shows that the chain uses that last pointer type.
  EXPECT_EQ(instructions[lastPointerType].operands[0], instructions[chain].operands[0]);
}

// A module may depend on the program and the options but not on, say, addresses or the iteration
// order of a hash table. The text is parsed anew for both runs, so they share no program state.
TEST(SpirvBuilder, EqualProgramsGiveEqualModules) {
  const SpirvBuilder::Options options = {
    .includeDebugNames = true, .maxUniformBufferSize = 32, .maxUniformBufferCount = 2 };

  for (const char* text : { VertexProgram, PixelProgram, ComputeProgram }) {
    // The temporary program lives until the end of the full expression, so its builder is valid
    // during the call.
    Lowering first = lowerProgram(parseIr(text).builder, options);
    Lowering second = lowerProgram(parseIr(text).builder, options);
    ASSERT_TRUE(first.succeeded);
    EXPECT_EQ(first.words, second.words);
  }
}

// OpName must be present exactly when names are requested; the three programs contain DebugName
// lines to supply them.
TEST_P(SpirvBuilderPrograms, LowersToAValidModule) {
  const auto& [program, names] = GetParam();
  test::IrProgram p = parseIr(program.text);

  Lowering lowering = lowerProgram(p.builder, SpirvBuilder::Options { .includeDebugNames = names });
  ASSERT_TRUE(lowering.succeeded) << testing::PrintToString(lowering.errors) << "\n" << printIr(p.builder);
  EXPECT_EQ(names, !findInstructions(lowering.words, spv::Op::OpName).empty());

  // GTEST_SKIP returns from the test, so the checks that need no validator come first and still
  // count where spirv-val can't run.
  test::SpirvValidation validation = test::validateSpirv(lowering.words);
  if (!validation.ran)
    GTEST_SKIP() << "spirv-val runs in the host build only";
  EXPECT_TRUE(validation.passed) << validation.output << describeSpirv(lowering.words);
}

// Three programs times two settings give six tests, with suffixes such as vertex_plain and
// vertex_named.
INSTANTIATE_TEST_SUITE_P(Stages, SpirvBuilderPrograms, testing::Combine(
  testing::Values(
    ProgramCase { .name = "vertex", .text = VertexProgram },
    ProgramCase { .name = "pixel", .text = PixelProgram },
    ProgramCase { .name = "compute", .text = ComputeProgram }),
  testing::Bool()),
  [] (const auto& info) {
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_named" : "_plain");
  });
