// Image loads, stores, sampling, gathers and queries, the sparse residency
// test and input-attachment reads.

#include "irkit/spirv/spirv_builder.h"

#include "irkit/spirv/spirv_rules.h"
#include "irkit/spirv/spirv_words.h"

namespace irkit::spirv {

using ir::OpCode;
using ir::ResourceKind;

namespace {

// Components of an image's size, without the layer count.
uint32_t getSizeComponentCount(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::Image2D:
    case ResourceKind::Image2DArray:
    case ResourceKind::Image2DMS:
    case ResourceKind::Image2DMSArray:
    // The size query reports width and height for a cube and no face count, hence two components.
    case ResourceKind::ImageCube:
    case ResourceKind::ImageCubeArray:
      return 2;
    case ResourceKind::Image3D:
      return 3;
    default:
      return 1;
  }
}

bool isSparse(const ir::Op& op) {
  return hasAnyFlag(op.getFlags(), ir::OpFlag::SparseFeedback);
}

}

// Appends the layer as the last component, where SPIR-V expects it: a two-component F32 coordinate
// plus a layer becomes a three-component F32 vector. Without a layer the coordinate's own id is
// returned and nothing is emitted. The layer must already have the coordinate's scalar type, since
// OpCompositeConstruct converts nothing.
uint32_t SpirvBuilder::emitImageCoordinate(ir::SsaDef coordinate, ir::SsaDef layer) {
  if (!layer)
    return getIdForDef(coordinate);

  ir::BasicType basic = m_builder.getOp(coordinate).getType().getBaseType(0);
  if (basic.getVectorSize() >= 4u)
    fail("Coordinate of ", basic, " leaves no room for the layer");

  ir::BasicType layered(basic.getBaseType(), basic.getVectorSize() + 1u);
  uint32_t id = allocateId();
  pushInstruction(m_code, spv::Op::OpCompositeConstruct, getTypeId(ir::Type(layered)), id,
    getIdForDef(coordinate), getIdForDef(layer));
  return id;
}

// Goes from the op to its descriptor load and on to the declaration, whose opcode picks the
// instruction family: a DclUav is a storage image and is read, anything else is fetched as a
// sampled image.
void SpirvBuilder::emitImageLoad(const ir::Op& op) {
  const ir::Op& descriptor = getDescriptorLoad(op);
  const ir::Op& declaration = m_builder.getOperandOp(descriptor, 0);
  bool isUav = declaration.getOpCode() == OpCode::DclUav;

  if (isSparse(op))
    enableCapability(spv::Capability::SparseResidency);

  SpirvImageOperands imageOperands;
  if (isUav)
    addUavTexelOperands(imageOperands.mask, declaration, op, m_shaderStage);

  // Optional operands arrive as null defs when absent. The mask bit and the id have to be set
  // together, because each of these bits announces one id behind the mask.
  if (ir::SsaDef mip = op.getOperandDef(1)) {
    imageOperands.set(spv::ImageOperandsMask::Lod);
    imageOperands.lodId = getIdForDef(mip);
  }
  if (ir::SsaDef sample = op.getOperandDef(4)) {
    imageOperands.set(spv::ImageOperandsMask::Sample);
    imageOperands.sampleId = getIdForDef(sample);
  }
  if (ir::SsaDef offset = op.getOperandDef(5)) {
    imageOperands.set(spv::ImageOperandsMask::ConstOffset);
    imageOperands.constOffsetId = getIdForDef(offset);
  }

  uint32_t coordinateId = emitImageCoordinate(op.getOperandDef(3), op.getOperandDef(2));

  // The sparse forms return a struct of residency code and texel. The op's type is passed on
  // unchanged as the result type, so it must already have that shape.
  spv::Op opcode = isUav
    ? (isSparse(op) ? spv::Op::OpImageSparseRead : spv::Op::OpImageRead)
    : (isSparse(op) ? spv::Op::OpImageSparseFetch : spv::Op::OpImageFetch);

  uint32_t id = getIdForDef(op.getDef());
  SpirvOperandWords operands = { getTypeId(op.getType()), id, getIdForDef(descriptor.getDef()), coordinateId };
  imageOperands.push(operands);
  emitCode(opcode, operands);

  emitDebugName(op.getDef(), id);
}

