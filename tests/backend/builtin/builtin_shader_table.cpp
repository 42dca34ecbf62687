/*
 * Builds a fixed table of small shader programs and turns a chosen one into a module. An entry
 * joins a name and layout flags to a generator that writes IR through a VexaBuiltInShaderBuilder
 * into an irkit Builder, and some entries add a check on the finished IR. A generator opens with
 * the begin call of its stage, then emits loads, conditional blocks and stores in order, because
 * code lands at the builder's cursor. It stops short of finish, which the caller must run next;
 * generateBuiltInShader does both steps on a fresh builder. The table is built once and handed out
 * as const.
 */
#include "backend/builtin/builtin_shader_table.h"

#include <gtest/gtest.h>

#include "backend/builtin/builtin_conditional.h"
#include "backend/builtin/builtin_descriptors.h"
#include "backend/builtin/builtin_helpers.h"
#include "backend/builtin/builtin_io.h"
#include "backend/builtin/builtin_vector_ops.h"

namespace vexa::test {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::BuiltIn;
using irkit::ir::InterpolationMode;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ScalarType;
using irkit::ir::SsaDef;
using irkit::ir::Type;

namespace {

const BasicType U32(ScalarType::U32);
const BasicType U32x2(ScalarType::U32, 2);
const BasicType U32x3(ScalarType::U32, 3);
const BasicType F32(ScalarType::F32);
const BasicType F32x2(ScalarType::F32, 2);
const BasicType F32x4(ScalarType::F32, 4);
const InterpolationMode Default = InterpolationMode(0);

// The compute clear: a value, an offset and an extent in push data, the
// store guarded by the extent. The coordinate has dimensions components and
// layered views take their layer from the last.
void generateClear(VexaBuiltInShaderBuilder& context, Builder& builder, VkImageViewType viewType, VkFormat format,
    uint32_t dimensions, bool layered) {
  // With one dimension the group is a single row: the extent test below then compares x alone, so
  // eight rows would all pass it and store the same element again.
  VexaBuiltInComputeIds ids = context.beginComputeShader(builder, 8, dimensions > 1 ? 8 : 1, 1);
  // A view type that no image can have marks the buffer cases, which need another declaration and
  // another store op.
  const bool buffer = viewType == VK_IMAGE_VIEW_TYPE_MAX_ENUM;
  const SsaDef resource = buffer
    ? declareBufferUav(builder, 0, "resource", format)
    : declareImageUav(builder, 0, "resource", viewType, format);
  const ScalarType scalar = getFormatScalarType(format, VK_IMAGE_ASPECT_COLOR_BIT);
  // The value has bytes 0 to 15 to itself, the offset takes 16 to 27 and the extent 32 to 43, so
  // whoever pushes the data must leave bytes 28 to 31 as a gap.
  const SsaDef value = context.loadPushData(builder, BasicType(scalar, 4), 0, "value");
  const SsaDef offset = context.loadPushData(builder, U32x3, 16, "offset");
  // A u32x3 at byte 28 would straddle a 16-byte boundary, which push data
  // allows only with scalar block layout.
  const SsaDef extent = context.loadPushData(builder, U32x3, 32, "extent");

  // Dispatches come in whole groups, so the last group can reach past the extent: a width of 10
  // takes two groups of 8, and ids 10 to 15 must store nothing. The test uses the id before the
  // offset is added, which makes the extent a size and not an end coordinate. What is emitted from
  // here on lands inside the block.
  beginConditionalBlock(builder, emitAllLessThan(builder, ids.globalId, extent, dimensions));
  // For layered views dimensions counts the layer too: a 2D array has 3, so components 0 and 1
  // address the texel and component 2 is the layer. A 3D image also has 3 but uses all of them as
  // coordinates.
  const uint32_t coordinates = layered ? dimensions - 1 : dimensions;
  const SsaDef at = builder.add(Op::IAdd(Type(U32x3), ids.globalId, offset));
  const SsaDef coord = extractComponents(builder, at, 0, coordinates);
  // Without layers this stays a null def, which still fills the layer's place among the operands
  // of the image store.
  const SsaDef layer = layered ? extractComponent(builder, at, coordinates) : SsaDef();
  const SsaDef texel = emitFormatComponents(builder, format, value);
  if (buffer) {
    builder.add(Op(OpCode::BufferStore, Type()).addOperand(resource).addOperand(coord).addOperand(texel)
      .addOperand(uint64_t(0)));
  } else {
    builder.add(Op(OpCode::ImageStore, Type()).addOperand(resource).addOperand(layer).addOperand(coord)
      .addOperand(texel));
  }
}

// Reads one texel of an image SRV at the fragment's integer coordinate.
SsaDef loadTexel(Builder& builder, SsaDef image, SsaDef coord, SsaDef layer, SsaDef sample, ScalarType scalar) {
  // A multisampled image has a single mip level and is addressed by sample instead, so the level
  // operand is null when a sample is given and the constant 0 when none is. The result has four
  // components whatever the format; callers narrow it to what their output takes.
  return builder.add(Op::ImageLoad(Type(BasicType(scalar, 4)), image, sample ? SsaDef() : builder.makeConstantU32(0),
    layer, coord, sample, SsaDef()));
}

// The fragment position as unsigned integers.
SsaDef fragmentCoord(VexaBuiltInShaderBuilder& context, Builder& builder) {
  // Pixel centres lie at half coordinates, and the conversion drops the fraction: a position of
  // (10.5, 3.5) becomes texel (10, 3).
  const SsaDef position = context.loadBuiltInInput(builder, F32x4, BuiltIn::Position, Default);
  return builder.add(Op::ConvertFtoI(Type(U32x2), extractComponents(builder, position, 0, 2)));
}

// Names must be unique, since a lookup returns the first match. They also serve as gtest parameter
// names, which may not repeat and may hold only letters, digits and underscores.
std::vector<BuiltInShaderCase> makeCases() {
  std::vector<BuiltInShaderCase> cases;

  struct ClearCase {
    const char* name;
    VkImageViewType viewType;
    VkFormat format;
    // Components of the thread id tested against the extent, with the layer counted in.
    uint32_t dimensions;
    bool layered;
  };
  const ClearCase clears[] = {
    { "meta_cs_clear_buffer_r32_uint", VK_IMAGE_VIEW_TYPE_MAX_ENUM, VK_FORMAT_R32_UINT, 1, false },
    { "meta_cs_clear_buffer_r8g8b8a8_unorm", VK_IMAGE_VIEW_TYPE_MAX_ENUM, VK_FORMAT_R8G8B8A8_UNORM, 1, false },
    { "meta_cs_clear_image_1d_r16g16_sint", VK_IMAGE_VIEW_TYPE_1D, VK_FORMAT_R16G16_SINT, 1, false },
    { "meta_cs_clear_image_2d_r8g8b8a8_unorm", VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 2, false },
    { "meta_cs_clear_image_2d_r32g32b32a32_sfloat", VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R32G32B32A32_SFLOAT, 2, false },
    { "meta_cs_clear_image_3d_r32g32b32a32_sfloat", VK_IMAGE_VIEW_TYPE_3D, VK_FORMAT_R32G32B32A32_SFLOAT, 3, false },
    { "meta_cs_clear_image_1d_array_r32_uint", VK_IMAGE_VIEW_TYPE_1D_ARRAY, VK_FORMAT_R32_UINT, 2, true },
    { "meta_cs_clear_image_2d_array_r16g16b16a16_uint", VK_IMAGE_VIEW_TYPE_2D_ARRAY,
      VK_FORMAT_R16G16B16A16_UINT, 3, true },
  };
  // The last entry of the array must stay one whose shader has no floats, because its check is
  // attached through cases.back() right after this loop.
  for (const ClearCase& clear : clears) {
    // The lambda copies the entry: it is called long after makeCases has returned, when the local
    // array no longer exists.
    cases.push_back({ clear.name, 0, [clear] (VexaBuiltInShaderBuilder& context, Builder& builder) {
      generateClear(context, builder, clear.viewType, clear.format, clear.dimensions, clear.layered);
    }, nullptr });
  }

  // Nothing but integers: the float mode goes.
  cases.back().check = [] (const Builder& builder) {
    // Opening the shader writes a SetFpMode, as the goldens of the shape tests show, so a count of
    // zero means that finishing removed it.
    EXPECT_EQ(0u, countOps(builder, OpCode::SetFpMode));
  };

  // Layout flag 1 goes with the two cases that load heap samplers; the others pass 0.
  cases.push_back({ "meta_ps_blit_2d_linear", 1, [] (VexaBuiltInShaderBuilder& context, Builder& builder) {
    context.beginPixelShader(builder);
    const SsaDef image = declareImageSrv(builder, 0, "srcImage", VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM,
      VK_IMAGE_ASPECT_COLOR_BIT, VK_SAMPLE_COUNT_1_BIT);
    const SsaDef sampler = context.loadHeapSampler(builder, 0, "filter");
    const SsaDef coord = context.loadInput(builder, F32x2, 0, "coord", Default);
    // Operands are told apart by position, so those not used are filled with null. The third is
    // the layer, null for a plain 2D view, and the fourth the coordinate.
    const SsaDef color = builder.add(Op(OpCode::ImageSample, Type(F32x4)).addOperand(image).addOperand(sampler)
      .addOperand(SsaDef()).addOperand(coord).addOperand(SsaDef()).addOperand(SsaDef()).addOperand(SsaDef())
      .addOperand(SsaDef()).addOperand(SsaDef()).addOperand(SsaDef()).addOperand(SsaDef()));
    context.storeOutput(builder, 0, emitFormatComponents(builder, VK_FORMAT_R8G8B8A8_UNORM, color), "color");
  }, [] (const Builder& builder) {
    // The sample id nobody read is gone with its declaration.
    EXPECT_EQ(0u, countOps(builder, OpCode::DclInputBuiltIn));
    EXPECT_EQ(1u, countOps(builder, OpCode::DclSampler));
  } });

  cases.push_back({ "meta_ps_blit_2d_array_two_samplers", 1,
      [] (VexaBuiltInShaderBuilder& context, Builder& builder) {
    context.beginPixelShader(builder);
    const SsaDef image = declareImageSrv(builder, 0, "srcImage", VK_IMAGE_VIEW_TYPE_2D_ARRAY,
      VK_FORMAT_B8G8R8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, VK_SAMPLE_COUNT_1_BIT);
    const SsaDef nearest = context.loadHeapSampler(builder, 0, "nearest");
    // Each sampler is picked by a u32 index in push data, so the second index starts 4 bytes after
    // the first.
    const SsaDef linear = context.loadHeapSampler(builder, 4, "linear");
    const SsaDef coord = context.loadInput(builder, BasicType(ScalarType::F32, 3), 0, "coord", Default);
    // The layer travels as a float in the third component, the form in which
    // meta_vs_fullscreen_layered writes its coord output.
    const SsaDef layer = extractComponent(builder, coord, 2);
    const SsaDef uv = extractComponents(builder, coord, 0, 2);
    SsaDef texels[2];
    for (uint32_t i = 0; i < 2; i++) {
      texels[i] = builder.add(Op(OpCode::ImageSample, Type(F32x4)).addOperand(image)
        .addOperand(i ? linear : nearest).addOperand(layer).addOperand(uv).addOperand(SsaDef())
        .addOperand(builder.makeConstantF32(0.0f)).addOperand(SsaDef()).addOperand(SsaDef())
        .addOperand(SsaDef()).addOperand(SsaDef()).addOperand(SsaDef()));
    }
    // Adding the two results keeps both samples in use, so that neither sampler index can be
    // dropped as unread.
    context.storeOutput(builder, 0, builder.add(Op::FAdd(Type(F32x4), texels[0], texels[1])), "color");
  }, [] (const Builder& builder) {
    // Both samplers come out of one declared heap and differ only in the index, hence one sampler
    // declaration but two push data members.
    EXPECT_EQ(1u, countOps(builder, OpCode::DclSampler));
    EXPECT_EQ(2u, countOps(builder, OpCode::DclPushData));
  } });

  cases.push_back({ "meta_ps_copy_image_2d_d32_sfloat", 0, [] (VexaBuiltInShaderBuilder& context, Builder& builder) {
    context.beginPixelShader(builder);
    const SsaDef image = declareImageSrv(builder, 0, "src", VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_D32_SFLOAT,
      VK_IMAGE_ASPECT_DEPTH_BIT, VK_SAMPLE_COUNT_1_BIT);
    // The two null defs are the layer and the sample: the view has neither, so the load reads mip
    // level 0.
    const SsaDef texel = loadTexel(builder, image, fragmentCoord(context, builder), SsaDef(), SsaDef(),
      ScalarType::F32);
    context.storeBuiltInOutput(builder, BuiltIn::Depth, emitFormatComponents(builder, VK_FORMAT_D32_SFLOAT, texel));
  }, nullptr });

  cases.push_back({ "meta_ps_copy_image_2d_array_d24_unorm_s8_uint_msx4", 0,
      [] (VexaBuiltInShaderBuilder& context, Builder& builder) {
    // Both loads below take this sample id, so depth and stencil come from the same sample of the
    // source.
    const SsaDef sample = context.beginPixelShader(builder);
    const SsaDef depth = declareImageSrv(builder, 0, "src", VK_IMAGE_VIEW_TYPE_2D_ARRAY,
      VK_FORMAT_D24_UNORM_S8_UINT, VK_IMAGE_ASPECT_DEPTH_BIT, VK_SAMPLE_COUNT_4_BIT);
    // A view that is read in a shader can show only one aspect of a depth-stencil image, so
    // stencil needs a second resource at binding 1. It is read as unsigned integers, depth as
    // floats.
    const SsaDef stencil = declareImageSrv(builder, 1, "src_stencil", VK_IMAGE_VIEW_TYPE_2D_ARRAY,
      VK_FORMAT_D24_UNORM_S8_UINT, VK_IMAGE_ASPECT_STENCIL_BIT, VK_SAMPLE_COUNT_4_BIT);
    const SsaDef layer = context.loadPushData(builder, U32, 0, "layer");
    const SsaDef coord = fragmentCoord(context, builder);
    const SsaDef d = loadTexel(builder, depth, coord, layer, sample, ScalarType::F32);
    const SsaDef s = loadTexel(builder, stencil, coord, layer, sample, ScalarType::U32);
    // Each aspect arrives in the first component of its own load, and both built-in outputs take a
    // scalar.
    context.storeBuiltInOutput(builder, BuiltIn::Depth, extractComponent(builder, d, 0));
    context.storeBuiltInOutput(builder, BuiltIn::StencilRef, extractComponent(builder, s, 0));
  }, [] (const Builder& builder) {
    // The sample id that is read stays, beside the position.
    EXPECT_EQ(2u, countOps(builder, OpCode::DclInputBuiltIn));
  } });

  cases.push_back({ "meta_ps_copy_image_2d_r32_uint_msx4", 0,
      [] (VexaBuiltInShaderBuilder& context, Builder& builder) {
    const SsaDef sample = context.beginPixelShader(builder);
    // The aspect is left at 0 here, while the other color images name the color bit, so the table
    // covers both ways to call this.
    const SsaDef image = declareImageSrv(builder, 0, "src", VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R32_UINT, 0,
      VK_SAMPLE_COUNT_4_BIT);
    // Using the sample id makes the stage run once per sample, so each of the four samples copies
    // its own texel.
    const SsaDef texel = loadTexel(builder, image, fragmentCoord(context, builder), SsaDef(), sample,
      ScalarType::U32);
    context.storeOutput(builder, 0, emitFormatComponents(builder, VK_FORMAT_R32_UINT, texel), "color");
  }, nullptr });

  // Flat integer input from the vertex stage and a conditional discard in
  // two nested blocks, after which every invocation writes.
  cases.push_back({ "meta_ps_nested_demote", 0, [] (VexaBuiltInShaderBuilder& context, Builder& builder) {
    const SsaDef sample = context.beginPixelShader(builder);
    // The requested mode does not hold for an integer: the builder declares the input flat in a
    // pixel stage.
    const SsaDef index = context.loadInput(builder, U32, 1, "index", InterpolationMode::Sample);
    const SsaDef coord = context.loadInput(builder, F32x2, 0, "coord", Default);
    const SsaDef outer = beginConditionalBlock(builder,
      builder.add(Op::ULt(Type(ScalarType::Bool), sample, builder.makeConstantU32(2))));
    // Only the load lands inside the outer block; the declaration is placed ahead of the function
    // with the others.
    const SsaDef limit = context.loadPushData(builder, U32, 0, "limit");
    // Demotes when sample is below 2 and index is above limit: sample 1 with limit 4 and index 5
    // is discarded, sample 3 with the same values is not.
    beginConditionalBlock(builder, builder.add(Op::ULt(Type(ScalarType::Bool), limit, index)));
    builder.add(Op(OpCode::Demote, Type()));
    // The returned def is the label where the outer block rejoins. Without this step the store
    // would stay in the innermost block, behind the demote, and the other invocations would write
    // no color.
    builder.setCursor(outer);
    context.storeOutput(builder, 0, emitConcat(builder, coord, coord), "color");
  }, [] (const Builder& builder) {
    EXPECT_EQ(2u, countOps(builder, OpCode::BranchConditional));
    EXPECT_EQ(1u, countOps(builder, OpCode::Demote));
  } });

  cases.push_back({ "meta_ps_copy_input_attachment_2d_to_2d_r8g8b8a8_uint_rt1", 0,
      [] (VexaBuiltInShaderBuilder& context, Builder& builder) {
    context.beginPixelShader(builder);
    const SsaDef attachment = declareInputTarget(builder, 0, "input", 1, VK_FORMAT_R8G8B8A8_UINT, 1);
    // The load takes operand 0 of the op that declareInputTarget returned, not the returned def
    // itself. It has no coordinate, since an input attachment is read at the fragment's own
    // position.
    const SsaDef texel = builder.add(Op(OpCode::InputTargetLoad, Type(BasicType(ScalarType::U32, 4)))
      .addOperand(builder.getOp(attachment).getOperandDef(0)).addOperand(SsaDef()));
    context.storeOutput(builder, 0, emitFormatComponents(builder, VK_FORMAT_R8G8B8A8_UINT, texel), "color");
  }, nullptr });

  cases.push_back({ "meta_ps_copy_buffer_to_image_2d_r16g16_sfloat", 0,
      [] (VexaBuiltInShaderBuilder& context, Builder& builder) {
    context.beginPixelShader(builder);
    const SsaDef buffer = declareBufferSrv(builder, 0, "buf", VK_FORMAT_R16G16_SFLOAT);
    const SsaDef coord = fragmentCoord(context, builder);
    const SsaDef pitch = context.loadPushData(builder, U32, 0, "pitch");
    // The pitch counts elements, not bytes, because the typed buffer is indexed by element: with a
    // pitch of 100, pixel (3, 2) reads element 2 * 100 + 3 = 203.
    const SsaDef row = builder.add(Op::IMul(Type(U32), extractComponent(builder, coord, 1), pitch));
    const SsaDef element = builder.add(Op::IAdd(Type(U32), row, extractComponent(builder, coord, 0)));
    const SsaDef texel = builder.add(Op(OpCode::BufferLoad, Type(F32x4)).addOperand(buffer).addOperand(element)
      .addOperand(uint64_t(0)));
    context.storeOutput(builder, 0, emitFormatComponents(builder, VK_FORMAT_R16G16_SFLOAT, texel), "color");
  }, nullptr });

  cases.push_back({ "meta_ps_structured_copy", 0, [] (VexaBuiltInShaderBuilder& context, Builder& builder) {
    context.beginPixelShader(builder);
    const SsaDef source = declareStructuredBufferSrv(builder, 0, "src_buf", BasicType(ScalarType::U32, 4));
    // Only x selects the element, so every row of the target shows the same elements.
    const SsaDef element = extractComponent(builder, fragmentCoord(context, builder), 0);
    const SsaDef texel = builder.add(Op(OpCode::BufferLoad, Type(BasicType(ScalarType::U32, 4)))
      .addOperand(source).addOperand(element).addOperand(uint64_t(0)));
    context.storeOutput(builder, 0, texel, "color");
  }, nullptr });

  cases.push_back({ "meta_vs_fullscreen", 0, [] (VexaBuiltInShaderBuilder& context, Builder& builder) {
    const VexaBuiltInFullscreenVertex vertex = context.beginFullscreenVertexShader(builder);
    // The position is already written by the begin call; only the coordinate is left to the
    // generator.
    context.storeOutput(builder, 0, vertex.coord, "coord");
  }, [] (const Builder& builder) {
    // Only the vertex index is read.
    EXPECT_EQ(1u, countOps(builder, OpCode::DclInputBuiltIn));
  } });

  cases.push_back({ "meta_vs_fullscreen_layered", 0, [] (VexaBuiltInShaderBuilder& context, Builder& builder) {
    const VexaBuiltInFullscreenVertex vertex = context.beginFullscreenVertexShader(builder);
    const SsaDef layer = context.loadPushData(builder, F32, 0, "layer");
    context.storeOutput(builder, 0, emitConcat(builder, vertex.coord, layer), "coord");
    // The instance id picks the target layer, so one instanced draw can cover several layers.
    context.storeBuiltInOutput(builder, BuiltIn::LayerIndex, vertex.instanceId);
  }, [] (const Builder& builder) {
    // One is the position that the begin call stores, the other the layer index.
    EXPECT_EQ(2u, countOps(builder, OpCode::DclOutputBuiltIn));
  } });

  cases.push_back({ "meta_cs_copy_image_to_buffer_3d_r8_unorm", 0,
      [] (VexaBuiltInShaderBuilder& context, Builder& builder) {
    const VexaBuiltInComputeIds ids = context.beginComputeShader(builder, 4, 4, 4);
    const SsaDef buffer = declareBufferUav(builder, 0, "buf", VK_FORMAT_R8_UNORM);
    const SsaDef image = declareImageSrv(builder, 1, "img", VK_IMAGE_VIEW_TYPE_3D, VK_FORMAT_R8_UNORM,
      VK_IMAGE_ASPECT_COLOR_BIT, VK_SAMPLE_COUNT_1_BIT);
    const SsaDef extent = context.loadPushData(builder, U32x3, 0, "extent");
    // The test guards the image load as well as the store, since ids past the extent would address
    // texels outside the copied region.
    beginConditionalBlock(builder, emitAllLessThan(builder, ids.globalId, extent, 3));
    const SsaDef texel = loadTexel(builder, image, ids.globalId, SsaDef(), SsaDef(), ScalarType::F32);
    const SsaDef x = extractComponent(builder, ids.globalId, 0);
    const SsaDef y = extractComponent(builder, ids.globalId, 1);
    const SsaDef width = extractComponent(builder, extent, 0);
    const SsaDef element = builder.add(Op::IAdd(Type(U32), builder.add(Op::IMul(Type(U32), y, width)), x));
    builder.add(Op(OpCode::BufferStore, Type()).addOperand(buffer).addOperand(element)
      .addOperand(emitFormatComponents(builder, VK_FORMAT_R8_UNORM, texel)).addOperand(uint64_t(0)));
  }, nullptr });

  cases.push_back({ "meta_cs_broadcast", 0, [] (VexaBuiltInShaderBuilder& context, Builder& builder) {
    const VexaBuiltInComputeIds ids = context.beginComputeShader(builder, 64, 1, 1);
    const SsaDef buffer = declareBufferUav(builder, 0, "dst_buf", VK_FORMAT_R32G32B32A32_UINT);
    const SsaDef count = context.loadPushData(builder, U32, 0, "count");
    // With one component the scalars are compared directly. For a count of 8, index 5 stores (5,
    // 5, 5, 5) in element 5 and indices 8 to 63 store nothing.
    beginConditionalBlock(builder, emitAllLessThan(builder, ids.localIndex, count, 1));
    builder.add(Op(OpCode::BufferStore, Type()).addOperand(buffer).addOperand(ids.localIndex)
      .addOperand(emitBroadcast(builder, BasicType(ScalarType::U32, 4), ids.localIndex)).addOperand(uint64_t(0)));
  }, nullptr });

  return cases;
}

}  // namespace

const std::vector<BuiltInShaderCase>& getBuiltInShaderCases() {
  // Built on the first call and kept until exit, so references to the table and the pointers that
  // findBuiltInShaderCase returns stay valid.
  static const std::vector<BuiltInShaderCase> cases = makeCases();
  return cases;
}

const BuiltInShaderCase* findBuiltInShaderCase(const std::string& name) {
  for (const BuiltInShaderCase& c : getBuiltInShaderCases()) {
    // The left side is a std::string, so this compares the text and not the pointers.
    if (name == c.name)
      return &c;
  }
  return nullptr;
}

std::vector<uint32_t> generateBuiltInShader(const BuiltInShaderCase& c, const std::string& name,
    VexaBuiltInShaderSink& sink) {
  // The name passed in replaces the one in the table and may be empty. Context and builder are new
  // on each call, so repeated calls share nothing but the sink.
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(c.layoutFlags), name, sink);
  Builder builder;
  c.generate(context, builder);
  return context.finish(builder);
}

uint32_t countOps(const Builder& builder, OpCode opCode) {
  uint32_t count = 0;
  // Walks the whole program, declarations as well as code; the null def after the last op ends the
  // loop, and an empty builder gives 0.
  for (SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def))
    count += builder.getOp(def).getOpCode() == opCode ? 1u : 0u;
  return count;
}

}  // namespace vexa::test
