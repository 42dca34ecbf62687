// Descriptor, shared-memory and scratch declarations, and DescriptorLoad.

#include "irkit/spirv/spirv_builder.h"

#include "irkit/spirv/spirv_rules.h"
#include "irkit/spirv/spirv_words.h"

namespace irkit::spirv {

using ir::OpCode;
using ir::ResourceKind;

namespace {

// The descriptor kind that the mapping is told about, by declaration.
ir::ScalarType getResourceClass(OpCode opCode) {
  // The class comes from the declaring op, not from its register. A counter therefore has a class
  // of its own and can be mapped apart from the UAV whose register it shares.
  switch (opCode) {
    case OpCode::DclSampler: return ir::ScalarType::Sampler;
    case OpCode::DclCbv: return ir::ScalarType::Cbv;
    case OpCode::DclSrv: return ir::ScalarType::Srv;
    case OpCode::DclUav: return ir::ScalarType::Uav;
    case OpCode::DclUavCounter: return ir::ScalarType::UavCounter;
    case OpCode::DclInputTarget: return ir::ScalarType::InputTarget;
    default: return ir::ScalarType::Unknown;
  }
}

// One row of the image table: the parts of OpTypeImage that follow from the resource kind alone.
// Texel type, sampled and format depend on the declaration and are added in emitDclSrvUav. The
// empty rows keep the later ones at their kind's value, so a new kind needs its row at the
// matching place.
struct ImageShape {
  spv::Dim dim;
  uint32_t arrayed;
  uint32_t multisampled;
  spv::Capability srvCapability;
  spv::Capability uavCapability;
};

// Indexed by ResourceKind; the two block kinds never reach it. Shader
// stands for "no further capability", since it is always enabled.
constexpr ImageShape ImageShapes[] = {
  { .dim = spv::Dim::Buffer, .arrayed = 0, .multisampled = 0,
    .srvCapability = spv::Capability::SampledBuffer, .uavCapability = spv::Capability::ImageBuffer },
  { },
  { },
  { .dim = spv::Dim::Dim1D, .arrayed = 0, .multisampled = 0,
    .srvCapability = spv::Capability::Sampled1D, .uavCapability = spv::Capability::Image1D },
  { .dim = spv::Dim::Dim1D, .arrayed = 1, .multisampled = 0,
    .srvCapability = spv::Capability::Sampled1D, .uavCapability = spv::Capability::Image1D },
  { .dim = spv::Dim::Dim2D, .arrayed = 0, .multisampled = 0,
    .srvCapability = spv::Capability::Shader, .uavCapability = spv::Capability::Shader },
  { .dim = spv::Dim::Dim2D, .arrayed = 1, .multisampled = 0,
    .srvCapability = spv::Capability::Shader, .uavCapability = spv::Capability::Shader },
  { .dim = spv::Dim::Dim2D, .arrayed = 0, .multisampled = 1,
    .srvCapability = spv::Capability::Shader, .uavCapability = spv::Capability::Shader },
  { .dim = spv::Dim::Dim2D, .arrayed = 1, .multisampled = 1,
    .srvCapability = spv::Capability::Shader, .uavCapability = spv::Capability::Shader },
  { .dim = spv::Dim::Cube, .arrayed = 0, .multisampled = 0,
    .srvCapability = spv::Capability::Shader, .uavCapability = spv::Capability::Shader },
  { .dim = spv::Dim::Cube, .arrayed = 1, .multisampled = 0,
    .srvCapability = spv::Capability::SampledCubeArray, .uavCapability = spv::Capability::SampledCubeArray },
  { .dim = spv::Dim::Dim3D, .arrayed = 0, .multisampled = 0,
    .srvCapability = spv::Capability::Shader, .uavCapability = spv::Capability::Shader },
};

// The texel format of a fixed-format UAV, by the declaration's scalar.
spv::ImageFormat getFixedImageFormat(ir::ScalarType type) {
  // Unknown is a real answer for the caller: it either leaves the image without a format or, for
  // atomics, makes the declaration fail.
  switch (type) {
    case ir::ScalarType::I32: return spv::ImageFormat::R32i;
    case ir::ScalarType::I64: return spv::ImageFormat::R64i;
    case ir::ScalarType::U32: return spv::ImageFormat::R32ui;
    case ir::ScalarType::U64: return spv::ImageFormat::R64ui;
    case ir::ScalarType::F32: return spv::ImageFormat::R32f;
    default: return spv::ImageFormat::Unknown;
  }
}

}

void SpirvBuilder::emitDclSampler(const ir::Op& op) {
  uint32_t typeId = getSamplerTypeId();
  // Records the type of a single descriptor, not of the array that emitDescriptorVariable may put
  // around it, because a DescriptorLoad addresses or loads one element.
  m_descriptorTypes[op.getDef()] = typeId;
  emitDescriptorVariable(op, typeId, spv::StorageClass::UniformConstant);
}

// The storage class depends on m_storageBufferCbvs, so that set must be complete before the first
// CBV is declared. A later change would leave the variable in one class and the pointers into it
// in another.
void SpirvBuilder::emitDclCbv(const ir::Op& op) {
  uint32_t blockId = defineBufferBlock(op);
  m_descriptorTypes[op.getDef()] = blockId;

  spv::StorageClass storageClass = isStorageBufferCbv(op)
    ? spv::StorageClass::StorageBuffer : spv::StorageClass::Uniform;
  emitDescriptorVariable(op, blockId, storageClass);
}

void SpirvBuilder::emitDclSrvUav(const ir::Op& op) {
  bool isUav = op.getOpCode() == OpCode::DclUav;
  ResourceKind kind = getResourceKind(op);

  // Structured and raw buffers become storage blocks, reached through a pointer. Everything below
  // this branch is an image type, loaded as a value.
  if (kind == ResourceKind::BufferStructured || kind == ResourceKind::BufferRaw) {
    uint32_t blockId = defineBufferBlock(op);
    m_descriptorTypes[op.getDef()] = blockId;
    emitDescriptorVariable(op, blockId, spv::StorageClass::StorageBuffer);
    return;
  }

  // The kind comes from a literal in the IR, so it is checked before it indexes the table.
  if (uint32_t(kind) >= std::size(ImageShapes))
    fail("Unsupported resource kind ", kind);

  const ir::Type& type = op.getType();
  const ImageShape& shape = ImageShapes[uint32_t(kind)];
  enableCapability(isUav ? shape.uavCapability : shape.srvCapability);

  // Sampled is 2 for an image used as storage and 1 for one that is read with a sampler or
  // fetched. The format starts as Unknown, which is what an SRV keeps.
  SpirvImageTypeKey key = {
    .sampledTypeId = getTexelTypeId(type),
    .dim = shape.dim,
    .arrayed = shape.arrayed,
    .multisampled = shape.multisampled,
    .sampled = isUav ? 2u : 1u,
    .format = spv::ImageFormat::Unknown,
  };

  if (isUav) {
    ir::UavFlag flags = getUavFlags(op);
    ir::ScalarType texel = type.getBaseType(0).getBaseType();
    // A fixed format follows from the texel scalar: a U32 UAV gets R32ui. A scalar without an
    // entry, such as a 16-bit one, stays Unknown and is treated as formatless below.
    if (hasAnyFlag(flags, ir::UavFlag::FixedFormat)) {
      key.format = getFixedImageFormat(texel);
    } else if (hasTexelAtomic(op)) {
      // Vulkan reaches a texel for an atomic only in an image of stated
      // format, while only loads mark a UAV fixed-format: its scalar says
      // which format.
      key.format = getFixedImageFormat(texel);
      if (key.format == spv::ImageFormat::Unknown)
        fail("Atomic on ", op.getDef(), ", a UAV of ", texel, " texels, which have no format atomics may use");
    }

    // Tested after both branches, since either can choose a 64-bit format.
    if (key.format == spv::ImageFormat::R64i || key.format == spv::ImageFormat::R64ui)
      enableCapability(spv::Capability::Int64ImageEXT);

    // An image without a stated format needs a capability for each direction it is used in. A
    // WriteOnly UAV asks only for writing, a ReadOnly one only for reading, and one with neither
    // flag for both.
    if (key.format == spv::ImageFormat::Unknown) {
      if (!hasAnyFlag(flags, ir::UavFlag::WriteOnly))
        enableCapability(spv::Capability::StorageImageReadWithoutFormat);
      if (!hasAnyFlag(flags, ir::UavFlag::ReadOnly))
        enableCapability(spv::Capability::StorageImageWriteWithoutFormat);
    }
  }

  // The type is looked up only now because the format is part of the key: a U32 image with R32ui
  // and one without a format are different types.
  uint32_t imageTypeId = getImageTypeId(key);
  m_descriptorTypes[op.getDef()] = imageTypeId;
  emitDescriptorVariable(op, imageTypeId, spv::StorageClass::UniformConstant);
}

// The counter value is wrapped in a block because a storage buffer variable has to point to a
// struct; the value itself is member 0. defineStructWrapper leaves the Block decoration to its
// callers.
void SpirvBuilder::emitDclUavCounter(const ir::Op& op) {
  uint32_t blockId = defineStructWrapper(getTypeId(op.getType()));
  addDecoration(blockId, spv::Decoration::Block);
  emitDebugNameWithSuffix(op.getDef(), blockId, "_t");

  m_descriptorTypes[op.getDef()] = blockId;
  emitDescriptorVariable(op, blockId, spv::StorageClass::StorageBuffer);
}

void SpirvBuilder::emitDclInputTarget(const ir::Op& op) {
  enableCapability(spv::Capability::InputAttachment);

  ResourceKind kind = getResourceKind(op);
  // The kind is operand 4, so a declaration with fewer than five operands has none and counts as
  // single-sampled.
  bool multisampled = op.getOperandCount() >= 5u
    && ir::isMultisampledResource(kind);

  // SPIR-V requires subpass images to have Sampled 2 and an Unknown format, so neither depends on
  // the declaration.
  SpirvImageTypeKey key = {
    .sampledTypeId = getTexelTypeId(op.getType()),
    .dim = spv::Dim::SubpassData,
    .arrayed = 0,
    .multisampled = multisampled ? 1u : 0u,
    .sampled = 2,
    .format = spv::ImageFormat::Unknown,
  };

  uint32_t imageTypeId = getImageTypeId(key);
  m_descriptorTypes[op.getDef()] = imageTypeId;
  emitDescriptorVariable(op, imageTypeId, spv::StorageClass::UniformConstant);
}

void SpirvBuilder::emitDclLds(const ir::Op& op) {
  emitDclPrivateVariable(op, spv::StorageClass::Workgroup);
}

void SpirvBuilder::emitDclScratch(const ir::Op& op) {
  emitDclPrivateVariable(op, spv::StorageClass::Private);
}

// Shared by LDS and scratch, which differ only in storage class. Neither is a descriptor, so no
// binding is mapped and nothing goes into m_descriptorTypes.
void SpirvBuilder::emitDclPrivateVariable(const ir::Op& op, spv::StorageClass storageClass) {
  uint32_t id = getIdForDef(op.getDef());
  emitDebugName(op.getDef(), id);

  uint32_t typeId = getTypeId(op.getType());
  uint32_t pointerTypeId = getPointerTypeId(typeId, storageClass);
  // The null constant makes the memory start as zero. It has to be of the variable's own type, not
  // of the pointer type. For Workgroup variables Vulkan accepts no other initializer.
  uint32_t initializerId = getNullConstantId(typeId);
  pushInstruction(m_declarations, spv::Op::OpVariable, pointerTypeId, id, storageClass, initializerId);
  addEntryPointInterface(id);
}

// Void is turned away separately, as the scalar test alone is not relied on to exclude it.
uint32_t SpirvBuilder::getTexelTypeId(const ir::Type& type) {
  // OpTypeImage takes the texel's scalar, never a vector.
  if (!type.isScalarType() || type.isVoidType())
    fail("Image declaration without a scalar texel type");
  return getTypeId(type);
}

// Defines the struct behind a buffer descriptor, with explicit layout. A struct type serves as the
// block itself; any other type becomes member 0 of a wrapper, so access chains into it need a
// leading 0. The block is decorated here, so callers must not add Block again.
uint32_t SpirvBuilder::defineBufferBlock(const ir::Op& op) {
  uint32_t contentId = defineType(op.getType(), true, op.getDef());
  uint32_t blockId = contentId;

  if (!op.getType().isStructType()) {
    blockId = defineStructWrapper(contentId);
    // emitMemberName does not look at the options, unlike emitDebugNameWithSuffix below, so the
    // test is made here.
    if (m_options.includeDebugNames)
      emitMemberName(blockId, 0, "m");
  }

  emitDebugNameWithSuffix(op.getDef(), blockId, "_buf");
  addDecoration(blockId, spv::Decoration::Block);
  return blockId;
}

// Declares the variable for one declaration. typeId is the type of a single descriptor and is
// replaced by an array type if there are several. The variable takes the id of the declaration's
// def, which is how getDescriptorPointer and emitDescriptorLoad find it.
uint32_t SpirvBuilder::emitDescriptorVariable(const ir::Op& op, uint32_t typeId, spv::StorageClass storageClass) {
  uint32_t arraySize = getDescriptorArraySize(op);
  // Size 1 gives a plain variable, 0 an array of unknown length, and any other size a fixed array:
  // 4 becomes an OpTypeArray whose length is the constant 4. getDescriptorIndexId makes the same
  // test against 1, so a variable is indexed exactly when it was declared as an array.
  if (arraySize != 1u) {
    uint32_t arrayTypeId = allocateId();
    if (!arraySize) {
      enableCapability(spv::Capability::RuntimeDescriptorArray);
      pushInstruction(m_declarations, spv::Op::OpTypeRuntimeArray, arrayTypeId, typeId);
    } else {
      // The length operand is the id of a constant, not a literal, and the constant must be
      // declared before the array type that uses it.
      uint32_t lengthId = getConstantU32Id(arraySize);
      pushInstruction(m_declarations, spv::Op::OpTypeArray, arrayTypeId, typeId, lengthId);
    }
    typeId = arrayTypeId;
  }

  uint32_t pointerTypeId = getPointerTypeId(typeId, storageClass);
  uint32_t id = getIdForDef(op.getDef());
  pushInstruction(m_declarations, spv::Op::OpVariable, pointerTypeId, id, storageClass);

  // One set and binding pair covers the whole array; the elements are told apart by index.
  DescriptorBinding binding = mapDescriptorBinding(op);
  addDecoration(id, spv::Decoration::DescriptorSet, binding.set);
  addDecoration(id, spv::Decoration::Binding, binding.binding);

  switch (op.getOpCode()) {
    case OpCode::DclSrv:
      // Only block SRVs need this. They live in the StorageBuffer class, which is writable by
      // default, while the other SRVs are sampled images that no instruction writes.
      if (isBufferBlockDescriptor(op))
        addDecoration(id, spv::Decoration::NonWritable);
      break;

    case OpCode::DclUav: {
      ir::UavFlag flags = getUavFlags(op);
      if (hasAnyFlag(flags, ir::UavFlag::ReadOnly)) {
        addDecoration(id, spv::Decoration::NonWritable);
        if (hasAnyFlag(flags, ir::UavFlag::WriteOnly))
          addDecoration(id, spv::Decoration::NonReadable);
      } else if (hasAnyFlag(flags, ir::UavFlag::WriteOnly)) {
        addDecoration(id, spv::Decoration::NonReadable);
      }
    } break;

    case OpCode::DclCbv:
      // A uniform buffer is read-only by its storage class; a CBV moved to a storage buffer has to
      // say so.
      if (isStorageBufferCbv(op))
        addDecoration(id, spv::Decoration::NonWritable);
      break;

    case OpCode::DclInputTarget: {
      // A negative index leaves the attachment to the host's own binding.
      auto index = int32_t(op.getOperand(5).getValue());
      if (index >= 0)
        addDecoration(id, spv::Decoration::InputAttachmentIndex, uint32_t(index));
    } break;

    default:
      break;
  }

  emitDebugName(op.getDef(), id);
  addEntryPointInterface(id);
  return id;
}

// A counter has no register of its own: the class is taken from the counter, operands 1 and 2 from
// its UAV. If those are 0 and 3, the mapping is asked for (UavCounter, 0, 3), while the UAV itself
// asks for (Uav, 0, 3).
DescriptorBinding SpirvBuilder::mapDescriptorBinding(const ir::Op& op) {
  const ir::Op& registerOp = op.getOpCode() == OpCode::DclUavCounter ? getCountedUav(op) : op;

  return m_mapping.mapDescriptor(getResourceClass(op.getOpCode()),
    uint32_t(registerOp.getOperand(1).getValue()),
    uint32_t(registerOp.getOperand(2).getValue()));
}

// Follows operand 1 from counter to counter until another op is reached, which must be a DclUav.
const ir::Op& SpirvBuilder::getCountedUav(const ir::Op& counter) const {
  // Malformed IR may chain counters into a cycle: no chain is longer than
  // the program has ops.
  const ir::Op* op = &counter;
  for (uint32_t steps = 0; op->getOpCode() == OpCode::DclUavCounter; steps++) {
    if (steps > m_builder.getMaxDef())
      fail("Cycle of UAV counters at ", counter.getDef());
    op = &m_builder.getOperandOp(*op, 1);
  }

  if (op->getOpCode() != OpCode::DclUav)
    fail("UAV counter without a UAV declaration: ", counter.getDef());
  return *op;
}

bool SpirvBuilder::isStorageBufferCbv(const ir::Op& declaration) const {
  return m_storageBufferCbvs.contains(declaration.getDef());
}

// A counter has no size of its own and takes that of its UAV, so both are indexed alike. 0 stands
// for an unbounded array.
uint32_t SpirvBuilder::getDescriptorArraySize(const ir::Op& declaration) const {
  const ir::Op& op = declaration.getOpCode() == OpCode::DclUavCounter
    ? getCountedUav(declaration) : declaration;
  return uint32_t(op.getOperand(3).getValue());
}

// Fails unless the declaration has been emitted already, so declarations must come before the code
// that loads from them.
uint32_t SpirvBuilder::getDescriptorType(ir::SsaDef declaration) const {
  auto entry = m_descriptorTypes.find(declaration);
  if (entry == m_descriptorTypes.end())
    fail("No descriptor declaration at ", declaration);
  return entry->second;
}

// Returns 0 when the descriptor is no array. That cannot be mistaken for an index, since 0 is
// never a valid SPIR-V id; an index that is the constant 0 still has a nonzero id. For a single
// descriptor the index operand is ignored.
uint32_t SpirvBuilder::getDescriptorIndexId(const ir::Op& descriptorLoad) {
  const ir::Op& declaration = m_builder.getOperandOp(descriptorLoad, 0);
  if (getDescriptorArraySize(declaration) == 1u)
    return 0;

  bool nonUniform = hasAnyFlag(descriptorLoad.getFlags(), ir::OpFlag::NonUniform);
  if (nonUniform)
    enableCapability(spv::Capability::ShaderNonUniform);

  // Only a constant index goes without the capabilities of its descriptor
  // type, which the device enables by the matching features.
  ir::SsaDef index = descriptorLoad.getOperandDef(1);
  // The dynamic capability covers any computed index, the non-uniform one comes on top for a load
  // flagged NonUniform. A computed index into an SRV texture array thus enables
  // SampledImageArrayDynamicIndexing, and with the flag also SampledImageArrayNonUniformIndexing.
  if (index && m_builder.getOp(index).getOpCode() != OpCode::Constant) {
    IndexingCapabilities capabilities = getIndexingCapabilities(declaration);
    enableCapability(capabilities.dynamic);
    if (nonUniform)
      enableCapability(capabilities.nonUniform);
  }
  return getIdForDef(index);
}

// Picks the pair of capabilities by what the declaration became in SPIR-V, not by its IR name, so
// it has to follow the choices made in the emitDcl methods.
SpirvBuilder::IndexingCapabilities SpirvBuilder::getIndexingCapabilities(const ir::Op& declaration) const {
  constexpr IndexingCapabilities UniformBuffers = { spv::Capability::UniformBufferArrayDynamicIndexing,
    spv::Capability::UniformBufferArrayNonUniformIndexing };
  constexpr IndexingCapabilities StorageBuffers = { spv::Capability::StorageBufferArrayDynamicIndexing,
    spv::Capability::StorageBufferArrayNonUniformIndexing };
  // Samplers are indexed as sampled images are.
  constexpr IndexingCapabilities SampledImages = { spv::Capability::SampledImageArrayDynamicIndexing,
    spv::Capability::SampledImageArrayNonUniformIndexing };
  constexpr IndexingCapabilities StorageImages = { spv::Capability::StorageImageArrayDynamicIndexing,
    spv::Capability::StorageImageArrayNonUniformIndexing };
  constexpr IndexingCapabilities UniformTexelBuffers = { spv::Capability::UniformTexelBufferArrayDynamicIndexing,
    spv::Capability::UniformTexelBufferArrayNonUniformIndexing };
  constexpr IndexingCapabilities StorageTexelBuffers = { spv::Capability::StorageTexelBufferArrayDynamicIndexing,
    spv::Capability::StorageTexelBufferArrayNonUniformIndexing };
  constexpr IndexingCapabilities InputAttachments = { spv::Capability::InputAttachmentArrayDynamicIndexing,
    spv::Capability::InputAttachmentArrayNonUniformIndexing };

  switch (declaration.getOpCode()) {
    case OpCode::DclSampler:
      return SampledImages;
    case OpCode::DclInputTarget:
      return InputAttachments;
    case OpCode::DclCbv:
    case OpCode::DclUavCounter:
      // A CBV that was placed in a storage buffer is indexed as one.
      return getBlockStorageClass(declaration) == spv::StorageClass::Uniform ? UniformBuffers : StorageBuffers;
    default:
      break;
  }

  bool uav = declaration.getOpCode() == OpCode::DclUav;
  // Raw and structured buffers must be caught before the kind test below, which would otherwise
  // take them for storage or sampled images.
  if (isBufferBlockDescriptor(declaration))
    return StorageBuffers;
  // The count is tested first so that operand 4 is only read where it exists; a declaration
  // without a kind counts as a texel buffer.
  if (declaration.getOperandCount() < 5u || ir::ResourceKind(declaration.getOperand(4).getValue()) == ir::ResourceKind::BufferTyped)
    return uav ? StorageTexelBuffers : UniformTexelBuffers;
  return uav ? StorageImages : SampledImages;
}

// Gives a pointer to one image or sampler. The storage class is fixed to UniformConstant, so
// blocks cannot go through here; emitDescriptorLoad builds their chains itself.
uint32_t SpirvBuilder::getDescriptorPointer(const ir::Op& descriptorLoad) {
  const ir::Op& declaration = m_builder.getOperandOp(descriptorLoad, 0);
  uint32_t variableId = getIdForDef(declaration.getDef());

  uint32_t indexId = getDescriptorIndexId(descriptorLoad);
  // Without an array the variable already is the pointer, and no code is emitted.
  if (!indexId)
    return variableId;

  uint32_t typeId = getDescriptorType(declaration.getDef());
  uint32_t pointerTypeId = getPointerTypeId(typeId, spv::StorageClass::UniformConstant);
  uint32_t id = allocateId();
  pushInstruction(m_code, spv::Op::OpAccessChain, pointerTypeId, id, variableId, indexId);
  return id;
}

// Resource accesses name their descriptor through operand 0. Checking the opcode here lets callers
// read the result's operands as those of a DescriptorLoad.
const ir::Op& SpirvBuilder::getDescriptorLoad(const ir::Op& access) const {
  const ir::Op& descriptor = m_builder.getOperandOp(access, 0);
  if (descriptor.getOpCode() != OpCode::DescriptorLoad)
    fail(access.getOpCode(), " of ", descriptor.getDef(), ", which is no DescriptorLoad");
  return descriptor;
}

// What the def stands for depends on the descriptor: for images and samplers it is the loaded
// object, for blocks a pointer to the block. Code that uses the def has to make the same
// distinction.
void SpirvBuilder::emitDescriptorLoad(const ir::Op& op) {
  const ir::Op& declaration = m_builder.getOperandOp(op, 0);
  uint32_t typeId = getDescriptorType(declaration.getDef());

  if (!isBufferBlockDescriptor(declaration)) {
    uint32_t pointerId = getDescriptorPointer(op);
    uint32_t id = getIdForDef(op.getDef());
    pushInstruction(m_code, spv::Op::OpLoad, typeId, id, pointerId);

    // The decoration goes on the loaded object, since that is the id later image instructions take
    // as their operand.
    if (hasAnyFlag(op.getFlags(), ir::OpFlag::NonUniform))
      decorateNonUniform(id);
    return;
  }

  // Blocks are used through a pointer; only an array of them needs a chain.
  uint32_t variableId = getIdForDef(declaration.getDef());
  uint32_t indexId = getDescriptorIndexId(op);
  if (!indexId) {
    // The def becomes another name for the variable, so later uses address it directly and no
    // instruction is emitted.
    setIdForDef(op.getDef(), variableId);
    return;
  }

  // The pointer's storage class must equal that of the variable, which for a CBV may be Uniform or
  // StorageBuffer, so it is asked for by declaration.
  uint32_t pointerTypeId = getPointerTypeId(typeId, getBlockStorageClass(declaration));
  pushInstruction(m_code, spv::Op::OpAccessChain, pointerTypeId, getIdForDef(op.getDef()), variableId, indexId);
}

}