// There is no mip operand here, so layer and coordinate are operands 1 and 2, against 2 and 3 in
// emitImageLoad. OpImageWrite has no result, hence no id and no debug name.
void SpirvBuilder::emitImageStore(const ir::Op& op) {
  const ir::Op& descriptor = getDescriptorLoad(op);
  const ir::Op& declaration = m_builder.getOperandOp(descriptor, 0);

  SpirvImageOperands imageOperands;
  addNonPrivateTexelOperand(imageOperands.mask, declaration, m_shaderStage);

  uint32_t coordinateId = emitImageCoordinate(op.getOperandDef(2), op.getOperandDef(1));

  SpirvOperandWords operands = { getIdForDef(descriptor.getDef()), coordinateId, getIdForDef(op.getOperandDef(3)) };
  imageOperands.push(operands);
  emitCode(spv::Op::OpImageWrite, operands);
}

// A single query returns size and layer count in one vector, which is then taken apart and rebuilt
// as the {size, layers} struct. An Image2DArray queries 2 + 1 = 3 components: 0 and 1 form the
// size, 2 is the layer count. An Image2D queries two, and its layer count is the constant 1.
void SpirvBuilder::emitImageQuerySize(const ir::Op& op) {
  const ir::Op& descriptor = getDescriptorLoad(op);
  const ir::Op& declaration = m_builder.getOperandOp(descriptor, 0);
  const ir::Type& type = op.getType();

  if (type.isArrayType() || type.getStructMemberCount() != 2u)
    fail("Image size query without a {size, layers} result");

  enableCapability(spv::Capability::ImageQuery);

  bool hasKind = declaration.getOperandCount() >= 5u;
  ResourceKind kind = getResourceKind(declaration);
  uint32_t sizeCount = hasKind ? getSizeComponentCount(kind) : 1u;
  bool arrayed = hasKind && ir::isArrayedResource(kind);

  ir::BasicType sizeType = type.getBaseType(0);
  ir::BasicType layerType = type.getBaseType(1);
  ir::BasicType queryType(sizeType.getBaseType(), sizeCount + (arrayed ? 1u : 0u));
  uint32_t queryTypeId = getTypeId(ir::Type(queryType));

  // Only sampled images with mip levels take a level; buffers and
  // multisampled images have none.
  bool hasLevels = declaration.getOpCode() == OpCode::DclSrv && kind != ResourceKind::BufferTyped
    && kind != ResourceKind::Image2DMS && kind != ResourceKind::Image2DMSArray;

  uint32_t queryId = allocateId();
  // The two instructions are not interchangeable: the Lod form requires a level operand, the other
  // has no place for one, so operand 1 is not read in the second branch.
  if (hasLevels) {
    pushInstruction(m_code, spv::Op::OpImageQuerySizeLod, queryTypeId, queryId, getIdForDef(descriptor.getDef()),
      getIdForDef(op.getOperandDef(1)));
  } else {
    pushInstruction(m_code, spv::Op::OpImageQuerySize, queryTypeId, queryId, getIdForDef(descriptor.getDef()));
  }

  uint32_t sizeId = queryId;
  uint32_t layersId = 0;

  if (arrayed) {
    uint32_t sizeTypeId = getTypeId(ir::Type(sizeType));
    sizeId = allocateId();
    // OpVectorShuffle can only produce a vector, so a size of one component is extracted as a
    // scalar instead.
    if (sizeCount == 1u) {
      pushInstruction(m_code, spv::Op::OpCompositeExtract, sizeTypeId, sizeId, queryId, 0u);
    } else {
      // The shuffle wants two source vectors, so queryId fills both places. Only the indices below
      // sizeCount are picked, which drops the layer count at the end.
      SpirvOperandWords operands = { sizeTypeId, sizeId, queryId, queryId };
      for (uint32_t i = 0; i < sizeCount; i++)
        operands.push_back(i);
      emitCode(spv::Op::OpVectorShuffle, operands);
    }

    layersId = allocateId();
    // Components count from zero, so sizeCount is also the index just behind the size.
    pushInstruction(m_code, spv::Op::OpCompositeExtract, getTypeId(ir::Type(layerType)), layersId, queryId, sizeCount);
  } else {
    // The struct needs its second member even when the image has no layers. No IR constant stands
    // behind this value, so a temporary Op of the layer type carries the 1.
    ir::Op one(OpCode::Constant, ir::Type(layerType));
    one.addOperand(uint64_t(1));
    uint32_t literalIndex = 0;
    layersId = defineBasicConstant(layerType, one, literalIndex);
  }

  uint32_t id = getIdForDef(op.getDef());
  pushInstruction(m_code, spv::Op::OpCompositeConstruct, getTypeId(type), id, sizeId, layersId);
  emitDebugName(op.getDef(), id);
}

