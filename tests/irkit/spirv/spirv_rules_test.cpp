/*
 * Checks the rules that map IR scopes, memory types, flags and opcodes to SPIR-V values, without
 * lowering a shader. Ops are built directly in the tests, with just as many operands as the rule
 * under test reads, and each result is compared with a literal. Several tests also cover input
 * that lacks an operand or has an unlisted value, since the rules answer those with a default.
 */
#include <gtest/gtest.h>

#include "irkit/spirv/spirv_rules.h"

using namespace irkit;
using namespace irkit::spirv;
using irkit::ir::OpCode;
using irkit::ir::OpFlag;
using irkit::ir::ShaderStage;
using irkit::ir::UavFlag;

TEST(SpirvRules, ScopesTranslateAndWiden) {
  EXPECT_EQ(spv::Scope::Invocation, translateScope(ir::Scope::Thread));
  // SPIR-V has no quad scope, so Quad takes the next wider one, Subgroup.
  EXPECT_EQ(spv::Scope::Subgroup, translateScope(ir::Scope::Quad));
  EXPECT_EQ(spv::Scope::Subgroup, translateScope(ir::Scope::Subgroup));
  EXPECT_EQ(spv::Scope::Workgroup, translateScope(ir::Scope::Workgroup));
  EXPECT_EQ(spv::Scope::QueueFamily, translateScope(ir::Scope::Global));
  // A value outside the enum falls back to the narrowest scope, Invocation.
  EXPECT_EQ(spv::Scope::Invocation, translateScope(ir::Scope(9)));

  // The numeric values of spv::Scope do not follow width: Device is 1, Subgroup 3 and QueueFamily
  // 5. Taking the larger or smaller number would therefore fail one of these checks.
  EXPECT_EQ(spv::Scope::Device, widestScope(spv::Scope::Subgroup, spv::Scope::Device));
  EXPECT_EQ(spv::Scope::QueueFamily, widestScope(spv::Scope::QueueFamily, spv::Scope::Workgroup));
  EXPECT_EQ(spv::Scope::Workgroup, widestScope(spv::Scope::Invocation, spv::Scope::Workgroup));
  EXPECT_EQ(spv::Scope::Subgroup, widestScope(spv::Scope::Subgroup, spv::Scope::Invocation));
  // CrossDevice does not win here, although it is the widest scope in SPIR-V.
  EXPECT_EQ(spv::Scope::Invocation, widestScope(spv::Scope::Invocation, spv::Scope::CrossDevice));
}

// Access is looked at before coherence: a read-only UAV stays at Invocation even when it is
// Coherent. Without flags the stage decides, giving Workgroup for compute and Invocation for pixel
// shaders.
TEST(SpirvRules, UavMemoryScopeFollowsAccessAndStage) {
  EXPECT_EQ(spv::Scope::Invocation, getUavMemoryScope(UavFlag::ReadOnly | UavFlag::Coherent, ShaderStage::Compute));
  EXPECT_EQ(spv::Scope::Invocation, getUavMemoryScope(UavFlag::WriteOnly, ShaderStage::Compute));
  EXPECT_EQ(spv::Scope::QueueFamily, getUavMemoryScope(UavFlag::Coherent, ShaderStage::Pixel));
  EXPECT_EQ(spv::Scope::Workgroup, getUavMemoryScope(UavFlag(0), ShaderStage::Compute));
  EXPECT_EQ(spv::Scope::Invocation, getUavMemoryScope(UavFlag(0), ShaderStage::Pixel));
}

