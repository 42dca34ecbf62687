/*
 * Generates the compute shader that copies a box of elements between two packed buffer layouts.
 * Each invocation adds its global id to both offsets, turns the two positions into linear element
 * indices with emitLinearIndex, then loads one texel and stores it.
 */
#include "backend/builtin/meta_copy_packed_shader.h"

#include "backend/builtin/builtin_conditional.h"
#include "backend/builtin/builtin_descriptors.h"
#include "backend/builtin/builtin_shader_builder.h"
#include "backend/builtin/builtin_vector_ops.h"
#include "backend/builtin/meta_copy_vertex_stage.h"

namespace vexa {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ScalarType;
using irkit::ir::SsaDef;
using irkit::ir::Type;

std::vector<uint32_t> generatePackedCopyShader(uint8_t layoutFlags, VexaBuiltInShaderSink& sink) {
  Builder builder;
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(layoutFlags), VexaMetaPackedCopyShaderName, sink);
  const VexaBuiltInComputeIds ids = context.beginComputeShader(builder, VexaMetaPackedCopyWorkgroupSize, 1, 1);
  // Only the u32 texel type of the format matters to the shader.
  const SsaDef dst = declareBufferUav(builder, 0, "dst_buf", VK_FORMAT_R32G32B32A32_UINT);
  const SsaDef src = declareBufferSrv(builder, 1, "src_buf", VK_FORMAT_R32G32B32A32_UINT);

  const BasicType u32x2(ScalarType::U32, 2);
  const BasicType u32x3(ScalarType::U32, 3);
  const SsaDef dstOffset = context.loadPushData(builder, u32x3, 0, "dst_offset");
  const SsaDef dstLayout = context.loadPushData(builder, u32x2, 12, "dst_layout");
  const SsaDef srcOffset = context.loadPushData(builder, u32x3, 20, "src_offset");
  const SsaDef srcLayout = context.loadPushData(builder, u32x2, 32, "src_layout");
  const SsaDef extent = context.loadPushData(builder, u32x3, 40, "extent");

  // Dispatches come in whole groups of 64, so some invocations may lie outside the box. An extent
  // of 100 in x takes 2 groups, and the last 28 of the 128 invocations must not write.
  beginConditionalBlock(builder, emitAllLessThan(builder, ids.globalId, extent, 3));
  const SsaDef srcPos = builder.add(Op::IAdd(Type(u32x3), srcOffset, ids.globalId));
  const SsaDef dstPos = builder.add(Op::IAdd(Type(u32x3), dstOffset, ids.globalId));
  // The index is x + rowLength * (y + rows * z). Position (3, 2, 1) in layout (16, 8) gives 2 + 1
  // * 8 = 10, then 3 + 10 * 16 = 163. The empty start means no base is added, so the offsets must
  // already include it, in elements and not bytes.
  const SsaDef srcIndex = emitLinearIndex(builder, srcPos, SsaDef(), srcLayout);
  const SsaDef dstIndex = emitLinearIndex(builder, dstPos, SsaDef(), dstLayout);
  const SsaDef value = builder.add(Op(OpCode::BufferLoad, Type(BasicType(ScalarType::U32, 4)))
                                       .addOperand(src).addOperand(srcIndex).addOperand(uint64_t(0)));
  builder.add(Op(OpCode::BufferStore, Type()).addOperand(dst).addOperand(dstIndex).addOperand(value)
                  .addOperand(uint64_t(0)));
  return context.finish(builder);
}

}  // namespace vexa