void SpirvBuilder::emitImageQueryMips(const ir::Op& op) {
  enableCapability(spv::Capability::ImageQuery);

  uint32_t id = getIdForDef(op.getDef());
  pushInstruction(m_code, spv::Op::OpImageQueryLevels, getTypeId(op.getType()), id,
    getIdForDef(getDescriptorLoad(op).getDef()));
  emitDebugName(op.getDef(), id);
}

void SpirvBuilder::emitImageQuerySamples(const ir::Op& op) {
  enableCapability(spv::Capability::ImageQuery);

  uint32_t id = getIdForDef(op.getDef());
  pushInstruction(m_code, spv::Op::OpImageQuerySamples, getTypeId(op.getType()), id,
    getIdForDef(getDescriptorLoad(op).getDef()));
  emitDebugName(op.getDef(), id);
}

// Gathers the optional operands before choosing the opcode, because their presence decides it:
// sparse or not, depth compare or not, explicit or implicit level, eight combinations in all.
void SpirvBuilder::emitImageSample(const ir::Op& op) {
  uint32_t sampledImageId = emitSampledImage(op.getOperandDef(0), op.getOperandDef(1));
  uint32_t coordinateId = emitImageCoordinate(op.getOperandDef(3), op.getOperandDef(2));

  SpirvImageOperands imageOperands;
  if (ir::SsaDef offset = op.getOperandDef(4)) {
    imageOperands.set(spv::ImageOperandsMask::ConstOffset);
    imageOperands.constOffsetId = getIdForDef(offset);
  }
  if (ir::SsaDef lod = op.getOperandDef(5)) {
    imageOperands.set(spv::ImageOperandsMask::Lod);
    imageOperands.lodId = getIdForDef(lod);
  }
  if (ir::SsaDef bias = op.getOperandDef(6)) {
    // A bias shifts the level derived from the derivatives, so SPIR-V accepts it only with the
    // implicit-level opcodes and it must not come together with a level or gradients.
    imageOperands.set(spv::ImageOperandsMask::Bias);
    imageOperands.biasId = getIdForDef(bias);
  }
  if (ir::SsaDef minLod = op.getOperandDef(7)) {
    enableCapability(spv::Capability::MinLod);
    imageOperands.set(spv::ImageOperandsMask::MinLod);
    imageOperands.minLodId = getIdForDef(minLod);
  }
  // Both gradients share one mask bit that announces two ids, so they are used only as a pair.
  if (op.getOperandDef(8) && op.getOperandDef(9)) {
    imageOperands.set(spv::ImageOperandsMask::Grad);
    imageOperands.gradXId = getIdForDef(op.getOperandDef(8));
    imageOperands.gradYId = getIdForDef(op.getOperandDef(9));
  }

  // The ExplicitLod opcodes require Lod or Grad and the ImplicitLod ones accept neither, so the
  // mask can only be tested once both have had their chance to be set.
  bool explicitLod = imageOperands.mask
    & uint32_t(spv::ImageOperandsMask::Lod | spv::ImageOperandsMask::Grad);
  ir::SsaDef depthReference = op.getOperandDef(10);

  if (isSparse(op))
    enableCapability(spv::Capability::SparseResidency);

  spv::Op opcode;
  if (!depthReference) {
    opcode = isSparse(op)
      ? (explicitLod ? spv::Op::OpImageSparseSampleExplicitLod : spv::Op::OpImageSparseSampleImplicitLod)
      : (explicitLod ? spv::Op::OpImageSampleExplicitLod : spv::Op::OpImageSampleImplicitLod);
  } else {
    opcode = isSparse(op)
      ? (explicitLod ? spv::Op::OpImageSparseSampleDrefExplicitLod : spv::Op::OpImageSparseSampleDrefImplicitLod)
      : (explicitLod ? spv::Op::OpImageSampleDrefExplicitLod : spv::Op::OpImageSampleDrefImplicitLod);
  }

  uint32_t id = getIdForDef(op.getDef());
  SpirvOperandWords operands = { getTypeId(op.getType()), id, sampledImageId, coordinateId };
  // The reference belongs between the coordinate and the image operands, so it must be pushed
  // before them.
  if (depthReference)
    operands.push_back(getIdForDef(depthReference));
  imageOperands.push(operands);
  emitCode(opcode, operands);

  emitDebugName(op.getDef(), id);
}