TEST(SpirvRules, MemorySemanticsCoverTheMemoryTypes) {
  using M = spv::MemorySemanticsMask;
  // With no memory type there is nothing to order, so the requested ordering is dropped too.
  EXPECT_EQ(0u, getMemorySemantics(ir::MemoryType(0), M::AcquireRelease));
  // 0x6108 is MakeVisible 0x4000, MakeAvailable 0x2000, WorkgroupMemory 0x100 and AcquireRelease
  // 0x8. UAVs replace 0x100 by ImageMemory 0x800 and UniformMemory 0x40, as they can be images or
  // buffers.
  EXPECT_EQ(0x6108u, getMemorySemantics(ir::MemoryType::Lds, M::AcquireRelease));
  EXPECT_EQ(0x6848u, getMemorySemantics(ir::MemoryType::Uav, M::AcquireRelease));
  EXPECT_EQ(0x6948u, getMemorySemantics(ir::MemoryType::Lds | ir::MemoryType::Uav, M::AcquireRelease));
  // Acquire (0x2) comes with MakeVisible only and Release (0x4) with MakeAvailable only;
  // AcquireRelease above has both.
  EXPECT_EQ(0x4102u, getMemorySemantics(ir::MemoryType::Lds, M::Acquire));
  EXPECT_EQ(0x2844u, getMemorySemantics(ir::MemoryType::Uav, M::Release));
}

TEST(SpirvRules, FastMathModeFollowsTheFlags) {
  // The default 0x70008 permits reciprocal, contraction, reassociation and transformation. NoNan,
  // NoInf and NoSz add 1, 2 and 4, which gives 0x7000f.
  EXPECT_EQ(0x70008u, getFpFastMathMode(OpFlag(0)));
  EXPECT_EQ(0x7000fu, getFpFastMathMode(OpFlag::NoNan | OpFlag::NoInf | OpFlag::NoSz));
  // Precise removes the default permissions but keeps those stated by flags: NoInf 2 plus NoSz 4
  // gives 6.
  EXPECT_EQ(0u, getFpFastMathMode(OpFlag::Precise));
  EXPECT_EQ(6u, getFpFastMathMode(OpFlag::Precise | OpFlag::NoInf | OpFlag::NoSz));
}

TEST(SpirvRules, FloatModeOpsAreFloatArithmeticAndComparisons) {
  struct FloatModeCase {
    OpCode opCode;
    ir::ScalarType type;
    bool expected;
  };

  // Both opcode and type count: IAdd typed F32 and FAdd typed U32 are rejected. Comparisons such
  // as FLt return Bool and still qualify, while FIsNan with the same type does not.
  const FloatModeCase cases[] = {
    { .opCode = OpCode::FAdd, .type = ir::ScalarType::F32, .expected = true },
    { .opCode = OpCode::FSgn, .type = ir::ScalarType::F16, .expected = true },
    { .opCode = OpCode::FLt, .type = ir::ScalarType::Bool, .expected = true },
    { .opCode = OpCode::FMin, .type = ir::ScalarType::MinF16, .expected = true },
    { .opCode = OpCode::FIsNan, .type = ir::ScalarType::Bool, .expected = false },
    { .opCode = OpCode::FDot, .type = ir::ScalarType::F32, .expected = false },
    { .opCode = OpCode::FPow, .type = ir::ScalarType::F32, .expected = false },
    { .opCode = OpCode::IAdd, .type = ir::ScalarType::F32, .expected = false },
    { .opCode = OpCode::FAdd, .type = ir::ScalarType::U32, .expected = false },
  };

  for (const FloatModeCase& c : cases)
    EXPECT_EQ(c.expected, isFloatModeOp(ir::Op(c.opCode, c.type))) << c.opCode << " " << c.type;

  // An array result is no float arithmetic, even when its elements are F32.
  EXPECT_FALSE(isFloatModeOp(ir::Op(OpCode::FAdd, ir::Type(ir::ScalarType::F32).addArrayDimension(2))));
}

