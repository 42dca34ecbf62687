// The pixel stage of scaled blits from multisampled sources. The samples of
// each source texel are laid out as a small grid of sub-texels, one sample
// per cell by a fixed table, so the source reads like an image of higher
// resolution, filtered with one tap (nearest) or four (bilinear). The taps
// run in a structured loop the generator builds itself, as the built-in
// shaders get no control-flow passes.

#include "backend/builtin/meta_blit_shaders.h"

#include <cstring>

#include "backend/builtin/builtin_conditional.h"
#include "backend/builtin/builtin_helpers.h"

namespace vexa {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::Construct;
using irkit::ir::InterpolationMode;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ScalarType;
using irkit::ir::SsaDef;
using irkit::ir::Type;

namespace {

// The sample in each cell of a texel's grid, row by row, one 4-bit field
// per cell from the lowest bits up.
struct VexaMetaBlitSampleGrid {
  uint32_t samples;
  uint32_t gridWidth;
  uint32_t gridHeight;
  uint64_t sampleMap;
};

constexpr VexaMetaBlitSampleGrid SampleGrids[] = {
    {1, 1, 1, 0x0},
    {2, 2, 1, 0x1},
    {4, 2, 2, 0x3210},
    {8, 4, 2, 0x26147035},
    {16, 4, 4, 0xE58B602C3714D9AFull},
};

// Unknown counts read sample 0 of a 1 x 1 grid.
const VexaMetaBlitSampleGrid& findSampleGrid(uint32_t samples) {
  for (const VexaMetaBlitSampleGrid& grid : SampleGrids) {
    if (grid.samples == samples)
      return grid;
  }
  return SampleGrids[0];
}

uint32_t log2Of(uint32_t powerOfTwo) {
  uint32_t result = 0;
  while ((1u << result) < powerOfTwo)
    result++;
  return result;
}

SsaDef makeVectorConstant(Builder& builder, ScalarType scalar, uint64_t x, uint64_t y) {
  return builder.add(Op(OpCode::Constant, Type(BasicType(scalar, 2))).addOperand(x).addOperand(y));
}

uint64_t f32Bits(float value) {
  uint32_t bits = 0;
  static_assert(sizeof(bits) == sizeof(value));
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

}  // namespace

std::vector<uint32_t> createBlitMultisamplePixelShader(const VexaMetaBlitPipelineKey& key,
                                                       VkImageAspectFlags aspect, uint8_t layoutFlags,
                                                       VexaBuiltInShaderSink& sink) {
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(layoutFlags), getBlitShaderName(key, "ps"), sink);
  Builder builder;
  const auto [src, args] = beginBlitPixelShader(builder, context, key, aspect);
  // Interpolated per sample, so a multisampled destination gets a
  // coordinate for each of its samples.
  const SsaDef coord = context.loadInput(builder, BasicType(ScalarType::F32, 2), 0, "coord",
                                         InterpolationMode::Sample);

  const VexaMetaBlitSampleGrid& grid = findSampleGrid(key.srcSamples);
  const Type i32(ScalarType::I32);
  const Type u32(ScalarType::U32);
  const Type f32(ScalarType::F32);
  const Type i32x2(BasicType(ScalarType::I32, 2));
  const Type u32x2(BasicType(ScalarType::U32, 2));
  const Type f32x2(BasicType(ScalarType::F32, 2));
  const SsaDef scaled = builder.add(Op::FMul(f32x2, coord,
      builder.add(Op(OpCode::Constant, f32x2).addOperand(f32Bits(float(grid.gridWidth)))
                      .addOperand(f32Bits(float(grid.gridHeight))))));
  const SsaDef base = builder.add(Op::ConvertFtoI(i32x2, scaled));

  // Integer texels cannot be weighted: they take the nearest cell.
  const ScalarType scalar = getFormatScalarType(key.format, aspect);
  const bool linear = key.mode == VexaMetaBlitMode::Linear && scalar == ScalarType::F32;
  const SsaDef frac = linear ? builder.add(Op::FFract(f32x2, scaled)) : SsaDef();
  const int32_t taps = linear ? 4 : 1;
  const Type texelType(BasicType(scalar, 4));
  const SsaDef layer = emitBlitLoadLayer(builder, key, args);

  // The last cell of the source: taps beyond the right or bottom edge
  // read the edge instead of past it.
  const SsaDef size = builder.add(Op(OpCode::ImageQuerySize,
      Type().addStructMember(BasicType(ScalarType::U32, 2)).addStructMember(BasicType(ScalarType::U32)))
      .addOperand(src).addOperand(builder.makeConstantU32(0)));
  const SsaDef cells = builder.add(Op::IMul(u32x2, builder.add(Op::CompositeExtract(u32x2, size,
      builder.makeConstantU32(0))), makeVectorConstant(builder, ScalarType::U32, grid.gridWidth, grid.gridHeight)));
  const SsaDef lastCell = builder.add(Op::ISub(i32x2, builder.add(Op::Cast(i32x2, cells)),
      makeVectorConstant(builder, ScalarType::I32, 1, 1)));