void SpirvBuilder::emitImageGather(const ir::Op& op) {
  uint32_t sampledImageId = emitSampledImage(op.getOperandDef(0), op.getOperandDef(1));
  uint32_t coordinateId = emitImageCoordinate(op.getOperandDef(3), op.getOperandDef(2));

  SpirvImageOperands imageOperands;
  if (ir::SsaDef offset = op.getOperandDef(4)) {
    // ConstOffset has to name a constant. An offset computed at run time goes in as Offset
    // instead, which requires the ImageGatherExtended capability.
    if (m_builder.getOp(offset).getOpCode() == OpCode::Constant) {
      imageOperands.set(spv::ImageOperandsMask::ConstOffset);
      imageOperands.constOffsetId = getIdForDef(offset);
    } else {
      enableCapability(spv::Capability::ImageGatherExtended);
      imageOperands.set(spv::ImageOperandsMask::Offset);
      imageOperands.offsetId = getIdForDef(offset);
    }
  }

  ir::SsaDef depthReference = op.getOperandDef(5);

  if (isSparse(op))
    enableCapability(spv::Capability::SparseResidency);

  spv::Op opcode = depthReference
    ? (isSparse(op) ? spv::Op::OpImageSparseDrefGather : spv::Op::OpImageDrefGather)
    : (isSparse(op) ? spv::Op::OpImageSparseGather : spv::Op::OpImageGather);

  uint32_t id = getIdForDef(op.getDef());
  SpirvOperandWords operands = { getTypeId(op.getType()), id, sampledImageId, coordinateId };
  // Both gather forms fill this slot: the depth form with the reference, the plain form with the
  // component to gather. That component is a literal in the IR but an id in SPIR-V, hence the
  // constant. Operand 6 is not read for a depth gather.
  operands.push_back(depthReference ? getIdForDef(depthReference)
    : getConstantU32Id(uint32_t(op.getOperand(6).getValue())));
  imageOperands.push(operands);
  emitCode(opcode, operands);

  emitDebugName(op.getDef(), id);
}

// The coordinate skips emitImageCoordinate because OpImageQueryLod takes it without an array
// layer.
void SpirvBuilder::emitImageComputeLod(const ir::Op& op) {
  enableCapability(spv::Capability::ImageQuery);
  uint32_t sampledImageId = emitSampledImage(op.getOperandDef(0), op.getOperandDef(1));

  uint32_t id = getIdForDef(op.getDef());
  pushInstruction(m_code, spv::Op::OpImageQueryLod, getTypeId(op.getType()), id, sampledImageId,
    getIdForDef(op.getOperandDef(2)));
  emitDebugName(op.getDef(), id);
}

// Operand 0 is the residency code that a sparse access returned, not the image; the instruction
// turns it into a boolean.
void SpirvBuilder::emitCheckSparseAccess(const ir::Op& op) {
  uint32_t id = getIdForDef(op.getDef());
  pushInstruction(m_code, spv::Op::OpImageSparseTexelsResident, getTypeId(op.getType()), id,
    getIdForDef(op.getOperandDef(0)));
  emitDebugName(op.getDef(), id);
}

// Operand 0 is the declaration itself, not a descriptor load as in the other image ops, so the
// image is loaded right here, once for each InputTargetLoad.
void SpirvBuilder::emitInputTargetLoad(const ir::Op& op) {
  const ir::Op& declaration = m_builder.getOperandOp(op, 0);
  if (declaration.getOpCode() != OpCode::DclInputTarget)
    fail("InputTargetLoad from ", declaration.getDef(), ", which is no DclInputTarget");

  uint32_t imageId = allocateId();
  pushInstruction(m_code, spv::Op::OpLoad, getDescriptorType(declaration.getDef()), imageId,
    getIdForDef(declaration.getDef()));

  // Attachments are read at the fragment's own position.
  uint32_t zeroId = getConstantI32(0);
  // Coordinates of a subpass image are offsets from the current fragment, so the signed pair (0,
  // 0) selects its own pixel. The 2 passed to getConstantId matches the two component ids in
  // words.
  SpirvConstantKey origin = {
    .op = spv::Op::OpConstantComposite,
    .typeId = getTypeId(ir::Type(ir::BasicType(ir::ScalarType::I32, 2))),
    .words = { zeroId, zeroId } };
  uint32_t coordinateId = getConstantId(origin, 2);

  SpirvImageOperands imageOperands;
  if (ir::SsaDef sample = op.getOperandDef(1)) {
    imageOperands.set(spv::ImageOperandsMask::Sample);
    imageOperands.sampleId = getIdForDef(sample);
  }

  uint32_t id = getIdForDef(op.getDef());
  SpirvOperandWords operands = { getTypeId(op.getType()), id, imageId, coordinateId };
  imageOperands.push(operands);
  emitCode(spv::Op::OpImageRead, operands);

  emitDebugName(op.getDef(), id);
}

}