TEST(SpirvRules, PatchConstantIoIsPerPatch) {
  // Operand 0 is an empty definition in the entry point's place, so that the built-in lands at
  // operand 1.
  auto builtIn = [] (OpCode opCode, ir::BuiltIn value) {
    return ir::Op(opCode, ir::ScalarType::F32).addOperand(ir::SsaDef()).addOperand(value);
  };
  ir::Op output(OpCode::DclOutput, ir::BasicType(ir::ScalarType::F32, 4));
  ir::Op perPoint(OpCode::DclOutput, ir::Type(ir::BasicType(ir::ScalarType::F32, 4)).addArrayDimension(3));
  ir::Op input(OpCode::DclInput, ir::BasicType(ir::ScalarType::F32, 4));

  // A hull output with an array dimension has one element per control point; without one it
  // belongs to the patch. The domain shader sees such values as inputs, so the same declaration
  // changes its answer with stage and direction.
  EXPECT_TRUE(isPatchConstantIo(output, ShaderStage::Hull));
  EXPECT_FALSE(isPatchConstantIo(perPoint, ShaderStage::Hull));
  EXPECT_FALSE(isPatchConstantIo(input, ShaderStage::Hull));
  EXPECT_TRUE(isPatchConstantIo(input, ShaderStage::Domain));
  EXPECT_FALSE(isPatchConstantIo(output, ShaderStage::Domain));
  EXPECT_FALSE(isPatchConstantIo(output, ShaderStage::Vertex));
  EXPECT_TRUE(isPatchConstantIo(builtIn(OpCode::DclOutputBuiltIn, ir::BuiltIn::TessFactorOuter), ShaderStage::Hull));
  EXPECT_TRUE(isPatchConstantIo(builtIn(OpCode::DclInputBuiltIn, ir::BuiltIn::TessFactorInner), ShaderStage::Domain));
  // Position has no array dimension here either, so for built-ins the value decides and not the
  // shape.
  EXPECT_FALSE(isPatchConstantIo(builtIn(OpCode::DclOutputBuiltIn, ir::BuiltIn::Position), ShaderStage::Hull));
}

TEST(SpirvRules, AccessChainsAndStorageClasses) {
  EXPECT_EQ(spv::Op::OpAccessChain, getAccessChainOpcode(ir::Op(OpCode::LdsLoad, ir::ScalarType::U32)));
  EXPECT_EQ(spv::Op::OpInBoundsAccessChain,
    getAccessChainOpcode(ir::Op(OpCode::LdsLoad, ir::ScalarType::U32).setFlags(OpFlag::InBounds)));

  EXPECT_EQ(spv::StorageClass::Function, getStorageClass(OpCode::ParamLoad));
  EXPECT_EQ(spv::StorageClass::Private, getStorageClass(OpCode::TmpStore));
  EXPECT_EQ(spv::StorageClass::Private, getStorageClass(OpCode::ScratchLoad));
  EXPECT_EQ(spv::StorageClass::Workgroup, getStorageClass(OpCode::LdsStore));
  EXPECT_EQ(spv::StorageClass::PushConstant, getStorageClass(OpCode::PushDataLoad));
  EXPECT_EQ(spv::StorageClass::UniformConstant, getStorageClass(OpCode::InputTargetLoad));
  EXPECT_EQ(spv::StorageClass::Input, getStorageClass(OpCode::InputLoad));
  EXPECT_EQ(spv::StorageClass::Output, getStorageClass(OpCode::OutputStore));
  // An opcode that accesses no memory gets the default, UniformConstant.
  EXPECT_EQ(spv::StorageClass::UniformConstant, getStorageClass(OpCode::FAdd));
}