  // Blocks of the loop, made before any of their code.
  const SsaDef merge = builder.add(Op::Label());
  const SsaDef continueBlock = builder.addBefore(merge, Op::Label());
  const SsaDef body = builder.addBefore(continueBlock, Op::Label());
  const SsaDef header = builder.addBefore(body, Op(OpCode::Label, Type()).addOperand(merge)
      .addOperand(continueBlock).addOperand(Construct::StructuredLoop));
  const SsaDef entryBranch = builder.addBefore(header, Op::Branch(header));
  builder.addAfter(continueBlock, Op::Branch(header));
  const SsaDef entry = findEnclosingLabel(builder, entryBranch);

  builder.setCursor(header);
  const SsaDef i0 = builder.makeConstantI32(0);
  const SsaDef a0 = builder.makeConstantZero(texelType);
  const SsaDef iPhi = builder.add(Op(OpCode::Phi, i32).addOperand(entry).addOperand(i0));
  const SsaDef accPhi = builder.add(Op(OpCode::Phi, texelType).addOperand(entry).addOperand(a0));
  builder.add(Op::Branch(body));

  // One tap: cell base + (i & 1, i >> 1).
  builder.setCursor(body);
  const SsaDef ox = builder.add(Op::IAnd(i32, iPhi, builder.makeConstantI32(1)));
  const SsaDef oy = builder.add(Op::SShr(i32, iPhi, builder.makeConstantI32(1)));
  SsaDef pos = builder.add(Op::IAdd(i32x2, base, builder.add(Op::CompositeConstruct(i32x2, ox, oy))));
  pos = builder.add(Op::SMin(i32x2, builder.add(Op::SMax(i32x2, pos, makeVectorConstant(builder, ScalarType::I32,
      0, 0))), lastCell));
  const SsaDef cell = builder.add(Op::IAnd(u32x2, builder.add(Op::Cast(u32x2, pos)),
      makeVectorConstant(builder, ScalarType::U32, grid.gridWidth - 1, grid.gridHeight - 1)));
  const SsaDef cx = builder.add(Op::CompositeExtract(u32, cell, builder.makeConstantU32(0)));
  const SsaDef cy = builder.add(Op::CompositeExtract(u32, cell, builder.makeConstantU32(1)));
  const SsaDef index = builder.add(Op::IAdd(u32, cx, builder.add(Op::IMul(u32, cy,
      builder.makeConstantU32(grid.gridWidth)))));
  // The 64-bit table as two 32-bit halves, so no device needs 64-bit
  // integers for it.
  const SsaDef bit = builder.add(Op::IMul(u32, index, builder.makeConstantU32(4)));
  const SsaDef half = builder.add(Op::Select(u32,
      builder.add(Op::ULt(Type(ScalarType::Bool), bit, builder.makeConstantU32(32))),
      builder.makeConstantU32(uint32_t(grid.sampleMap)), builder.makeConstantU32(uint32_t(grid.sampleMap >> 32))));
  const SsaDef sample = builder.add(Op::IAnd(u32, builder.add(Op::UShr(u32, half,
      builder.add(Op::IAnd(u32, bit, builder.makeConstantU32(31))))), builder.makeConstantU32(15)));
  const SsaDef texel = builder.add(Op::SShr(i32x2, pos, makeVectorConstant(builder, ScalarType::I32,
      log2Of(grid.gridWidth), log2Of(grid.gridHeight))));
  SsaDef value = builder.add(Op::ImageLoad(texelType, src, SsaDef(), layer, texel, sample, SsaDef()));
  if (linear) {
    const Type boolType(ScalarType::Bool);
    const SsaDef one = builder.makeConstantF32(1.0f);
    const SsaDef fx = builder.add(Op::CompositeExtract(f32, frac, builder.makeConstantU32(0)));
    const SsaDef fy = builder.add(Op::CompositeExtract(f32, frac, builder.makeConstantU32(1)));
    const SsaDef wx = builder.add(Op::Select(f32, builder.add(Op::INe(boolType, ox, builder.makeConstantI32(0))),
        fx, builder.add(Op::FSub(f32, one, fx))));
    const SsaDef wy = builder.add(Op::Select(f32, builder.add(Op::INe(boolType, oy, builder.makeConstantI32(0))),
        fy, builder.add(Op::FSub(f32, one, fy))));
    const SsaDef w = builder.add(Op::FMul(f32, wx, wy));
    value = builder.add(Op::FMul(texelType, value, builder.add(Op::CompositeConstruct(texelType, w, w, w, w))));
  }
  const SsaDef acc = scalar == ScalarType::F32 ? builder.add(Op::FAdd(texelType, accPhi, value))
                                                : builder.add(Op::IAdd(texelType, accPhi, value));
  const SsaDef next = builder.add(Op::IAdd(i32, iPhi, builder.makeConstantI32(1)));
  builder.add(Op::BranchConditional(builder.add(Op::SLt(Type(ScalarType::Bool), next,
      builder.makeConstantI32(taps))), continueBlock, merge));

  builder.setCursor(merge);
  builder.rewriteOp(iPhi, Op(OpCode::Phi, i32).addOperand(entry).addOperand(i0)
      .addOperand(continueBlock).addOperand(next));
  builder.rewriteOp(accPhi, Op(OpCode::Phi, texelType).addOperand(entry).addOperand(a0)
      .addOperand(continueBlock).addOperand(acc));
  storeBlitOutput(builder, context, key.format, aspect, acc);
  return context.finish(builder);
}

}  // namespace vexa