TEST(SpirvRules, UavTexelOperandsFollowVisibility) {
  constexpr uint32_t NonPrivate = uint32_t(spv::ImageOperandsMask::NonPrivateTexel);
  constexpr uint32_t Volatile = uint32_t(spv::ImageOperandsMask::VolatileTexel);

  // Five operands come before the flags, as in the text form: entry point, space, register, count
  // and kind. Leaving one out would shift the flags to a position where they are not read as
  // flags.
  auto uav = [] (uint32_t flags) {
    ir::Op op(OpCode::DclUav, ir::ScalarType::F32);
    for (uint64_t operand : { 0ull, 0ull, 0ull, 1ull, 5ull })
      op.addOperand(operand);
    return op.addOperand(uint64_t(flags));
  };
  ir::Op plainRead(OpCode::ImageLoad, ir::ScalarType::F32);
  ir::Op preciseRead = ir::Op(OpCode::ImageLoad, ir::ScalarType::F32).setFlags(OpFlag::Precise);

  struct TexelCase {
    ir::Op declaration;
    // Points to one of the two reads above, which outlive the table.
    const ir::Op* access;
    ShaderStage stage;
    uint32_t texel;
    uint32_t nonPrivate;
  };

  // Has no operands at all and must behave like flags 0, so the last row expects NonPrivate in a
  // compute shader.
  ir::Op noFlags(OpCode::DclUav, ir::ScalarType::F32);
  // NonPrivate appears exactly where the UAV memory scope is wider than Invocation: coherent
  // access, or no flags in compute. Volatile needs a Precise read and a UAV that is not read-only,
  // so flags 2 yield 0 and flags 4 yield Volatile alone.
  const TexelCase cases[] = {
    { .declaration = uav(2), .access = &preciseRead, .stage = ShaderStage::Compute, .texel = 0, .nonPrivate = 0 },
    { .declaration = uav(4), .access = &preciseRead, .stage = ShaderStage::Compute, .texel = Volatile,
      .nonPrivate = 0 },
    { .declaration = uav(4), .access = &plainRead, .stage = ShaderStage::Compute, .texel = 0, .nonPrivate = 0 },
    { .declaration = uav(1), .access = &plainRead, .stage = ShaderStage::Pixel, .texel = NonPrivate,
      .nonPrivate = NonPrivate },
    { .declaration = uav(0), .access = &plainRead, .stage = ShaderStage::Pixel, .texel = 0, .nonPrivate = 0 },
    { .declaration = uav(0), .access = &preciseRead, .stage = ShaderStage::Compute, .texel = NonPrivate | Volatile,
      .nonPrivate = NonPrivate },
    { .declaration = noFlags, .access = &plainRead, .stage = ShaderStage::Compute, .texel = NonPrivate,
      .nonPrivate = NonPrivate },
  };

  for (const TexelCase& c : cases) {
    uint32_t mask = 0;
    addUavTexelOperands(mask, c.declaration, *c.access, c.stage);
    EXPECT_EQ(c.texel, mask) << getUavFlags(c.declaration) << " " << c.stage;

    // Cleared so that the second check sees only the bits of its own call.
    mask = 0;
    addNonPrivateTexelOperand(mask, c.declaration, c.stage);
    EXPECT_EQ(c.nonPrivate, mask) << getUavFlags(c.declaration) << " " << c.stage;
  }
}

TEST(SpirvRules, BufferBlocksAreReachedThroughPointers) {
  // The kind is the fifth operand of SRV and UAV declarations, so four placeholders go first.
  auto view = [] (OpCode opCode, ir::ResourceKind kind) {
    ir::Op op(opCode, ir::ScalarType::U32);
    for (uint64_t operand : { 0ull, 0ull, 0ull, 1ull })
      op.addOperand(operand);
    return op.addOperand(kind);
  };

  EXPECT_TRUE(isBufferBlockDescriptor(ir::Op(OpCode::DclCbv, ir::ScalarType::F32)));
  EXPECT_TRUE(isBufferBlockDescriptor(ir::Op(OpCode::DclUavCounter, ir::ScalarType::U32)));
  EXPECT_TRUE(isBufferBlockDescriptor(view(OpCode::DclSrv, ir::ResourceKind::BufferRaw)));
  EXPECT_TRUE(isBufferBlockDescriptor(view(OpCode::DclUav, ir::ResourceKind::BufferStructured)));
  // A typed buffer is accessed as a texel image, not through a pointer to a block, although it is
  // a buffer too.
  EXPECT_FALSE(isBufferBlockDescriptor(view(OpCode::DclUav, ir::ResourceKind::BufferTyped)));
  EXPECT_FALSE(isBufferBlockDescriptor(view(OpCode::DclSrv, ir::ResourceKind::Image2D)));
  // A view that lacks the kind operand is not taken for a buffer block.
  EXPECT_FALSE(isBufferBlockDescriptor(ir::Op(OpCode::DclSrv, ir::ScalarType::U32)));
  EXPECT_FALSE(isBufferBlockDescriptor(ir::Op(OpCode::DclSampler, ir::ScalarType::U32)));
}
